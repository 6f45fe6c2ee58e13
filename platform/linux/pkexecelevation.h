#pragma once

#include "platform/elevation.h"
#include "platform/settingresult.h"

#include <QString>
#include <QStringList>

#include <optional>

class BundleSettings;

/**
 * @brief Elevation through pkexec, which shows the desktop's authentication dialog.
 *
 * pkexec runs `/bin/sh -c WRAPPER sh COMMAND`; the wrapper runs the command in a shell of its
 * own and turns the command's own exit status 126 or 127 into 1. So 126 can only come from
 * pkexec itself, which exits 126 when the user dismissed its dialog (127: not authorised, no
 * authentication agent, or another error of pkexec's).
 *
 * The bundle setting CorvaneElevationCommand names a program that replaces pkexec for tests
 * and the demo; it is called with the same arguments and must behave the same way.
 */
class PkexecElevation : public Elevation
{
public:
    static constexpr const char *systemProgram = "/usr/bin/pkexec";

    explicit PkexecElevation(QString program = QString::fromLatin1(systemProgram));

    /// pkexec, or the absolute program named by CorvaneElevationCommand (a relative one is refused).
    [[nodiscard]] static SettingResult<PkexecElevation> fromSettings(const BundleSettings &settings);
    /// The arguments pkexec gets for `commandLine`.
    [[nodiscard]] static QStringList arguments(const QString &commandLine);

    [[nodiscard]] const QString &program() const { return m_program; }
    /// Whether the system's pkexec runs the commands, so that they really run as root.
    [[nodiscard]] bool isSystemPkexec() const { return m_program == QLatin1String(systemProgram); }

    /**
     * @brief Why a real elevation must not run: the first of `paths` (tools, the trust file,
     * destination folders) that a user other than root could change, or a folder above it.
     * None when root alone can change them all.
     */
    [[nodiscard]] static std::optional<QString> rootOwnershipProblem(const QStringList &paths);

    [[nodiscard]] ElevationResult run(const QString &commandLine) override;

private:
    QString m_program;
};
