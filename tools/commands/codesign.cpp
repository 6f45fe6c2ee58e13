// Stands in for /usr/bin/codesign: `--trust FILE --verify [--deep] [--strict] [-R =REQUIREMENT] PATH`.
// Silent with status 0 when the signature is valid (and the requirement holds); otherwise one
// line "PATH: reason" on standard error with status 1, or 3 when only the requirement failed.
#include "toolmain.h"

#include "tools/signing/codeverifier.h"

namespace {
constexpr const char *tool = "codesign";
// Exit status used when the signature is valid but the requirement does not hold, so callers can
// tell that case apart from other failures.
constexpr int requirementStatus = 3;
}

int main(int argc, char **argv)
{
    // startWithTrust takes --trust FILE; without trust settings its status is returned as is, and
    // its remaining arguments are the ones the loop below parses.
    const ToolMain::Start start = ToolMain::startWithTrust(tool, argc, argv);
    if (!start.trust)
        return start.status;
    const QStringList &arguments = start.arguments;
    const TrustSettings &trust = *start.trust;

    bool verify = false;
    BundleSignature::Options options;
    std::optional<Requirement> requirement;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--verify")) {
            verify = true;
        } else if (argument == QLatin1String("--deep")) {
            options.deep = true;
        } else if (argument == QLatin1String("--strict")) {
            options.strict = true;
        } else if (argument == QLatin1String("-R")) {
            // -R needs a following argument and may appear only once; a second -R is a usage error
            // rather than replacing the first.
            if (i + 1 == arguments.size() || requirement)
                return ToolMain::fail(tool, QStringLiteral("-R takes one requirement"), ToolMain::usageStatus);
            // Advancing the index here keeps the requirement text from being read again as an
            // option or a path.
            const QString text = arguments[++i];
            if (!text.startsWith(QLatin1Char('=')))
                return ToolMain::fail(tool, QStringLiteral("requirement files are not supported; give the text after \"=\""),
                                      ToolMain::usageStatus);
            // Only the text after "=" is parsed; for example "=identifier x" passes "identifier
            // x".
            Checked<Requirement> parsed = Requirement::parse(text.mid(1));
            if (!parsed)
                return ToolMain::fail(tool, parsed.error(), ToolMain::usageStatus);
            requirement = parsed.value();
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return ToolMain::fail(tool, QStringLiteral("unsupported option %1").arg(argument), ToolMain::usageStatus);
        } else {
            paths.append(argument);
        }
    }
    // --verify may come in any position, but exactly one path must be given.
    if (!verify || paths.size() != 1)
        return ToolMain::fail(tool, QStringLiteral("usage: codesign --verify [--deep] [--strict] [-R =REQUIREMENT] PATH"),
                              ToolMain::usageStatus);

    const std::optional<CodeVerifier::Failure> failure =
        CodeVerifier::check(paths.front(), trust, options, requirement ? &*requirement : nullptr);
    if (!failure)
        return 0;
    if (failure->requirementFailed)
        return ToolMain::refuse(QStringLiteral("%1: does not satisfy its designated requirement: %2").arg(paths.front(), failure->reason),
                                requirementStatus);
    return ToolMain::refuse(QStringLiteral("%1: %2").arg(paths.front(), failure->reason));
}
