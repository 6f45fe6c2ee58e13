/*
 * Writes a byte patch at a fixed offset of a file. It writes either through a descriptor opened in
 * the constructor, or from a thread that opens the file only when rewrite runs. The late open can
 * block while a lease is held, so rewrite returns once the patch is written, or once /proc/locks
 * shows that open waiting on a breaking lease. finish joins that thread, and the destructor calls
 * it before closing the early descriptor.
 */
#include "filerewriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileRewriter::FileRewriter(const QString &path, qint64 offset, QByteArray bytes, bool openedBefore)
    : m_path(path), m_offset(offset), m_bytes(std::move(bytes)), m_openedBefore(openedBefore)
{
    if (openedBefore)
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
}

FileRewriter::~FileRewriter()
{
    (void)finish();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileRewriter::plant(int fd) const
{
    // A short or failed pwrite counts as not written.
    return ::pwrite(fd, m_bytes.constData(), size_t(m_bytes.size()), m_offset) == m_bytes.size();
}

void FileRewriter::rewrite(const std::function<void()> &afterOpening)
{
    if (m_openedBefore) {
        m_written = plant(m_fd);
        return;
    }
    m_writer = std::thread([this, afterOpening] {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
        if (afterOpening)
            afterOpening();
        m_written = fd >= 0 && plant(fd);
        ::close(fd);
    });
    QDeadlineTimer deadline(10000);
    // Polls every 2 ms for at most 10 s; returning while the open waits lets the caller release
    // its lease so the write can go on.
    while (!m_written && !waitsForLease(m_path) && !deadline.hasExpired())
        QThread::msleep(2);
}

bool FileRewriter::finish()
{
    if (m_writer.joinable())
        m_writer.join();
    return m_written;
}

bool FileRewriter::waitsForLease(const QString &path)
{
    struct stat status = {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !locks.open(QIODevice::ReadOnly))
        return false;
    // /proc/locks names each file as major:minor:inode, so the leading ':' and trailing space
    // match this inode and not a longer number.
    const QByteArray inode = ':' + QByteArray::number(quint64(status.st_ino)) + ' ';
    const QList<QByteArray> lines = locks.readAll().split('\n');
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QByteArray &line) { return line.contains(" LEASE ") && line.contains("BREAKING") && line.contains(inode); });
}
