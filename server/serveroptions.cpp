/*
 * Parses the server's command line with Qt's parser into a ServerOptions value, or returns a
 * message for the user at the first bad option. A help request short-circuits to an options value
 * carrying only the help text. Numeric options are range-checked by a local helper, the TLS
 * options must come in exactly one of two forms, and the repeatable test-switch options are
 * collected as UTF-8 paths and override rules.
 */
#include "serveroptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// Accepts only text that converts fully to a 64-bit integer within [minimum, maximum]; e.g.
// "70000" against 0..65535, or "12x", gives nullopt.
std::optional<qint64> number(const QString &text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

}

std::variant<ServerOptions, QString> ServerOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local Corvane account server for tests and the demo. It listens on 127.0.0.1 over HTTPS and "
        "prints the port it listens on as its first line of output; sign-in codes follow on standard output."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption makeTls(QStringLiteral("make-tls"), QStringLiteral("Make a local CA and a server certificate in <dir> (ca.pem, server.pem, server-key.pem) and use them."), QStringLiteral("dir"));
    const QCommandLineOption certificate(QStringLiteral("tls-cert"), QStringLiteral("Server certificate (PEM) to use instead of --make-tls."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("Private key (PEM) of --tls-cert."), QStringLiteral("file"));
    const QCommandLineOption codes(QStringLiteral("codes-file"), QStringLiteral("Append each sign-in code to <file> as a line \"address code\"."), QStringLiteral("file"));
    const QCommandLineOption state(QStringLiteral("state-file"), QStringLiteral("Keep accounts, sessions, device keys and scripts in <file> (owner-only, replaced whole on each change) and load them from it at start. Without it they live in memory only."), QStringLiteral("file"));
    const QCommandLineOption codeLifetime(QStringLiteral("code-lifetime"), QStringLiteral("Seconds a sign-in code stays valid (default 600)."), QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption releases(QStringLiteral("releases"), QStringLiteral("Publish the releases in <dir> (its releases.json and package files)."), QStringLiteral("dir"));
    const QCommandLineOption catalogLifetime(QStringLiteral("catalog-lifetime"), QStringLiteral("Seconds from now to the catalogue's expiry (default 86400)."), QStringLiteral("seconds"), QStringLiteral("86400"));
    const QCommandLineOption token(QStringLiteral("control-token"), QStringLiteral("Open the /control/ calls to requests carrying this token in X-Control-Token."), QStringLiteral("token"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Hold every answer back this many milliseconds."), QStringLiteral("ms"));
    const QCommandLineOption override(QStringLiteral("override"), QStringLiteral("Answer <path> with a fixed status and body: PATH=STATUS or PATH=STATUS:BODY. Repeatable."), QStringLiteral("rule"));
    const QCommandLineOption drop(QStringLiteral("drop-mid-body"), QStringLiteral("Close the connection halfway through the body of <path>. Repeatable."), QStringLiteral("path"));
    const QCommandLineOption omit(QStringLiteral("omit-content-length"), QStringLiteral("Send the body of <path> without Content-Length. Repeatable."), QStringLiteral("path"));
    const QCommandLineOption log(QStringLiteral("log-requests"), QStringLiteral("Log each request's method, path and status to standard error."));
    parser.addOptions({port, makeTls, certificate, key, codes, state, codeLifetime, releases, catalogLifetime, token, delay, override, drop, omit, log});

    // parse rather than process keeps the parser from printing and exiting by itself, so errors
    // come back as text for the caller.
    if (!parser.parse(arguments))
        return parser.errorText();
    // Checked before any value is validated, so --help works even next to options that would
    // otherwise be rejected, such as a missing TLS choice.
    if (parser.isSet(QStringLiteral("help"))) {
        ServerOptions help;
        help.helpText = parser.helpText();
        return help;
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());

    ServerOptions options;
    // The default "0" passes here, leaving the choice of port to the system.
    const auto portNumber = number(parser.value(port), 0, 65535);
    if (!portNumber)
        return QStringLiteral("--port takes a number from 0 to 65535.");
    options.port = int(*portNumber);
    options.makeTlsDir = parser.value(makeTls);
    options.certificateFile = parser.value(certificate);
    options.keyFile = parser.value(key);
    // Equal sides mean a wrong combination: neither --make-tls nor a complete cert and key pair,
    // or --make-tls together with a complete pair.
    if (options.makeTlsDir.isEmpty() == (options.certificateFile.isEmpty() || options.keyFile.isEmpty()))
        return QStringLiteral("Give either --make-tls DIR, or both --tls-cert and --tls-key.");
    options.codesFile = parser.value(codes);
    options.stateFile = parser.value(state);
    const auto codeSeconds = number(parser.value(codeLifetime), 1, 86400);
    if (!codeSeconds)
        return QStringLiteral("--code-lifetime takes a number of seconds from 1 to 86400.");
    options.codeLifetimeSeconds = *codeSeconds;
    options.releasesDir = parser.value(releases);
    // Negative values are accepted; by the option's meaning they put the catalogue's expiry before
    // now.
    const auto catalogSeconds = number(parser.value(catalogLifetime), -3153600000LL, 3153600000LL);
    if (!catalogSeconds)
        return QStringLiteral("--catalog-lifetime takes a number of seconds.");
    options.catalogLifetimeSeconds = *catalogSeconds;
    // An unset --control-token leaves this empty.
    options.controlToken = parser.value(token).toUtf8();
    // The option has no default text, so an unset --delay would read as an empty string that
    // number rejects; the struct's 0 applies instead.
    if (parser.isSet(delay)) {
        const auto ms = number(parser.value(delay), 0, 600000);
        if (!ms)
            return QStringLiteral("--delay takes a number of milliseconds from 0 to 600000.");
        options.delayMilliseconds = int(*ms);
    }
    // Static, so the pattern compiles once. A path must start with '/' and hold no '='; the status
    // runs from 100 to 599; the optional body after ':' may hold anything, line feeds included
    // because of DotMatchesEverything. E.g. "/api/x=503:{}" gives path /api/x, status 503 and body
    // {}.
    static const QRegularExpression rule(QStringLiteral("^(/[^=]*)=([1-5][0-9][0-9])(?::(.*))?$"), QRegularExpression::DotMatchesEverythingOption);
    for (const QString &text : parser.values(override)) {
        const QRegularExpressionMatch match = rule.match(text);
        if (!match.hasMatch())
            return QStringLiteral("--override takes PATH=STATUS or PATH=STATUS:BODY, not \"%1\".").arg(text);
        // A rule without a body leaves captured(3) empty, so the body is empty; the content type
        // is always JSON, and repeated rules for one path are all appended in order.
        options.overrides.append({match.captured(1).toUtf8(), {match.captured(2).toInt(), match.captured(3).toUtf8(), "application/json"}});
    }
    for (const QString &path : parser.values(drop))
        options.dropMidBody.append(path.toUtf8());
    for (const QString &path : parser.values(omit))
        options.omitContentLength.append(path.toUtf8());
    options.logRequests = parser.isSet(log);
    return options;
}
