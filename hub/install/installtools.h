#pragma once

#include "platform/elevation.h"
#include "platform/settingresult.h"
#include "platform/tooltable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class BundleSettings;

/**
 * @brief What the install road runs on this system: the tools it names by their system paths,
 * and the way it gains administrator rights.
 */
class InstallTools
{
public:
    /// `checkOwnership`: whether commands really run as root, so that everything they run
    /// and write must be such that root alone can change it.
    InstallTools(ToolTable table, std::shared_ptr<Elevation> elevation, bool checkOwnership);

    /// The tools in `toolsFolder` and the elevation the bundle settings name.
    [[nodiscard]] static SettingResult<InstallTools> fromSettings(const BundleSettings &settings, const QString &toolsFolder);

    [[nodiscard]] const ToolTable &table() const { return m_table; }
    [[nodiscard]] Elevation &elevation() const { return *m_elevation; }
    [[nodiscard]] const QString &trustFile() const { return m_table.trustFile(); }

    /// The program and leading options for the tool at `systemPath`; none for a tool the
    /// table does not know.
    [[nodiscard]] std::optional<ToolInvocation> tool(const QString &systemPath) const { return m_table.lookup(systemPath); }
    /// The same as the start of a shell command line, every word quoted. A tool the table does
    /// not know stays its system path, so that the command fails where it would run it.
    [[nodiscard]] QString commandWords(const QString &systemPath) const;

    /**
     * @brief Why a command must not run with administrator rights here: a tool, the trust
     * file or one of `destinations` that a user other than root could change. None when the
     * elevation is a stand-in that grants no rights.
     */
    [[nodiscard]] std::optional<QString> elevationProblem(const QStringList &destinations) const;

private:
    ToolTable m_table;
    std::shared_ptr<Elevation> m_elevation;
    bool m_checkOwnership;
};
