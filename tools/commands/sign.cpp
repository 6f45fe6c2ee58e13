// The release-signing tool: makes test certificate authorities and the maker's leaf
// certificates, writes trust files, and signs bundles, disk images and installer packages.
// Tests, benchmarks and the demo make every fixture with it at run time; no key is committed.
#include "toolmain.h"

#include "buildconfig.h"
#include "tools/signing/bundlesignature.h"
#include "tools/signing/certificatemaker.h"
#include "tools/signing/childprocess.h"
#include "tools/signing/signedcontainer.h"

#include <QDateTime>
#include <QHash>
#include <QSaveFile>

#include <functional>

#include <sys/stat.h>

namespace {
// Prefixes every message this tool writes through ToolMain::fail.
constexpr const char *tool = "corvane-sign";

// Printed on standard error with the usage status when no command or an unknown command is given,
// and on standard output with status 0 for --help.
constexpr const char *usageText =
    "usage:\n"
    "  corvane-sign ca --key KEY --cert CERT [--name NAME] [--days N]\n"
    "  corvane-sign leaf --issuer-key KEY --issuer-cert CERT --kind application|installer\n"
    "                    [--team TEAM] [--company NAME] [--no-marker] [--expired] [--days N]\n"
    "                    --key KEY --cert CERT\n"
    "  corvane-sign trust --anchor CERT [--team TEAM] [--company NAME] --out FILE\n"
    "  corvane-sign bundle --key KEY --cert CERT --identifier ID BUNDLE\n"
    "  corvane-sign image --key KEY --cert CERT FOLDER IMAGE\n"
    "  corvane-sign package --key KEY --cert CERT PAYLOAD-FOLDER PACKAGE\n"
    "  corvane-sign seal --key KEY --cert CERT FILE\n"
    "TEAM and NAME default to the build's team identifier and company name.\n";

// Options ("--name value", or "--flag" for the names in `flags`) and positional arguments.
struct CommandLine {
    // Every option seen, keyed by its full "--name"; a flag maps to an empty string, so its
    // presence is tested with has() rather than by value.
    QHash<QString, QString> options;
    // Arguments not starting with "--", in order; a single-dash word such as "-x" lands here too.
    QStringList positional;
    // The last parse problem, or the first problem check() finds; empty means the line is usable.
    QString error;

    // A word after a non-flag option is always its value, even one starting with "--": "--name
    // --days" names the certificate "--days". A repeated option, or one at the end with no value,
    // sets the error. For "--days 30 --days 40" the second "--days" is refused and "40" then
    // counts as a positional path.
    CommandLine(const QStringList &arguments, const QStringList &flags)
    {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments[i];
            if (!argument.startsWith(QLatin1String("--"))) {
                positional.append(argument);
            } else if (flags.contains(argument)) {
                options.insert(argument, QString());
            } else if (i + 1 < arguments.size() && !options.contains(argument)) {
                options.insert(argument, arguments[++i]);
            } else {
                error = QStringLiteral("%1 needs a value, once").arg(argument);
            }
        }
    }

    // Gives `fallback` when the option is absent; a present flag gives an empty string.
    [[nodiscard]] QString value(const char *name, const QString &fallback = {}) const
    {
        return options.value(QLatin1String(name), fallback);
    }
    [[nodiscard]] bool has(const char *name) const { return options.contains(QLatin1String(name)); }

    /// Refuses options other than `known` and a positional count other than `count`.
    [[nodiscard]] bool check(const QStringList &required, const QStringList &optional, qsizetype count)
    {
        // Missing required options are tested first, then unknown ones, then the path count. Each
        // test sets the error only while it is empty, so only the first problem found is reported.
        // A flag in neither list is unknown, so "ca --expired" fails with "unknown option
        // --expired".
        for (const QString &name : required) {
            if (!options.contains(name) && error.isEmpty())
                error = QStringLiteral("%1 is required").arg(name);
        }
        for (auto it = options.cbegin(); it != options.cend(); ++it) {
            if (!required.contains(it.key()) && !optional.contains(it.key()) && error.isEmpty())
                error = QStringLiteral("unknown option %1").arg(it.key());
        }
        if (positional.size() != count && error.isEmpty())
            error = QStringLiteral("expected %1 paths, got %2").arg(count).arg(positional.size());
        return error.isEmpty();
    }
};

// QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
// leaves any earlier file as it was. The permissions are set before any content is written. Gives
// no refusal on success.
Refusal writePrivateFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(content) != content.size()
        || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

