/*
 * Finds application bundles by identifier, tells whether one is running, and starts one.
 * urlForApplication and openApplication read each bundle's Info through BundleInfo. isRunning
 * walks the numeric folders of the process table and takes each process's program link and later
 * arguments as candidate paths. It maps them to bundles with bundleOfProgram and compares
 * identifiers. openApplication launches only after its checks pass and isRunning finds no running
 * copy.
 */
#include "platform/linux/linuxworkspace.h"

#include "platform/bundlekeys.h"
#include "platform/linux/bundleinfo.h"
#include "platform/systempaths.h"
#include "platform/userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <climits>
#include <unistd.h>

namespace {

// bundleOfProgram keeps what precedes this marker plus the four characters of ".app", which gives
// the bundle folder.
const QString programFolderMarker = QStringLiteral(".app/Contents/MacOS/");

QString readLink(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(encoded.constData(), buffer, sizeof buffer);
    // A failed read or an empty target yields an empty string. So does a target that fills the
    // whole buffer, since it may be cut off and readlink adds no terminator.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return {};
    QString target = QFile::decodeName(QByteArray(buffer, length));
    // A program replaced on disk while it runs (an update) still belongs to its bundle.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QStringList commandLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 KiB of the NUL-separated argument list is read; empty pieces, such as the one
    // after the trailing NUL, are dropped.
    const QByteArray bytes = file.read(64 * 1024);
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        if (!argument.isEmpty())
            arguments << QFile::decodeName(argument);
    return arguments;
}

// Only names made entirely of ASCII digits count as process folders.
bool isProcessFolder(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}

LinuxWorkspace::LinuxWorkspace(QStringList applicationFolders, QString procRoot)
    : m_applicationFolders(std::move(applicationFolders)), m_procRoot(std::move(procRoot))
{
}

QStringList LinuxWorkspace::applicationFolders(const SystemPaths &paths, const QString &home)
{
    return {paths.applicationsFolder(), QDir::cleanPath(home + QStringLiteral("/Applications"))};
}

std::optional<QString> LinuxWorkspace::urlForApplication(const QString &bundleIdentifier) const
{
    // Folders are searched in the given order and the bundles inside one sorted by name, so among
    // bundles sharing an identifier the first found wins; bundles whose Info cannot be read are
    // skipped.
    for (const QString &folder : m_applicationFolders) {
        const QStringList bundles =
            QDir(folder).entryList({QStringLiteral("*.app")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : bundles) {
            const QString bundle = folder + QLatin1Char('/') + name;
            const std::optional<QVariantMap> info = BundleInfo::read(bundle);
            if (info && BundleInfo::string(*info, BundleKeys::bundleIdentifier) == bundleIdentifier)
                return bundle;
        }
    }
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::bundleOfProgram(const QString &filePath)
{
    if (!QDir::isAbsolutePath(filePath))
        return std::nullopt;
    const QString path = QDir::cleanPath(filePath);
    const qsizetype at = path.lastIndexOf(programFolderMarker);
    // For "/opt/A/Foo.app/Contents/MacOS/foo" the marker sits at 10 and the result is left(14),
    // which is "/opt/A/Foo.app". An index of -1 means no marker, and a path ending at the marker
    // names no program. lastIndexOf picks the innermost bundle.
    if (at <= 0 || path.size() == at + programFolderMarker.size())
        return std::nullopt;
    // The program itself must sit in Contents/MacOS, not deeper.
    if (path.indexOf(QLatin1Char('/'), at + programFolderMarker.size()) != -1)
        return std::nullopt;
    return path.left(at + 4);
}

bool LinuxWorkspace::isRunning(const QString &bundleIdentifier) const
{
    // Caches each bundle's identifier, or the lack of one, so several processes of one bundle read
    // its Info only once per call.
    QHash<QString, std::optional<QString>> identifiers; // bundle folder → its identifier
    auto identifierOf = [&identifiers](const QString &bundle) {
        auto it = identifiers.find(bundle);
        if (it == identifiers.end()) {
            const std::optional<QVariantMap> info = BundleInfo::read(bundle);
            it = identifiers.insert(bundle, info ? BundleInfo::string(*info, BundleKeys::bundleIdentifier)
                                                 : std::nullopt);
        }
        return *it;
    };

    const QStringList processes = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        if (!isProcessFolder(pid))
            continue;
        const QString folder = m_procRoot + QLatin1Char('/') + pid;
        // An unreadable exe link gives an empty candidate, which the marker test below skips.
        QStringList candidates{readLink(folder + QStringLiteral("/exe"))};
        // An interpreter runs the bundle's script: the script's path is one of its arguments.
        const QStringList arguments = commandLine(folder + QStringLiteral("/cmdline"));
        // Argument 0 is skipped; the exe link already stands for the program.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            candidates << arguments.at(i);
        for (const QString &candidate : std::as_const(candidates)) {
            if (!candidate.contains(programFolderMarker))
                continue;
            const std::optional<QString> bundle = bundleOfProgram(candidate);
            if (bundle && identifierOf(*bundle) == bundleIdentifier)
                return true;
        }
    }
    return false;
}

Workspace::OpenResult LinuxWorkspace::openApplication(const QString &bundlePath)
{
    const std::optional<QVariantMap> info = BundleInfo::read(bundlePath);
    if (!info)
        return OpenResult::NotAnApplication;
    const std::optional<QString> program = BundleInfo::executablePath(bundlePath, *info);
    if (!program)
        return OpenResult::NotAnApplication;
    const QFileInfo programInfo(*program);
    // A missing or non-executable program counts as no application rather than as a failed launch.
    if (!programInfo.isFile() || !programInfo.isExecutable())
        return OpenResult::NotAnApplication;

    const std::optional<QString> identifier = BundleInfo::string(*info, BundleKeys::bundleIdentifier);
    // A bundle without an identifier skips the running check and is always started.
    if (identifier && !identifier->isEmpty() && isRunning(*identifier))
        return OpenResult::AlreadyRunning;

    // Started directly, never through a shell, so nothing in the bundle's names is interpreted.
    const QString home = UserFolders::home();
    const QString workingFolder = QFileInfo(home).isDir() ? home : QDir::rootPath();
    if (!QProcess::startDetached(*program, {}, workingFolder))
        return OpenResult::LaunchFailed;
    return OpenResult::Launched;
}
