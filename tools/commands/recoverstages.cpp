// Resolves what interrupted installs left in a destination folder:
// `FOLDER [IDENTIFIER BUNDLE-NAME]…`. A stage holding the previous copy of an application
// named by its bundle identifier goes back to FOLDER/BUNDLE-NAME when that is missing; then
// every stage is removed (see StageRecovery). While an install into FOLDER runs, its stages are
// left alone. Prints what it gave back; a failure is one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/stagerecovery.h"

#include <QDir>

#include <cstdio>

namespace {
constexpr const char *tool = "recover-stages";
}

int main(int argc, char **argv)
{
    const QStringList arguments = ToolMain::arguments(argc, argv);
    if (arguments.isEmpty() || arguments.size() % 2 != 1 || !QDir::isAbsolutePath(arguments[0]))
        return ToolMain::fail(tool, QStringLiteral("usage: recover-stages FOLDER [IDENTIFIER BUNDLE-NAME]…"), ToolMain::usageStatus);
    QList<StageRecovery::App> apps;
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        if (arguments[i + 1].contains(QLatin1Char('/')) || arguments[i + 1].startsWith(QLatin1Char('.')))
            return ToolMain::fail(tool, QStringLiteral("%1 is not a bundle name").arg(arguments[i + 1]), ToolMain::usageStatus);
        apps.append({arguments[i], arguments[i + 1]});
    }
    if (StageRecovery::installRunningInto(arguments[0])) {
        std::printf("recover-stages: an install into %s is running; its stages stay\n", arguments[0].toUtf8().constData());
        return 0;
    }
    const Checked<StageRecovery::Report> report = StageRecovery::recover(arguments[0], apps);
    if (!report)
        return ToolMain::fail(tool, report.error());
    for (const QString &name : report->restored)
        std::printf("recover-stages: gave back %s from an interrupted install\n", name.toUtf8().constData());
    return 0;
}
