/*
 * Tests the shell install script built by VerifiedDiskImage::installScript, mostly by running it
 * through runWithAdministratorPrivileges with the fixture's test elevation. One test pins the
 * exact script text. initTestCase builds and mounts a version 2.0 image once; later tests assume
 * that mount and install from it or from apps the fixture makes. Each test works in its own
 * destination folder, sometimes with an earlier 1.0 copy or a blocking entry, then checks the
 * installed version, the failure message and that no stage directory is left beside the
 * destination. cleanupTestCase detaches the mount.
 */
#include "hub/install/administratorprivileges.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"

#include "buildconfig.h"
#include "installfixture.h"

#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// The one product every test builds, mounts, installs and verifies against.
const CorvaneProduct vestra = CorvaneProduct::Vestra;

QString versionAt(const QString &bundle)
{
    const std::optional<HubModel::BundleVersion> version = HubModel::readBundleVersion(QUrl::fromLocalFile(bundle));
    return version ? version->version : QStringLiteral("<none>");
}

/// What the script may leave beside the destination: nothing but the destination itself.
QStringList strays(const QString &folder, const QString &keep)
{
    // Hidden and System are included so the script's dot-named stage directory is seen.
    // NoDotAndDotDot drops "." and "..".
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // With the destination's own name removed, an empty list means the script left nothing else in
    // the folder.
    names.removeAll(keep);
    return names;
}
}

// The install script run as the test elevation runs it: empty environment, another home, "/".
class TestInstallScript : public QObject
{
    Q_OBJECT

    std::unique_ptr<InstallFixture> m_fixture;
    // Path of the 2.0 image made once in initTestCase.
    QString m_image;
    // Parent directory for the mount; removed with the test object.
    QTemporaryDir m_mounts;
    // Set only when the mount succeeded, so cleanupTestCase detaches only a real mount. Tests
    // dereference it and rely on QtTest skipping them if initTestCase failed.
    std::optional<VerifiedDiskImage::Mounted> m_mounted;

    // Builds the fixture's tools for "/" on each call; the script and its run use the same tool
    // paths.
    [[nodiscard]] InstallTools tools() const { return m_fixture->tools(QStringLiteral("/")); }

    /// A fresh destination folder whose path needs quoting.
    QString destinationFolder()
    {
        // A unique parent keeps each test's leftovers apart. The name carries an apostrophe,
        // double quotes, a space and a literal $HOME, so any quoting slip in the script breaks the
        // path or expands the variable.
        const QString folder = m_fixture->uniqueFolder(QStringLiteral("root")) + QStringLiteral("/it's a \"root\" $HOME/Applications");
        QDir().mkpath(folder);
        return folder;
    }

