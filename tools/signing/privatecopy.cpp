/*
 * Opens a file for reading only after checking, through a handle that cannot read, that it is a
 * regular file reached without following a symbolic link. It also makes private copies in a
 * temporary folder that deletes itself. openRegularFile gets an O_PATH handle, either on the whole
 * path or part by part, checks its type with fstat, and only then reopens that same handle for
 * reading. copy needs a path where nothing exists yet, and a Folder gives one place to put it.
 */
#include "privatecopy.h"

#include "tools/signing/filetree.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char *folderTemplate = "/tmp/corvane-private.XXXXXX";

Checked<UniqueFd> failure(const QString &reason)
{
    return Checked<UniqueFd>::failure(reason);
}

// A handle on the entry itself, opened by one name without following it and without reading.
Checked<UniqueFd> pathHandle(int parentFd, const QByteArray &name, const QString &shown)
{
    // O_PATH gives a handle that neither reads nor opens a device, and with O_NOFOLLOW a link
    // yields a handle on the link itself.
    UniqueFd fd(::openat(parentFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid())
        return failure(QStringLiteral("%1: %2").arg(shown, FileTree::lastErrorText()));
    return fd;
}
}

PrivateCopy::Folder::Folder()
{
    QByteArray path(folderTemplate);
    // mkdtemp fills in the X's in place and makes the folder with mode 0700. On failure m_path
    // stays empty, which path() shows and the destructor checks.
    if (::mkdtemp(path.data()))
        m_path = QFile::decodeName(path);
}

PrivateCopy::Folder::~Folder()
{
    if (m_path.isEmpty())
        return;
    // The contents go first, since rmdir removes only an empty folder.
    if (Checked<UniqueFd> folder = FileTree::openFolder(m_path))
        (void)FileTree::removeContents(folder->get());
    ::rmdir(QFile::encodeName(m_path).constData());
}

Checked<UniqueFd> PrivateCopy::openRegularFile(const QString &path, Links links)
{
    const QByteArray encoded = QFile::encodeName(path);
    Checked<UniqueFd> handle = failure(QStringLiteral("%1: no file named").arg(path));
    if (links == Links::NotLast) {
        handle = pathHandle(AT_FDCWD, encoded, path);
    } else {
        // One part at a time, from "/" or the working folder; each folder is met as it is.
        const QList<QByteArray> parts = encoded.split('/');
        // For "/tmp/a.pkg" the parts are "", "tmp" and "a.pkg". The leading empty part is skipped,
        // and each other part is opened relative to the handle before it.
        handle = UniqueFd(::open(encoded.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (qsizetype i = 0; handle && i < parts.size(); ++i) {
            if (parts[i].isEmpty() || parts[i] == ".")
                continue;
            Checked<UniqueFd> next = pathHandle(handle->get(), parts[i], path);
            struct stat status = {};
            // Every part but the last must be a folder. With "a/b/" the last part is empty, so "b"
            // must be a folder and the check below then refuses it as not a regular file.
            if (next && i + 1 < parts.size() && (::fstat(next->get(), &status) != 0 || !S_ISDIR(status.st_mode)))
                next = failure(S_ISLNK(status.st_mode) ? QStringLiteral("%1: a folder on its path is a symbolic link").arg(path)
                                                       : QStringLiteral("%1: not a folder on its path").arg(path));
            handle = std::move(next);
        }
    }
    if (!handle)
        return handle;
    struct stat status = {};
    if (::fstat(handle->get(), &status) != 0)
        return failure(QStringLiteral("%1: %2").arg(path, FileTree::lastErrorText()));
    if (S_ISLNK(status.st_mode))
        return failure(QStringLiteral("%1 is a symbolic link").arg(path));
    if (!S_ISREG(status.st_mode))
        return failure(QStringLiteral("%1 is not a regular file").arg(path));
    // Reopened through the handle: the very file checked above, now for reading.
    const QByteArray reopen = "/proc/self/fd/" + QByteArray::number(handle->get());
    // Opening the /proc entry reopens the inode the handle refers to, not the path again.
    UniqueFd fd(::open(reopen.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isValid())
        return failure(QStringLiteral("%1: %2").arg(path, FileTree::lastErrorText()));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

Checked<UniqueFd> PrivateCopy::copy(int from, const QString &copyPath)
{
    // O_EXCL with O_NOFOLLOW fails if anything, a link included, already exists at copyPath.
    UniqueFd to(::open(QFile::encodeName(copyPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.isValid())
        return failure(QStringLiteral("the private copy cannot be made: %1").arg(FileTree::lastErrorText()));
    if (Refusal refusal = FileTree::copyContents(from, to.get()))
        return failure(QStringLiteral("the private copy cannot be made: %1").arg(*refusal));
    // Rewound so the caller reads the copy from its first byte.
    if (::lseek(to.get(), 0, SEEK_SET) != 0)
        return failure(FileTree::lastErrorText());
    return to;
}
