#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/verifiedsignature.h"

#include <QString>

class TrustSettings;

/**
 * @brief The system's policy on code about to be run, opened or installed.
 *
 * Accepted is only code validly signed by a certificate that chains to the trust anchor and
 * carries the marker of its kind: applications and disk images the application marker,
 * installer packages the installer marker. Any team under the anchor is accepted; which team
 * is checked by the caller's requirement.
 */
namespace Assessment {
enum class Type {
    Execute, ///< an application bundle
    Open,    ///< a disk image, by its own (primary) signature
    Install, ///< an installer package
};

/// The verified signature when `path` is accepted for `type`, else why it was rejected.
[[nodiscard]] Checked<VerifiedSignature> assess(Type type, const QString &path, const TrustSettings &trust);
}
