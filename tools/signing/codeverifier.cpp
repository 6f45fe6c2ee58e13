/*
 * Picks the check from the path's own lstat: a folder goes to the bundle checks, a link is
 * refused, and anything else goes to the signed-container checks. check then adds the optional
 * requirement on top, and tells a broken signature apart from a valid one that fails its
 * requirement.
 */
#include "codeverifier.h"

#include "tools/signing/filetree.h"
#include "tools/signing/signedcontainer.h"

#include <QFile>

#include <sys/stat.h>

Checked<VerifiedSignature> CodeVerifier::verify(const QString &path, const TrustSettings &trust, BundleSignature::Options options)
{
    struct stat status = {};
    // lstat rather than stat, so the link itself is seen and refused, not its target verified.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Checked<VerifiedSignature>::failure(FileTree::lastErrorText());
    if (S_ISLNK(status.st_mode))
        return Checked<VerifiedSignature>::failure(QStringLiteral("the code is a symbolic link"));
    if (S_ISDIR(status.st_mode))
        return BundleSignature::verify(path, trust, options);
    Checked<SignedContainer::Verified> container = SignedContainer::verify(path, trust);
    if (!container)
        return Checked<VerifiedSignature>::failure(container.error());
    return container->signature;
}

std::optional<CodeVerifier::Failure> CodeVerifier::check(const QString &path, const TrustSettings &trust,
                                                         BundleSignature::Options options, const Requirement *requirement)
{
    const Checked<VerifiedSignature> signature = CodeVerifier::verify(path, trust, options);
    if (!signature)
        return Failure{signature.error(), false};
    if (requirement) {
        // The requirement is only evaluated on a valid signature, using its identifier and chain;
        // a refusal there sets requirementFailed.
        if (Refusal refusal = requirement->evaluate(signature->identifier, signature->chain, trust))
            return Failure{*refusal, true};
    }
    return std::nullopt;
}
