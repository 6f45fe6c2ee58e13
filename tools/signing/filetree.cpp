/*
 * Every operation here works relative to an open folder descriptor. A walk lists a folder's names
 * in sorted order and lstats each one. It hands each entry to a visitor, then descends through
 * O_NOFOLLOW opens. Removing, syncing and single-file reads build on the same steps. Link
 * resolution is pure path arithmetic over a Lookup, which lookupIn backs with fstatat, so a tree's
 * links are judged without following any. Errors come back as Refusal text built from errno.
 */
#include "filetree.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The names in an open folder, sorted; the descriptor stays open and usable.
Checked<std::vector<QByteArray>> namesIn(int folderFd)
{
    // The descriptor is duplicated because closedir closes the one fdopendir takes, which leaves
    // the caller's open. The duplicate shares its offset, so rewinddir is needed to start from the
    // first entry.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return Checked<std::vector<QByteArray>>::failure(FileTree::lastErrorText());
    }
    ::rewinddir(dir);
    std::vector<QByteArray> names;
    // errno is cleared before each readdir because a null result means either the end or an error,
    // told apart only by errno.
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
            // A Stop with an empty reason ends the whole walk without a refusal; stopped carries
            // that end up through every level of recursion.
            return reason.isEmpty() ? Refusal() : Refusal(reason);
        }
        // The status comes from lstat, so a link to a folder is visited but never entered.
        if (step == FileTree::Step::SkipChildren || !S_ISDIR(entry.status.st_mode))
            continue;
        const UniqueFd child = FileTree::openChildFolder(folderFd, name);
        if (!child.isValid())
            return QStringLiteral("%1 cannot be opened: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
        // Returns when the child walk refused or any visitor stopped, so leave runs only for
        // folders whose content was fully walked.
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
    // O_NOFOLLOW applies only to the last part of the path, so a link there fails with ELOOP,
    // while links in earlier parts are still followed.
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
        // Depth first: a folder's contents go before the folder itself is removed with
        // AT_REMOVEDIR, and a link is unlinked, never followed.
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

Refusal FileTree::syncTree(int folderFd)
{
    bool unopened = false;
    const auto synced = [](int fd, const QByteArray &path) -> Refusal {
        if (::fsync(fd) == 0)
            return std::nullopt;
        return QStringLiteral("%1 cannot be written to disk: %2").arg(display(path), lastErrorText());
    };
    Refusal refusal = walk(
        folderFd,
        [&](const Entry &entry, QString &reason) {
            if (!S_ISREG(entry.status.st_mode))
                return Step::Continue;
            // O_NOFOLLOW and O_NONBLOCK keep this open from following a link or blocking if the
            // name is no longer the regular file the walk saw.
            const UniqueFd file(::openat(entry.parentFd, entry.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (!file.isValid()) {
                // An unreadable file is skipped here and left for syncfs below, rather than
                // failing the whole sync.
                if (errno == EACCES) {
                    unopened = true;
                    return Step::Continue;
                }
                reason = QStringLiteral("%1: %2").arg(display(entry.path), lastErrorText());
                return Step::Stop;
            }
            if (Refusal problem = synced(file.get(), entry.path)) {
                reason = *problem;
                return Step::Stop;
            }
            return Step::Continue;
        },
        [&](const Entry &entry, int folder) { return synced(folder, entry.path); });
    if (refusal)
        return refusal;
    // syncfs writes the whole file system holding the tree, which covers the skipped files; it
    // runs only when some were skipped.
    if (unopened && ::syncfs(folderFd) != 0)
        return QStringLiteral("the files cannot be written to disk: %1").arg(lastErrorText());
    return synced(folderFd, ".");
}

Refusal FileTree::copyContents(int from, int to)
{
    for (;;) {
        // Copies up to 1 GiB per call from each descriptor's current offset; 0 means the input has
        // ended.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0)
            return std::nullopt;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between these two files (for example, across
        // file systems or without support), so the copy falls back to read and write; any other
        // error is returned.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return lastErrorText();
        break; // not possible between these files: copy by hand
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return lastErrorText();
        if (got == 0)
            return std::nullopt;
        // Writes can be partial, so the loop repeats until all got bytes are written.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return lastErrorText();
            done += written;
        }
    }
}

Checked<UniqueFd> FileTree::openRegularFile(int parentFd, const QByteArray &name)
{
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer; the type
    // check then refuses it.
    UniqueFd fd(::openat(parentFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status = {};
    if (!fd.isValid() || ::fstat(fd.get(), &status) != 0)
        return Checked<UniqueFd>::failure(lastErrorText());
    if (!S_ISREG(status.st_mode))
        return Checked<UniqueFd>::failure(QStringLiteral("not a regular file"));
    ::fcntl(fd.get(), F_SETFL, 0);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

Checked<QByteArray> FileTree::readLink(int parentFd, const QByteArray &name)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(parentFd, name.constData(), target, sizeof target);
    if (length < 0)
        return Checked<QByteArray>::failure(lastErrorText());
    return QByteArray(target, int(length));
}

FileTree::Lookup FileTree::lookupIn(int treeFd)
{
    return [treeFd](const QByteArray &path) {
        struct stat status = {};
        if (::fstatat(treeFd, path.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Node{};
        if (S_ISDIR(status.st_mode))
            return Node{Node::Kind::Folder, {}};
        if (!S_ISLNK(status.st_mode))
            return Node{Node::Kind::Other, {}};
        // An unreadable link is met as one that leads nowhere inside.
        const Checked<QByteArray> target = readLink(treeFd, path);
        return Node{Node::Kind::Link, target ? target.value() : QByteArray("/")};
    };
}

bool FileTree::linkResolvesInside(const QByteArray &linkPath, const QByteArray &target, const Lookup &lookup)
{
    constexpr int maximumLinks = 40;
    // location starts as the folders that hold the link: for link "a/b/l" it is [a, b].
    QList<QByteArray> location = linkPath.split('/');
    location.removeLast();
    QList<QByteArray> pending = target.split('/');
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    int links = 0;
    bool following = true;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." above the top leaves the tree, as target "../x" does from a link at the top.
            if (location.isEmpty())
                return false;
            location.removeLast();
            continue;
        }
        location.append(part);
        if (!following)
            continue;
        const Node node = lookup(location.join('/'));
        if (node.kind == Node::Kind::Link) {
            // A link met on the way is replaced by its own text, resolved from the folder that
            // holds it. For example, reaching a/l with text "../b" gives location [a] and pending
            // [.., b] followed by the rest.
            if (++links > maximumLinks || node.target.isEmpty() || node.target.startsWith('/'))
                return false;
            location.removeLast();
            pending = node.target.split('/') + pending;
        } else if (node.kind != Node::Kind::Folder) {
            // After a missing or non-folder part, later parts still move location, so in
            // "f/../../x" with f a file the second ".." still leaves the top.
            following = false;
        }
    }
    return true;
}

bool FileTree::cannotExchange(int error)
{
    // ENOTSUP is EOPNOTSUPP on Linux.
    return error == EINVAL || error == EXDEV || error == EOPNOTSUPP;
}

QString FileTree::lastErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
