#include "hub/install/verifieddiskimage.h"

#include "buildconfig.h"
#include "hub/install/installtools.h"
#include "hub/install/runtool.h"
#include "hub/install/shellquoted.h"
#include "tools/signing/codeverifier.h"
#include "tools/signing/filetree.h"
#include "tools/signing/stagerecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {
const QString codesign = QStringLiteral("/usr/bin/codesign");
const QString spctl = QStringLiteral("/usr/sbin/spctl");
const QString hdiutil = QStringLiteral("/usr/bin/hdiutil");
const QString ditto = QStringLiteral("/usr/bin/ditto");
// Before anything has changed, a signal says so and stops.
const QString interruptionTrap = QStringLiteral("trap 'echo \"The installation was interrupted.\" >&2; exit 1' HUP INT TERM");

QString systemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Made with exactly owner-only rights, whatever the umask says.
HubFailure makePrivateFolder(const QString &path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return HubError(QStringLiteral("The folder %1 could not be created.").arg(parent));
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 || ::chmod(encoded.constData(), 0700) != 0)
        return HubError(QStringLiteral("The folder %1 could not be created: %2.").arg(path, systemErrorText()));
    return std::nullopt;
}

void removeEmptyFolder(const QString &path)
{
    // Only an empty folder goes: whatever an unfinished detach left stays untouched.
    ::rmdir(QFile::encodeName(path).constData());
}
}

QString VerifiedDiskImage::signingRequirement(const CorvaneProduct &product)
{
    return QStringLiteral("anchor apple generic and identifier \"") + product.bundleIdentifier()
        + QStringLiteral("\" and certificate leaf[subject.OU] = \"") + QString::fromUtf8(BuildConfig::signingTeamIdentifier)
        + QStringLiteral("\" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists");
}

QString VerifiedDiskImage::productError(const CorvaneProduct &product)
{
    return QStringLiteral("The downloaded app is not a valid Corvane ") + product.displayName()
        + QStringLiteral(" release signed by Tavrel Labs.");
}

HubResult<VerifiedDiskImage::Mounted> VerifiedDiskImage::mount(const InstallTools &tools, const QString &image,
                                                               const CorvaneProduct &product, const QString &temporaryFolder)
{
    if (const HubResult<QString> signature = runTool(tools, codesign, {QStringLiteral("--verify"), QStringLiteral("--strict"), image});
        !signature)
        return signature.error();
    if (const HubResult<QString> assessment =
            runTool(tools, spctl,
                    {QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("open"), QStringLiteral("--context"),
                     QStringLiteral("context:primary-signature"), image});
        !assessment)
        return assessment.error();

    const QString directory = (temporaryFolder.isEmpty() ? QDir::tempPath() : temporaryFolder) + QLatin1Char('/') + mountDirectoryPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const HubFailure failure = makePrivateFolder(directory))
        return *failure;

    if (const HubResult<QString> attached =
            runTool(tools, hdiutil,
                    {QStringLiteral("attach"), image, QStringLiteral("-readonly"), QStringLiteral("-nobrowse"),
                     QStringLiteral("-noautoopen"), QStringLiteral("-mountpoint"), directory, QStringLiteral("-plist")});
        !attached) {
        removeEmptyFolder(directory);
        return attached.error();
    }

    const QString app = directory + QLatin1Char('/') + product.appBundleName();
    if (const HubFailure failure = verifyApp(tools, app, product)) {
        detach(tools, directory);
        return *failure;
    }
    return Mounted{directory, app};
}

HubFailure VerifiedDiskImage::verifyApp(const InstallTools &tools, const QString &app, const CorvaneProduct &product)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(app).constData(), &status) != 0)
        return HubError(QStringLiteral("The application %1 could not be read: %2.").arg(QFileInfo(app).fileName(), systemErrorText()));
    if (S_ISLNK(status.st_mode))
        return HubError(QStringLiteral("The application must be a real signed bundle."));

    // Trust, requirement and signature: any failure means this is not the maker's release.
    const Checked<TrustSettings> trust = TrustSettings::load(tools.trustFile());
    if (!trust)
        return HubError(productError(product));
    const Checked<Requirement> requirement = Requirement::parse(signingRequirement(product));
    if (!requirement)
        return HubError(productError(product));
    if (CodeVerifier::check(app, trust.value(), {.strict = true, .deep = false}, &requirement.value()))
        return HubError(productError(product));

    return runTool(tools, spctl, {QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("execute"), app}).failure();
}

