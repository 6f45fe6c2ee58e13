#include "hub/install/administratorprivileges.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"
#include "tests/support/privatemounts.h"
#include "tools/signing/filetree.h"
#include "tools/signing/stagerecovery.h"

#include "installfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/file.h>
#include <sys/stat.h>

namespace {
const CorvaneProduct vestra = CorvaneProduct::Vestra;
const CorvaneProduct lumo = CorvaneProduct::Lumo;

QString versionAt(const QString &bundle)
{
    const std::optional<HubModel::BundleVersion> version = HubModel::readBundleVersion(QUrl::fromLocalFile(bundle));
    return version ? version->version : QString();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
}

// The install script cut short at each of its steps, by a signal or by the step failing, and
// what the next install or the hub's start makes of what it left: the destination never lacks
// the application, and no stage outlives the recovery.
class TestInstallInterruption : public QObject
{
    Q_OBJECT

    std::unique_ptr<InstallFixture> m_fixture;
    QTemporaryDir m_mounts;
    std::optional<VerifiedDiskImage::Mounted> m_mounted;

    [[nodiscard]] InstallTools tools() const { return m_fixture->tools(QStringLiteral("/")); }

    /// A destination folder holding an unrelated file and, when `previous`, the 1.0 copy.
    QString folderWith(bool previous)
    {
        const QString folder = m_fixture->uniqueFolder(QStringLiteral("it's Applications "));
        QFile other(folder + QStringLiteral("/notes.txt"));
        if (!other.open(QIODevice::WriteOnly) || other.write("mine") != 4)
            return {};
        if (previous && m_fixture->makeApp(folder, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty())
            return {};
        return folder;
    }

    /// Why the destination is not the whole previous copy nor the whole new one; empty when it is.
    QString destinationProblem(const QString &folder, bool previous)
    {
        const QString destination = folder + QLatin1Char('/') + vestra.appBundleName();
        if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink())
            return previous ? QStringLiteral("no application") : QString();
        const QString version = versionAt(destination);
        if (version != QLatin1String("2.0") && !(previous && version == QLatin1String("1.0")))
            return QStringLiteral("version \"%1\"").arg(version);
        if (const HubFailure failure = VerifiedDiskImage::verifyApp(tools(), destination, vestra))
            return QStringLiteral("an incomplete copy: ") + failure->message();
        return {};
    }

    /// A stage as the script makes it: owner-only, with its mark. Returns its path.
    static QString makeStage(const QString &folder, const QString &suffix)
    {
        const QString stage = folder + QLatin1Char('/') + QLatin1String(StageRecovery::stagePrefix) + suffix;
        QFile mark(stage + QLatin1Char('/') + QLatin1String(StageRecovery::markName));
        const QByteArray text = QByteArray(StageRecovery::markText) + '\n';
        if (!QDir().mkpath(stage) || ::chmod(QFile::encodeName(stage).constData(), 0700) != 0 || !mark.open(QIODevice::WriteOnly)
            || mark.write(text) != text.size())
            return {};
        return stage;
    }

    HubFailure run(const QString &command, const QString &folder)
    {
        return runWithAdministratorPrivileges(tools(), command, {folder});
    }

    /// The destination folder of folderWith(true) on `fileSystem`: "overlay" (the previous copy
    /// in the lower layer), "fuse" (bindfs over a plain folder) or "plain". Empty, with the
    /// reason in `problem`, when it cannot be mounted.
    QString mountedFolderWithPrevious(const QString &fileSystem, std::vector<std::unique_ptr<ScopedMount>> &mounts, QString &problem)
    {
        const QString plain = folderWith(true);
        if (fileSystem == QLatin1String("plain") || plain.isEmpty())
            return plain;
        const QString base = m_fixture->uniqueFolder(fileSystem);
        const QString target = base + QStringLiteral("/Applications");
        QDir().mkpath(target);
        if (fileSystem == QLatin1String("overlay")) {
            QDir().mkpath(base + QStringLiteral("/upper"));
            QDir().mkpath(base + QStringLiteral("/work"));
            const QByteArray options = QFile::encodeName(QStringLiteral("lowerdir=%1,upperdir=%2/upper,workdir=%2/work").arg(plain, base));
            mounts.push_back(std::make_unique<ScopedMount>(QStringLiteral("overlay"), target, "overlay", 0, options.constData()));
        } else {
            QProcess bindfs;
            bindfs.start(QStringLiteral("bindfs"), {plain, target});
            const bool mounted = bindfs.waitForFinished(30000) && bindfs.exitStatus() == QProcess::NormalExit && bindfs.exitCode() == 0;
            mounts.push_back(std::make_unique<ScopedMount>(
                target, mounted ? QString() : QStringLiteral("bindfs: %1").arg(QString::fromLocal8Bit(bindfs.readAllStandardError()))));
        }
        problem = mounts.back()->error();
        return problem.isEmpty() ? target : QString();
    }

