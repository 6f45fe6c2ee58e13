#include "packageinstaller.h"

#include "tools/signing/childprocess.h"
#include "tools/signing/codesigningmarkers.h"
#include "tools/signing/filetree.h"
#include "tools/signing/heldfile.h"
#include "tools/signing/signedcontainer.h"
#include "tools/signing/squashfsimage.h"
#include "tools/signing/trustsettings.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// What a package may expand to at most, and the room it must leave on the target's file system.
constexpr qint64 maximumPayloadSize = qint64(4) << 30;
constexpr qint64 freeSpaceMargin = qint64(64) << 20;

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

// A payload's expanded size, from the image's listing: nothing is written to learn it.
Checked<qint64> expandedSize(const QString &image, const ChildProcess::KeepGoing &keepGoing)
{
    const Checked<ChildProcess::Result> listing = ChildProcess::run(
        QStringLiteral("/usr/bin/unsquashfs"), {QStringLiteral("-lln"), QStringLiteral("-no-progress"), image}, {}, keepGoing);
    if (!listing)
        return Checked<qint64>::failure(listing.error());
    if (listing->exitStatus != 0)
        return Checked<qint64>::failure(QStringLiteral("the image cannot be read: %1").arg(listing->firstLine()));
    // The listing is read up to a limit: one that reaches it may hide entries, and is refused.
    if (listing->output.size() >= ChildProcess::outputLimit)
        return Checked<qint64>::failure(QStringLiteral("the payload holds too many entries"));
    qint64 total = 0;
    for (const QByteArray &line : listing->output.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool number = false;
        const qint64 size = fields.size() > 2 && line.startsWith('-') ? fields[2].toLongLong(&number) : 0;
        if (number && size > 0)
            total += std::min(size, maximumPayloadSize + 1);
    }
    return total;
}

Refusal checkSize(qint64 size, int targetFd)
{
    if (size > maximumPayloadSize)
        return QStringLiteral("the payload expands to %1 bytes, more than the %2 a package may hold").arg(size).arg(maximumPayloadSize);
    struct statvfs space = {};
    if (::fstatvfs(targetFd, &space) != 0)
        return QStringLiteral("the target's free space cannot be read: %1").arg(FileTree::lastErrorText());
    const qint64 available = qint64(space.f_bavail) * qint64(space.f_frsize);
    if (size + freeSpaceMargin > available)
        return QStringLiteral("the payload needs %1 bytes, and the target has only %2 free").arg(size).arg(available);
    return std::nullopt;
}

// A folder in the target, on its file system, that the payload is extracted into and that
// keeps what the install replaces until it is through; removed with all of it when it goes.
class Stage
{
public:
    explicit Stage(int targetFd, const QString &target) : m_targetFd(targetFd)
    {
        for (int attempt = 0; attempt < 100 && m_name.isEmpty(); ++attempt) {
            const QByteArray name = ".corvane-installer." + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
            if (::mkdirat(targetFd, name.constData(), 0700) == 0)
                m_name = name;
            else if (errno != EEXIST)
                break;
        }
        if (!m_name.isEmpty())
            m_path = target + QLatin1Char('/') + QFile::decodeName(m_name);
    }
    ~Stage()
    {
        if (m_name.isEmpty())
            return;
        if (const UniqueFd folder = FileTree::openChildFolder(m_targetFd, m_name); folder.isValid())
            (void)FileTree::removeContents(folder.get());
        ::unlinkat(m_targetFd, m_name.constData(), AT_REMOVEDIR);
    }
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    /// Empty when the stage could not be made.
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    int m_targetFd;
    QByteArray m_name;
    QString m_path;
};

