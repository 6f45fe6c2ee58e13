#include "stagerecovery.h"

#include "tools/signing/filetree.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char *previousName = "Previous.app";
constexpr qint64 manifestLimit = 16 * 1024 * 1024;

// The identifier a bundle was sealed under, read from the second line of its manifest. Any
// form of the manifest will do: this names the copy, it does not vouch for it.
QString sealedIdentifier(int bundleFd)
{
    const UniqueFd contents = FileTree::openChildFolder(bundleFd, "Contents");
    const UniqueFd signature = contents.isValid() ? FileTree::openChildFolder(contents.get(), "_CodeSignature") : UniqueFd();
    if (!signature.isValid())
        return {};
    const Checked<UniqueFd> manifest = FileTree::openRegularFile(signature.get(), "CodeResources");
    QFile file;
    if (!manifest || !file.open(manifest->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    const QList<QByteArray> lines = file.read(manifestLimit).split('\n');
    if (lines.size() < 2 || !lines[1].startsWith("identifier "))
        return {};
    return QString::fromUtf8(lines[1].mid(11));
}

// Gives the stage's previous copy back when its application's destination is missing.
Refusal restore(int folderFd, int stageFd, const QList<StageRecovery::App> &apps, QStringList &restored)
{
    const UniqueFd previous = FileTree::openChildFolder(stageFd, previousName);
    if (!previous.isValid())
        return std::nullopt;
    const QString identifier = sealedIdentifier(previous.get());
    for (const StageRecovery::App &app : apps) {
        if (app.identifier != identifier)
            continue;
        const QByteArray name = QFile::encodeName(app.bundleName);
        struct stat existing = {};
        if (::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return std::nullopt;
        if (::renameat2(stageFd, previousName, folderFd, name.constData(), RENAME_NOREPLACE) != 0)
            return QStringLiteral("%1 cannot be given back: %2").arg(app.bundleName, FileTree::lastErrorText());
        restored.append(app.bundleName);
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray readProcFile(const QByteArray &path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// The parent of a process, from the field after the command name in /proc/PID/stat.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return end < 0 || fields.size() < 2 ? 0 : fields[1].toLongLong();
}
}

bool StageRecovery::installRunningInto(const QString &folder)
{
    QSet<qint64> ancestors;
    for (qint64 pid = ::getpid(); pid > 1 && !ancestors.contains(pid); pid = parentOf(pid))
        ancestors.insert(pid);
    // The template as mktemp gets it, and as a script's text holds it (quoted for the shell).
    const QByteArray marker = QFile::encodeName(QDir::cleanPath(folder)) + '/' + stagePrefix + "XXXXXX";
    const QByteArray quoted = QByteArray(marker).replace("'", "'\\''");
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : processes) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number && !ancestors.contains(pid)) {
            const QByteArray commandLine = readProcFile("/proc/" + name.toLatin1() + "/cmdline");
            if (commandLine.contains(marker) || commandLine.contains(quoted))
                return true;
        }
    }
    return false;
}

Checked<StageRecovery::Report> StageRecovery::recover(const QString &folder, const QList<App> &apps)
{
    Checked<UniqueFd> folderFd = FileTree::openFolder(folder, true);
    if (!folderFd)
        return Checked<Report>::failure(folderFd.error());
    QList<QByteArray> stages;
    const Refusal unreadable = FileTree::walk(folderFd->get(), [&](const FileTree::Entry &entry, QString &) {
        if (entry.name.startsWith(stagePrefix) && S_ISDIR(entry.status.st_mode))
            stages.append(entry.name);
        return FileTree::Step::SkipChildren;
    });
    if (unreadable)
        return Checked<Report>::failure(*unreadable);

    Report report;
    QString firstProblem;
    for (const QByteArray &name : stages) {
        const UniqueFd stage = FileTree::openChildFolder(folderFd->get(), name);
        Refusal problem = stage.isValid() ? restore(folderFd->get(), stage.get(), apps, report.restored)
                                          : Refusal(FileTree::lastErrorText());
        if (!problem)
            problem = FileTree::removeContents(stage.get());
        if (!problem && ::unlinkat(folderFd->get(), name.constData(), AT_REMOVEDIR) != 0)
            problem = FileTree::lastErrorText();
        if (problem && firstProblem.isEmpty())
            firstProblem = QStringLiteral("%1: %2").arg(FileTree::display(name), *problem);
        if (!problem)
            report.removed.append(FileTree::display(name));
    }
    if (!firstProblem.isEmpty())
        return Checked<Report>::failure(firstProblem);
    return report;
}