    /// Checks the outcome of a run against what is at the destination: success exactly when the
    /// new copy is in place, and a signal's own message otherwise.
    static QString statusProblem(const QString &folder, const HubFailure &outcome, bool signalled)
    {
        const bool inPlace = versionAt(folder + QLatin1Char('/') + vestra.appBundleName()) == QLatin1String("2.0");
        if (inPlace && outcome)
            return QStringLiteral("failure with the new copy in place: ") + outcome->message();
        if (!inPlace && !outcome)
            return QStringLiteral("success without the new copy");
        if (outcome && signalled && outcome->message() != QLatin1String("The installation was interrupted."))
            return QStringLiteral("the message of a signal: ") + outcome->message();
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fixture = std::make_unique<InstallFixture>();
        QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->error()));
        const QString image = m_fixture->path(QStringLiteral("Vestra 2.0.dmg"));
        QVERIFY2(m_fixture->makeImage(image, vestra, QStringLiteral("2.0"), QStringLiteral("20")), qPrintable(m_fixture->error()));
        const HubResult<VerifiedDiskImage::Mounted> mounted = VerifiedDiskImage::mount(tools(), image, vestra, m_mounts.path());
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().message()));
        m_mounted = mounted.value();
    }
    void cleanupTestCase()
    {
        if (m_mounted)
            VerifiedDiskImage::detach(tools(), m_mounted->directory);
    }

    // Before every line of the script (and after the last), with and without a previous copy:
    // SIGKILL, SIGTERM and SIGHUP sent by the script's shell to itself, or a failing command.
    void survivesAnInterruptionAtEveryStep_data()
    {
        QTest::addColumn<QString>("injected");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("thenInstall"); // the next install runs, rather than the hub's start
        const qsizetype lines = VerifiedDiskImage::installScript(tools(), QStringLiteral("/app"), vestra, QStringLiteral("/folder"))
                                    .count(QLatin1Char('\n'))
            + 1;
        const QStringList injections{QStringLiteral("kill -KILL $$"), QStringLiteral("kill -TERM $$"), QStringLiteral("kill -HUP $$"),
                                     QStringLiteral("false")};
        for (qsizetype line = 0; line <= lines; ++line) {
            for (const QString &injection : injections) {
                for (const bool previous : {true, false}) {
                    QTest::addRow("%s before line %d, %s", qPrintable(injection), int(line + 1), previous ? "previous copy" : "none")
                        << QStringLiteral("%1:%2").arg(line).arg(injection) << previous << (line % 2 == 0);
                }
            }
        }
    }
    void survivesAnInterruptionAtEveryStep()
    {
        QFETCH(QString, injected);
        QFETCH(bool, previous);
        QFETCH(bool, thenInstall);
        const qsizetype line = injected.section(QLatin1Char(':'), 0, 0).toInt();
        const QString injection = injected.section(QLatin1Char(':'), 1);
        const QString folder = folderWith(previous);
        QVERIFY(!folder.isEmpty());
        const QStringList before = entriesOf(folder);

        const QStringList original = VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder).split(QLatin1Char('\n'));
        QStringList script = original;
        script.insert(line, injection);
        const HubFailure outcome = run(script.join(QLatin1Char('\n')), folder);
        const QString afterRun = destinationProblem(folder, previous);
        QVERIFY2(afterRun.isEmpty(), qPrintable(QStringLiteral("after the run: ") + afterRun));
        // SIGKILL gives the script no chance; nor does another signal before its first trap, or
        // as the first step of its exit handler, before it ignores further signals.
        const bool signal = injection.startsWith(QLatin1String("kill"));
        const bool killed = injection == QLatin1String("kill -KILL $$");
        const qsizetype firstTrap = original.indexOf(QRegularExpression(QStringLiteral("^trap .*")));
        const bool untrapped = signal && (line <= firstTrap || line == original.indexOf(QStringLiteral("finish() {")) + 1);
        if (!killed && !untrapped) {
            QCOMPARE(VerifiedDiskImage::staleStages(folder), QStringList());
            // The status tells whether the new copy is in place.
            const bool inPlace = versionAt(folder + QLatin1Char('/') + vestra.appBundleName()) == QLatin1String("2.0");
            QVERIFY2(inPlace != bool(outcome), qPrintable(outcome ? outcome->message() : QStringLiteral("success without the new copy")));
            if (outcome && signal)
                QCOMPARE(outcome->message(), QStringLiteral("The installation was interrupted."));
        }

        const HubFailure next = thenInstall
            ? run(VerifiedDiskImage::installCommand(tools(), m_mounted->app, vestra, folder), folder)
            : run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!next, qPrintable(next ? next->message() : QString()));
        const QString afterNext = destinationProblem(folder, previous);
        QVERIFY2(afterNext.isEmpty(), qPrintable(QStringLiteral("after the recovery: ") + afterNext));
        if (thenInstall)
            QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("2.0"));
        // Nothing but the application changed in the folder.
        QStringList expected = before;
        if (!expected.contains(vestra.appBundleName()) && QFileInfo::exists(folder + QLatin1Char('/') + vestra.appBundleName()))
            expected.append(vestra.appBundleName());
        expected.sort();
        QCOMPARE(entriesOf(folder), expected);
    }

    // What the script leaves when cut short between the two moves of its fallback: the previous
    // copy in the stage and no application. The recovery gives each copy back to its own
    // application's place, and takes nothing that stands at the destination.
    void givesBackAPreviousCopyAnInterruptedInstallLeft()
    {
        const QString folder = folderWith(false);
        QVERIFY(!folder.isEmpty());
        const QString vestraStage = makeStage(folder, QStringLiteral("a1B2c3"));
        const QString lumoStage = makeStage(folder, QStringLiteral("Z9y8X7"));
        QVERIFY(!makeStage(folder, QStringLiteral("000000")).isEmpty());
        QVERIFY(!m_fixture->makeApp(vestraStage, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        QVERIFY(QFile::rename(vestraStage + QLatin1Char('/') + vestra.appBundleName(), vestraStage + QStringLiteral("/Previous.app")));
        // Lumo's own copy is in place: the older one in its stage is the stale one.
        QVERIFY(!m_fixture->makeApp(folder, lumo, QStringLiteral("3.0"), QStringLiteral("30"), nullptr, lumo.bundleIdentifier()).isEmpty());
        QVERIFY(!m_fixture->makeApp(lumoStage, lumo, QStringLiteral("2.9"), QStringLiteral("29"), nullptr, lumo.bundleIdentifier()).isEmpty());
        QVERIFY(QFile::rename(lumoStage + QLatin1Char('/') + lumo.appBundleName(), lumoStage + QStringLiteral("/Previous.app")));
        // Not a stage: a file of that name is someone else's.
        QFile lookalike(folder + QStringLiteral("/.corvane-install.file"));
        QVERIFY(lookalike.open(QIODevice::WriteOnly));
        lookalike.close();

        const HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("1.0"));
        QCOMPARE(versionAt(folder + QLatin1Char('/') + lumo.appBundleName()), QStringLiteral("3.0"));
        QCOMPARE(entriesOf(folder), (QStringList{QStringLiteral(".corvane-install.file"), lumo.appBundleName(), vestra.appBundleName(),
                                                 QStringLiteral("notes.txt")}));
    }

    // A stage whose install is still running is alive, not stale: neither the hub's start nor
    // another product's install may remove it.
    void leavesTheStageOfARunningInstall()
    {
        const QString folder = folderWith(true);
        QVERIFY(!folder.isEmpty());
        // The real script, held after its copy is made.
        QStringList script = VerifiedDiskImage::installScript(tools(), m_mounted->app, vestra, folder).split(QLatin1Char('\n'));
        const qsizetype copied = script.indexOf(QRegularExpression(QStringLiteral(".*corvane-ditto.*")));
        QVERIFY(copied > 0);
        script.insert(copied + 1, QStringLiteral("echo copied; read line"));
        QProcess running;
        running.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.join(QLatin1Char('\n'))});
        QVERIFY(running.waitForStarted());
        while (!running.readAllStandardOutput().contains("copied"))
            QVERIFY2(running.waitForReadyRead(60000), running.readAllStandardError().constData());
        const QStringList live = VerifiedDiskImage::staleStages(folder);
        QCOMPARE(live.size(), 1);

        HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(VerifiedDiskImage::staleStages(folder), live);

        running.write("go\n");
        running.closeWriteChannel();
        QVERIFY(running.waitForFinished(60000));
        QCOMPARE(running.exitCode(), 0);
        QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("2.0"));
        QCOMPARE(VerifiedDiskImage::staleStages(folder), QStringList());
    }

    // An install holds the folder's lock from before its stage exists until its clean-up ends:
    // a recovery meanwhile changes nothing, even where it would otherwise give a copy back.
    void recoveryLeavesAFolderAnInstallHolds()
    {
        const QString folder = folderWith(false);
        const QString stage = makeStage(folder, QStringLiteral("a1B2c3"));
        QVERIFY(!stage.isEmpty());
        QVERIFY(!m_fixture->makeApp(stage, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        QVERIFY(QFile::rename(stage + QLatin1Char('/') + vestra.appBundleName(), stage + QStringLiteral("/Previous.app")));
        const QStringList before = entriesOf(folder);
        {
            const Checked<UniqueFd> held = FileTree::openFolder(folder);
            QVERIFY(held);
            QCOMPARE(::flock(held->get(), LOCK_EX | LOCK_NB), 0);
            const HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
            QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
            QCOMPARE(entriesOf(folder), before);
            QCOMPARE(versionAt(stage + QStringLiteral("/Previous.app")), QStringLiteral("1.0"));
        }
        const HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("1.0"));
        QCOMPARE(VerifiedDiskImage::staleStages(folder), QStringList());
    }

    // Only what the script made is a stage: a folder named like one but without the script's
    // mark is someone else's, and neither the hub's start nor the next install touches it (nor
    // asks for the administrator's password for it). An owner-only one that is empty, or holds
    // nothing but the beginning of the mark, is what a stage cut short before its mark was
    // written leaves, and holds nothing to lose.
    void leavesFoldersItDidNotMake_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("survives");
        QTest::newRow("a user's notes") << "notes" << true;
        QTest::newRow("a mark with other text") << "forged" << true;
        QTest::newRow("a mark that is a link") << "link" << true;
        QTest::newRow("a mark of another user") << "stranger" << true;
        QTest::newRow("an empty folder others may read") << "open" << true;
        QTest::newRow("the beginning of a mark beside a user's notes") << "partial and notes" << true;
        QTest::newRow("an empty owner-only folder") << "empty" << false;
        QTest::newRow("an empty mark") << "empty mark" << false;
        QTest::newRow("the beginning of a mark") << "partial" << false;
    }
    void leavesFoldersItDidNotMake()
    {
        QFETCH(QString, kind);
        QFETCH(bool, survives);
        if (kind == QLatin1String("stranger") && ::geteuid() != 0)
            QSKIP("only root can give a file to another user (CI runs as root)");
        const QString folder = folderWith(true);
        const QString lookalike = folder + QStringLiteral("/.corvane-install.notes");
        QVERIFY(QDir().mkpath(lookalike));
        QCOMPARE(::chmod(QFile::encodeName(lookalike).constData(), kind == QLatin1String("notes") || kind == QLatin1String("open") ? 0755 : 0700), 0);
        const QString mark = lookalike + QLatin1Char('/') + QLatin1String(StageRecovery::markName);
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        const QByteArray markText = QByteArray(StageRecovery::markText) + '\n';
        if (!QStringList{QStringLiteral("open"), QStringLiteral("empty"), QStringLiteral("empty mark"), QStringLiteral("partial")}.contains(kind))
            QVERIFY(write(lookalike + QStringLiteral("/todo.txt"), "buy milk\n"));
        if (kind == QLatin1String("empty mark"))
            QVERIFY(write(mark, QByteArray()));
        if (kind.startsWith(QLatin1String("partial")))
            QVERIFY(write(mark, markText.left(7)));
        if (kind == QLatin1String("forged"))
            QVERIFY(write(mark, "Corvane install stage, honest\n"));
        if (kind == QLatin1String("link")) {
            QVERIFY(write(folder + QStringLiteral("/real mark"), markText));
            QVERIFY(QFile::link(folder + QStringLiteral("/real mark"), mark));
        }
        if (kind == QLatin1String("stranger")) {
            QVERIFY(write(mark, markText));
            QCOMPARE(::chown(QFile::encodeName(mark).constData(), 65534, 65534), 0);
        }
        const QStringList before = entriesOf(folder);
        const QStringList content = entriesOf(lookalike);

        QCOMPARE(VerifiedDiskImage::staleStages(folder).isEmpty(), survives);
        HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        failure = run(VerifiedDiskImage::installCommand(tools(), m_mounted->app, vestra, folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("2.0"));
        if (!survives) {
            QVERIFY(!QFileInfo::exists(lookalike));
            return;
        }
        QCOMPARE(entriesOf(folder), before);
        QCOMPARE(entriesOf(lookalike), content);
        if (kind == QLatin1String("notes"))
            QCOMPARE(QFileInfo(lookalike + QStringLiteral("/todo.txt")).size(), 9);
    }

    // The recovery prefers a whole copy: a previous copy left in a stage replaces a destination
    // that is no longer the product's whole code, and goes when the destination is whole or
    // when it is damaged itself.
    void keepsTheWholeCopy_data()
    {
        QTest::addColumn<QString>("destination"); // whole, damaged, emptied
        QTest::addColumn<bool>("wholePrevious");
        QTest::addColumn<QString>("expected");    // the version at the destination afterwards
        QTest::newRow("damaged destination, whole previous copy") << "damaged" << true << "1.0";
        QTest::newRow("emptied destination, whole previous copy") << "emptied" << true << "1.0";
        QTest::newRow("whole destination") << "whole" << true << "2.0";
        QTest::newRow("damaged destination, damaged previous copy") << "damaged" << false << "2.0";
    }
    void keepsTheWholeCopy()
    {
        QFETCH(QString, destination);
        QFETCH(bool, wholePrevious);
        QFETCH(QString, expected);
        const QString folder = folderWith(false);
        const QString app = m_fixture->makeApp(folder, vestra, QStringLiteral("2.0"), QStringLiteral("20"));
        QVERIFY(!app.isEmpty());
        const QString executable = QStringLiteral("/Contents/MacOS/Vestra");
        if (destination == QLatin1String("damaged"))
            QVERIFY(QFile::remove(app + executable));
        if (destination == QLatin1String("emptied"))
            QVERIFY(QDir(app).removeRecursively() && QDir().mkdir(app));
        const QString stage = makeStage(folder, QStringLiteral("a1B2c3"));
        QVERIFY(!m_fixture->makeApp(stage, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        QVERIFY(QFile::rename(stage + QLatin1Char('/') + vestra.appBundleName(), stage + QStringLiteral("/Previous.app")));
        if (!wholePrevious)
            QVERIFY(QFile::remove(stage + QStringLiteral("/Previous.app") + executable));

        const HubFailure failure = run(VerifiedDiskImage::recoveryCommand(tools(), folder), folder);
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(versionAt(app), expected);
        const bool whole = !VerifiedDiskImage::verifyApp(tools(), app, vestra);
        QCOMPARE(whole, destination == QLatin1String("whole") || wholePrevious);
        QCOMPARE(entriesOf(folder), (QStringList{vestra.appBundleName(), QStringLiteral("notes.txt")}));
    }

    // What cut short the run after the new copy went into place does not make it a failure,
    // and what cut it short before does, with the signal's message.
    void theStatusTellsWhichCopyIsInPlace_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TERM during the exchange") << "corvane-exchange" << "\"$real\" \"$@\"; s=$?; kill -TERM $PPID; exit $s" << "2.0";
        QTest::newRow("the exchange fails after its work") << "corvane-exchange" << "\"$real\" \"$@\"; exit 1" << "2.0";
        QTest::newRow("TERM after the exchange") << "corvane-exchange" << "\"$real\" \"$@\" && kill -TERM $PPID" << "2.0";
        QTest::newRow("TERM during the copy") << "corvane-ditto" << "\"$real\" \"$@\"; s=$?; kill -TERM $PPID; exit $s" << "1.0";
        // The recovery that leads the install when an earlier one left its stage.
        QTest::newRow("TERM during the leading recovery") << "corvane-recover-stages" << "\"$real\" \"$@\"; s=$?; kill -TERM $PPID; exit $s" << "1.0";
        QTest::newRow("HUP during the leading recovery") << "corvane-recover-stages" << "\"$real\" \"$@\"; s=$?; kill -HUP $PPID; exit $s" << "1.0";
    }
    void theStatusTellsWhichCopyIsInPlace()
    {
        QFETCH(QString, program);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const QString folder = folderWith(true);
        if (program == QLatin1String("corvane-recover-stages"))
            QVERIFY(!makeStage(folder, QStringLiteral("a1B2c3")).isEmpty());
        const std::optional<InstallTools> wrapping = m_fixture->toolsWrapping(program, body);
        QVERIFY(wrapping);
        const InstallTools &wrapped = *wrapping;
        const QString command = VerifiedDiskImage::installCommand(wrapped, m_mounted->app, vestra, folder);
        QCOMPARE(command.contains(QStringLiteral("corvane-recover-stages")), program == QLatin1String("corvane-recover-stages"));
        const HubFailure outcome = runWithAdministratorPrivileges(wrapped, command, {folder});
        QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), expected);
        const QString problem = statusProblem(folder, outcome, true);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(entriesOf(folder), (QStringList{vestra.appBundleName(), QStringLiteral("notes.txt")}));
    }

    // Where the destination's file system cannot exchange two entries (overlayfs with the
    // previous copy in the lower layer, a FUSE file system, or an exchange that says so), the
    // update goes through two renames; cut short at each of them it leaves a whole copy, with
    // the status to match, and the recovery clears what is left.
    void updatesThroughTheFallback_data()
    {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<int>("line"); // where the fault goes in, -1 for none
        QTest::addColumn<QString>("injection");
        const QStringList script = VerifiedDiskImage::installScript(tools(), QStringLiteral("/app"), vestra, QStringLiteral("/folder")).split(QLatin1Char('\n'));
        const qsizetype first = script.indexOf(QRegularExpression(QStringLiteral(".*corvane-exchange.*"))) + 1;
        const qsizetype last = script.indexOf(QStringLiteral("  }"), first);
        for (const QString &fileSystem : {QStringLiteral("overlay"), QStringLiteral("fuse"), QStringLiteral("plain")}) {
            QTest::addRow("%s, no fault", qPrintable(fileSystem)) << fileSystem << -1 << QString();
            for (qsizetype line = first; line <= last; ++line) {
                for (const QString &injection : {QStringLiteral("kill -KILL $$"), QStringLiteral("kill -TERM $$")})
                    QTest::addRow("%s, %s before line %d", qPrintable(fileSystem), qPrintable(injection), int(line + 1))
                        << fileSystem << int(line) << injection;
            }
        }
    }
    void updatesThroughTheFallback()
    {
        QFETCH(QString, fileSystem);
        QFETCH(int, line);
        QFETCH(QString, injection);
        if (fileSystem != QLatin1String("plain")) {
            if (const std::optional<QString> reason = noPrivateMounts())
                QSKIP(qPrintable(*reason + QStringLiteral(" (the stand-in exchange covers the same script lines)")));
        }
        std::vector<std::unique_ptr<ScopedMount>> mounts;
        QString problem;
        const QString folder = mountedFolderWithPrevious(fileSystem, mounts, problem);
        QVERIFY2(!folder.isEmpty(), qPrintable(problem));
        const QStringList before = entriesOf(folder);
        // On a plain folder, an exchange that says what these file systems say.
        const std::optional<InstallTools> wrapping = fileSystem == QLatin1String("plain")
            ? m_fixture->toolsWrapping(QStringLiteral("corvane-exchange"), QStringLiteral("exit 3"))
            : tools();
        QVERIFY(wrapping);
        const InstallTools &used = *wrapping;

        QStringList script = VerifiedDiskImage::installScript(used, m_mounted->app, vestra, folder).split(QLatin1Char('\n'));
        if (line >= 0)
            script.insert(line, injection);
        const HubFailure outcome = runWithAdministratorPrivileges(used, script.join(QLatin1Char('\n')), {folder});
        // SIGKILL between the two renames leaves the previous copy in the stage alone.
        if (injection != QLatin1String("kill -KILL $$")) {
            const QString afterRun = destinationProblem(folder, true);
            QVERIFY2(afterRun.isEmpty(), qPrintable(QStringLiteral("after the run: ") + afterRun));
            const QString status = statusProblem(folder, outcome, line >= 0);
            QVERIFY2(status.isEmpty(), qPrintable(status));
            QCOMPARE(VerifiedDiskImage::staleStages(folder), QStringList());
        }
        if (line < 0)
            QCOMPARE(versionAt(folder + QLatin1Char('/') + vestra.appBundleName()), QStringLiteral("2.0"));

        const HubFailure recovery = runWithAdministratorPrivileges(used, VerifiedDiskImage::recoveryCommand(used, folder), {folder});
        QVERIFY2(!recovery, qPrintable(recovery ? recovery->message() : QString()));
        const QString afterRecovery = destinationProblem(folder, true);
        QVERIFY2(afterRecovery.isEmpty(), qPrintable(QStringLiteral("after the recovery: ") + afterRecovery));
        QCOMPARE(entriesOf(folder), before);
    }
};

QTEST_GUILESS_MAIN(TestInstallInterruption)
#include "test_installinterruption.moc"
