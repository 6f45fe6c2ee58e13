#include "hub/install/administratorprivileges.h"

#include "hub/install/installtools.h"
#include "hub/install/shellquoted.h"
#include "platform/elevation.h"

#include <QPromise>
#include <QStringDecoder>

#include <thread>

HubFailure runWithAdministratorPrivileges(Elevation &elevation, const QString &commandLine)
{
    const ElevationResult result = elevation.run(commandLine);
    if (!result.startError.isEmpty())
        return HubError(result.startError);
    switch (result.outcome) {
    case ElevationResult::Outcome::Succeeded:
        // The install script succeeds once the new copy is in place, even where its clean-up
        // failed afterwards; what went wrong then is only worth a line in the log.
        if (const QByteArray said = result.errorOutput.trimmed(); !said.isEmpty())
            qWarning("An administrator command succeeded but reported: %s", said.constData());
        return std::nullopt;
    case ElevationResult::Outcome::Dismissed:
        return HubError(cancelledText);
    case ElevationResult::Outcome::Failed:
        break;
    }
    // Undecodable output tells the user nothing; it gives the empty message instead.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.errorOutput);
    return HubError(decoder.hasError() ? QString() : text.trimmed());
}

HubFailure runWithAdministratorPrivileges(const InstallTools &tools, const QString &commandLine, const QStringList &destinations)
{
    if (const std::optional<QString> problem = tools.elevationProblem(destinations))
        return HubError(*problem);
    return runWithAdministratorPrivileges(tools.elevation(), commandLine);
}

QFuture<HubFailure> runWithAdministratorPrivilegesOnOwnThread(std::shared_ptr<const InstallTools> tools, QString commandLine,
                                                             QStringList destinations)
{
    QPromise<HubFailure> promise;
    QFuture<HubFailure> future = promise.future();
    promise.start();
    // Detached: at the hub's exit a dialog still open must not hold the process back.
    std::thread([promise = std::move(promise), tools = std::move(tools), commandLine = std::move(commandLine),
                 destinations = std::move(destinations)]() mutable {
        promise.addResult(runWithAdministratorPrivileges(*tools, commandLine, destinations));
        promise.finish();
    }).detach();
    return future;
}

QString installPackageCommand(const InstallTools &tools, const QString &packagePath)
{
    return tools.commandWords(QStringLiteral("/usr/sbin/installer")) + QStringLiteral(" -pkg ") + shellQuoted(packagePath)
        + QStringLiteral(" -target /");
}

QString restartAudioCommand(const InstallTools &tools)
{
    return tools.commandWords(QStringLiteral("/usr/bin/killall")) + QStringLiteral(" coreaudiod");
}
