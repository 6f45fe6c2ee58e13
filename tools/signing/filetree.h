#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/uniquefd.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

/**
 * @brief Walking and changing folder trees through open folder descriptors.
 *
 * Nothing here follows a symbolic link: each step opens one name relative to its open parent
 * with O_NOFOLLOW, so a link swapped in while a tree is walked is met as a link, not followed.
 */
namespace FileTree {
struct Entry {
    QByteArray path;   ///< relative to the walked folder, '/'-separated
    QByteArray name;   ///< the last part of `path`
    int parentFd;      ///< the open folder that holds the entry (valid during the callback)
    struct stat status; ///< lstat of the entry
};

enum class Step { Continue, SkipChildren, Stop };

/// Calls `visit` for every entry below the open folder `folderFd`, in byte order of names, a
/// folder before its content; `leave` (when set) after a folder's content. Gives the first
/// reason a folder could not be read, or the reason `visit` stopped with.
using Visitor = std::function<Step(const Entry &, QString &stopReason)>;
using Leaver = std::function<Refusal(const Entry &, int folderFd)>;
[[nodiscard]] Refusal walk(int folderFd, const Visitor &visit, const Leaver &leave = {});

/// Opens a folder for walking; a symbolic link is refused unless `followLink`.
[[nodiscard]] Checked<UniqueFd> openFolder(const QString &path, bool followLink = false);
/// Opens a folder below `parentFd` by one name, never through a link.
[[nodiscard]] UniqueFd openChildFolder(int parentFd, const QByteArray &name);

/// Removes everything below the open folder `folderFd` (the folder itself stays), making
/// read-only folders writable first.
[[nodiscard]] Refusal removeContents(int folderFd);

/// Waits until everything below the open folder `folderFd`, and its own entries, is on its
/// disk: the data of each regular file, then each folder. What the caller may not open alone
/// (a file without read access, for a caller that is not root) is written with the rest of
/// the file system.
[[nodiscard]] Refusal syncTree(int folderFd);

/// Copies everything `from` yields into `to`.
[[nodiscard]] Refusal copyContents(int from, int to);
/// Opens a regular file by one name below an open folder for reading, never through a link and
/// never blocking on something that is not a regular file.
[[nodiscard]] Checked<UniqueFd> openRegularFile(int parentFd, const QByteArray &name);
/// The text of a symbolic link by one name below an open folder.
[[nodiscard]] Checked<QByteArray> readLink(int parentFd, const QByteArray &name);
/// What one path of a tree is, for following the tree's own links.
struct Node {
    enum class Kind { Missing, Folder, Link, Other } kind = Kind::Missing;
    QByteArray target; ///< the text of a link
};
/// Looks up a '/'-separated path relative to a tree's top.
using Lookup = std::function<Node(const QByteArray &path)>;
/// The lookup in the open folder `treeFd`, never through a link.
[[nodiscard]] Lookup lookupIn(int treeFd);

/**
 * @brief Whether the link at `linkPath` in a tree, with the text `target`, leads to a place
 * inside the tree, resolved one part at a time the way the system does, through the tree's
 * other links (at most 40 of them). An absolute target never stays inside. A part the tree
 * lacks ends the following: the rest is read as text.
 */
[[nodiscard]] bool linkResolvesInside(const QByteArray &linkPath, const QByteArray &target, const Lookup &lookup);

/// Whether a rename with RENAME_EXCHANGE failed with `error` because the file system cannot
/// exchange these entries (overlayfs with either in a lower layer, many FUSE file systems),
/// rather than because of the entries.
[[nodiscard]] bool cannotExchange(int error);

/// The text of errno, for messages.
[[nodiscard]] QString lastErrorText();
/// A byte path as text for messages.
[[nodiscard]] inline QString display(const QByteArray &path) { return QString::fromUtf8(path); }
}