void VerifiedDiskImage::detach(const InstallTools &tools, const QString &directory)
{
    (void)runTool(tools, hdiutil, {QStringLiteral("detach"), directory});
    removeEmptyFolder(directory);
}

QString VerifiedDiskImage::installScript(const InstallTools &tools, const QString &app, const CorvaneProduct &product,
                                         const QString &destinationFolder)
{
    const QString destination = destinationFolder + QLatin1Char('/') + product.appBundleName();
    const QString requirement = shellQuoted(QLatin1Char('=') + signingRequirement(product));
    const QString stage = destinationFolder + QLatin1Char('/') + stageTemplate;
    const QStringList lines{
        QStringLiteral("set -eu"),
        // Until the exit handler is in place nothing has changed.
        interruptionTrap,
        QStringLiteral("destination=") + shellQuoted(destination),
        // The clean-up is in place before the stage exists: a signal at any later point still
        // removes it (dash runs no EXIT trap on a signal, hence the second trap).
        QStringLiteral("stage="),
        QStringLiteral("installed=0"),
        // Which copy is the new one, by device and inode: whatever cut the script short after
        // the new copy went into place, the install is done.
        QStringLiteral("new="),
        QStringLiteral("interrupted=0"),
        QStringLiteral("cleanup() {"),
        QStringLiteral("  [ -n \"$stage\" ] || return 0"),
        QStringLiteral("  [ -z \"$new\" ] || [ \"$(/usr/bin/stat -c %d:%i \"$destination\" 2>/dev/null)\" != \"$new\" ] || installed=1"),
        QStringLiteral("  if [ \"$installed\" = 0 ] && [ -d \"$stage/Previous.app\" ]; then"),
        QStringLiteral("    if [ ! -e \"$destination\" ] && [ ! -L \"$destination\" ]; then"),
        QStringLiteral("      /bin/mv \"$stage/Previous.app\" \"$destination\" || { echo \"Previous app preserved at "
                       "$stage/Previous.app\" >&2; return; }"),
        QStringLiteral("    else"),
        QStringLiteral("      echo \"Previous app preserved at $stage/Previous.app\" >&2"),
        QStringLiteral("      return"),
        QStringLiteral("    fi"),
        QStringLiteral("  fi"),
        // The mark goes last: a stage cut short while it goes is still known as one.
        QStringLiteral("  /bin/rm -rf \"$stage/Next.app\" \"$stage/Previous.app\" && /bin/rm -rf \"$stage\""),
        QStringLiteral("}"),
        // The status tells whether the new copy is in place; a failure after that is only
        // reported on standard error.
        QStringLiteral("finish() {"),
        // A second signal must not cut the clean-up short.
        QStringLiteral("  status=$?; trap '' HUP INT TERM"),
        QStringLiteral("  cleanup"),
        QStringLiteral("  [ \"$installed\" = 0 ] || exit 0"),
        QStringLiteral("  [ \"$interrupted\" = 0 ] || echo \"The installation was interrupted.\" >&2"),
        QStringLiteral("  exit \"$status\""),
        QStringLiteral("}"),
        // Nothing failing in the exit handler may stop it ("||" suspends set -e there).
        QStringLiteral("trap 'finish || :' EXIT"),
        QStringLiteral("trap 'interrupted=1; exit 1' HUP INT TERM"),
        // One writer in the folder at a time: installs wait for each other, and the recovery
        // leaves the folder alone while the lock is held.
        QStringLiteral("exec 9<") + shellQuoted(destinationFolder),
        QStringLiteral("/usr/bin/flock 9"),
        QStringLiteral("stage=$(/usr/bin/mktemp -d ") + shellQuoted(stage) + QStringLiteral(")"),
        // Only a folder carrying this mark is a stage to the recovery.
        QStringLiteral("echo ") + shellQuoted(QLatin1String(StageRecovery::markText)) + QStringLiteral(" >\"$stage/")
            + QLatin1String(StageRecovery::markName) + QLatin1Char('"'),
        QStringLiteral("[ ! -L \"$destination\" ] || { echo \"The installation destination is a symbolic link.\" >&2; exit 1; }"),
        tools.commandWords(ditto) + QLatin1Char(' ') + shellQuoted(app) + QStringLiteral(" \"$stage/Next.app\""),
        tools.commandWords(codesign) + QStringLiteral(" --verify --deep --strict -R ") + requirement
            + QStringLiteral(" \"$stage/Next.app\""),
        tools.commandWords(spctl) + QStringLiteral(" --assess --type execute \"$stage/Next.app\""),
        QStringLiteral("new=$(/usr/bin/stat -c %d:%i \"$stage/Next.app\")"),
        QStringLiteral("if [ -e \"$destination\" ]; then"),
        QStringLiteral("  ") + tools.commandWords(codesign) + QStringLiteral(" --verify --strict -R ") + requirement
            + QStringLiteral(" \"$destination\""),
        // One step from the previous copy to the new one; the previous ends in the stage.
        // Where the file system cannot exchange (status 3), two renames that the clean-up and
        // the recovery undo.
        QStringLiteral("  ") + tools.commandWords(ToolTable::exchangeTool) + QStringLiteral(" \"$stage/Next.app\" \"$destination\" || {"),
        QStringLiteral("    [ $? = 3 ]"),
        QStringLiteral("    /bin/mv \"$destination\" \"$stage/Previous.app\""),
        QStringLiteral("    /bin/mv \"$stage/Next.app\" \"$destination\""),
        QStringLiteral("  }"),
        QStringLiteral("else"),
        QStringLiteral("  /bin/mv \"$stage/Next.app\" \"$destination\""),
        QStringLiteral("fi"),
        QStringLiteral("installed=1"),
        QStringLiteral("/usr/bin/touch \"$destination\""),
    };
    return lines.join(QLatin1Char('\n'));
}

