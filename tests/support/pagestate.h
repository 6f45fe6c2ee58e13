#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// Whether what was written to a file has reached its disk, for tests of tools that promise it.
namespace PageState {
/**
 * @brief How many of the file's pages hold data not yet written to its disk; none when this
 * process cannot tell: the kernel shows page states only to root, and a file system kept in
 * memory (tmpfs) has no disk to write to.
 */
[[nodiscard]] std::optional<qsizetype> dirtyPages(const QString &path);

/// Why pages waiting for the disk cannot be told apart in `folder`, found by writing a file
/// there and looking at it at once; empty when they can.
[[nodiscard]] QString whyUnseen(const QString &folder);

/// The regular files below `path` that still hold data not yet on their disk.
[[nodiscard]] QStringList filesWithDirtyPages(const QString &path);
}
