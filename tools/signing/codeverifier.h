#pragma once

#include "tools/signing/bundlesignature.h"
#include "tools/signing/checked.h"
#include "tools/signing/requirement.h"
#include "tools/signing/trustsettings.h"
#include "tools/signing/verifiedsignature.h"

#include <QString>

/**
 * @brief The checks behind `codesign --verify` and the hub's own signature checks.
 *
 * Typical in-process use:
 * ```
 * Checked<TrustSettings> trust = TrustSettings::load(trustFile);
 * Checked<Requirement> requirement = Requirement::parse(text);
 * Refusal refusal = CodeVerifier::check(bundlePath, trust.value(), {.strict = true}, &requirement.value());
 * ```
 * Blocking (it reads every sealed file): never call it on the main thread.
 */
namespace CodeVerifier {
/// Verifies a bundle (a folder) or a signed image or package (a file); a symbolic link is refused.
[[nodiscard]] Checked<VerifiedSignature> verify(const QString &path, const TrustSettings &trust, BundleSignature::Options options);

struct Failure {
    QString reason;
    bool requirementFailed = false; ///< the signature was valid but the requirement did not hold
};
/// Verifies, then evaluates `requirement` when one is given. None when everything holds.
[[nodiscard]] std::optional<Failure> check(const QString &path, const TrustSettings &trust, BundleSignature::Options options,
                                           const Requirement *requirement = nullptr);
}
