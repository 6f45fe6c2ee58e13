// Resolves what interrupted installs left in a destination folder:
// `--trust TRUST FOLDER [BUNDLE-NAME REQUIREMENT]…`. A stage holding the previous copy of an
// application (its identifier named by a requirement) goes back to FOLDER/BUNDLE-NAME when that
// is missing, or when that fails the requirement strictly while the previous copy meets it;
// then the stage is removed (see StageRecovery). Only stages the install script marked are
// touched, and nothing while an install holds the folder's lock. Prints what it gave back; a
// failure is one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/stagerecovery.h"

#include <QDir>

#include <cstdio>

namespace {
constexpr const char *tool = "recover-stages";
}

int main(int argc, char **argv)
{
    ToolMain::Start start = ToolMain::startWithTrust(tool, argc, argv);
    if (!start.trust)
        return start.status;
    const QStringList &arguments = start.arguments;
    if (arguments.isEmpty() || arguments.size() % 2 != 1 || !QDir::isAbsolutePath(arguments[0]))
        return ToolMain::fail(tool, QStringLiteral("usage: recover-stages --trust TRUST FOLDER [BUNDLE-NAME REQUIREMENT]…"),
                              ToolMain::usageStatus);
    QList<StageRecovery::App> apps;
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        if (arguments[i].contains(QLatin1Char('/')) || arguments[i].startsWith(QLatin1Char('.')))
            return ToolMain::fail(tool, QStringLiteral("%1 is not a bundle name").arg(arguments[i]), ToolMain::usageStatus);
        Checked<Requirement> requirement = Requirement::parse(arguments[i + 1]);
        if (!requirement)
            return ToolMain::fail(tool, requirement.error(), ToolMain::usageStatus);
        apps.append({arguments[i], std::move(requirement).value()});
    }
    const Checked<StageRecovery::Report> report = StageRecovery::recover(arguments[0], apps, *start.trust);
    if (!report)
        return ToolMain::fail(tool, report.error());
    if (report->folderBusy)
        std::printf("recover-stages: an install into %s is running; its stages stay\n", arguments[0].toUtf8().constData());
    for (const QString &name : report->restored)
        std::printf("recover-stages: gave back %s from an interrupted install\n", name.toUtf8().constData());
    return 0;
}
