#pragma once

#include "tools/signing/trustsettings.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <optional>

#include <cstdio>

// What every stand-in tool shares: its arguments as text, one-line refusals on standard error,
// and the trust file named by the leading `--trust FILE` that the hub's tool table adds.
namespace ToolMain {

/// The exit status of a call the tool does not understand.
inline constexpr int usageStatus = 2;

[[nodiscard]] inline QStringList arguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(QFile::decodeName(argv[i]));
    return list;
}

/// Writes "tool: message" as one line to standard error and gives `status`.
inline int fail(const char *tool, const QString &message, int status = 1)
{
    QString line = message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s: %s\n", tool, line.toUtf8().constData());
    return status;
}

/// Writes one line to standard error and gives `status`.
inline int refuse(const QString &message, int status = 1)
{
    QString line = message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return status;
}

/// Takes "--trust FILE" from the front of `arguments` and loads it; on failure writes the
/// reason and sets `status`.
[[nodiscard]] inline std::optional<TrustSettings> takeTrust(const char *tool, QStringList &arguments, int &status)
{
    if (arguments.size() < 2 || arguments[0] != QLatin1String("--trust")) {
        status = fail(tool, QStringLiteral("the trust file must be named first, with --trust FILE"), usageStatus);
        return std::nullopt;
    }
    const QString path = arguments[1];
    arguments.remove(0, 2);
    Checked<TrustSettings> trust = TrustSettings::load(path);
    if (!trust) {
        status = fail(tool, trust.error());
        return std::nullopt;
    }
    return trust.value();
}

/// A tool's start: its arguments after the leading "--trust FILE", and the trust that file
/// gives; without trust, `status` is what the tool exits with.
struct Start {
    QStringList arguments;
    std::optional<TrustSettings> trust;
    int status = 0;
};

[[nodiscard]] inline Start startWithTrust(const char *tool, int argc, char **argv)
{
    Start start{arguments(argc, argv), std::nullopt, 0};
    start.trust = takeTrust(tool, start.arguments, start.status);
    return start;
}

}
