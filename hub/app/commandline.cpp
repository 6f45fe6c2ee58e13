/*
 * Scans the arguments for the hub's own options and returns help text, version text or a refusal
 * at the first one found; Qt's options, the QML debugger option and arguments without a leading
 * dash, such as links, are passed over.
 */
#include "hub/app/commandline.h"

#include "buildconfig.h"

namespace {

const QString program = QStringLiteral("corvane-hub");

// Qt's own options (the application reads them later), with whether each takes a value.
struct QtOption {
    QLatin1StringView name;
    bool takesValue;
};
// A Qt option missing from this table is refused as unknown.
constexpr QtOption qtOptions[] = {
    {QLatin1StringView("platform"), true},      {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true}, {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qwindowgeometry"), true}, {QLatin1StringView("qwindowicon"), true},
    {QLatin1StringView("qwindowtitle"), true},  {QLatin1StringView("session"), true},
    {QLatin1StringView("display"), true},       {QLatin1StringView("geometry"), true},
    {QLatin1StringView("style"), true},         {QLatin1StringView("stylesheet"), true},
    {QLatin1StringView("reverse"), false},      {QLatin1StringView("widgetcount"), false},
    {QLatin1StringView("nograb"), false},       {QLatin1StringView("dograb"), false},
    {QLatin1StringView("sync"), false},
};

// Strips one or two leading dashes, then looks the name up; a value written with '=', as in
// -style=fusion, does not match.
const QtOption *qtOption(QStringView argument)
{
    // Qt takes its options with one dash or two.
    QStringView name = argument.sliced(argument.startsWith(u"--") ? 2 : 1);
    for (const QtOption &option : qtOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

QString helpText()
{
    return QStringLiteral("Usage: %1 [OPTION]... [LINK]...\n"
                          "Opens Corvane, which installs, updates and opens the Corvane audio applications.\n"
                          "A corvane:// LINK opens in it; when Corvane is running already, its window comes forward.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "      --version  show the version and exit\n"
                          "\n"
                          "Qt's own options (-platform, -style, ...) are taken too.\n")
        .arg(program);
}

}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        // A lone dash or any argument without a leading dash is left for later.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        // The first of these options decides: --help --bogus prints help, --bogus --help refuses.
        if (argument == u"-h" || argument == u"--help")
            return {Action::PrintHelp, helpText()};
        if (argument == u"--version")
            return {Action::PrintVersion, QStringLiteral("%1 %2 (build %3)\n")
                                               .arg(program, QLatin1StringView(BuildConfig::version),
                                                    QLatin1StringView(BuildConfig::buildNumber))};
        // The QML debugger option carries its value after '=', so only its prefix is matched.
        if (argument.startsWith(u"-qmljsdebugger=") || argument.startsWith(u"--qmljsdebugger="))
            continue;
        if (const QtOption *option = qtOption(argument)) {
            // The value is skipped with it: for -style fusion the index steps past fusion; a
            // value-taking option last on the line simply ends the loop.
            if (option->takesValue)
                ++index;
            continue;
        }
        return {Action::Refuse, QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for more information.\n")
                                    .arg(program, argument)};
    }
    // No option asked for help, the version or a refusal, so the default-constructed result is
    // returned.
    return {};
}
