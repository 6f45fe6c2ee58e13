#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/uniquefd.h"

#include <QString>

/**
 * @brief One private copy of a signed file, so that what is verified and what is read
 * afterwards are the same bytes, whatever happens to the original meanwhile.
 */
namespace PrivateCopy {

/// A folder in /tmp only the running user can reach, removed with everything in it.
class Folder
{
public:
    Folder();
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    /// Empty when the folder could not be made.
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    QString m_path;
};

enum class Links {
    /// Only the last part of the path must not be a symbolic link.
    NotLast,
    /// No part of the path may be one (what root opens on a user's word).
    Nowhere,
};

/**
 * @brief Opens the regular file at `path` for reading. What it is, is checked before it is
 * opened for reading: a device, FIFO or socket is never opened, so opening has no effect.
 */
[[nodiscard]] Checked<UniqueFd> openRegularFile(const QString &path, Links links);

/// Copies everything `from` yields into a new file at `copyPath` (mode 0600), open for reading
/// and writing from its start.
[[nodiscard]] Checked<UniqueFd> copy(int from, const QString &copyPath);
}
