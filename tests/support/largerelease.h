#pragma once

#include <QString>

class TestAccountServer;

/// Publishes one large release in `releasesDir` for the local account server: `Large.dmg` of
/// `size` bytes of patterned data (real blocks, not a sparse file, so that a benchmark reads,
/// sends and hashes what a real package would give it) as the hub, the engine and `yelvan`.
/// False on failure.
[[nodiscard]] bool publishLargeRelease(const QString &releasesDir, qint64 size);

/// Publishes a large release in `releasesDir` as above and starts `server` on it. An empty string
/// when the server runs; otherwise what went wrong.
[[nodiscard]] QString serveLargeRelease(TestAccountServer &server, const QString &releasesDir, qint64 size);
