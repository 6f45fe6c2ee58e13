#pragma once

#include <QString>

/**
 * @brief While one lives, syncing the folder at a path fails with EIO, as on a disk that
 * lost the write; every other sync goes through.
 *
 * The folder is matched by device and inode, however the code under test opened it. This
 * stands in for the C library's fsync in the test programs that use it, since no file
 * system on hand fails a folder's sync on demand.
 */
class FailingFolderSync
{
public:
    explicit FailingFolderSync(const QString &folder);
    ~FailingFolderSync();
    FailingFolderSync(const FailingFolderSync &) = delete;
    FailingFolderSync &operator=(const FailingFolderSync &) = delete;

    /// False when the folder could not be found; nothing fails then.
    [[nodiscard]] bool isValid() const { return m_valid; }
    /// How many syncs of the folder have failed so far.
    [[nodiscard]] int failures() const;

private:
    bool m_valid = false;
};
