/*
 * Attaching holds the image file, verifies the held descriptor, then extracts those same bytes
 * into an empty folder the caller owns and strips write and set-ID bits from the tree. A marker
 * file is written before extraction and compared after it. It ties the folder to this attach, so
 * detach only empties folders that carry it. Any failure after the folder check empties the folder
 * and restores its mode. The lease is polled during extraction and checked again afterwards.
 */
#include "diskimage.h"

#include "tools/signing/filetree.h"
#include "tools/signing/heldfile.h"
#include "tools/signing/signedcontainer.h"
#include "tools/signing/squashfsimage.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t writeAndIdBits = S_IWUSR | S_IWGRP | S_IWOTH | S_ISUID | S_ISGID;

// Makes every entry read-only, refusing what a read-only volume would not offer.
Refusal makeReadOnly(int folderFd)
{
    return FileTree::walk(folderFd, [](const FileTree::Entry &entry, QString &reason) {
        const mode_t mode = entry.status.st_mode;
        // Links are skipped: fchmodat without AT_SYMLINK_NOFOLLOW would change the link's target,
        // which may lie outside the tree.
        if (S_ISLNK(mode))
            return FileTree::Step::Continue;
        if (!S_ISDIR(mode) && !S_ISREG(mode)) {
            reason = QStringLiteral("the image holds %1, which is neither a folder, a file nor a link").arg(FileTree::display(entry.path));
            return FileTree::Step::Stop;
        }
        // For example, st_mode bits 04755 become 0555: the set-user-ID bit and the owner's write
        // bit are dropped.
        if (::fchmodat(entry.parentFd, entry.name.constData(), mode & 07777 & ~writeAndIdBits, 0) != 0) {
            reason = QStringLiteral("%1 cannot be made read-only: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
            return FileTree::Step::Stop;
        }
        return FileTree::Step::Continue;
    });
}

Refusal checkEmptyFolderOfCaller(const QString &mountPoint, struct stat &status)
{
    if (::lstat(QFile::encodeName(mountPoint).constData(), &status) != 0)
        return QStringLiteral("the mount point %1: %2").arg(mountPoint, FileTree::lastErrorText());
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return QStringLiteral("the mount point %1 must be a folder of the caller's").arg(mountPoint);
    Checked<UniqueFd> folder = FileTree::openFolder(mountPoint);
    if (!folder)
        return folder.error();
    bool empty = true;
    // Names come in sorted order and the visitor stops at the first one, so one entry is enough to
    // mark the folder non-empty; a read error comes back as the refusal instead.
    const Refusal unreadable = FileTree::walk(folder->get(), [&](const FileTree::Entry &, QString &) {
        empty = false;
        return FileTree::Step::Stop;
    });
    if (unreadable)
        return unreadable;
    if (!empty)
        return QStringLiteral("the mount point %1 is not empty").arg(mountPoint);
    return std::nullopt;
}

// Extracts `held`, the verified bytes of `image` (the name the marker records).
Refusal extractReadOnly(const HeldFile &held, const QString &image, const QString &mountPoint, mode_t folderMode)
{
    Checked<UniqueFd> folder = FileTree::openFolder(mountPoint);
    if (!folder)
        return folder.error();
    // Marked before anything is extracted, so that an attach cut short can still be detached.
    const QByteArray text = "attached " + QFile::encodeName(image) + " by " + QByteArray::number(::getpid()) + '\n';
    {
        // O_EXCL fails if the name already exists and O_NOFOLLOW refuses a link there; a short
        // write counts as failure too.
        const UniqueFd marker(::openat(folder->get(), DiskImage::markerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!marker.isValid() || ::write(marker.get(), text.constData(), size_t(text.size())) != text.size())
            return QStringLiteral("the mount point cannot be marked: %1").arg(FileTree::lastErrorText());
    }
    // Polling the lease lets extraction stop as soon as a writer waits. The lease is checked again
    // before the extraction result, so a changed file is reported as such even when extraction
    // also failed.
    const Refusal extracted = SquashfsImage::extract(held.path(), mountPoint, [&held] { return held.isUnchanged(); });
    if (Refusal changed = held.checkUnchanged())
        return QStringLiteral("%1: %2").arg(image, *changed);
    if (extracted)
        return extracted;
    // An image that holds the marker's name would have replaced it.
    const Checked<UniqueFd> marker = FileTree::openRegularFile(folder->get(), DiskImage::markerName);
    QFile markerFile;
    // Compared byte for byte with the text written above; a missing, non-regular or different
    // marker means the image carried that name.
    if (!marker || !markerFile.open(marker->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || markerFile.readAll() != text)
        return QStringLiteral("the image holds the reserved name %1").arg(QLatin1String(DiskImage::markerName));
    if (Refusal refusal = makeReadOnly(folder->get()))
        return refusal;
    // The folder keeps the privacy its creator gave it, without write access.
    if (::fchmod(folder->get(), folderMode & 0777 & ~writeAndIdBits) != 0)
        return QStringLiteral("the mount point cannot be made read-only: %1").arg(FileTree::lastErrorText());
    return std::nullopt;
}
}

Refusal DiskImage::attach(const QString &image, const QString &mountPoint, const TrustSettings &trust,
                          const std::function<void()> &afterVerifying)
{
    // What is extracted is the file that was verified, held so that it cannot change unseen,
    // never the path read again.
    const Checked<HeldFile> held = HeldFile::hold(image, PrivateCopy::Links::NotLast);
    if (!held)
        return held.error();
    const Checked<SignedContainer::Verified> verified = SignedContainer::verify(held->fd(), trust);
    if (!verified)
        return QStringLiteral("%1: %2").arg(image, verified.error());
    if (afterVerifying)
        afterVerifying();
    struct stat status = {};
    // Checked only after verifying; status keeps the folder's original mode, which is both what
    // gets stripped and what is restored on failure.
    if (Refusal refusal = checkEmptyFolderOfCaller(mountPoint, status))
        return refusal;
    Refusal refusal = extractReadOnly(held.value(), image, mountPoint, status.st_mode);
    // Cleanup empties the folder (removeContents makes it writable first) and restores the
    // original mode; its own errors are dropped so the first refusal is the one returned.
    if (refusal) {
        if (Checked<UniqueFd> folder = FileTree::openFolder(mountPoint))
            (void)FileTree::removeContents(folder->get());
        ::chmod(QFile::encodeName(mountPoint).constData(), status.st_mode & 07777);
    }
    return refusal;
}

Refusal DiskImage::detach(const QString &mountPoint)
{
    Checked<UniqueFd> folder = FileTree::openFolder(mountPoint);
    if (!folder)
        return folder.error();
    struct stat marker = {};
    // Only a regular file of that name, not a link, counts as an attached image; the marker itself
    // goes with the rest of the contents.
    if (::fstatat(folder->get(), markerName, &marker, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(marker.st_mode))
        return QStringLiteral("%1 holds no attached image").arg(mountPoint);
    if (Refusal refusal = FileTree::removeContents(folder->get()))
        return QStringLiteral("%1 cannot be detached: %2").arg(mountPoint, *refusal);
    return std::nullopt;
}
