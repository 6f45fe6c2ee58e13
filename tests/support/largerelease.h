#pragma once

#include <QString>

/// Publishes one large release in `releasesDir` for the local account server: `Large.dmg` of
/// `size` bytes of patterned data (real blocks, not a sparse file, so that a benchmark reads,
/// sends and hashes what a real package would give it) as the hub, the engine and `yelvan`.
/// False on failure.
[[nodiscard]] bool publishLargeRelease(const QString &releasesDir, qint64 size);
