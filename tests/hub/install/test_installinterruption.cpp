#include "hub/install/administratorprivileges.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"
#include "tools/signing/stagerecovery.h"

#include "installfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestInstallInterruption)
#include "test_installinterruption.moc"
