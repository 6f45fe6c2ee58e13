#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/verifiedsignature.h"

#include <QString>

class SigningIdentity;
class TrustSettings;

/**
 * @brief Disk images and installer packages: a squashfs image followed by a signature trailer.
 *
 * The trailer is a detached CMS signature over every byte before it, then its length as eight
 * big-endian bytes, then the eight bytes "CRVNSIG1". Readers of the image ignore the trailer.
 */
namespace SignedContainer {
struct Verified {
    VerifiedSignature signature;
    qint64 payloadLength = 0; ///< the signed bytes before the trailer
};

/// Appends a trailer signed by `identity` to the file at `path`; a signed file is refused.
[[nodiscard]] Refusal seal(const QString &path, const SigningIdentity &identity);

/// Checks the trailer of the open file `fd` (read from its start).
[[nodiscard]] Checked<Verified> verify(int fd, const TrustSettings &trust);
/// Checks the trailer of the regular file at `path` (a symbolic link is refused).
[[nodiscard]] Checked<Verified> verify(const QString &path, const TrustSettings &trust);
}
