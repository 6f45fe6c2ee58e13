#pragma once

#include "tools/signing/checked.h"

#include <QString>

/**
 * @brief Copies a bundle the way the install script needs: modes, times and symbolic links
 * are kept, owners never (the copy belongs to whoever copies), and nothing but folders,
 * regular files and links is copied. The copy's owner may always write it: a bundle in an
 * attached image is read-only through its modes alone.
 */
namespace TreeCopy {
/// Copies `source` (a folder, file or link, never followed) to `destination`, which must not
/// exist yet. A failed copy leaves nothing at `destination`; a whole one is on disk when this returns.
[[nodiscard]] Refusal copy(const QString &source, const QString &destination);
}
