/*
 * Runs an external program to completion and turns its exit into a result: its merged, trimmed
 * output on status 0, or else a failure carrying that output. The second overload looks up a tool
 * by its system path and puts the tool's fixed arguments first.
 */
#include "hub/install/runtool.h"

#include "hub/install/installtools.h"

#include <QFileInfo>
#include <QProcess>

namespace {
// A tool's reason fits in far less; anything beyond is read and dropped so the tool never blocks.
constexpr qsizetype outputLimit = 1024 * 1024;
}

HubResult<QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Input comes from the null device, so a tool that reads standard input sees end of file
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return HubError(QStringLiteral("%1 could not be started: %2").arg(QFileInfo(program).fileName(), process.errorString()));

    QByteArray output;
    const auto collect = [&] {
        const QByteArray chunk = process.readAll();
        // Caps the kept output: once output holds 1 MiB, left(0) keeps nothing, but the chunk has
        // still been read.
        output.append(chunk.left(std::max<qsizetype>(0, outputLimit - output.size())));
    };
    while (process.waitForReadyRead(-1))
        collect();
    process.waitForFinished(-1);
    collect();

    const QString text = QString::fromUtf8(output).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return text;
    return HubError(text.isEmpty() ? toolFailedText : text);
}

HubResult<QString> runTool(const InstallTools &tools, const QString &systemPath, const QStringList &arguments)
{
    const std::optional<ToolInvocation> invocation = tools.tool(systemPath);
    if (!invocation)
        return HubError(QStringLiteral("%1 is not available on this system.").arg(systemPath));
    return runTool(invocation->program, invocation->leadingArguments + arguments);
}
