/*
 * Replaces fsync for the whole program, so that syncing one chosen folder fails with EIO while a
 * FailingFolderSync lives. The constructor stores the folder's device and inode in shared atomics
 * and arms the hook, and the destructor disarms it. failures reads the count the hook keeps.
 */
#include "failingfoldersync.h"

#include <QFile>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> armed = false;
std::atomic<dev_t> failingDevice = 0;
std::atomic<ino_t> failingInode = 0;
std::atomic<int> failedSyncs = 0;
}

// Defined in the program, so it is the fsync every caller in it reaches.
extern "C" int fsync(int fd)
{
    struct stat status = {};
    // Matching by device and inode catches the folder through any descriptor opened on it.
    if (armed && ::fstat(fd, &status) == 0 && status.st_dev == failingDevice && status.st_ino == failingInode) {
        ++failedSyncs;
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

FailingFolderSync::FailingFolderSync(const QString &folder)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    failingDevice = status.st_dev;
    failingInode = status.st_ino;
    failedSyncs = 0;
    armed = true;
    m_valid = true;
}

FailingFolderSync::~FailingFolderSync()
{
    if (m_valid)
        armed = false;
}

int FailingFolderSync::failures() const
{
    return failedSyncs;
}
