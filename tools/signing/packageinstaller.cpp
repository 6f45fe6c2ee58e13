#include "packageinstaller.h"

#include "tools/signing/codesigningmarkers.h"
#include "tools/signing/filetree.h"
#include "tools/signing/privatecopy.h"
#include "tools/signing/signedcontainer.h"
#include "tools/signing/squashfsimage.h"
#include "tools/signing/trustsettings.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
Refusal checkSigner(const SignerChain &chain, const TrustSettings &trust)
{
    const Certificate &leaf = chain.leaf();
    if (!leaf.hasExtension(CodeSigningMarkers::installer) || leaf.organizationalUnits() != QList<QString>{trust.team()}
        || leaf.commonName() != trust.installerCertificateName())
        return QStringLiteral("the package is not signed with %1").arg(trust.installerCertificateName());
    return std::nullopt;
}

// Refuses a payload that holds anything but folders, plain files and links that stay inside
// the target, resolved through the links of the payload and, where it has none, of the target.
Refusal checkPayload(int payloadFd, int targetFd)
{
    const FileTree::Lookup inPayload = FileTree::lookupIn(payloadFd);
    const FileTree::Lookup inTarget = FileTree::lookupIn(targetFd);
    const FileTree::Lookup installed = [&](const QByteArray &path) {
        const FileTree::Node node = inPayload(path);
        return node.kind == FileTree::Node::Kind::Missing ? inTarget(path) : node;
    };
    return FileTree::walk(payloadFd, [&](const FileTree::Entry &entry, QString &reason) {
        const mode_t mode = entry.status.st_mode;
        const QString path = FileTree::display(entry.path);
        if (S_ISLNK(mode)) {
            const Checked<QByteArray> target = FileTree::readLink(entry.parentFd, entry.name);
            if (!target)
                reason = QStringLiteral("the link %1 cannot be read: %2").arg(path, target.error());
            else if (target->startsWith('/'))
                reason = QStringLiteral("the link %1 points to an absolute path").arg(path);
            else if (!FileTree::linkResolvesInside(entry.path, target.value(), installed))
                reason = QStringLiteral("the link %1 points outside the target").arg(path);
        } else if (S_ISREG(mode)) {
            if (entry.status.st_nlink != 1)
                reason = QStringLiteral("%1 is a hard link").arg(path);
        } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
            reason = QStringLiteral("%1 is a device file").arg(path);
        } else if (S_ISFIFO(mode)) {
            reason = QStringLiteral("%1 is a FIFO").arg(path);
        } else if (!S_ISDIR(mode)) {
            reason = QStringLiteral("%1 is neither a folder, a file nor a link").arg(path);
        }
        return reason.isEmpty() ? FileTree::Step::Continue : FileTree::Step::Stop;
    });
}

// Walks the payload alongside the target: `place` sees each payload entry with the open target
// folder it belongs in (-1 below a folder the target does not have yet).
using Placer = std::function<Refusal(const FileTree::Entry &, int targetFolder, UniqueFd &createdFolder)>;
Refusal alongside(int payloadFd, int targetFd, const Placer &place)
{
    std::vector<UniqueFd> folders;
    folders.emplace_back(::fcntl(targetFd, F_DUPFD_CLOEXEC, 0));
    return FileTree::walk(payloadFd, [&](const FileTree::Entry &entry, QString &reason) {
        const size_t depth = size_t(entry.path.count('/'));
        folders.resize(depth + 1);
        UniqueFd opened;
        if (Refusal refusal = place(entry, folders[depth].get(), opened)) {
            reason = *refusal;
            return FileTree::Step::Stop;
        }
        if (S_ISDIR(entry.status.st_mode))
            folders.push_back(std::move(opened));
        return FileTree::Step::Continue;
    });
}

