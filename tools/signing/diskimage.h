#pragma once

#include "tools/signing/checked.h"

#include <QString>

#include <functional>

class TrustSettings;

/**
 * @brief Attaching a signed disk image read-only at a folder, and detaching it again.
 *
 * Attaching extracts the image into the folder rather than mounting it: a mount made by a user
 * would be unreadable by root, whose install script copies from it. The extracted tree is made
 * read-only (no write bits, no set-user-ID or set-group-ID bits), and a marker file records
 * that the folder holds an attached image, so that detaching never empties another folder.
 */
namespace DiskImage {
/// The marker's name in the mount folder.
inline constexpr const char *markerName = ".corvane-attached";

/// Verifies `image` and extracts it into `mountPoint`, which must be an empty folder of the
/// caller's. On failure the folder is left empty. `afterVerifying` runs between the two steps
/// (tests change the image there: what is extracted must still be what was verified).
[[nodiscard]] Refusal attach(const QString &image, const QString &mountPoint, const TrustSettings &trust,
                             const std::function<void()> &afterVerifying = {});
/// Empties a folder that holds an attached image; the folder itself stays.
[[nodiscard]] Refusal detach(const QString &mountPoint);
}
