#include "treecopy.h"

#include "tools/signing/filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct timespec2 {
    struct timespec times[2];
};

// The source's mode, plus write access for the copy's owner: an attached image is read-only
// through its modes alone, and the copy must stay movable and removable by whoever made it.
mode_t copiedMode(const struct stat &status)
{
    return (status.st_mode & 07777) | S_IWUSR;
}

timespec2 timesOf(const struct stat &status)
{
    return {{status.st_atim, status.st_mtim}};
}

// Copies one non-folder entry by name from one open folder to another.
Refusal copyEntry(int fromFolder, const QByteArray &name, int toFolder, const QByteArray &toName, const struct stat &status)
{
    const timespec2 times = timesOf(status);
    if (S_ISLNK(status.st_mode)) {
        const Checked<QByteArray> target = FileTree::readLink(fromFolder, name);
        if (!target)
            return target.error();
        if (::symlinkat(target->constData(), toFolder, toName.constData()) != 0
            || ::utimensat(toFolder, toName.constData(), times.times, AT_SYMLINK_NOFOLLOW) != 0)
            return FileTree::lastErrorText();
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is neither a folder, a file nor a link");
    const Checked<UniqueFd> from = FileTree::openRegularFile(fromFolder, name);
    if (!from)
        return from.error();
    const UniqueFd to(::openat(toFolder, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.isValid())
        return FileTree::lastErrorText();
    if (Refusal refusal = FileTree::copyContents(from->get(), to.get()))
        return refusal;
    // On disk before the copy is reported whole: the install puts it in place of the copy it
    // replaces and removes that one, and a power cut must not leave the new one half written.
    if (::fchmod(to.get(), copiedMode(status)) != 0 || ::futimens(to.get(), times.times) != 0 || ::fsync(to.get()) != 0)
        return FileTree::lastErrorText();
    return std::nullopt;
}

// Copies the content of one open folder into another, then gives the copy the source's mode
// and times (last, since adding entries changes a folder's times and a read-only source
// folder would stop the copy).
Refusal copyFolder(int fromFolder, int toFolder, const struct stat &status)
{
    // Folder descriptors of the copy by depth; entry at depth d goes into copies[d].
    std::vector<UniqueFd> copies;
    copies.emplace_back(::fcntl(toFolder, F_DUPFD_CLOEXEC, 0));
    const Refusal refusal = FileTree::walk(
        fromFolder,
        [&](const FileTree::Entry &entry, QString &reason) {
            const size_t depth = size_t(entry.path.count('/'));
            copies.resize(depth + 1);
            const int into = copies[depth].get();
            if (S_ISDIR(entry.status.st_mode)) {
                if (::mkdirat(into, entry.name.constData(), 0700) != 0) {
                    reason = QStringLiteral("%1: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
                    return FileTree::Step::Stop;
                }
                copies.push_back(FileTree::openChildFolder(into, entry.name));
                return FileTree::Step::Continue;
            }
            if (Refusal problem = copyEntry(entry.parentFd, entry.name, into, entry.name, entry.status)) {
                reason = QStringLiteral("%1 cannot be copied: %2").arg(FileTree::display(entry.path), *problem);
                return FileTree::Step::Stop;
            }
            return FileTree::Step::Continue;
        },
        [&](const FileTree::Entry &entry, int) -> Refusal {
            const size_t depth = size_t(entry.path.count('/'));
            const timespec2 times = timesOf(entry.status);
            const int copy = copies.size() > depth + 1 ? copies[depth + 1].get() : -1;
            if (::fchmod(copy, copiedMode(entry.status)) != 0 || ::futimens(copy, times.times) != 0 || ::fsync(copy) != 0)
                return QStringLiteral("%1: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
            return std::nullopt;
        });
    if (refusal)
        return refusal;
    const timespec2 times = timesOf(status);
    if (::fchmod(toFolder, copiedMode(status)) != 0 || ::futimens(toFolder, times.times) != 0 || ::fsync(toFolder) != 0)
        return FileTree::lastErrorText();
    return std::nullopt;
}
}

Refusal TreeCopy::copy(const QString &sourceText, const QString &destinationText)
{
    const QString source = QDir::cleanPath(sourceText);
    const QString destination = QDir::cleanPath(destinationText);
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray destinationPath = QFile::encodeName(destination);
    struct stat status = {};
    if (::lstat(sourcePath.constData(), &status) != 0)
        return QStringLiteral("%1: %2").arg(source, FileTree::lastErrorText());
    struct stat existing = {};
    if (::lstat(destinationPath.constData(), &existing) == 0)
        return QStringLiteral("%1 already exists").arg(destination);
    const QFileInfo destinationInfo(destination);
    Checked<UniqueFd> sourceParent = FileTree::openFolder(QFileInfo(source).absolutePath(), true);
    Checked<UniqueFd> destinationParent = FileTree::openFolder(destinationInfo.absolutePath(), true);
    if (!sourceParent)
        return sourceParent.error();
    if (!destinationParent)
        return destinationParent.error();
    const QByteArray sourceName = QFile::encodeName(QFileInfo(source).fileName());
    const QByteArray destinationName = QFile::encodeName(destinationInfo.fileName());

    const int into = destinationParent->get();
    UniqueFd to;
    // A failed copy leaves nothing behind, whichever step failed.
    const auto removeCopy = [&] {
        if (!S_ISDIR(status.st_mode)) {
            ::unlinkat(into, destinationName.constData(), 0);
            return;
        }
        if (to.isValid())
            (void)FileTree::removeContents(to.get());
        ::unlinkat(into, destinationName.constData(), AT_REMOVEDIR);
    };
    if (!S_ISDIR(status.st_mode)) {
        if (Refusal refusal = copyEntry(sourceParent->get(), sourceName, into, destinationName, status)) {
            removeCopy();
            return QStringLiteral("%1 cannot be copied: %2").arg(source, *refusal);
        }
    } else {
        const UniqueFd from = FileTree::openChildFolder(sourceParent->get(), sourceName);
        if (!from.isValid())
            return QStringLiteral("%1: %2").arg(source, FileTree::lastErrorText());
        if (::mkdirat(into, destinationName.constData(), 0700) != 0)
            return QStringLiteral("%1: %2").arg(destination, FileTree::lastErrorText());
        to = FileTree::openChildFolder(into, destinationName);
        if (Refusal refusal = to.isValid() ? copyFolder(from.get(), to.get(), status) : Refusal(FileTree::lastErrorText())) {
            removeCopy();
            return refusal;
        }
    }
    // Until the folder that names it is on disk, a power cut can take the whole copy away.
    if (::fsync(into) != 0) {
        const QString reason = FileTree::lastErrorText();
        removeCopy();
        return QStringLiteral("%1 cannot be synced: %2").arg(destinationInfo.absolutePath(), reason);
    }
    return std::nullopt;
}
