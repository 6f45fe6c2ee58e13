/*
 * Decides whether a path may be run, opened or installed. It refuses a symbolic link, requires a
 * folder for execute and a regular file for open and install, and verifies the bundle or signed
 * container against the trust settings. It then requires the kind's marker extension on the leaf
 * certificate. The verified signature it returns lets the caller check the team and identifier.
 */
#include "assessment.h"

#include "tools/signing/bundlesignature.h"
#include "tools/signing/codesigningmarkers.h"
#include "tools/signing/filetree.h"
#include "tools/signing/signedcontainer.h"

#include <QFile>

#include <sys/stat.h>

Checked<VerifiedSignature> Assessment::assess(Type type, const QString &path, const TrustSettings &trust)
{
    using Failure = Checked<VerifiedSignature>;
    struct stat status = {};
    // lstat, not stat, so a link at `path` itself is seen and refused rather than followed.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Failure::failure(FileTree::lastErrorText());
    if (S_ISLNK(status.st_mode))
        return Failure::failure(QStringLiteral("it is a symbolic link"));

    // A placeholder; each branch below replaces it before it is tested.
    Checked<VerifiedSignature> signature = Failure::failure({});
    if (type == Type::Execute) {
        if (!S_ISDIR(status.st_mode))
            return Failure::failure(QStringLiteral("it is not an application bundle"));
        // Application bundles are checked strictly but not deep.
        signature = BundleSignature::verify(path, trust, {.strict = true, .deep = false});
    } else {
        if (!S_ISREG(status.st_mode))
            return Failure::failure(type == Type::Open ? QStringLiteral("it is not a disk image")
                                                       : QStringLiteral("it is not an installer package"));
        Checked<SignedContainer::Verified> container = SignedContainer::verify(path, trust);
        signature = container ? Checked<VerifiedSignature>(container->signature) : Failure::failure(container.error());
    }
    if (!signature)
        return signature;
    // Open takes the application marker like Execute; only Install needs the installer marker.
    const char *marker = type == Type::Install ? CodeSigningMarkers::installer : CodeSigningMarkers::application;
    if (!signature->chain.leaf().hasExtension(marker))
        return Failure::failure(type == Type::Install
                                    ? QStringLiteral("the signing certificate is not a Developer ID installer certificate")
                                    : QStringLiteral("the signing certificate is not a Developer ID application certificate"));
    return signature;
}