    HubFailure runScript(const QString &script, const QString &folder)
    {
        // The folder is handed to the elevation next to the script text.
        return runWithAdministratorPrivileges(tools(), script, {folder});
    }

private Q_SLOTS:
    // Every line, in order, with the tool table applied: a swapped, dropped or changed line is a
    // different install.
    void theScriptIsPinned()
    {
        // Fixed tool paths instead of the fixture's temporary ones, so every expected line can be
        // written out literally.
        const InstallTools pinned(ToolTable(QStringLiteral("/opt/corvane/bin"), QStringLiteral("/etc/corvane/codesigning.trust"),
                                            QStringLiteral("/")),
                                  InstallFixture::testElevation(), false);
        // A fixed source path so the copy line below is known in full.
        const QString app = QStringLiteral("/tmp/corvane-install-0F1E2D3C-0000-4000-8000-123456789ABC/Corvane Vestra.app");
        // The designated requirement, single-quoted as the script quotes it. Only the team
        // identifier comes from the build configuration.
        const QString requirement = QStringLiteral("'=anchor apple generic and identifier \"com.corvane.vestra\" and certificate "
                                                   "leaf[subject.OU] = \"%1\" and certificate leaf[field.1.2.840.113635.100.6.1.13] exists'")
                                        .arg(QLatin1String(BuildConfig::signingTeamIdentifier));
        // Shared prefix of both verify lines: deep for the staged copy, shallow for the existing
        // destination.
        const QString codesign = QStringLiteral("'/opt/corvane/bin/corvane-codesign' '--trust' '/etc/corvane/codesigning.trust'");
        // Flow this text encodes: lock the destination folder through descriptor 9, make a marked
        // stage inside it and refuse a symlinked destination. Then copy into the stage, verify
        // deeply, assess, and record the copy's device:inode in new. An existing destination must
        // satisfy the requirement before it is exchanged. Exit status 3 from the exchange falls
        // back to two moves; any other status fails `[ $? = 3 ]` under set -e. On exit, cleanup
        // treats a destination whose identity equals new as installed. Otherwise it restores
        // Previous.app if the destination is free, and preserves it if not.
        const QStringList expected{
            QStringLiteral("set -eu"),
            QStringLiteral("trap 'echo \"The installation was interrupted.\" >&2; exit 1' HUP INT TERM"),
            QStringLiteral("destination='/Applications/Corvane Vestra.app'"),
            QStringLiteral("stage="),
            QStringLiteral("installed=0"),
            QStringLiteral("new="),
            QStringLiteral("interrupted=0"),
            QStringLiteral("cleanup() {"),
            QStringLiteral("  [ -n \"$stage\" ] || return 0"),
            QStringLiteral("  [ -z \"$new\" ] || [ \"$(/usr/bin/stat -c %d:%i \"$destination\" 2>/dev/null)\" != \"$new\" ] || installed=1"),
            QStringLiteral("  if [ \"$installed\" = 0 ] && [ -d \"$stage/Previous.app\" ]; then"),
            QStringLiteral("    if [ ! -e \"$destination\" ] && [ ! -L \"$destination\" ]; then"),
            QStringLiteral("      /bin/mv \"$stage/Previous.app\" \"$destination\" || { echo \"Previous app preserved at $stage/Previous.app\" >&2; return; }"),
            QStringLiteral("    else"),
            QStringLiteral("      echo \"Previous app preserved at $stage/Previous.app\" >&2"),
            QStringLiteral("      return"),
            QStringLiteral("    fi"),
            QStringLiteral("  fi"),
            QStringLiteral("  /bin/rm -rf \"$stage/Next.app\" \"$stage/Previous.app\" && /bin/rm -rf \"$stage\""),
            QStringLiteral("}"),
            QStringLiteral("finish() {"),
            QStringLiteral("  status=$?; trap '' HUP INT TERM"),
            QStringLiteral("  cleanup"),
            QStringLiteral("  [ \"$installed\" = 0 ] || exit 0"),
            QStringLiteral("  [ \"$interrupted\" = 0 ] || echo \"The installation was interrupted.\" >&2"),
            QStringLiteral("  exit \"$status\""),
            QStringLiteral("}"),
            QStringLiteral("trap 'finish || :' EXIT"),
            QStringLiteral("trap 'interrupted=1; exit 1' HUP INT TERM"),
            QStringLiteral("exec 9<'/Applications'"),
            QStringLiteral("/usr/bin/flock 9"),
            QStringLiteral("stage=$(/usr/bin/mktemp -d '/Applications/.corvane-install.XXXXXX')"),
            QStringLiteral("echo 'Corvane install stage' >\"$stage/.mark\""),
            QStringLiteral("[ ! -L \"$destination\" ] || { echo \"The installation destination is a symbolic link.\" >&2; exit 1; }"),
            QStringLiteral("'/opt/corvane/bin/corvane-ditto' '/tmp/corvane-install-0F1E2D3C-0000-4000-8000-123456789ABC/Corvane Vestra.app' \"$stage/Next.app\""),
            codesign + QStringLiteral(" --verify --deep --strict -R ") + requirement + QStringLiteral(" \"$stage/Next.app\""),
            QStringLiteral("'/opt/corvane/bin/corvane-spctl' '--trust' '/etc/corvane/codesigning.trust' --assess --type execute \"$stage/Next.app\""),
            QStringLiteral("new=$(/usr/bin/stat -c %d:%i \"$stage/Next.app\")"),
            QStringLiteral("if [ -e \"$destination\" ]; then"),
            QStringLiteral("  ") + codesign + QStringLiteral(" --verify --strict -R ") + requirement + QStringLiteral(" \"$destination\""),
            QStringLiteral("  '/opt/corvane/bin/corvane-exchange' \"$stage/Next.app\" \"$destination\" || {"),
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
        // Built for the fixed "/Applications" folder, which appears in the lock, stage and
        // destination lines.
        const QString script = VerifiedDiskImage::installScript(pinned, app, vestra, QStringLiteral("/Applications"));
        // A trailing newline would make split produce one extra empty line and fail the count
        // check.
        QVERIFY(!script.endsWith(QLatin1Char('\n')));
        const QStringList lines = script.split(QLatin1Char('\n'));
        // Comparing up to the shorter length first reports the first differing line by number; the
        // count check then catches added or dropped lines at the end.
        for (qsizetype i = 0; i < std::min(lines.size(), expected.size()); ++i)
            QVERIFY2(lines[i] == expected[i], qPrintable(QStringLiteral("line %1:\n%2\nexpected:\n%3").arg(i + 1).arg(lines[i], expected[i])));
        QCOMPARE(lines.size(), expected.size());
    }

    // QtTest runs this before every test slot, including theScriptIsPinned declared above it.
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallFixture>();
        QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->error()));
        m_image = m_fixture->path(QStringLiteral("Vestra 2.0.dmg"));
        // The image holds version "2.0" with "20" as its second version argument; installs from it
        // are expected to read back "2.0".
        QVERIFY2(m_fixture->makeImage(m_image, vestra, QStringLiteral("2.0"), QStringLiteral("20")), qPrintable(m_fixture->error()));
        const HubResult<VerifiedDiskImage::Mounted> mounted = VerifiedDiskImage::mount(tools(), m_image, vestra, m_mounts.path());
        // error() is read only on failure; on success the message is just an empty string.
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().message()));
        m_mounted = mounted.value();
    }
    void cleanupTestCase()
    {
        // Runs after all tests, so every test may use the mount.
        if (m_mounted)
            VerifiedDiskImage::detach(tools(), m_mounted->directory);
    }

    void installsAFreshCopy()
    {
        const QString folder = destinationFolder();
        // No earlier copy: the script takes its plain move branch.
        const HubFailure failure = runScript(VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(folder + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("2.0"));
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
        // The installed copy is complete and still valid.
        QVERIFY(!VerifiedDiskImage::verifyApp(tools(), folder + QStringLiteral("/Corvane Vestra.app"), vestra));
    }

    void replacesTheMakersEarlierCopy()
    {
        const QString folder = destinationFolder();
        // An earlier 1.0 copy makes the script take the exchange branch; 2.0 afterwards shows it
        // was replaced.
        QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        const HubFailure failure = runScript(VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(folder + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("2.0"));
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
    }

    void leavesTheDestinationAloneWhenItMayNotBeReplaced_data()
    {
        // Names the kind of entry planted at the destination before the run.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("message"); // "~text": contains text
        // The first three rows are checked before any exchange: wrong identifier and unsigned fail
        // the shallow requirement check on the destination. Both link rows fail the script's own
        // symlink test, which also covers the dangling link that `-e` would miss.
        QTest::newRow("another product's copy") << "identifier" << "~does not satisfy its designated requirement";
        QTest::newRow("an unsigned copy") << "unsigned" << "~Corvane Vestra.app";
        QTest::newRow("a symbolic link") << "link" << "The installation destination is a symbolic link.";
        QTest::newRow("a dangling symbolic link") << "dangling" << "The installation destination is a symbolic link.";
    }
    void leavesTheDestinationAloneWhenItMayNotBeReplaced()
    {
        QFETCH(QString, existing);
        QFETCH(QString, message);
        const QString folder = destinationFolder();
        const QString destination = folder + QStringLiteral("/Corvane Vestra.app");
        const QString elsewhere = m_fixture->uniqueFolder(QStringLiteral("elsewhere"));
        if (existing == QLatin1String("identifier")) {
            // A signed app with another bundle identifier, so it fails the product's requirement.
            QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10"), nullptr, QStringLiteral("com.corvane.lumo")).isEmpty());
        } else if (existing == QLatin1String("unsigned")) {
            // A bare bundle with no signature; its version reads back as "0" below.
            QVERIFY(m_fixture->signing().writeBundle(destination));
        } else if (existing == QLatin1String("link")) {
            QVERIFY(!m_fixture->makeApp(elsewhere, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
            // The link points at a real 1.0 app elsewhere, so writing through the link would show
            // up as a changed version there.
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/Corvane Vestra.app"), destination));
        } else {
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/Nothing.app"), destination));
        }
        const QFileInfo before(destination);

        const HubFailure failure = runScript(VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder), folder);
        QVERIFY(failure);
        // A leading "~" marks a substring match; otherwise the message must match exactly.
        if (message.startsWith(QLatin1Char('~')))
            QVERIFY2(failure->message().contains(message.mid(1)), qPrintable(failure->message()));
        else
            QCOMPARE(failure->message(), message);

        const QFileInfo after(destination);
        // Whether the destination is a link or a bundle, it must match its planted state: link
        // status and target, or the planted version.
        QCOMPARE(after.isSymLink(), before.isSymLink());
        if (before.isSymLink())
            QCOMPARE(after.symLinkTarget(), before.symLinkTarget());
        else
            QCOMPARE(versionAt(destination), existing == QLatin1String("unsigned") ? QStringLiteral("0") : QStringLiteral("1.0"));
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
        // Nothing was installed through the link into its target.
        if (existing == QLatin1String("link"))
            QCOMPARE(versionAt(elsewhere + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("1.0"));
    }

    // The script checks its own copy, not only what the image held, before anything at the
    // destination changes: deeply, nested code included, and by the system's policy for code
    // about to run. Refused, the earlier copy stays and nothing is left beside it.
    void aCopyThatFailsItsOwnChecksIsNotInstalled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // what the failure's message contains
        // Each row's message must appear in the failure, so the failing check itself is
        // identified.
        QTest::newRow("a nested bundle broken inside") << "nested" << "nested code Contents/Helpers/Helper.app: a file was changed";
        QTest::newRow("a copy the assessment refuses") << "assessment" << "the copy is not accepted for running";
    }
    void aCopyThatFailsItsOwnChecksIsNotInstalled()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString folder = destinationFolder();
        QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        QString app = m_mounted->app;
        // Optional because toolsWrapping can fail; the nested case keeps the fixture's normal
        // tools.
        std::optional<InstallTools> used = tools();
        if (fault == QLatin1String("nested")) {
            // The helper broken after its own seal, then the application sealed over it as it is.
            SigningFixtures &signing = m_fixture->signing();
            app = m_fixture->makeApp(m_fixture->uniqueFolder(QStringLiteral("nested")), vestra, QStringLiteral("2.0"), QStringLiteral("20"));
            QVERIFY(!app.isEmpty());
            const QString helper = app + QStringLiteral("/Contents/Helpers/Helper.app");
            QVERIFY(signing.writeBundle(helper));
            QVERIFY2(signing.signBundle(helper, QStringLiteral("com.corvane.vestra.helper"), signing.application()), qPrintable(signing.error()));
            QFile resource(helper + QStringLiteral("/Contents/Resources/sound.bin"));
            QVERIFY(resource.open(QIODevice::ReadWrite) && resource.write("broken") == 6);
            resource.close();
            // The outer seal is made over the already altered helper, so only a check that
            // descends into nested code sees the break.
            QVERIFY2(signing.signBundle(app, vestra.bundleIdentifier(), signing.application()), qPrintable(signing.error()));
            // What the mount checks passes: it does not look into nested code.
            QVERIFY(!VerifiedDiskImage::verifyApp(tools(), app, vestra));
        } else {
            // The policy accepts the image's application but not the copy in the stage.
            used = m_fixture->toolsWrapping(QStringLiteral("corvane-spctl"),
                                            QStringLiteral("case \"$*\" in *.corvane-install.*) echo '%1' >&2; exit 3;; esac\nexec \"$real\" \"$@\"")
                                                .arg(message));
            QVERIFY(used);
        }

        // The same wrapped tools build and run the script, so the script invokes the wrapper.
        const HubFailure failure = runWithAdministratorPrivileges(*used, VerifiedDiskImage::installScript(*used, app, vestra, folder), {folder});
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(message), qPrintable(failure->message()));
        // Refusal comes before the exchange, so the 1.0 copy is untouched.
        QCOMPARE(versionAt(folder + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("1.0"));
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
    }

    // The copy keeps the times of what it copies; the installed application then takes the
    // time of its install, whether it is new or replaces an earlier copy.
    void theInstalledCopyTakesTheTimeOfItsInstall_data()
    {
        QTest::addColumn<bool>("earlierCopy");
        QTest::newRow("a fresh copy") << false;
        QTest::newRow("replacing an earlier copy") << true;
    }
    void theInstalledCopyTakesTheTimeOfItsInstall()
    {
        QFETCH(bool, earlierCopy);
        const QString folder = destinationFolder();
        if (earlierCopy)
            QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        // A separate source app, so its times can be set without touching the shared mount.
        const QString app = m_fixture->makeApp(m_fixture->uniqueFolder(QStringLiteral("dated")), vestra, QStringLiteral("2.0"), QStringLiteral("20"));
        QVERIFY(!app.isEmpty());
        const QDateTime made = QDateTime::fromSecsSinceEpoch(978307200); // 2001-01-01
        // Access and modification times are both set to made; flags 0 follow a final symlink.
        const struct timespec times[2] = {{made.toSecsSinceEpoch(), 0}, {made.toSecsSinceEpoch(), 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(app).constData(), times, 0), 0);
        // The file system's clock may lag the wall clock by a tick.
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);

        const HubFailure failure = runScript(VerifiedDiskImage::installScript(tools(), app, vestra, folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        const QString destination = folder + QStringLiteral("/Corvane Vestra.app");
        QCOMPARE(versionAt(destination), QStringLiteral("2.0"));
        const QDateTime modified = QFileInfo(destination).lastModified().toUTC();
        // The copy keeps made, well before started, so this holds only if the script's final touch
        // stamped the destination.
        QVERIFY2(modified >= started, qPrintable(modified.toString(Qt::ISODateWithMs)));
        // The source keeps its time; only the destination was touched.
        QCOMPARE(QFileInfo(app).lastModified().toUTC(), made);
    }

    // The attached tree is its user's: modes changed there never reach what root installs.
    void modesChangedInTheAttachedTreeAreRefused()
    {
        const QString folder = destinationFolder();
        QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        const QByteArray executable = QFile::encodeName(m_mounted->app + QStringLiteral("/Contents/MacOS/Vestra"));
        // Saved so the exact permission bits can be restored.
        struct stat status = {};
        QCOMPARE(::stat(executable.constData(), &status), 0);
        // The mount is shared by later tests, so the mode is restored right after the run, before
        // any check can end the test early.
        QCOMPARE(::chmod(executable.constData(), 0500), 0);
        const HubFailure failure = runScript(VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder), folder);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits that chmod does not take.
        QCOMPARE(::chmod(executable.constData(), status.st_mode & 07777), 0);
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(QStringLiteral("the mode of Contents/MacOS/Vestra was changed")), qPrintable(failure->message()));
        QCOMPARE(versionAt(folder + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("1.0"));
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
    }

    void aMissingSourceChangesNothing()
    {
        const QString folder = destinationFolder();
        QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        const HubFailure failure =
            runScript(VerifiedDiskImage::installScript(tools(), m_mounted->directory + QStringLiteral("/Gone.app"), vestra, folder), folder);
        QVERIFY(failure);
        // Only a non-empty message is required; its wording comes from whichever step fails.
        QVERIFY(!failure->message().isEmpty());
        QCOMPARE(versionAt(folder + QStringLiteral("/Corvane Vestra.app")), QStringLiteral("1.0"));
        // The failure comes before any move, so the earlier copy stays and the stage is removed.
        QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
    }

    // The clean-up of the script's own text, with a failure after the previous copy was moved aside.
    void aFailureAfterTheMoveAsideRestoresThePreviousCopy_data()
    {
        // Whether something appears at the destination after the earlier copy is moved aside.
        QTest::addColumn<bool>("occupied");
        QTest::newRow("destination free") << false;
        QTest::newRow("destination taken meanwhile") << true;
    }
    void aFailureAfterTheMoveAsideRestoresThePreviousCopy()
    {
        QFETCH(bool, occupied);
        const QString folder = destinationFolder();
        QVERIFY(!m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        QStringList lines = VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder).split(QLatin1Char('\n'));
        // The first line creating the stage; everything before it (traps, cleanup, finish, lock)
        // is kept, and every later step is dropped.
        const qsizetype staged = lines.indexOf(QRegularExpression(QStringLiteral("^stage=\\$\\(.*")));
        // Greater than zero because set -eu and the trap definitions always precede it.
        QVERIFY(staged > 0);
        lines = lines.mid(0, staged + 1);
        // Moves the earlier copy aside by hand, as the script's fallback does, so cleanup finds
        // Previous.app.
        lines << QStringLiteral("/bin/mv \"$destination\" \"$stage/Previous.app\"");
        if (occupied)
            lines << QStringLiteral("/bin/mkdir \"$destination\"");
        // Fails with new still empty, so cleanup does not count the run as installed.
        lines << QStringLiteral("exit 3");

        const HubFailure failure = runScript(lines.join(QLatin1Char('\n')), folder);
        QVERIFY(failure);
        const QString destination = folder + QStringLiteral("/Corvane Vestra.app");
        // Destination free: cleanup moves Previous.app back and removes the stage. The exit status
        // still fails the run, with nothing written to stderr.
        if (!occupied) {
            QCOMPARE(failure->message(), QString());
            QCOMPARE(versionAt(destination), QStringLiteral("1.0"));
            QCOMPARE(strays(folder, QStringLiteral("Corvane Vestra.app")), QStringList());
            return;
        }
        // Destination taken: cleanup keeps the stage holding Previous.app and reports where.
        const QStringList stages = strays(folder, QStringLiteral("Corvane Vestra.app"));
        QCOMPARE(stages.size(), 1);
        // Six characters, as mktemp replaces the six X of the stage template.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.corvane-install\\.[A-Za-z0-9]{6}$")).match(stages.first()).hasMatch(),
                 qPrintable(stages.first()));
        const QString preserved = folder + QLatin1Char('/') + stages.first() + QStringLiteral("/Previous.app");
        QCOMPARE(failure->message(), QStringLiteral("Previous app preserved at ") + preserved);
        // The preserved copy is the intact 1.0 app.
        QCOMPARE(versionAt(preserved), QStringLiteral("1.0"));
    }
};

// Supplies main with a QCoreApplication and runs the slots in declaration order between
// initTestCase and cleanupTestCase.
QTEST_GUILESS_MAIN(TestInstallScript)
#include "test_installscript.moc"