// What is in the target where a payload entry goes must be replaceable: nothing, a folder for
// a folder, or a file or link for a file or link. A link in the target is never followed.
Refusal checkTarget(int payloadFd, int targetFd)
{
    return alongside(payloadFd, targetFd, [](const FileTree::Entry &entry, int folder, UniqueFd &opened) -> Refusal {
        struct stat existing = {};
        if (folder < 0 || ::fstatat(folder, entry.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        const QString path = FileTree::display(entry.path);
        if (S_ISDIR(entry.status.st_mode)) {
            if (S_ISLNK(existing.st_mode))
                return QStringLiteral("%1 in the target is a symbolic link").arg(path);
            if (!S_ISDIR(existing.st_mode))
                return QStringLiteral("%1 in the target is not a folder").arg(path);
            opened = FileTree::openChildFolder(folder, entry.name);
            return opened.isValid() ? Refusal() : Refusal(QStringLiteral("%1 in the target: %2").arg(path, FileTree::lastErrorText()));
        }
        if (S_ISDIR(existing.st_mode))
            return QStringLiteral("%1 in the target is a folder").arg(path);
        return std::nullopt;
    });
}

// Puts a file or link into place under a temporary name, then renames it over its final name.
Refusal placeEntry(const FileTree::Entry &entry, int folder)
{
    const QByteArray temporary = ".corvane-installer." + QByteArray::number(::getpid()) + '.' + entry.name;
    const struct timespec times[2] = {entry.status.st_atim, entry.status.st_mtim};
    if (S_ISLNK(entry.status.st_mode)) {
        const Checked<QByteArray> target = FileTree::readLink(entry.parentFd, entry.name);
        if (!target)
            return target.error();
        if (::symlinkat(target->constData(), folder, temporary.constData()) != 0)
            return FileTree::lastErrorText();
    } else {
        const Checked<UniqueFd> from = FileTree::openRegularFile(entry.parentFd, entry.name);
        if (!from)
            return from.error();
        const UniqueFd to(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.isValid())
            return FileTree::lastErrorText();
        Refusal refusal = FileTree::copyContents(from->get(), to.get());
        if (!refusal && (::fchmod(to.get(), entry.status.st_mode & 0777) != 0 || ::futimens(to.get(), times) != 0))
            refusal = FileTree::lastErrorText();
        if (refusal) {
            ::unlinkat(folder, temporary.constData(), 0);
            return refusal;
        }
    }
    if (::renameat(folder, temporary.constData(), folder, entry.name.constData()) != 0) {
        const QString error = FileTree::lastErrorText();
        ::unlinkat(folder, temporary.constData(), 0);
        return error;
    }
    return std::nullopt;
}

Refusal apply(int payloadFd, int targetFd)
{
    return alongside(payloadFd, targetFd, [](const FileTree::Entry &entry, int folder, UniqueFd &opened) -> Refusal {
        const QString path = FileTree::display(entry.path);
        if (!S_ISDIR(entry.status.st_mode)) {
            if (Refusal refusal = placeEntry(entry, folder))
                return QStringLiteral("%1 cannot be installed: %2").arg(path, *refusal);
            return std::nullopt;
        }
        const bool created = ::mkdirat(folder, entry.name.constData(), 0700) == 0;
        if (!created && errno != EEXIST)
            return QStringLiteral("%1 cannot be made: %2").arg(path, FileTree::lastErrorText());
        opened = FileTree::openChildFolder(folder, entry.name);
        if (!opened.isValid())
            return QStringLiteral("%1 in the target: %2").arg(path, FileTree::lastErrorText());
        if (created && ::fchmod(opened.get(), entry.status.st_mode & 0777) != 0)
            return QStringLiteral("%1: %2").arg(path, FileTree::lastErrorText());
        return std::nullopt;
    });
}
}

Refusal PackageInstaller::install(const QString &package, const QString &target, const TrustSettings &trust)
{
    Checked<UniqueFd> targetFd = FileTree::openFolder(target, true);
    if (!targetFd)
        return QStringLiteral("the target %1").arg(targetFd.error());
    const PrivateCopy::Folder workspace;
    if (workspace.path().isEmpty())
        return QStringLiteral("a private folder cannot be made: %1").arg(FileTree::lastErrorText());
    // Root opens only the regular file the path leads to without any link on the way.
    const Checked<UniqueFd> original = PrivateCopy::openRegularFile(package, PrivateCopy::Links::Nowhere);
    if (!original)
        return original.error();
    const QString copyPath = workspace.path() + QStringLiteral("/package");
    const Checked<UniqueFd> copy = PrivateCopy::copy(original->get(), copyPath);
    if (!copy)
        return copy.error();
    const Checked<SignedContainer::Verified> verified = SignedContainer::verify(copy->get(), trust);
    if (!verified)
        return QStringLiteral("%1: %2").arg(package, verified.error());
    if (Refusal refusal = checkSigner(verified->signature.chain, trust))
        return QStringLiteral("%1: %2").arg(package, *refusal);

    const QString payloadPath = workspace.path() + QStringLiteral("/payload");
    if (Refusal refusal = SquashfsImage::extract(copyPath, payloadPath))
        return QStringLiteral("%1: %2").arg(package, *refusal);
    Checked<UniqueFd> payload = FileTree::openFolder(payloadPath);
    if (!payload)
        return payload.error();
    if (Refusal refusal = checkPayload(payload->get(), targetFd->get()))
        return QStringLiteral("%1: the payload is refused: %2").arg(package, *refusal);
    if (Refusal refusal = checkTarget(payload->get(), targetFd->get()))
        return QStringLiteral("%1: %2").arg(package, *refusal);
    return apply(payload->get(), targetFd->get());
}
