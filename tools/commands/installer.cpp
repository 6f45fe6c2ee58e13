// Stands in for /usr/sbin/installer: `--trust FILE [--system-root DIR] -pkg PACKAGE -target TARGET`.
// TARGET is an absolute path below the system root ("/" unless --system-root names another
// folder, as tests and the demo do). Runs as root: see PackageInstaller for what keeps that safe.
// Prints its progress on standard output; a refusal is one line on standard error, status 1.
#include "toolmain.h"

#include "tools/signing/packageinstaller.h"

#include <QDir>

#include <cstdio>

namespace {
constexpr const char *tool = "installer";
}

int main(int argc, char **argv)
{
    QStringList arguments = ToolMain::arguments(argc, argv);
    int status = 0;
    const std::optional<TrustSettings> trust = ToolMain::takeTrust(tool, arguments, status);
    if (!trust)
        return status;
    QString systemRoot = QStringLiteral("/");
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--system-root")) {
        systemRoot = arguments[1];
        arguments.remove(0, 2);
    }
    if (arguments.size() != 4 || arguments[0] != QLatin1String("-pkg") || arguments[2] != QLatin1String("-target"))
        return ToolMain::fail(tool, QStringLiteral("usage: installer -pkg PACKAGE -target TARGET"), ToolMain::usageStatus);
    const QString package = arguments[1];
    const QString target = arguments[3];
    if (!QDir::isAbsolutePath(systemRoot) || !QDir::isAbsolutePath(target))
        return ToolMain::fail(tool, QStringLiteral("the system root and the target must be absolute paths"), ToolMain::usageStatus);
    const QString folder = QDir::cleanPath(systemRoot + QLatin1Char('/') + target);

    std::printf("installer: installing %s at %s\n", package.toUtf8().constData(), target.toUtf8().constData());
    std::fflush(stdout);
    if (Refusal refusal = PackageInstaller::install(package, folder, *trust))
        return ToolMain::fail(tool, *refusal);
    std::printf("installer: the install was successful\n");
    return 0;
}
