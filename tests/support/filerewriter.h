#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

/**
 * @brief Rewrites bytes of a file in place while a tool reads it, as a writer that opens the
 * file only then, or as one that has held it open for writing from before.
 *
 * A late writer opens the file from a thread of its own: its open waits while a reader holds
 * a read lease on the file, until the reader lets go.
 */
class FileRewriter
{
public:
    /// Writes `bytes` at `offset` of `path`; opens the file now when `openedBefore`.
    FileRewriter(const QString &path, qint64 offset, QByteArray bytes, bool openedBefore);
    ~FileRewriter();
    FileRewriter(const FileRewriter &) = delete;
    FileRewriter &operator=(const FileRewriter &) = delete;

    /// Whether a writer that opens the file before was asked for and could open it.
    [[nodiscard]] bool isValid() const { return !m_openedBefore || m_fd >= 0; }
    /**
     * @brief Writes now through the descriptor held from before, or starts the late writer and
     * returns once it has written or waits for a lease holder (10 s at most). `afterOpening`
     * runs in the late writer right after its open returned, before it writes.
     */
    void rewrite(const std::function<void()> &afterOpening = {});
    /// Waits for the late writer; whether the bytes were written.
    [[nodiscard]] bool finish();

    /// Whether someone waits to open `path` for writing until a lease on it is let go.
    [[nodiscard]] static bool waitsForLease(const QString &path);

private:
    [[nodiscard]] bool plant(int fd) const;

    QString m_path;
    qint64 m_offset;
    QByteArray m_bytes;
    bool m_openedBefore;
    int m_fd = -1;
    std::atomic<bool> m_written = false;
    std::thread m_writer;
};
