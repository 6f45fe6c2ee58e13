#include "filetree.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The names in an open folder, sorted; the descriptor stays open and usable.
Checked<std::vector<QByteArray>> namesIn(int folderFd)
{
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return Checked<std::vector<QByteArray>>::failure(FileTree::lastErrorText());
    }
    ::rewinddir(dir);
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return Checked<std::vector<QByteArray>>::failure(FileTree::lastErrorText());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Refusal walkBelow(int folderFd, const QByteArray &prefix, const FileTree::Visitor &visit, const FileTree::Leaver &leave,
                  bool &stopped)
{
    Checked<std::vector<QByteArray>> names = namesIn(folderFd);
    if (!names)
        return QStringLiteral("%1 cannot be read: %2").arg(prefix.isEmpty() ? QStringLiteral(".") : FileTree::display(prefix), names.error());
    for (const QByteArray &name : names.value()) {
        FileTree::Entry entry{prefix.isEmpty() ? name : prefix + '/' + name, name, folderFd, {}};
        if (::fstatat(folderFd, name.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            return QStringLiteral("%1 cannot be examined: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
        QString reason;
        const FileTree::Step step = visit(entry, reason);
        if (step == FileTree::Step::Stop) {
            stopped = true;
            return reason.isEmpty() ? Refusal() : Refusal(reason);
        }
        if (step == FileTree::Step::SkipChildren || !S_ISDIR(entry.status.st_mode))
            continue;
        const UniqueFd child = FileTree::openChildFolder(folderFd, name);
        if (!child.isValid())
            return QStringLiteral("%1 cannot be opened: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
        if (Refusal refusal = walkBelow(child.get(), entry.path, visit, leave, stopped); refusal || stopped)
            return refusal;
        if (leave) {
            if (Refusal refusal = leave(entry, child.get()))
                return refusal;
        }
    }
    return std::nullopt;
}
}

Refusal FileTree::walk(int folderFd, const Visitor &visit, const Leaver &leave)
{
    bool stopped = false;
    return walkBelow(folderFd, {}, visit, leave, stopped);
}

Checked<UniqueFd> FileTree::openFolder(const QString &path, bool followLink)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    UniqueFd fd(::open(QFile::encodeName(path).constData(), flags));
    if (!fd.isValid()) {
        if (errno == ELOOP)
            return Checked<UniqueFd>::failure(QStringLiteral("%1 is a symbolic link").arg(path));
        if (errno == ENOTDIR)
            return Checked<UniqueFd>::failure(QStringLiteral("%1 is not a folder").arg(path));
        return Checked<UniqueFd>::failure(QStringLiteral("%1: %2").arg(path, lastErrorText()));
    }
    return fd;
}

UniqueFd FileTree::openChildFolder(int parentFd, const QByteArray &name)
{
    return UniqueFd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Refusal FileTree::removeContents(int folderFd)
{
    // Read-only folders (attached images) must become writable before their entries go.
    ::fchmod(folderFd, 0700);
    Checked<std::vector<QByteArray>> names = namesIn(folderFd);
    if (!names)
        return names.error();
    for (const QByteArray &name : names.value()) {
        struct stat status = {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return QStringLiteral("%1: %2").arg(display(name), lastErrorText());
        if (S_ISDIR(status.st_mode)) {
            const UniqueFd child = openChildFolder(folderFd, name);
            if (!child.isValid())
                return QStringLiteral("%1: %2").arg(display(name), lastErrorText());
            if (Refusal refusal = removeContents(child.get()))
                return refusal;
        }
        if (::unlinkat(folderFd, name.constData(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0)
            return QStringLiteral("%1 cannot be removed: %2").arg(display(name), lastErrorText());
    }
    return std::nullopt;
}

QString FileTree::lastErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