Refusal writeIdentity(const SigningIdentity &identity, const CommandLine &line)
{
    // The key is written owner-only (0600) and before the certificate; if the certificate then
    // fails, the new key stays on disk.
    if (Refusal refusal = writePrivateFile(line.value("--key"), identity.keyPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return refusal;
    // The certificate is readable by everyone (0644).
    return writePrivateFile(line.value("--cert"), identity.certificate().toPem(),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Sets `error` on a bad --days but still returns a window, so each caller tests `error` before
// using it.
CertificateMaker::Validity validityFor(const CommandLine &line, int defaultDays, QString &error)
{
    bool ok = true;
    // An absent --days takes the default; "abc" fails toInt, and "0" or "-5" are refused below.
    const int days = line.has("--days") ? line.value("--days").toInt(&ok) : defaultDays;
    if (!ok || days <= 0)
        error = QStringLiteral("--days takes a positive number");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // --expired gives a window that ended a day ago, whatever --days says; --days is still
    // checked.
    if (line.has("--expired"))
        return {now.addDays(-2), now.addDays(-1)};
    // Otherwise the window opens an hour before now and runs `days` ahead: --days 30 gives now
    // minus one hour to now plus 30 days.
    return {now.addSecs(-3600), now.addDays(days)};
}

int makeAuthority(CommandLine line)
{
    // An authority accepts no --expired and no paths.
    if (!line.check({"--key", "--cert"}, {"--name", "--days"}, 0))
        return ToolMain::fail(tool, line.error, ToolMain::usageStatus);
    QString error;
    // Authorities default to 3650 days.
    const CertificateMaker::Validity validity = validityFor(line, 3650, error);
    if (!error.isEmpty())
        return ToolMain::fail(tool, error, ToolMain::usageStatus);
    // A failure to make the root exits with status 1; option errors give the usage status instead.
    Checked<SigningIdentity> root = CertificateMaker::makeRoot(line.value("--name", QStringLiteral("Corvane Test Root CA")), validity);
    if (!root)
        return ToolMain::fail(tool, root.error());
    if (Refusal refusal = writeIdentity(root.value(), line))
        return ToolMain::fail(tool, *refusal);
    return 0;
}

int makeLeaf(CommandLine line)
{
    // Both the issuer pair and the new pair are named by options; no positional path is accepted.
    if (!line.check({"--issuer-key", "--issuer-cert", "--kind", "--key", "--cert"},
                    {"--team", "--company", "--no-marker", "--expired", "--days"}, 0))
        return ToolMain::fail(tool, line.error, ToolMain::usageStatus);
    CertificateMaker::LeafOptions options;
    const QString kind = line.value("--kind");
    if (kind != QLatin1String("application") && kind != QLatin1String("installer"))
        return ToolMain::fail(tool, QStringLiteral("--kind is application or installer"), ToolMain::usageStatus);
    options.kind = kind == QLatin1String("installer") ? CertificateMaker::LeafKind::Installer : CertificateMaker::LeafKind::Application;
    // Team and company fall back to the build's values when not given.
    options.team = line.value("--team", QLatin1String(BuildConfig::signingTeamIdentifier));
    options.company = line.value("--company", QLatin1String(BuildConfig::companyName));
    // The kind's marker extension is added unless --no-marker is given.
    options.marker = !line.has("--no-marker");
    QString error;
    // Leaf certificates default to 825 days.
    options.validity = validityFor(line, 825, error);
    if (!error.isEmpty())
        return ToolMain::fail(tool, error, ToolMain::usageStatus);
    // The issuer is read back from a key and certificate pair, such as the ca command writes.
    Checked<SigningIdentity> issuer = SigningIdentity::load(line.value("--issuer-key"), line.value("--issuer-cert"));
    if (!issuer)
        return ToolMain::fail(tool, issuer.error());
    Checked<SigningIdentity> leaf = CertificateMaker::makeLeaf(issuer.value(), options);
    if (!leaf)
        return ToolMain::fail(tool, leaf.error());
    if (Refusal refusal = writeIdentity(leaf.value(), line))
        return ToolMain::fail(tool, *refusal);
    return 0;
}

int writeTrust(CommandLine line)
{
    if (!line.check({"--anchor", "--out"}, {"--team", "--company"}, 0))
        return ToolMain::fail(tool, line.error, ToolMain::usageStatus);
    Checked<Certificate> anchor = Certificate::readPemFile(line.value("--anchor"));
    if (!anchor)
        return ToolMain::fail(tool, anchor.error());
    const QString team = line.value("--team", QLatin1String(BuildConfig::signingTeamIdentifier));
    // The text is parsed back before writing, so a team or company giving a file TrustSettings
    // cannot read is refused with the usage status, and nothing is written.
    const QByteArray text = TrustSettings::format(anchor.value(), team, line.value("--company", QLatin1String(BuildConfig::companyName)));
    if (Checked<TrustSettings> check = TrustSettings::parse(text); !check)
        return ToolMain::fail(tool, check.error(), ToolMain::usageStatus);
    // The trust file is readable by everyone (0644).
    if (Refusal refusal = writePrivateFile(line.value("--out"), text,
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther))
        return ToolMain::fail(tool, *refusal);
    return 0;
}

// Loads the signing identity named by --key and --cert, then runs `work` with it.
int withIdentity(CommandLine line, const QStringList &required, qsizetype paths,
                 const std::function<Refusal(const SigningIdentity &)> &work)
{
    // --key and --cert are always required, `required` adds to them, and no other option is
    // accepted; `paths` is the exact positional count.
    if (!line.check(QStringList{QStringLiteral("--key"), QStringLiteral("--cert")} + required, {}, paths))
        return ToolMain::fail(tool, line.error, ToolMain::usageStatus);
    // A load failure or a refusal from `work` exits with status 1.
    Checked<SigningIdentity> identity = SigningIdentity::load(line.value("--key"), line.value("--cert"));
    if (!identity)
        return ToolMain::fail(tool, identity.error());
    if (Refusal refusal = work(identity.value()))
        return ToolMain::fail(tool, *refusal);
    return 0;
}

int signBundle(const CommandLine &line)
{
    // The lambda holds `line` by reference; withIdentity runs it before returning, so the
    // reference stays valid.
    return withIdentity(line, {QStringLiteral("--identifier")}, 1, [&](const SigningIdentity &identity) {
        return BundleSignature::sign(line.positional[0], line.value("--identifier"), identity);
    });
}

// Disk images and installer packages are the same container: a squashfs image of a folder,
// every entry owned by root, then the signature trailer.
int signFolderImage(const CommandLine &line)
{
    // Positional 0 is the folder to pack, positional 1 the image file written and then sealed.
    return withIdentity(line, {}, 2, [&](const SigningIdentity &identity) -> Refusal {
        const QString &image = line.positional[1];
        // -noappend makes mksquashfs replace an existing image rather than add to it, and
        // -no-xattrs leaves extended attributes out.
        const Checked<ChildProcess::Result> built = ChildProcess::run(
            QStringLiteral("/usr/bin/mksquashfs"),
            {line.positional[0], image, QStringLiteral("-all-root"), QStringLiteral("-no-xattrs"), QStringLiteral("-noappend"),
             QStringLiteral("-no-progress"), QStringLiteral("-quiet")});
        if (!built)
            return built.error();
        // A process that ran but exited non-zero becomes a refusal quoting the first line of its
        // result.
        if (built->exitStatus != 0)
            return QStringLiteral("mksquashfs failed: %1").arg(built->firstLine());
        // Sealing happens only after the image was built successfully; its refusal, if any,
        // becomes the command's.
        return SignedContainer::seal(image, identity);
    });
}

int seal(const CommandLine &line)
{
    // seal signs an existing file as it stands, with no image built first.
    return withIdentity(line, {}, 1, [&](const SigningIdentity &identity) { return SignedContainer::seal(line.positional[0], identity); });
}
}

int main(int argc, char **argv)
{
    // Arguments after the program name, decoded as file names.
    QStringList arguments = ToolMain::arguments(argc, argv);
    // No arguments is a usage error on standard error; --help as the first word prints the same
    // text on standard output and succeeds.
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help")) {
        std::fputs(usageText, arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? ToolMain::usageStatus : 0;
    }
    // The first word picks the command. The rest are parsed once, with --no-marker and --expired
    // as flags for every command, and each command's check then refuses the options it does not
    // take.
    const QString command = arguments.takeFirst();
    const CommandLine line(arguments, {QStringLiteral("--no-marker"), QStringLiteral("--expired")});
    // Parse errors such as a repeated option stop here, before any command runs.
    if (!line.error.isEmpty())
        return ToolMain::fail(tool, line.error, ToolMain::usageStatus);
    if (command == QLatin1String("ca"))
        return makeAuthority(line);
    if (command == QLatin1String("leaf"))
        return makeLeaf(line);
    if (command == QLatin1String("trust"))
        return writeTrust(line);
    if (command == QLatin1String("bundle"))
        return signBundle(line);
    // image and package run the same code; only the command word differs.
    if (command == QLatin1String("image") || command == QLatin1String("package"))
        return signFolderImage(line);
    if (command == QLatin1String("seal"))
        return seal(line);
    // An unknown command prints the usage on standard error.
    std::fputs(usageText, stderr);
    return ToolMain::usageStatus;
}