// The moves made so far, so that a failure can take every one of them back.
class Moves
{
public:
    /// Moves `name` from the payload folder into the target folder: a rename when the target
    /// has nothing there, otherwise an exchange that leaves the replaced entry in the payload.
    Refusal move(int payloadFolder, int targetFolder, const QByteArray &name)
    {
        struct stat existing = {};
        const bool replacing = ::fstatat(targetFolder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (::renameat2(payloadFolder, name.constData(), targetFolder, name.constData(), replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0)
            return FileTree::lastErrorText();
        m_done.push_back({UniqueFd(::fcntl(payloadFolder, F_DUPFD_CLOEXEC, 0)), UniqueFd(::fcntl(targetFolder, F_DUPFD_CLOEXEC, 0)), name,
                          replacing});
        return std::nullopt;
    }
    /// Waits until the folders the moves changed hold them on disk, each folder synced once
    /// however many entries went into it.
    Refusal persist() const
    {
        std::set<std::pair<dev_t, ino_t>> synced;
        for (const Done &done : m_done) {
            struct stat folder = {};
            if (::fstat(done.targetFolder.get(), &folder) == 0 && !synced.insert({folder.st_dev, folder.st_ino}).second)
                continue;
            if (::fsync(done.targetFolder.get()) != 0)
                return QStringLiteral("the target's folders cannot be synced: %1").arg(FileTree::lastErrorText());
        }
        return std::nullopt;
    }
    /// Takes every move back, the last first.
    void undo()
    {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it)
            ::renameat2(it->targetFolder.get(), it->name.constData(), it->payloadFolder.get(), it->name.constData(),
                        it->exchanged ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        m_done.clear();
    }

private:
    struct Done {
        UniqueFd payloadFolder;
        UniqueFd targetFolder;
        QByteArray name;
        bool exchanged;
    };
    std::vector<Done> m_done;
};

// Gives every payload entry to the running user, without set-ID or sticky bits: what is
// installed never belongs to whoever built the image, nor runs with other rights.
Refusal normalize(int payloadFd)
{
    return FileTree::walk(payloadFd, [](const FileTree::Entry &entry, QString &reason) {
        const bool failed = ::fchownat(entry.parentFd, entry.name.constData(), ::geteuid(), ::getegid(), AT_SYMLINK_NOFOLLOW) != 0
            || (!S_ISLNK(entry.status.st_mode) && ::fchmodat(entry.parentFd, entry.name.constData(), entry.status.st_mode & 0777, 0) != 0);
        if (failed)
            reason = QStringLiteral("%1: %2").arg(FileTree::display(entry.path), FileTree::lastErrorText());
        return failed ? FileTree::Step::Stop : FileTree::Step::Continue;
    });
}

// Moves the payload into the target: a folder the target lacks goes whole, one it has is
// entered; files and links go one by one. All of it, or on failure none.
Refusal apply(int payloadFd, int targetFd)
{
    Moves moves;
    std::vector<UniqueFd> folders;
    folders.emplace_back(::fcntl(targetFd, F_DUPFD_CLOEXEC, 0));
    const Refusal refusal = FileTree::walk(payloadFd, [&](const FileTree::Entry &entry, QString &reason) {
        const size_t depth = size_t(entry.path.count('/'));
        folders.resize(depth + 1);
        const int folder = folders[depth].get();
        const QString path = FileTree::display(entry.path);
        struct stat existing = {};
        if (S_ISDIR(entry.status.st_mode) && ::fstatat(folder, entry.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            folders.push_back(FileTree::openChildFolder(folder, entry.name));
            if (folders.back().isValid())
                return FileTree::Step::Continue;
            reason = QStringLiteral("%1 in the target: %2").arg(path, FileTree::lastErrorText());
            return FileTree::Step::Stop;
        }
        if (Refusal problem = moves.move(entry.parentFd, folder, entry.name)) {
            reason = QStringLiteral("%1 cannot be installed: %2").arg(path, *problem);
            return FileTree::Step::Stop;
        }
        return FileTree::Step::SkipChildren;
    });
    // A move the disk may not keep is taken back with the others: after a power cut the
    // target would otherwise hold some of the new entries and some of the old.
    const Refusal failed = refusal ? refusal : moves.persist();
    if (failed)
        moves.undo();
    return failed;
}
}

Refusal PackageInstaller::install(const QString &package, const QString &target, const TrustSettings &trust,
                                  const std::function<void()> &whileExtracting)
{
    Checked<UniqueFd> targetFd = FileTree::openFolder(target, true);
    if (!targetFd)
        return QStringLiteral("the target %1").arg(targetFd.error());
    // Root opens only the regular file the path leads to without any link on the way. Declared
    // before the stage: what an extraction stopped by a writer left is removed before the
    // package is let go.
    const Checked<HeldFile> held = HeldFile::hold(package, PrivateCopy::Links::Nowhere);
    if (!held)
        return held.error();
    const auto changed = [&]() -> Refusal {
        if (Refusal refusal = held->checkUnchanged())
            return QStringLiteral("%1: %2").arg(package, *refusal);
        return std::nullopt;
    };
    const Checked<SignedContainer::Verified> verified = SignedContainer::verify(held->fd(), trust);
    if (Refusal refusal = changed())
        return refusal;
    if (!verified)
        return QStringLiteral("%1: %2").arg(package, verified.error());
    if (Refusal refusal = checkSigner(verified->signature.chain, trust))
        return QStringLiteral("%1: %2").arg(package, *refusal);

    const Checked<qint64> size = expandedSize(held->path(), [&] { return held->isUnchanged(); });
    if (Refusal refusal = changed())
        return refusal;
    if (!size)
        return QStringLiteral("%1: %2").arg(package, size.error());
    if (Refusal refusal = checkSize(size.value(), targetFd->get()))
        return QStringLiteral("%1: %2").arg(package, *refusal);

    // Extracted next to where it goes, so that putting it in place is renaming.
    const Stage stage(targetFd->get(), target);
    if (stage.path().isEmpty())
        return QStringLiteral("a stage cannot be made in the target: %1").arg(FileTree::lastErrorText());
    const QString payloadPath = stage.path() + QStringLiteral("/payload");
    std::function<void()> duringExtraction = whileExtracting;
    const Refusal extracted = SquashfsImage::extract(held->path(), payloadPath, [&] {
        if (duringExtraction)
            std::exchange(duringExtraction, {})();
        return held->isUnchanged();
    });
    if (Refusal refusal = changed())
        return refusal;
    if (extracted)
        return QStringLiteral("%1: %2").arg(package, *extracted);
    Checked<UniqueFd> payload = FileTree::openFolder(payloadPath);
    if (!payload)
        return payload.error();
    if (Refusal refusal = checkPayload(payload->get(), targetFd->get()))
        return QStringLiteral("%1: the payload is refused: %2").arg(package, *refusal);
    if (Refusal refusal = checkTarget(payload->get(), targetFd->get()))
        return QStringLiteral("%1: %2").arg(package, *refusal);
    if (Refusal refusal = normalize(payload->get()))
        return QStringLiteral("%1: %2").arg(package, *refusal);
    // On disk before it goes in place: what it replaces is gone once the install is through,
    // and a power cut must not leave a half-written copy in its place.
    if (Refusal refusal = FileTree::syncTree(payload->get()))
        return QStringLiteral("%1: %2").arg(package, *refusal);
    return apply(payload->get(), targetFd->get());
}
