/*
 * Builds a temporary tree for runs as root. Every folder is made with mode 0755, the built tools
 * are copied into bin, and a system root gets the install folders. tools() then asks InstallTools
 * for its setup from settings that name that root. Any failure stops construction and leaves the
 * reason in m_error.
 */
#include "rootsandbox.h"

#include "platform/bundlekeys.h"
#include "platform/bundlesettings.h"
#include "platform/tooltable.h"
#include "tests/support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
bool makeFolder(const QString &path)
{
    // mkpath alone takes its mode from the umask, so chmod sets 0755 on the last folder; that is
    // why every level is listed separately in the folders below.
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}
}

RootSandbox::RootSandbox()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_folder.errorString());
        return;
    }
    // Modes are set explicitly: the umask of the run must not decide whether others can write.
    const QStringList folders{m_folder.path(), toolsFolder(), systemRoot(), systemRoot() + QStringLiteral("/Applications"),
                              systemRoot() + QStringLiteral("/Library"), systemRoot() + QStringLiteral("/Library/Audio"),
                              systemRoot() + QStringLiteral("/Library/Audio/Plug-Ins"),
                              systemRoot() + QStringLiteral("/Library/Audio/Plug-Ins/HAL")};
    for (const QString &folder : folders) {
        if (!makeFolder(folder)) {
            m_error = QStringLiteral("%1 cannot be made").arg(folder);
            return;
        }
    }
    // The tools are taken from the folder holding the built corvane-codesign, as listed by
    // ToolTable.
    const QString built = QFileInfo(TestPaths::program(QStringLiteral("corvane-codesign"))).absolutePath();
    for (const QString &program : ToolTable(built, {}, {}).programs()) {
        const QString copy = toolsFolder() + QLatin1Char('/') + QFileInfo(program).fileName();
        // Each copy is made executable by everyone but writable only by its owner.
        if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
            m_error = QStringLiteral("%1 cannot be copied to %2").arg(program, copy);
            return;
        }
    }
}

SettingResult<InstallTools> RootSandbox::tools(const QString &trustFile) const
{
    const BundleSettings settings(QVariantMap{{QString(BundleKeys::systemRoot), systemRoot()},
                                              {QString(BundleKeys::codeSigningTrustFile), trustFile}});
    return InstallTools::fromSettings(settings, toolsFolder());
}
