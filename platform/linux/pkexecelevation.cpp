#include "pkexecelevation.h"

#include "platform/bundlekeys.h"
#include "platform/bundlesettings.h"
#include "platform/linux/pathownership.h"

#include <QDir>
#include <QProcess>

namespace {
// Runs the command ("$1") in a shell of its own, so that its own 126 and 127 ("cannot
// execute", "not found") never look like pkexec's dismissal or refusal.
constexpr const char *wrapper =
    "/bin/sh -c \"$1\"; status=$?; if [ \"$status\" -eq 126 ] || [ \"$status\" -eq 127 ]; then exit 1; fi; exit \"$status\"";
constexpr int dismissedStatus = 126;
}

PkexecElevation::PkexecElevation(QString program) : m_program(std::move(program)) {}

SettingResult<PkexecElevation> PkexecElevation::fromSettings(const BundleSettings &settings)
{
    if (!settings.values().contains(BundleKeys::elevationCommand))
        return {PkexecElevation(), {}};
    const std::optional<QString> program = settings.string(BundleKeys::elevationCommand);
    if (!program || !QDir::isAbsolutePath(*program))
        return {std::nullopt,
                QStringLiteral("The bundle setting %1 must be the absolute path of a program.").arg(BundleKeys::elevationCommand)};
    return {PkexecElevation(*program), {}};
}

QStringList PkexecElevation::arguments(const QString &commandLine)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(wrapper), QStringLiteral("sh"), commandLine};
}

std::optional<QString> PkexecElevation::rootOwnershipProblem(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (const std::optional<QString> problem = PathOwnership::unsafeReason(path))
            return QStringLiteral("Administrator rights are not used: %1").arg(*problem);
    }
    return std::nullopt;
}

ElevationResult PkexecElevation::run(const QString &commandLine)
{
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(arguments(commandLine));
    // Standard output stays the caller's; standard error is read while the command runs, so a
    // command that writes much of it never blocks on a full pipe.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    ElevationResult result;
    process.start();
    if (!process.waitForStarted(-1)) {
        result.startError = process.errorString();
        return result;
    }
    process.waitForFinished(-1);
    result.errorOutput = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitStatus = process.exitCode();
    if (result.exitStatus == 0)
        result.outcome = ElevationResult::Outcome::Succeeded;
    else if (result.exitStatus == dismissedStatus)
        result.outcome = ElevationResult::Outcome::Dismissed;
    return result;
}
