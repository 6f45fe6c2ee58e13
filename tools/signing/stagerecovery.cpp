#include "stagerecovery.h"

#include "tools/signing/codeverifier.h"
#include "tools/signing/filetree.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr const char *previousName = "Previous.app";
constexpr qint64 manifestLimit = 16 * 1024 * 1024;

// The identifier a bundle was sealed under, read from the second line of its manifest. Any
// form of the manifest will do: this names the copy, it does not vouch for it.
QString sealedIdentifier(int bundleFd)
{
    const UniqueFd contents = FileTree::openChildFolder(bundleFd, "Contents");
    const UniqueFd signature = contents.isValid() ? FileTree::openChildFolder(contents.get(), "_CodeSignature") : UniqueFd();
    if (!signature.isValid())
        return {};
    const Checked<UniqueFd> manifest = FileTree::openRegularFile(signature.get(), "CodeResources");
    QFile file;
    if (!manifest || !file.open(manifest->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    const QList<QByteArray> lines = file.read(manifestLimit).split('\n');
    if (lines.size() < 2 || !lines[1].startsWith("identifier "))
        return {};
    return QString::fromUtf8(lines[1].mid(11));
}

QString identifierOf(const StageRecovery::App &app)
{
    for (const Requirement::Clause &clause : app.requirement.clauses()) {
        if (clause.kind == Requirement::Kind::Identifier)
            return clause.value;
    }
    return {};
}

// What the install script checks before it replaces a copy: the product's code, strictly.
bool isWholeCopy(const QString &path, const StageRecovery::App &app, const TrustSettings &trust)
{
    return !CodeVerifier::check(path, trust, {.strict = true, .deep = false}, &app.requirement);
}

// A rename that never replaces what stands at the target. Many FUSE file systems take no flags:
// there the target is looked at first, which the folder's lock keeps true.
int renameWithoutReplacing(int fromFd, const char *from, int toFd, const char *to)
{
    if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat existing = {};
    if (::fstatat(toFd, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return errno == ENOENT ? ::renameat(fromFd, from, toFd, to) : -1;
}

Refusal removeEntry(int parentFd, const QByteArray &name)
{
    struct stat status = {};
    if (::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Refusal() : Refusal(FileTree::lastErrorText());
    if (S_ISDIR(status.st_mode)) {
        const UniqueFd folder = FileTree::openChildFolder(parentFd, name);
        if (!folder.isValid())
            return FileTree::lastErrorText();
        if (Refusal refusal = FileTree::removeContents(folder.get()))
            return refusal;
    }
    if (::unlinkat(parentFd, name.constData(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0)
        return QStringLiteral("%1 cannot be removed: %2").arg(FileTree::display(name), FileTree::lastErrorText());
    return std::nullopt;
}

// The mark goes last, so that a stage cut short while it goes is still known as one.
Refusal removeStage(int folderFd, const QByteArray &name)
{
    const UniqueFd stage = FileTree::openChildFolder(folderFd, name);
    if (!stage.isValid())
        return FileTree::lastErrorText();
    QList<QByteArray> entries;
    if (Refusal unreadable = FileTree::walk(stage.get(), [&](const FileTree::Entry &entry, QString &) {
            entries.append(entry.name);
            return FileTree::Step::SkipChildren;
        }))
        return unreadable;
    entries.removeAll(StageRecovery::markName);
    entries.append(StageRecovery::markName);
    for (const QByteArray &entry : entries) {
        if (Refusal refusal = removeEntry(stage.get(), entry))
            return refusal;
    }
    if (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) != 0)
        return FileTree::lastErrorText();
    return std::nullopt;
}

// Puts the stage's previous copy in place of a destination that is missing, or that is no
// longer the product's whole code while the previous copy is.
Refusal restore(const QString &folder, int folderFd, const QByteArray &stageName, int stageFd,
                const QList<StageRecovery::App> &apps, const TrustSettings &trust, QStringList &restored)
{
    const UniqueFd previous = FileTree::openChildFolder(stageFd, previousName);
    if (!previous.isValid())
        return std::nullopt;
    const QString identifier = sealedIdentifier(previous.get());
    for (const StageRecovery::App &app : apps) {
        if (identifier.isEmpty() || identifierOf(app) != identifier)
            continue;
        const QByteArray name = QFile::encodeName(app.bundleName);
        struct stat existing = {};
        if (::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return std::nullopt;
        } else {
            // A link or a file is someone's own; only a folder can be a damaged copy.
            const QString destination = folder + QLatin1Char('/') + app.bundleName;
            const QString previousPath = folder + QLatin1Char('/') + FileTree::display(stageName) + QLatin1Char('/') + QLatin1String(previousName);
            if (!S_ISDIR(existing.st_mode) || isWholeCopy(destination, app, trust) || !isWholeCopy(previousPath, app, trust))
                return std::nullopt;
            // The damaged copy takes the previous one's place in the stage, and goes with it.
            if (::renameat2(stageFd, previousName, folderFd, name.constData(), RENAME_EXCHANGE) == 0) {
                restored.append(app.bundleName);
                return std::nullopt;
            }
            if (!FileTree::cannotExchange(errno))
                return QStringLiteral("%1 cannot be replaced: %2").arg(app.bundleName, FileTree::lastErrorText());
            // Where the file system cannot exchange, the damaged copy goes first; cut short,
            // this leaves the destination missing, which the next recovery resolves.
            if (Refusal refusal = removeEntry(folderFd, name))
                return refusal;
        }
        if (renameWithoutReplacing(stageFd, previousName, folderFd, name.constData()) != 0)
            return QStringLiteral("%1 cannot be given back: %2").arg(app.bundleName, FileTree::lastErrorText());
        restored.append(app.bundleName);
        return std::nullopt;
    }
    return std::nullopt;
}

enum class Mark { None, Whole, Unfinished };

// The stage's mark as the script writes it, or what of it a script cut short between making the
// file and writing it left: an empty file, or the text's beginning.
Mark markIn(int stageFd, uid_t owner)
{
    const UniqueFd mark(::openat(stageFd, StageRecovery::markName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!mark.isValid() || ::fstat(mark.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != owner)
        return Mark::None;
    const QByteArray expected = QByteArray(StageRecovery::markText) + '\n';
    QByteArray content(expected.size() + 1, '\0');
    const ssize_t got = ::read(mark.get(), content.data(), size_t(content.size()));
    if (got < 0)
        return Mark::None;
    content.truncate(got);
    if (content == expected)
        return Mark::Whole;
    return expected.startsWith(content) ? Mark::Unfinished : Mark::None;
}

// Whether the folder holds nothing, or nothing but its mark where `markAllowed`.
bool holdsNothingElse(int folderFd, bool markAllowed)
{
    bool other = false;
    const Refusal unreadable = FileTree::walk(folderFd, [&](const FileTree::Entry &entry, QString &) {
        other = !markAllowed || entry.name != StageRecovery::markName;
        return other ? FileTree::Step::Stop : FileTree::Step::SkipChildren;
    });
    return !other && !unreadable;
}

// A stage made before anything went into it: its unfinished mark, if any, then the folder.
Refusal removeUnfilledStage(int folderFd, const QByteArray &name)
{
    const UniqueFd stage = FileTree::openChildFolder(folderFd, name);
    if (!stage.isValid())
        return FileTree::lastErrorText();
    if (::unlinkat(stage.get(), StageRecovery::markName, 0) != 0 && errno != ENOENT)
        return FileTree::lastErrorText();
    if (::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) != 0)
        return FileTree::lastErrorText();
    return std::nullopt;
}
}

StageRecovery::Kind StageRecovery::classify(int folderFd, const QByteArray &name, uid_t owner)
{
    struct stat status = {};
    if (!name.startsWith(stagePrefix) || ::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(status.st_mode) || status.st_uid != owner)
        return Kind::Other;
    const UniqueFd stage = FileTree::openChildFolder(folderFd, name);
    if (!stage.isValid())
        return errno == EACCES ? Kind::Unknown : Kind::Other;
    const Mark mark = markIn(stage.get(), owner);
    if (mark == Mark::Whole)
        return Kind::Marked;
    if (::faccessat(stage.get(), markName, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
        return Kind::Unknown;
    // mktemp makes a stage owner-only, and nobody but its owner can make such a folder of the
    // owner's: empty, or holding only what a script cut short left of the mark, it holds
    // nothing to lose.
    if ((status.st_mode & 07777) != 0700)
        return Kind::Other;
    return holdsNothingElse(stage.get(), mark == Mark::Unfinished) ? Kind::Empty : Kind::Other;
}

Checked<StageRecovery::Report> StageRecovery::recover(const QString &folder, const QList<App> &apps, const TrustSettings &trust)
{
    Checked<UniqueFd> folderFd = FileTree::openFolder(folder, true);
    if (!folderFd)
        return Checked<Report>::failure(folderFd.error());
    Report report;
    // Held until this returns: no install starts a stage meanwhile, and none is running now.
    if (::flock(folderFd->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return Checked<Report>::failure(QStringLiteral("%1 cannot be locked: %2").arg(folder, FileTree::lastErrorText()));
        report.folderBusy = true;
        return report;
    }
    QList<QByteArray> stages;
    const Refusal unreadable = FileTree::walk(folderFd->get(), [&](const FileTree::Entry &entry, QString &) {
        if (entry.name.startsWith(stagePrefix))
            stages.append(entry.name);
        return FileTree::Step::SkipChildren;
    });
    if (unreadable)
        return Checked<Report>::failure(*unreadable);

    QString firstProblem;
    for (const QByteArray &name : stages) {
        Refusal problem;
        switch (classify(folderFd->get(), name, ::geteuid())) {
        case Kind::Marked: {
            const UniqueFd stage = FileTree::openChildFolder(folderFd->get(), name);
            problem = stage.isValid() ? restore(folder, folderFd->get(), name, stage.get(), apps, trust, report.restored)
                                      : Refusal(FileTree::lastErrorText());
            if (!problem)
                problem = removeStage(folderFd->get(), name);
            break;
        }
        case Kind::Empty:
            problem = removeUnfilledStage(folderFd->get(), name);
            break;
        case Kind::Other:
        case Kind::Unknown:
            continue;
        }
        if (problem && firstProblem.isEmpty())
            firstProblem = QStringLiteral("%1: %2").arg(FileTree::display(name), *problem);
        if (!problem)
            report.removed.append(FileTree::display(name));
    }
    if (!firstProblem.isEmpty())
        return Checked<Report>::failure(firstProblem);
    return report;
}
