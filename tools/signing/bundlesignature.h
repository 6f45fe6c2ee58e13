#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/verifiedsignature.h"

#include <QString>

class SigningIdentity;
class TrustSettings;

/**
 * @brief Signing and verifying application bundles.
 *
 * A signed bundle holds `Contents/_CodeSignature/CodeResources` (its BundleManifest) and
 * `Contents/_CodeSignature/CodeSignature` (a detached CMS signature over the manifest).
 */
namespace BundleSignature {
struct Options {
    /// Also refuse unsealed entries, entries others may change or that run with their owner's
    /// rights, symbolic links that leave the bundle, and anything but folders, files and links.
    bool strict = false;
    /// Also verify every bundle nested inside on its own.
    bool deep = false;
};

/// Seals every entry of the bundle at `path` under `identifier` and signs the manifest,
/// replacing any earlier signature.
[[nodiscard]] Refusal sign(const QString &path, const QString &identifier, const SigningIdentity &identity);

/// Checks the bundle at `path` against its signature; the reason names the first problem.
[[nodiscard]] Checked<VerifiedSignature> verify(const QString &path, const TrustSettings &trust, Options options);
}
