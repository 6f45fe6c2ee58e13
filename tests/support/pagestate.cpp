/*
 * Tells whether a file's written data has reached its disk by mapping the file and touching each
 * page. It then looks up each page's frame in /proc/self/pagemap and that frame's flags in
 * /proc/kpageflags. whyUnseen tests the method in a folder with a fresh probe file, and
 * filesWithDirtyPages applies dirtyPages across a tree.
 */
#include "pagestate.h"

#include "tools/signing/uniquefd.h"

#include <QDirIterator>
#include <QFile>

#include <cstdint>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// A pagemap entry is one 64-bit word per virtual page: the top bit marks a present page and the
// low 55 bits hold its frame number.
constexpr std::uint64_t present = 1ULL << 63;
constexpr std::uint64_t frameMask = (1ULL << 55) - 1;
constexpr std::uint64_t dirtyFlag = 1ULL << 4; // KPF_DIRTY

// Reads the word at position index of a table file; a short read counts as failure.
bool readWord(int fd, std::uint64_t index, std::uint64_t &word)
{
    return ::pread(fd, &word, sizeof word, off_t(index * sizeof word)) == ssize_t(sizeof word);
}
}

std::optional<qsizetype> PageState::dirtyPages(const QString &path)
{
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    struct statfs system = {};
    // tmpfs is rejected because its pages have no disk to reach.
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || ::fstatfs(file.get(), &system) != 0 || system.f_type == TMPFS_MAGIC)
        return std::nullopt;
    if (status.st_size == 0)
        return 0;
    const UniqueFd pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    const UniqueFd flags(::open("/proc/kpageflags", O_RDONLY | O_CLOEXEC));
    if (!pagemap.isValid() || !flags.isValid())
        return std::nullopt;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t length = size_t(status.st_size);
    void *mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.get(), 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    const auto *bytes = static_cast<const volatile unsigned char *>(mapped);
    std::optional<qsizetype> dirty = 0;
    // With 4096-byte pages, a 10000-byte file takes offsets 0, 4096 and 8192: three lookups.
    for (size_t offset = 0; offset < length; offset += size_t(pageSize)) {
        (void)bytes[offset]; // maps the page, so that it has a frame to look up
        std::uint64_t entry = 0;
        std::uint64_t pageFlags = 0;
        const std::uint64_t page = (reinterpret_cast<std::uintptr_t>(mapped) + offset) / std::uint64_t(pageSize);
        // Without the rights to see frames the kernel shows frame 0.
        if (!readWord(pagemap.get(), page, entry) || !(entry & present) || (entry & frameMask) == 0
            || !readWord(flags.get(), entry & frameMask, pageFlags)) {
            // One page that cannot be looked up makes the whole count unknown rather than partial.
            dirty.reset();
            break;
        }
        if (pageFlags & dirtyFlag)
            ++*dirty;
    }
    ::munmap(mapped, length);
    return dirty;
}

QString PageState::whyUnseen(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/.page-state-probe");
    QFile file(probe);
    // A fresh 64 KiB write is expected to leave dirty pages; finding none means writeback ran at
    // once, and the check cannot tell anything apart in this folder.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(64 * 1024, 'p')) != 64 * 1024)
        return QStringLiteral("no probe file can be written in %1").arg(folder);
    file.close();
    const std::optional<qsizetype> dirty = dirtyPages(probe);
    QFile::remove(probe);
    if (!dirty)
        return QStringLiteral("the kernel shows page states only to root, and a file system in memory has no disk");
    if (*dirty == 0)
        return QStringLiteral("the system wrote a fresh file to disk at once");
    return {};
}

QStringList PageState::filesWithDirtyPages(const QString &path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // An unknown count is treated as dirty through value_or(1), so a file that cannot be
        // checked is listed; the name is made relative to path, skipping its separator.
        if (dirtyPages(file).value_or(1) > 0)
            files.append(file.mid(path.size() + 1));
    }
    return files;
}
