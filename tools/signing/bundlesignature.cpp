/*
 * Signs and verifies application bundles. Signing clears any old Contents/_CodeSignature and walks
 * the bundle into a BundleManifest of every folder, file and link with digests and modes. It signs
 * the manifest text with CMS and writes the text as CodeResources and the signature as
 * CodeSignature. Verification reads those two files and checks the CMS signature over the text
 * against the trust settings before parsing it. It then walks the bundle comparing each entry with
 * its sealed one, and reports any sealed path the walk never met.
 */
#include "bundlesignature.h"

#include "tools/signing/bundlemanifest.h"
#include "tools/signing/cmssignature.h"
#include "tools/signing/filehasher.h"
#include "tools/signing/filetree.h"
#include "tools/signing/opensslhandles.h"
#include "tools/signing/signingidentity.h"
#include "tools/signing/trustsettings.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char *signatureFolder = "Contents/_CodeSignature";
// Caps both CodeResources and CodeSignature at 16 MiB.
constexpr qint64 maximumManifestSize = 16 * 1024 * 1024;

Checked<QByteArray> readSmallFile(int parentFd, const QByteArray &name)
{
    Checked<UniqueFd> fd = FileTree::openRegularFile(parentFd, name);
    if (!fd)
        return Checked<QByteArray>::failure(fd.error());
    QFile file;
    // DontCloseHandle leaves the descriptor to the UniqueFd, which closes it.
    if (!file.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return Checked<QByteArray>::failure(file.errorString());
    // Reading one byte past the cap tells a file of exactly 16 MiB from a larger one.
    QByteArray content = file.read(maximumManifestSize + 1);
    if (content.size() > maximumManifestSize)
        return Checked<QByteArray>::failure(QStringLiteral("too large"));
    return content;
}

bool isSignatureFolder(const QByteArray &path)
{
    return path == signatureFolder;
}

// The signature folder and anything in it.
bool isSignatureFile(const QByteArray &path)
{
    // "Contents/_CodeSignatureX" does not match, since the prefix includes the slash.
    return isSignatureFolder(path) || path.startsWith(QByteArray(signatureFolder) + '/');
}

// What strict verification refuses of an entry whatever its content; links are resolved
// against the bundle at `bundleFd`.
Refusal strictProblem(const FileTree::Entry &entry, int parentFd, int bundleFd)
{
    const mode_t mode = entry.status.st_mode;
    const QString path = FileTree::display(entry.path);
    // Devices, pipes and sockets are refused outright.
    if (!S_ISDIR(mode) && !S_ISREG(mode) && !S_ISLNK(mode))
        return QStringLiteral("%1 is neither a folder, a file nor a link").arg(path);
    if (S_ISLNK(mode)) {
        Checked<QByteArray> target = FileTree::readLink(parentFd, entry.name);
        // A link whose target cannot be read counts as pointing outside.
        if (!target || !FileTree::linkResolvesInside(entry.path, target.value(), FileTree::lookupIn(bundleFd)))
            return QStringLiteral("the link %1 points outside the bundle").arg(path);
        return std::nullopt;
    }
    // setuid and setgid bits are refused on files and folders alike.
    if (mode & (S_ISUID | S_ISGID))
        return QStringLiteral("%1 runs with its owner's rights").arg(path);
    if (mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 can be changed by other users").arg(path);
    return std::nullopt;
}

struct OpenSignature {
    QByteArray manifest;
    QByteArray signature;
};

Checked<OpenSignature> readSignature(int bundleFd)
{
    // A missing Contents or _CodeSignature folder gives "not signed"; either file missing or over
    // the cap gives "incomplete".
    const UniqueFd contents = FileTree::openChildFolder(bundleFd, "Contents");
    const UniqueFd folder = contents.isValid() ? FileTree::openChildFolder(contents.get(), "_CodeSignature") : UniqueFd();
    if (!folder.isValid())
        return Checked<OpenSignature>::failure(QStringLiteral("the code is not signed"));
    Checked<QByteArray> manifest = readSmallFile(folder.get(), "CodeResources");
    Checked<QByteArray> signature = readSmallFile(folder.get(), "CodeSignature");
    if (!manifest || !signature)
        return Checked<OpenSignature>::failure(QStringLiteral("the code signature is incomplete"));
    return OpenSignature{manifest.value(), signature.value()};
}

Checked<VerifiedSignature> verifyBundle(const QString &path, const TrustSettings &trust, BundleSignature::Options options)
{
    using Failure = Checked<VerifiedSignature>;
    struct stat status = {};
    // lstat, so a bundle path that is itself a link is refused, not followed.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Failure::failure(FileTree::lastErrorText());
    if (S_ISLNK(status.st_mode))
        return Failure::failure(QStringLiteral("the bundle is a symbolic link"));
    if (!S_ISDIR(status.st_mode))
        return Failure::failure(QStringLiteral("the bundle is not a folder"));
    // Strict mode also refuses a bundle root that group or others can write.
    if (options.strict && (status.st_mode & (S_IWGRP | S_IWOTH)))
        return Failure::failure(QStringLiteral("the bundle folder can be changed by other users"));
    Checked<UniqueFd> bundle = FileTree::openFolder(path);
    if (!bundle)
        return Failure::failure(bundle.error());

    Checked<OpenSignature> stored = readSignature(bundle->get());
    if (!stored)
        return Failure::failure(stored.error());
    // The signature is checked over the exact manifest bytes, and the manifest is parsed only
    // after that succeeds.
    OpenSsl::Bio content(BIO_new_mem_buf(stored->manifest.constData(), int(stored->manifest.size())));
    Checked<SignerChain> chain = CmsSignature::verify(stored->signature, content.get(), trust);
    if (!chain)
        return Failure::failure(chain.error());
    Checked<BundleManifest> manifest = BundleManifest::parse(stored->manifest);
    if (!manifest)
        return Failure::failure(manifest.error());

    // Pointers into manifest->entries; they stay valid because that list is not changed after
    // this.
    QHash<QByteArray, const BundleManifest::Entry *> sealed;
    for (const BundleManifest::Entry &entry : manifest->entries)
        sealed.insert(entry.path, &entry);
    QSet<QByteArray> seen;
    FileHasher hasher;
    // Each walked entry is matched by its relative path; Stop ends the walk with `reason` as the
    // refusal, SkipChildren leaves out everything below the entry.
    const Refusal problem = FileTree::walk(bundle->get(), [&](const FileTree::Entry &entry, QString &reason) {
        const QString shown = FileTree::display(entry.path);
        if (isSignatureFile(entry.path)) {
            // Read and checked above; strict verification still wants their modes sound and
            // nothing else in that folder.
            Refusal refusal;
            // In strict mode the signature folder may hold only entries ending in CodeResources or
            // CodeSignature, each with sound modes.
            if (options.strict)
                refusal = strictProblem(entry, entry.parentFd, bundle->get());
            if (options.strict && !refusal && !isSignatureFolder(entry.path)
                && !entry.path.endsWith("/CodeResources") && !entry.path.endsWith("/CodeSignature"))
                refusal = QStringLiteral("a file was added: %1").arg(shown);
            if (refusal)
                reason = *refusal;
            return refusal ? FileTree::Step::Stop : FileTree::Step::Continue;
        }
        // Null when the path was not sealed.
        const BundleManifest::Entry *expected = sealed.value(entry.path);
        if (options.strict) {
            if (Refusal refusal = strictProblem(entry, entry.parentFd, bundle->get())) {
                reason = *refusal;
                return FileTree::Step::Stop;
            }
            if (!expected) {
                reason = QStringLiteral("a file was added: %1").arg(shown);
                return FileTree::Step::Stop;
            }
        }
        // Outside strict mode an unsealed entry is ignored together with everything under it.
        if (!expected)
            return FileTree::Step::SkipChildren;
        // Recorded before the kind check; a mismatch stops the walk anyway.
        seen.insert(entry.path);
        const mode_t mode = entry.status.st_mode;
        switch (expected->kind) {
        case BundleManifest::Kind::Folder:
            if (!S_ISDIR(mode))
                reason = QStringLiteral("a folder was replaced: %1").arg(shown);
            break;
        case BundleManifest::Kind::Link: {
            // A sealed link replaced by a file or folder fails through the empty failure and is
            // reported as changed.
            const Checked<QByteArray> target = S_ISLNK(mode) ? FileTree::readLink(entry.parentFd, entry.name)
                                                             : Checked<QByteArray>::failure({});
            if (!target || FileHasher::hexDigestOf(target.value()) != expected->digest)
                reason = QStringLiteral("a link was changed: %1").arg(shown);
            break;
        }
        case BundleManifest::Kind::File: {
            // Only a regular file is opened and hashed; anything else at a sealed file path is
            // reported as changed.
            Checked<UniqueFd> fd = S_ISREG(mode) ? FileTree::openRegularFile(entry.parentFd, entry.name)
                                                 : Checked<UniqueFd>::failure(QStringLiteral("not a regular file"));
            const Checked<QByteArray> digest = fd ? hasher.hexDigestOf(fd->get()) : Checked<QByteArray>::failure(fd.error());
            if (!digest || digest.value() != expected->digest)
                reason = QStringLiteral("a file was changed: %1").arg(shown);
            break;
        }
        }
        // Only read and execute bits are compared. Sealed 0755 against 0775: 0755^0775 = 0020, and
        // 0020 & 0555 = 0, so it passes; against 0644: 0111 & 0555 = 0111, refused.
        if (reason.isEmpty() && expected->kind != BundleManifest::Kind::Link
            && ((mode ^ expected->mode) & BundleManifest::checkedModeBits) != 0)
            reason = QStringLiteral("the mode of %1 was changed").arg(shown);
        return reason.isEmpty() ? FileTree::Step::Continue : FileTree::Step::Stop;
    });
    if (problem)
        return Failure::failure(*problem);
    // A sealed path never reached counts as missing, including one below an unsealed folder the
    // walk skipped.
    for (const BundleManifest::Entry &entry : manifest->entries) {
        if (!seen.contains(entry.path))
            return Failure::failure(QStringLiteral("a file is missing: %1").arg(FileTree::display(entry.path)));
    }

    // Deep mode re-verifies each sealed folder whose own Contents/_CodeSignature/CodeResources is
    // sealed too, such as a sealed "Contents/Frameworks/Kit.app". It uses the same trust and
    // options, and prefixes any failure with the nested path.
    if (options.deep) {
        for (const BundleManifest::Entry &entry : manifest->entries) {
            if (entry.kind != BundleManifest::Kind::Folder || !sealed.contains(entry.path + "/Contents/_CodeSignature/CodeResources"))
                continue;
            const Checked<VerifiedSignature> nested = verifyBundle(path + QLatin1Char('/') + FileTree::display(entry.path), trust, options);
            if (!nested)
                return Failure::failure(QStringLiteral("nested code %1: %2").arg(FileTree::display(entry.path), nested.error()));
        }
    }
    // The identifier returned is the one inside the signed manifest.
    return VerifiedSignature{manifest->identifier, chain.value()};
}

Refusal writeFileAt(int folderFd, const char *name, const QByteArray &content)
{
    // O_EXCL refuses an existing file and O_NOFOLLOW a link in its place; 0644 is further reduced
    // by the process umask.
    UniqueFd fd(::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.isValid())
        return QStringLiteral("%1 cannot be written: %2").arg(QLatin1String(name), FileTree::lastErrorText());
    QFile file;
    // flush pushes QFile's buffer to the descriptor before the UniqueFd closes it.
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) || file.write(content) != content.size()
        || !file.flush())
        return QStringLiteral("%1 cannot be written: %2").arg(QLatin1String(name), file.errorString());
    return std::nullopt;
}
}

