#include "heldfile.h"

#include "tools/signing/filetree.h"

#include <csignal>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// Placing the lease sets this process as the one told of a break. The default signal (SIGIO)
// would end it; this one is ignored unless a handler is set, and the readers ask for the break
// instead, while they read and after the last read.
constexpr int breakSignal = SIGURG;

// Only where every change of the content goes through an open of the file: a network or FUSE
// file system may serve other bytes at each read whatever the lease says, and an overlay may
// change the file underneath.
bool onLocalFileSystem(int fd)
{
    struct statfs status = {};
    if (::fstatfs(fd, &status) != 0)
        return false;
    switch (status.f_type) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool lease(int fd)
{
    return onLocalFileSystem(fd) && ::fcntl(fd, F_SETSIG, breakSignal) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}
}

Checked<HeldFile> HeldFile::hold(const QString &path, PrivateCopy::Links links)
{
    Checked<UniqueFd> original = PrivateCopy::openRegularFile(path, links);
    if (!original)
        return Checked<HeldFile>::failure(original.error());
    HeldFile held;
    if (lease(original->get())) {
        held.m_fd = std::move(original).value();
        held.m_path = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(held.m_fd.get());
        return held;
    }
    held.m_workspace = std::make_unique<PrivateCopy::Folder>();
    if (held.m_workspace->path().isEmpty())
        return Checked<HeldFile>::failure(QStringLiteral("a private folder cannot be made: %1").arg(FileTree::lastErrorText()));
    held.m_path = held.m_workspace->path() + QStringLiteral("/copy");
    Checked<UniqueFd> copy = PrivateCopy::copy(original->get(), held.m_path);
    if (!copy)
        return Checked<HeldFile>::failure(copy.error());
    held.m_fd = std::move(copy).value();
    return held;
}

bool HeldFile::isUnchanged() const
{
    return isCopy() || ::fcntl(m_fd.get(), F_GETLEASE) == F_RDLCK;
}

Refusal HeldFile::checkUnchanged() const
{
    if (isUnchanged())
        return std::nullopt;
    return QStringLiteral("the file was opened for writing while it was being read");
}
