#pragma once

#include <QString>

/// Writes `size` bytes of patterned data (real blocks, not a sparse file) to `path`, so that a
/// benchmark reads, sends and hashes what a real package would give it. False on failure.
[[nodiscard]] bool writeLargePackage(const QString &path, qint64 size);