QStringList VerifiedDiskImage::staleStages(const QString &destinationFolder)
{
    const Checked<UniqueFd> folder = FileTree::openFolder(destinationFolder, true);
    struct stat status = {};
    if (!folder || ::fstat(folder->get(), &status) != 0)
        return {};
    // Stages are made by the folder's owner (root, for the applications folder); one the hub
    // cannot look into may well be marked.
    QStringList stages;
    (void)FileTree::walk(folder->get(), [&](const FileTree::Entry &entry, QString &) {
        if (StageRecovery::classify(folder->get(), entry.name, status.st_uid) != StageRecovery::Kind::Other)
            stages.append(FileTree::display(entry.name));
        return FileTree::Step::SkipChildren;
    });
    return stages;
}

QString VerifiedDiskImage::recoveryCommand(const InstallTools &tools, const QString &destinationFolder)
{
    QStringList words{tools.commandWords(ToolTable::recoverStagesTool), shellQuoted(destinationFolder)};
    for (const CorvaneProduct &product : CorvaneProduct::allCases())
        words << shellQuoted(product.appBundleName()) << shellQuoted(signingRequirement(product));
    return words.join(QLatin1Char(' '));
}

QString VerifiedDiskImage::installCommand(const InstallTools &tools, const QString &app, const CorvaneProduct &product,
                                          const QString &destinationFolder)
{
    const QString script = installScript(tools, app, product, destinationFolder);
    if (staleStages(destinationFolder).isEmpty())
        return script;
    // The script's own "set -eu" follows: a failed recovery is reported, the install goes on.
    // A signal meanwhile ends the whole command as one in the script would.
    return interruptionTrap + QLatin1Char('\n') + recoveryCommand(tools, destinationFolder) + QLatin1Char('\n') + script;
}
