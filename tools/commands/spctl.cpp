// Stands in for /usr/sbin/spctl:
//   `--trust FILE --assess --type execute|install PATH`
//   `--trust FILE --assess --type open --context context:primary-signature PATH`
// Silent with status 0 when accepted; "PATH: rejected (reason)" on standard error with status 3
// otherwise.
#include "toolmain.h"

#include "tools/signing/assessment.h"

namespace {
constexpr const char *tool = "spctl";
// Exit status for a path that was assessed and rejected, apart from the usage status and the 1
// given when the trust file fails to load.
constexpr int rejectedStatus = 3;
}

int main(int argc, char **argv)
{
    // The arguments must begin with "--trust FILE"; without that, or with a file that fails to
    // load, the tool exits with the status startWithTrust sets.
    const ToolMain::Start start = ToolMain::startWithTrust(tool, argc, argv);
    if (!start.trust)
        return start.status;
    const QStringList &arguments = start.arguments;
    const TrustSettings &trust = *start.trust;

    const auto usage = [] {
        return ToolMain::fail(tool,
                              QStringLiteral("usage: spctl --assess --type execute|install PATH, or spctl --assess --type open "
                                             "--context context:primary-signature PATH"),
                              ToolMain::usageStatus);
    };
    bool assess = false;
    QString type;
    QString context;
    QStringList paths;
    // --assess (or -a) may repeat. --type (-t) and --context are each taken once and need a
    // following word, so a second --type or a trailing --context falls to the dash test and gives
    // usage. Any other word starting with '-' is a usage error; the rest are paths.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--assess") || argument == QLatin1String("-a")) {
            assess = true;
        } else if ((argument == QLatin1String("--type") || argument == QLatin1String("-t")) && i + 1 < arguments.size() && type.isEmpty()) {
            type = arguments[++i];
        } else if (argument == QLatin1String("--context") && i + 1 < arguments.size() && context.isEmpty()) {
            context = arguments[++i];
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return usage();
        } else {
            paths.append(argument);
        }
    }
    Assessment::Type assessmentType;
    // execute and install take no context, and open takes exactly context:primary-signature. So
    // "--type open" alone, or "--type execute --context context:primary-signature", gives usage.
    if (type == QLatin1String("execute") && context.isEmpty())
        assessmentType = Assessment::Type::Execute;
    else if (type == QLatin1String("install") && context.isEmpty())
        assessmentType = Assessment::Type::Install;
    else if (type == QLatin1String("open") && context == QLatin1String("context:primary-signature"))
        assessmentType = Assessment::Type::Open;
    else
        return usage();
    // --assess and exactly one path are required.
    if (!assess || paths.size() != 1)
        return usage();

    const Checked<VerifiedSignature> accepted = Assessment::assess(assessmentType, paths.front(), trust);
    if (accepted)
        return 0;
    // The path and the reason go on one line on standard error.
    return ToolMain::refuse(QStringLiteral("%1: rejected (%2)").arg(paths.front(), accepted.error()), rejectedStatus);
}
