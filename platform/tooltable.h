#pragma once

#include "platform/settingresult.h"

#include <QString>
#include <QStringList>

#include <optional>

class BundleSettings;

/// How one system tool is run on this platform: a program and the fixed options before the
/// caller's own arguments.
struct ToolInvocation {
    QString program;
    QStringList leadingArguments;

    friend bool operator==(const ToolInvocation &, const ToolInvocation &) = default;
};

/**
 * @brief The stand-ins for the system tools the install road calls, looked up by the tools'
 * own paths.
 *
 * | system tool          | stand-in (in the tools folder) | fixed leading options              |
 * |----------------------|--------------------------------|------------------------------------|
 * | /usr/bin/codesign    | corvane-codesign               | --trust TRUST                      |
 * | /usr/sbin/spctl      | corvane-spctl                  | --trust TRUST                      |
 * | /usr/sbin/pkgutil    | corvane-pkgutil                | --trust TRUST                      |
 * | /usr/bin/hdiutil     | corvane-hdiutil                | --trust TRUST                      |
 * | /usr/sbin/installer  | corvane-installer              | --trust TRUST --system-root ROOT   |
 * | /usr/bin/ditto       | corvane-ditto                  |                                    |
 * | /usr/bin/killall     | corvane-restart-audio          |                                    |
 * | (exchangeTool)       | corvane-exchange               |                                    |
 * | (recoverStagesTool)  | corvane-recover-stages         | --trust TRUST                      |
 *
 * TRUST is the code-signing trust file, ROOT the system root (both from the bundle settings).
 * The last two have no system counterpart; their keys are paths that no system has, so that
 * a table without them leaves a command that fails rather than one that runs something else.
 */
class ToolTable
{
public:
    /// Swaps two entries of one file system at once: `exchangeTool A B`.
    static inline const QString exchangeTool = QStringLiteral("/usr/libexec/corvane/exchange");
    /// Resolves the stages interrupted installs left: `recoverStagesTool FOLDER [NAME REQUIREMENT]…`.
    static inline const QString recoverStagesTool = QStringLiteral("/usr/libexec/corvane/recover-stages");

    ToolTable(QString toolsFolder, QString trustFile, QString systemRoot);

    /// The table for these bundle settings: CorvaneCodeSigningTrustFile (absolute; by default
    /// `<tools folder>/../share/corvane-hub/codesigning.trust`) and CorvaneSystemRoot.
    [[nodiscard]] static SettingResult<ToolTable> fromSettings(const BundleSettings &settings, const QString &toolsFolder);

    /// The stand-in for the system tool at `systemPath`; none for a tool it does not know.
    [[nodiscard]] std::optional<ToolInvocation> lookup(const QString &systemPath) const;
    /// Every stand-in program, for checking that only root can change them.
    [[nodiscard]] QStringList programs() const;
    [[nodiscard]] const QString &trustFile() const { return m_trustFile; }

private:
    QString m_toolsFolder;
    QString m_trustFile;
    QString m_systemRoot;
};
