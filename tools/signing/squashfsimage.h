#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/childprocess.h"

#include <QString>

/// The image part of a signed container, read with unsquashfs.
namespace SquashfsImage {
/// Extracts the image at `image` into `destination` (created when missing), without extended
/// attributes. The signature trailer after the image is ignored by the reader. When
/// `keepGoing` says no, the extraction stops at once, leaving what it wrote so far.
[[nodiscard]] Refusal extract(const QString &image, const QString &destination, const ChildProcess::KeepGoing &keepGoing = {});
}
