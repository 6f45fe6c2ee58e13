#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/privatecopy.h"
#include "tools/signing/uniquefd.h"

#include <QString>

#include <memory>

/**
 * @brief A signed file held for reading, so that the bytes verified are the bytes read
 * afterwards, whatever happens to the file at its path meanwhile.
 *
 * Where the system grants one, the file itself is held under a read lease: it is granted only
 * while nobody has the file open for writing, and any later open for writing or truncation
 * breaks it, which `isUnchanged` and `checkUnchanged` report. The writer's open waits until
 * the lease is let go (at most the system's lease break time), so whoever reads the held file
 * must stop reading as soon as the lease is broken, and let go only after that. A file
 * replaced at its path is no concern: the descriptor keeps the file that was opened. Where no
 * lease is granted (someone has the file open for writing, another user's file without the
 * right to lease it, a file system without leases), the bytes are copied once into a private
 * file, as before, and read from there.
 */
class HeldFile
{
public:
    /// Opens the regular file at `path` (see PrivateCopy::openRegularFile for `links`) and holds it.
    [[nodiscard]] static Checked<HeldFile> hold(const QString &path, PrivateCopy::Links links);

    /// The held bytes, for reading in this process.
    [[nodiscard]] int fd() const { return m_fd.get(); }
    /// A path by which a child process of this one reads the held bytes.
    [[nodiscard]] const QString &path() const { return m_path; }
    /// Whether the bytes are read from a private copy (no lease was granted).
    [[nodiscard]] bool isCopy() const { return m_workspace != nullptr; }
    /// Whether the held bytes are still those opened: asked while they are read, so that the
    /// reading stops as soon as a writer waits, long before the system lets the writer in.
    [[nodiscard]] bool isUnchanged() const;
    /**
     * @brief After the last read: a refusal when the held file may have changed since it was
     * opened (its lease was broken). A private copy never changes.
     */
    [[nodiscard]] Refusal checkUnchanged() const;

private:
    HeldFile() = default;

    UniqueFd m_fd;
    QString m_path;
    std::unique_ptr<PrivateCopy::Folder> m_workspace;
};