Refusal BundleSignature::sign(const QString &path, const QString &identifier, const SigningIdentity &identity)
{
    // The identifier is checked before anything on disk changes.
    if (!BundleManifest::isIdentifier(identifier))
        return QStringLiteral("the identifier \"%1\" may hold only letters, digits, '.', '-' and '_'").arg(identifier);
    Checked<UniqueFd> bundle = FileTree::openFolder(path);
    if (!bundle)
        return bundle.error();
    const UniqueFd contents = FileTree::openChildFolder(bundle->get(), "Contents");
    if (!contents.isValid())
        return QStringLiteral("%1 has no Contents folder").arg(path);
    // An old signature folder is emptied and removed first, so it is not sealed into the new
    // manifest; if it remains, mkdirat below fails and signing is refused.
    if (const UniqueFd old = FileTree::openChildFolder(contents.get(), "_CodeSignature"); old.isValid()) {
        if (Refusal refusal = FileTree::removeContents(old.get()))
            return refusal;
        ::unlinkat(contents.get(), "_CodeSignature", AT_REMOVEDIR);
    }

    // Entries are appended in walk order, which is the order serialize writes them.
    BundleManifest manifest{identifier, {}};
    FileHasher hasher;
    const Refusal problem = FileTree::walk(bundle->get(), [&](const FileTree::Entry &entry, QString &reason) {
        const mode_t mode = entry.status.st_mode;
        // An unsealable name stops signing, since parse would refuse that manifest at
        // verification.
        if (!BundleManifest::isSealablePath(entry.path))
            reason = QStringLiteral("the name of %1 cannot be sealed").arg(FileTree::display(entry.path));
        else if (S_ISDIR(mode))
            manifest.entries.append({BundleManifest::Kind::Folder, entry.path, {}, unsigned(mode & 07777)});
        else if (S_ISLNK(mode)) {
            const Checked<QByteArray> target = FileTree::readLink(entry.parentFd, entry.name);
            if (target)
                manifest.entries.append({BundleManifest::Kind::Link, entry.path, FileHasher::hexDigestOf(target.value())});
            else
                reason = QStringLiteral("%1: %2").arg(FileTree::display(entry.path), target.error());
        } else if (S_ISREG(mode)) {
            Checked<UniqueFd> fd = FileTree::openRegularFile(entry.parentFd, entry.name);
            const Checked<QByteArray> digest = fd ? hasher.hexDigestOf(fd->get()) : Checked<QByteArray>::failure(fd.error());
            if (digest)
                manifest.entries.append({BundleManifest::Kind::File, entry.path, digest.value(), unsigned(mode & 07777)});
            else
                reason = QStringLiteral("%1: %2").arg(FileTree::display(entry.path), digest.error());
        } else {
            reason = QStringLiteral("%1 is neither a folder, a file nor a link").arg(FileTree::display(entry.path));
        }
        return reason.isEmpty() ? FileTree::Step::Continue : FileTree::Step::Stop;
    });
    if (problem)
        return problem;

    // The signed bytes are exactly the bytes written as CodeResources.
    const QByteArray text = manifest.serialize();
    OpenSsl::Bio content(BIO_new_mem_buf(text.constData(), int(text.size())));
    Checked<QByteArray> signature = CmsSignature::sign(content.get(), identity);
    if (!signature)
        return signature.error();
    // The signature folder is made only after the whole bundle was walked and signed, so any
    // earlier failure leaves no signature folder at all.
    if (::mkdirat(contents.get(), "_CodeSignature", 0755) != 0)
        return QStringLiteral("the signature folder cannot be made: %1").arg(FileTree::lastErrorText());
    const UniqueFd folder = FileTree::openChildFolder(contents.get(), "_CodeSignature");
    // CodeResources goes first; if CodeSignature then fails, verification reports the signature as
    // incomplete.
    if (Refusal refusal = writeFileAt(folder.get(), "CodeResources", text))
        return refusal;
    return writeFileAt(folder.get(), "CodeSignature", signature.value());
}

Checked<VerifiedSignature> BundleSignature::verify(const QString &path, const TrustSettings &trust, Options options)
{
    // verifyBundle also calls itself for nested code in deep mode.
    return verifyBundle(path, trust, options);
}
