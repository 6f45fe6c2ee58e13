/*
 * Drives the hub's install pipeline end to end through HubModel, against a local account server
 * that serves a release catalogue and the signed images and packages built once in initTestCase.
 * Each test publishes a catalogue, builds a model on a fresh sandbox with model(), which waits for
 * the catalogue to load, and then calls install, installEngine, restartAudio or
 * recoverStaleStages. It checks the activity log's messages and bars, the install states, what
 * landed on disk, the image mount folders and the download cache. ScriptedElevation,
 * GatedRecoveryElevation and AskedWorkspace let a test fix an outcome or act at a chosen moment
 * inside an install. initTestCase must run first, because it redirects TMPDIR and builds the
 * fixtures, and init clears the server's switches before every test.
 */
#include "hub/install/installpipeline.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"

#include "installfixture.h"
#include "tests/hub/model/fakeworkspace.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/privatemounts.h"
#include "tests/support/silentserver.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>

#include <sys/stat.h>

namespace {
// Shorthands for the products the catalogues publish; yelvan also serves as a product no catalogue
// lists, which makes it a default that never matches a download state.
const CorvaneProduct vestra = CorvaneProduct::Vestra;
const CorvaneProduct lumo = CorvaneProduct::Lumo;
const CorvaneProduct dalmir = CorvaneProduct::Dalmir;
const CorvaneProduct pelko = CorvaneProduct::Pelko;
const CorvaneProduct yelvan = CorvaneProduct::Yelvan;
// The single-character ellipsis that ends every in-progress activity message, such as "Downloading
// Vestra 2.0" followed by it.
const QString ellipsis = QString(QChar(0x2026));
// The driver bundle the engine package installs, and the key under which engineVersions reports
// its version (3.1 once installed).
const QString engineDriver = QStringLiteral("CorvaneAudioEngine.driver");

// An elevation that answers as told and records what it was asked to run.
class ScriptedElevation : public Elevation
{
public:
    // Only the outcome is set; the rest of the result keeps its defaults, and every call returns
    // this same result.
    explicit ScriptedElevation(ElevationResult::Outcome outcome) { m_result.outcome = outcome; }
    // Nothing is run: each command line is appended in call order, so a test can count how many
    // elevations were asked for, for example exactly one on a dismissed dialog.
    ElevationResult run(const QString &commandLine) override
    {
        commands << commandLine;
        return m_result;
    }
    QStringList commands;

private:
    ElevationResult m_result;
};

// The test elevation, holding the stage recovery until the test opens its gate, and recording
// what ran while it was held.
class GatedRecoveryElevation : public Elevation
{
public:
    // Calls that block here must come from a thread other than the test's, because the test only
    // opens the gate after it sees recovering.available() rise.
    ElevationResult run(const QString &commandLine) override
    {
        // An install's script (which a recovery may precede) sets its shell options first.
        const bool recovery = !commandLine.contains(QStringLiteral("set -eu"));
        // Releasing recovering before waiting on gate, which starts at zero, tells the test that
        // the recovery has reached elevation while it stays held there.
        if (recovery) {
            recovering.release();
            gate.acquire();
        }
        {
            // Events are recorded only after the gate, so seen() stays empty while the recovery is
            // held, and the lock guards the list that seen() reads from the test's thread.
            const QMutexLocker locker(&mutex);
            events << (recovery ? QStringLiteral("recovery") : QStringLiteral("install"));
        }
        // Hands on to the fixture's test elevation so the recovery or the install script really
        // runs in the sandbox.
        return m_elevation->run(commandLine);
    }
    QStringList seen()
    {
        const QMutexLocker locker(&mutex);
        return events;
    }
    QSemaphore recovering;
    QSemaphore gate;

private:
    std::shared_ptr<Elevation> m_elevation = InstallFixture::testElevation();
    QMutex mutex;
    QStringList events;
};

// Asked whether the application runs just before its image is mounted; the test acts then.
class AskedWorkspace : public FakeWorkspace
{
public:
    // Runs on whatever thread asks, possibly more than once per install, so the callbacks given to
    // it guard themselves.
    std::function<void()> onAsked;
    [[nodiscard]] bool isRunning(const QString &bundleIdentifier) const override
    {
        // The hook runs before the answer is computed, so whatever it does takes effect before the
        // mount that follows the question.
        if (onAsked)
            onAsked();
        return FakeWorkspace::isRunning(bundleIdentifier);
    }
};

// Builds one catalogue entry; tests add keys such as sha256, size, minMacOS or pkg afterwards, and
// an empty format is left out entirely, as for the package releases.
QJsonObject release(const QString &version, qint64 build, const QString &file, const QString &format = {})
{
    QJsonObject entry{{QStringLiteral("version"), version}, {QStringLiteral("build"), build}, {QStringLiteral("file"), file}};
    if (!format.isEmpty())
        entry.insert(QStringLiteral("format"), format);
    return entry;
}

// Tests pass the log size taken after model() so that entries logged earlier, such as the update
// check's, are skipped.
QStringList messages(const QList<ActivityItem> &activity, qsizetype from = 0)
{
    QStringList list;
    for (qsizetype i = from; i < activity.size(); ++i)
        list << activity[i].message;
    return list;
}

/// What the hub's download cache holds (a folder not made yet holds nothing).
QStringList cached(const HubModel &hub)
{
    // Lists hidden and system entries too, so even a leftover partial file shows up as a cache
    // entry.
    return QDir(hub.cacheDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Returns 0 when stat fails; the FUSE test compares devices to see when the mount has replaced the
// applications folder.
dev_t deviceOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : 0;
}

/// A thread of this process that waits for a FUSE file system's answer; none when none does.
std::optional<pid_t> threadWaitingOnFuse()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().startsWith("request_wait_answer"))
            return pid_t(task.toInt());
    }
    return std::nullopt;
}

QStringList mountFolders()
{
    // Because initTestCase points TMPDIR at a private folder, these are only this test's mount
    // folders; each test compares the list before and after to show every attached image was
    // detached and its folder removed.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("corvane-install-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

/// The four entries of an install that went through.
QStringList installedEntries(const QString &name, const QString &version)
{
    // In order: the download, the verification, the elevated install and the final entry; failure
    // tests compare against a prefix of this list.
    return {QStringLiteral("Downloading %1 %2").arg(name, version) + ellipsis, QStringLiteral("Verifying %1").arg(name) + ellipsis,
            QStringLiteral("Installing %1 %2 (administrator password)").arg(name, version) + ellipsis,
            QStringLiteral("Installed %1 %2").arg(name, version)};
}
}

class TestInstallPipeline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temporary;

    // Built once in initTestCase; supplies the images, packages, tool folder and elevations every
    // test uses.
    std::unique_ptr<InstallFixture> m_signing;
    TestAccountServer m_server;
    // The folder the server serves, holding the release files and the catalogue that publish
    // rewrites.
    QString m_releases;
    // Lowercase hex SHA-256 of Vestra.dmg, as toHex yields it; tests publish it directly or in
    // capitals.
    QString m_vestraDigest;
    qint64 m_vestraSize = 0;

    /// Publishes a catalogue with these products and engine.
    void publish(const QJsonObject &products, const QJsonObject &engine = release(QStringLiteral("3.1"), 31, QStringLiteral("Engine.pkg")))
    {
        QVERIFY(InstallFixture::writeReleases(m_releases, engine, products));
    }

    /// A model on a fresh sandbox whose catalogue was loaded from the server; the tools use the
    /// test elevation unless another is given.
    std::unique_ptr<HubModel> model(const HubFixture &sandbox, std::shared_ptr<Elevation> elevation = {},
                                    std::shared_ptr<Workspace> workspace = {})
    {
        // The sandbox's environment points at the running server and trusts its certificate, so
        // the model downloads from this test's catalogue.
        HubEnvironment environment = sandbox.environment(m_server.baseUrl(), m_server.trust());
        if (workspace)
            environment.workspace = std::move(workspace);
        auto model = std::make_unique<HubModel>(environment);
        // With no elevation given, the fixture's test elevation is used, and it runs the install
        // scripts for real inside the sandbox root.
        model->setInstallTools(elevation ? m_signing->tools(sandbox.root(), elevation) : m_signing->tools(sandbox.root()));
        // Waits for the update check so the manifest and the states are loaded before the test
        // starts; that check may add log entries, which is why tests record the log size
        // afterwards.
        QCoro::waitFor(model->checkForUpdates());
        return model;
    }

    static QString appAt(const HubFixture &sandbox, const CorvaneProduct &product)
    {
        return sandbox.root() + QStringLiteral("/Applications/") + product.appBundleName();
    }
    static QString versionAt(const QString &bundle)
    {
        const auto version = HubModel::readBundleVersion(QUrl::fromLocalFile(bundle));
        return version ? version->version : QStringLiteral("<none>");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Other tests attach images in the shared temporary folder at the same time; a private
        // one lets the mount-folder checks below see this test's folders only.
        QVERIFY(m_temporary.isValid());
        // Set before any temporary path is used; QDir::tempPath follows TMPDIR, which the
        // comparison confirms.
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
        QCOMPARE(QDir::tempPath(), m_temporary.path());
        m_signing = std::make_unique<InstallFixture>();
        QVERIFY2(m_signing->isValid(), qPrintable(m_signing->error()));
        InstallFixture &f = *m_signing;
        SigningFixtures &signing = f.signing();
        m_releases = m_server.workDir() + QStringLiteral("/releases");
        QVERIFY(QDir().mkpath(m_releases));
        const auto file = [this](const QString &name) { return m_releases + QLatin1Char('/') + name; };

        // Vestra 2.0 build 20 and Lumo 1.5 build 15 as images, and the engine driver 3.1 as a
        // package.
        QVERIFY2(f.makeImage(file(QStringLiteral("Vestra.dmg")), vestra, QStringLiteral("2.0"), QStringLiteral("20")), qPrintable(f.error()));
        QVERIFY2(f.makeImage(file(QStringLiteral("Lumo.dmg")), lumo, QStringLiteral("1.5"), QStringLiteral("15")), qPrintable(f.error()));
        QVERIFY2(f.makeDriverPackage(file(QStringLiteral("Engine.pkg")), engineDriver, QStringLiteral("3.1")), qPrintable(f.error()));

        // A second authority with its own application identity, so Pelko's image is signed by a
        // chain the install must refuse.
        const SigningFixtures::Identity authority = signing.makeAuthority(QStringLiteral("stranger"));
        const SigningFixtures::Identity stranger =
            signing.makeLeaf(QStringLiteral("stranger-app"), {QStringLiteral("--kind"), QStringLiteral("application")}, &authority);
        QVERIFY2(f.makeImage(file(QStringLiteral("Pelko.dmg")), pelko, QStringLiteral("1.0"), QStringLiteral("10"), &stranger, &stranger),
                 qPrintable(f.error()));

        // Applications can come as installer packages too.
        const QString payload = f.uniqueFolder(QStringLiteral("dalmir"));
        QVERIFY(!f.makeApp(payload + QStringLiteral("/Applications"), dalmir, QStringLiteral("4.0"), QStringLiteral("40")).isEmpty());
        QVERIFY2(signing.makePackage(payload, file(QStringLiteral("Dalmir.pkg")), signing.installer()), qPrintable(signing.error()));
        QVERIFY2(signing.makePackage(payload, file(QStringLiteral("Yelvan.pkg")), signing.application()), qPrintable(signing.error()));

        QFile vestraImage(file(QStringLiteral("Vestra.dmg")));
        QVERIFY(vestraImage.open(QIODevice::ReadOnly));
        // Kept so tests can publish a matching digest and size without reading the image again.
        m_vestraDigest = QString::fromLatin1(QCryptographicHash::hash(vestraImage.readAll(), QCryptographicHash::Sha256).toHex());
        m_vestraSize = vestraImage.size();

        // The server starts with an empty catalogue; each test publishes its own before building a
        // model.
        publish({});
        QVERIFY2(m_server.start({m_releases, {}}), qPrintable(m_server.errorString()));
    }
    // Clears the overrides, omitted lengths and dropped bodies a previous test set on the server.
    void init() { QVERIFY(m_server.clearSwitches()); }

    void installsAnApplicationFromItsImage_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<qint64>("sizeAbove"); // how far the catalogue's size lies above the file's
        QTest::newRow("with a content length") << true << qint64(0);
        QTest::newRow("without a content length") << false << qint64(0);
        // The size only bounds the download; the digest decides.
        QTest::newRow("published size above the file's") << true << qint64(4096);
    }
    // Installs Vestra and traces the state sequence through statesChanged, checking the log
    // entries, their bars, the installed build, the bundle on disk, the empty cache and the mount
    // folders.
    void installsAnApplicationFromItsImage()
    {
        QFETCH(bool, withLength);
        QFETCH(qint64, sizeAbove);
        // The catalogue's digest in capitals matches the file's.
        QJsonObject entry = release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"));
        // Upper case here against the file's lowercase hex shows that the digest comparison
        // ignores case.
        entry.insert(QStringLiteral("sha256"), m_vestraDigest.toUpper());
        // With sizeAbove 4096 the published size is the file's plus 4096, which still installs
        // because the size only bounds the download.
        if (sizeAbove > 0)
            entry.insert(QStringLiteral("size"), m_vestraSize + sizeAbove);
        publish({{QStringLiteral("vestra"), entry}});
        if (!withLength)
            QVERIFY(m_server.setOmitContentLength(QStringLiteral("/packages/Vestra.dmg")));
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        QCOMPARE(hub->states().value(vestra), InstallState::notInstalled());
        const qsizetype before = hub->activity().size();
        const QStringList mountsBefore = mountFolders();

        QList<InstallState> seen;
        // Records every state change of Vestra, in order, for the sequence checks below.
        connect(hub.get(), &HubModel::statesChanged, this, [&] { seen << hub->states().value(vestra); });
        QCoro::waitFor(hub->install(vestra));

        QCOMPARE(messages(hub->activity(), before), installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0")));
        // With a content length the download entry's bar ends at 1.0; without one no fraction can
        // be computed and it stays at 0.0.
        QCOMPARE(hub->activity().at(before).progress, std::optional<double>(withLength ? 1.0 : 0.0));
        for (qsizetype i = before + 1; i < hub->activity().size(); ++i)
            QCOMPARE(hub->activity().at(i).progress, std::nullopt);
        QCOMPARE(hub->states().value(vestra), InstallState::installed(QStringLiteral("2.0")));
        QCOMPARE(hub->installed().value(vestra).build, 20);
        QCOMPARE(versionAt(appAt(sandbox, vestra)), QStringLiteral("2.0"));
        // Nothing reads the release file again: the cache keeps nothing.
        QCOMPARE(cached(*hub), QStringList());
        QCOMPARE(mountFolders(), mountsBefore);

        // downloading… → installing → unknown → installed, in that order.
        QVERIFY(seen.size() >= 4);
        QCOMPARE(seen.first(), InstallState::downloading(0));
        const qsizetype installing = seen.indexOf(InstallState::installing());
        QVERIFY(installing > 0);
        for (qsizetype i = 0; i < installing; ++i)
            QCOMPARE(seen[i].kind(), InstallState::Kind::Downloading);
        QCOMPARE(seen.mid(installing), (QList<InstallState>{InstallState::installing(), InstallState::unknown(),
                                                            InstallState::installed(QStringLiteral("2.0"))}));
        // Without a content length no progress arrives, so downloading(0) is the only download
        // state before installing.
        if (!withLength)
            QCOMPARE(seen.mid(0, installing), QList<InstallState>{InstallState::downloading(0)});
    }

    // While the application runs, the update downloads and verifies and then fails with the quit
    // message; once it has quit, the same call installs it.
    void updatesOnlyOnceTheApplicationHasQuit()
    {
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        HubFixture sandbox;
        // A 1.0 build 10 copy is already installed, so the catalogue's 2.0 appears as an update.
        QVERIFY(!m_signing->makeApp(sandbox.root() + QStringLiteral("/Applications"), vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
        auto workspace = std::make_shared<FakeWorkspace>();
        workspace->running << vestra.bundleIdentifier();
        const std::unique_ptr<HubModel> hub = model(sandbox, {}, workspace);
        QCOMPARE(hub->states().value(vestra), InstallState::updateAvailable(QStringLiteral("1.0"), QStringLiteral("2.0")));

        qsizetype before = hub->activity().size();
        QCoro::waitFor(hub->install(vestra));
        const QString quit = QStringLiteral("Quit Vestra before installing its update, then try again.");
        // The first two entries of a full install, then the failure prefixed with the product
        // name.
        QCOMPARE(messages(hub->activity(), before), (QStringList{installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0")).mid(0, 2)}
                                                     << QStringLiteral("Vestra: ") + quit));
        QCOMPARE(hub->states().value(vestra), InstallState::failed(quit));
        QCOMPARE(versionAt(appAt(sandbox, vestra)), QStringLiteral("1.0"));

        workspace->running.clear();
        before = hub->activity().size();
        QCoro::waitFor(hub->install(vestra));
        QCOMPARE(messages(hub->activity(), before), installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0")));
        QCOMPARE(hub->states().value(vestra), InstallState::installed(QStringLiteral("2.0")));
        QCOMPARE(versionAt(appAt(sandbox, vestra)), QStringLiteral("2.0"));
    }

    // The model goes while the image is being mounted: the mount still ends with a detach.
    void aMountThatEndsAfterTheModelIsGoneIsDetached()
    {
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        HubFixture sandbox;
        auto workspace = std::make_shared<AskedWorkspace>();
        // Not const, because the model is destroyed in the middle of the install.
        std::unique_ptr<HubModel> hub = model(sandbox, {}, workspace);
        const QStringList mountsBefore = mountFolders();
        // Every thread of the shared pool held, so the mount waits behind them. The workspace may
        // be asked more than once and off this thread: only the first question holds the pool.
        QSemaphore gate;
        std::atomic<int> held = 0;
        // Starts clear, so the first question holds the pool and later ones return at once.
        std::atomic_flag asked;
        workspace->onAsked = [&] {
            if (asked.test_and_set())
                return;
            const int threads = QThreadPool::globalInstance()->maxThreadCount();
            for (int i = 0; i < threads; ++i)
                QThreadPool::globalInstance()->start([&gate] { gate.acquire(); });
            // Set after the tasks are queued, so the test thread's wait below sees a non-zero
            // count only once the pool is full.
            held = threads;
        };
        QCoro::Task<> install = hub->install(vestra);
        QTRY_VERIFY_WITH_TIMEOUT(held > 0, 60000);
        // The model goes while the mount is still queued behind the holders.
        hub.reset();
        // Releases exactly as many permits as holders were started.
        gate.release(held);
        // The install task still finishes without its model, and the mount folder check that
        // follows shows its image was detached.
        QTRY_VERIFY_WITH_TIMEOUT(install.isReady(), 60000);
        QCOMPARE(mountFolders(), mountsBefore);
        // The holders use this function's semaphore.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    }

    void installsAnApplicationFromAPackage()
    {
        // No format is given for this package release.
        publish({{QStringLiteral("dalmir"), release(QStringLiteral("4.0"), 40, QStringLiteral("Dalmir.pkg"))}});
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        const qsizetype before = hub->activity().size();
        QCoro::waitFor(hub->install(dalmir));
        QCOMPARE(messages(hub->activity(), before), installedEntries(QStringLiteral("Dalmir"), QStringLiteral("4.0")));
        QCOMPARE(hub->states().value(dalmir), InstallState::installed(QStringLiteral("4.0")));
        // The package leaves nothing in the cache either.
        QCOMPARE(cached(*hub), QStringList());
    }

    void failuresEndInTheFailedStateAndOneEntry_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("kind");
        // For example, a checksum failure comes after the download and verification entries, so
        // its count is 2.
        QTest::addColumn<int>("entriesBefore"); // how many of the road's entries come before the failure
        QTest::addColumn<QString>("message");   // "~text": contains text

        QTest::newRow("incompatible system") << "vestra" << "minMacOS" << 1 << "This release requires macOS 99.1 or later.";
        QTest::newRow("download refused") << "vestra" << "missing" << 1 << "Download failed (HTTP 404).";
        QTest::newRow("checksum differs") << "vestra" << "digest" << 2 << "The download did not match the published checksum.";
        QTest::newRow("unknown format") << "vestra" << "zip" << 3 << "Update Corvane to install this release format.";
        QTest::newRow("image from another authority") << "pelko" << "" << 3 << "~Pelko.dmg";
        QTest::newRow("image of another product") << "lumo" << "vestra-image" << 3
                                                  << "The application Corvane Lumo.app could not be read: No such file or directory.";
        QTest::newRow("destination is a link") << "vestra" << "link" << 3 << "The installation destination is a symbolic link.";
        QTest::newRow("dialog dismissed") << "vestra" << "dismissed" << 3 << "Cancelled.";
        QTest::newRow("package not the maker's") << "yelvan" << "" << 3 << "The installer is not signed by Tavrel Labs.";
    }
    // Each row bends one entry, or the sandbox, so that one step fails, then checks that the log
    // holds the road's prefix plus one failure entry and that nothing was left behind.
    void failuresEndInTheFailedStateAndOneEntry()
    {
        QFETCH(QString, product);
        QFETCH(QString, kind);
        QFETCH(int, entriesBefore);
        QFETCH(QString, message);
        const CorvaneProduct subject = *CorvaneProduct::fromRawValue(product);

        QJsonObject entry = release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"));
        // Pelko and Yelvan get entries naming their own files; the other rows keep the Vestra
        // image, so the Lumo row installs Lumo from Vestra's image and finds no Lumo bundle in it.
        if (product == QLatin1String("pelko"))
            entry = release(QStringLiteral("2.0"), 20, QStringLiteral("Pelko.dmg"), QStringLiteral("app-dmg"));
        else if (product == QLatin1String("yelvan"))
            entry = release(QStringLiteral("2.0"), 20, QStringLiteral("Yelvan.pkg"), QStringLiteral("pkg"));
        if (kind == QLatin1String("minMacOS"))
            entry.insert(QStringLiteral("minMacOS"), QStringLiteral("99.1"));
        else if (kind == QLatin1String("digest"))
            entry.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('A')));
        else if (kind == QLatin1String("zip"))
            entry.insert(QStringLiteral("format"), QStringLiteral("zip"));
        else if (kind == QLatin1String("missing")) {
            // Given by URL rather than by file, with a digest and size of its own, pointing to a
            // path the server does not have, so the download gets a 404.
            entry.remove(QStringLiteral("file"));
            entry.insert(QStringLiteral("pkg"), m_server.baseUrl().toString() + QStringLiteral("/packages/Missing.dmg"));
            entry.insert(QStringLiteral("sha256"), m_vestraDigest);
            entry.insert(QStringLiteral("size"), 1000);
        }
        publish({{product, entry}});

        HubFixture sandbox;
        // The sandbox's Vestra bundle becomes a link to a copy in the home folder, which the
        // install must refuse and leave in place.
        if (kind == QLatin1String("link")) {
            const QString elsewhere = sandbox.home() + QStringLiteral("/Applications");
            QVERIFY(!m_signing->makeApp(elsewhere, vestra, QStringLiteral("1.0"), QStringLiteral("10")).isEmpty());
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/Corvane Vestra.app"), appAt(sandbox, vestra)));
        }
        const auto dismissing = std::make_shared<ScriptedElevation>(ElevationResult::Outcome::Dismissed);
        // Only the dismissed row replaces the elevation; the rest use the test elevation.
        const std::unique_ptr<HubModel> hub = model(sandbox, kind == QLatin1String("dismissed") ? dismissing : nullptr);
        const InstallState stateBefore = hub->states().value(subject);
        const qsizetype before = hub->activity().size();
        const QStringList mountsBefore = mountFolders();
        // Changed on disk after the model last looked: only a refresh shows it.
        sandbox.installDriver(QStringLiteral("OmbrelSpeaker.driver"), QStringLiteral("2.2"));

        QCoro::waitFor(hub->install(subject));

        const QStringList entries = messages(hub->activity(), before);
        const QStringList road = installedEntries(subject.displayName(), QStringLiteral("2.0"));
        // Exactly one entry past the prefix: the failure itself.
        QCOMPARE(entries.size(), entriesBefore + 1);
        QCOMPARE(entries.mid(0, entriesBefore), road.mid(0, entriesBefore));
        const QString failure = entries.last();
        QVERIFY2(failure.startsWith(subject.displayName() + QStringLiteral(": ")), qPrintable(failure));
        // Strips the product name and the colon and space that prefix the failure.
        const QString text = failure.mid(subject.displayName().size() + 2);
        if (message.startsWith(QLatin1Char('~')))
            QVERIFY2(text.contains(message.mid(1)), qPrintable(text));
        else
            QCOMPARE(text, message);
        // Neither the failure nor the download it ended keeps a bar.
        QCOMPARE(hub->activity().last().progress, std::nullopt);
        QCOMPARE(hub->activity().at(before).progress, std::nullopt);
        QCOMPARE(hub->states().value(subject), InstallState::failed(text));
        // The failure ends with a refresh, which keeps the failed state.
        QCOMPARE(hub->engineVersions().value(QStringLiteral("OmbrelSpeaker.driver")), QStringLiteral("2.2"));
        // The image is detached whatever failed, and nothing was installed.
        QCOMPARE(mountFolders(), mountsBefore);
        if (kind == QLatin1String("link"))
            QVERIFY(QFileInfo(appAt(sandbox, vestra)).isSymLink());
        else
            QVERIFY(!QFileInfo::exists(appAt(sandbox, subject)));
        // Whether it was never downloaded, failed its checksum or was refused later.
        QCOMPARE(cached(*hub), QStringList());
        // A dismissed dialog is asked for once and not retried.
        if (kind == QLatin1String("dismissed"))
            QCOMPARE(dismissing->commands.size(), 1);
        // Read but only kept from a warning about an unused variable.
        Q_UNUSED(stateBefore);
    }

    // Installs the engine on its own, checking its entries, that busy goes on then off exactly
    // once, the driver on disk, and that no product state changed.
    void installsTheEngineFromItsScreen()
    {
        publish({});
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        const HubModel::States states = hub->states();
        QSignalSpy busy(hub.get(), &HubModel::engineBusyChanged);
        QList<bool> busyValues;
        connect(hub.get(), &HubModel::engineBusyChanged, this, [&] { busyValues << hub->engineBusy(); });
        const qsizetype before = hub->activity().size();

        QCoro::waitFor(hub->installEngine());

        QCOMPARE(messages(hub->activity(), before), installedEntries(InstallPipeline::engineReleaseName, QStringLiteral("3.1")));
        QCOMPARE(busyValues, (QList<bool>{true, false}));
        QCOMPARE(hub->engineVersions().value(engineDriver), QStringLiteral("3.1"));
        // The driver's bundle lands in the sandbox's audio plug-in folder.
        QVERIFY(QFileInfo(sandbox.root() + QStringLiteral("/Library/Audio/Plug-Ins/HAL/") + engineDriver + QStringLiteral("/Contents/Info.plist")).isFile());
        QCOMPARE(hub->states(), states);
    }

    // An engine entry published as an image is refused after three entries; one with size 0 is
    // invalid and produces no entries at all.
    void engineInstallsThatCannotRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("entries");
        const QString name = InstallPipeline::engineReleaseName;
        QTest::newRow("released as an image") << "image"
                                              << (installedEntries(name, QStringLiteral("3.1")).mid(0, 3)
                                                  << name + QStringLiteral(": Audio drivers require a signed installer package."));
        QTest::newRow("invalid entry") << "invalid" << QStringList();
    }
    void engineInstallsThatCannotRun()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, entries);
        // The app-dmg format is set on the engine in both rows, while the invalid row also has a
        // size of 0.
        QJsonObject engine = release(QStringLiteral("3.1"), 31, QStringLiteral("Engine.pkg"), QStringLiteral("app-dmg"));
        if (kind == QLatin1String("invalid"))
            engine.insert(QStringLiteral("size"), 0);
        publish({}, engine);
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        QSignalSpy busy(hub.get(), &HubModel::engineBusyChanged);
        const qsizetype before = hub->activity().size();
        QCoro::waitFor(hub->installEngine());
        QCOMPARE(messages(hub->activity(), before), entries);
        // An engine install that never starts leaves busy untouched; one that fails turns it on
        // and then off.
        QCOMPARE(busy.size(), entries.isEmpty() ? 0 : 2);
        QVERIFY(!hub->engineBusy());
    }

    void installsTheEngineFirstWhenTheReleaseNeedsIt_data()
    {
        QTest::addColumn<QJsonValue>("minEngineProtocol");
        QTest::addColumn<QString>("installedDriver"); // empty: none
        QTest::addColumn<QString>("engineEntry"); // "valid", "wrong digest" or "invalid"
        QTest::addColumn<bool>("engineStep");
        QTest::newRow("needed and missing") << QJsonValue(1) << "" << "valid" << true;
        QTest::newRow("engine install fails") << QJsonValue(1) << "" << "wrong digest" << true;
        QTest::newRow("invalid engine entry: skipped silently") << QJsonValue(1) << "" << "invalid" << false;
        QTest::newRow("protocol 0") << QJsonValue(0) << "" << "valid" << false;
        QTest::newRow("no protocol") << QJsonValue(QJsonValue::Undefined) << "" << "valid" << false;
        QTest::newRow("driver of any version installed") << QJsonValue(5) << "0.1" << "valid" << false;
    }
    // Lumo's release may require an engine protocol: the engine is installed first only when the
    // release asks for a protocol above 0, no driver is installed and the engine entry is valid.
    void installsTheEngineFirstWhenTheReleaseNeedsIt()
    {
        QFETCH(QJsonValue, minEngineProtocol);
        QFETCH(QString, installedDriver);
        QFETCH(QString, engineEntry);
        QFETCH(bool, engineStep);
        // A digest of all zeros makes the engine's download fail its checksum.
        const bool engineFails = engineEntry == QLatin1String("wrong digest");
        QJsonObject entry = release(QStringLiteral("1.5"), 15, QStringLiteral("Lumo.dmg"), QStringLiteral("app-dmg"));
        if (!minEngineProtocol.isUndefined())
            entry.insert(QStringLiteral("minEngineProtocol"), minEngineProtocol);
        QJsonObject engine = release(QStringLiteral("3.1"), 31, QStringLiteral("Engine.pkg"));
        if (engineFails)
            engine.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0')));
        else if (engineEntry == QLatin1String("invalid"))
            engine.insert(QStringLiteral("sha256"), QStringLiteral("not a digest"));
        publish({{QStringLiteral("lumo"), entry}}, engine);
        HubFixture sandbox;
        if (!installedDriver.isEmpty())
            sandbox.installDriver(engineDriver, installedDriver);
        const std::unique_ptr<HubModel> hub = model(sandbox);
        QList<bool> busyValues;
        connect(hub.get(), &HubModel::engineBusyChanged, this, [&] { busyValues << hub->engineBusy(); });
        const qsizetype before = hub->activity().size();

        QCoro::waitFor(hub->install(lumo));

        QStringList expected;
        const QString name = InstallPipeline::engineReleaseName;
        if (engineStep && engineFails)
            expected << installedEntries(name, QStringLiteral("3.1")).mid(0, 2)
                     << name + QStringLiteral(": The download did not match the published checksum.");
        else if (engineStep)
            expected << installedEntries(name, QStringLiteral("3.1"));
        // Lumo installs in every row, even when the prerequisite engine install failed.
        expected << installedEntries(QStringLiteral("Lumo"), QStringLiteral("1.5"));
        QCOMPARE(messages(hub->activity(), before), expected);
        QCOMPARE(hub->states().value(lumo), InstallState::installed(QStringLiteral("1.5")));
        // The driver shows 3.1 only after a successful engine step; otherwise it keeps whatever
        // the sandbox had, or none.
        QCOMPARE(hub->engineVersions().value(engineDriver),
                 engineStep && !engineFails ? QStringLiteral("3.1") : installedDriver.isEmpty() ? QString() : installedDriver);
        // The engine screen waits for the prerequisite as for its own install, however it ends.
        QCOMPARE(busyValues, engineStep ? (QList<bool>{true, false}) : QList<bool>{});
    }

    void anApplicationWaitsForTheEngineInstallUnderWay_data()
    {
        QTest::addColumn<bool>("fromEngineScreen");
        QTest::newRow("started on the engine screen") << true;
        QTest::newRow("started for another application") << false;
    }
    // Whether the engine install was started from its screen or as another application's
    // prerequisite, a second application that needs the engine waits for it and starts no engine
    // install of its own.
    void anApplicationWaitsForTheEngineInstallUnderWay()
    {
        QFETCH(bool, fromEngineScreen);
        QJsonObject lumoEntry = release(QStringLiteral("1.5"), 15, QStringLiteral("Lumo.dmg"), QStringLiteral("app-dmg"));
        lumoEntry.insert(QStringLiteral("minEngineProtocol"), 1);
        QJsonObject vestraEntry = release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"));
        vestraEntry.insert(QStringLiteral("minEngineProtocol"), 1);
        publish({{QStringLiteral("lumo"), lumoEntry}, {QStringLiteral("vestra"), vestraEntry}});
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        const qsizetype before = hub->activity().size();

        QCoro::Task<> first = fromEngineScreen ? hub->installEngine() : hub->install(vestra);
        // Still downloading, so the second request arrives while the engine install is under way.
        QVERIFY(!first.isReady());
        QCoro::Task<> second = hub->install(lumo);
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(first));

        // One engine install, finished before the application's own began.
        const QStringList all = messages(hub->activity(), before);
        const QString name = InstallPipeline::engineReleaseName;
        // A single engine download entry across both requests.
        QCOMPARE(all.count(installedEntries(name, QStringLiteral("3.1")).constFirst()), 1);
        const qsizetype engineInstalled = all.indexOf(installedEntries(name, QStringLiteral("3.1")).constLast());
        const qsizetype lumoStarted = all.indexOf(installedEntries(QStringLiteral("Lumo"), QStringLiteral("1.5")).constFirst());
        // The engine's final entry precedes Lumo's first, so Lumo's own install only started after
        // the engine had finished.
        QVERIFY2(engineInstalled >= 0 && lumoStarted > engineInstalled, qPrintable(all.join(u'\n')));
        QCOMPARE(hub->states().value(lumo), InstallState::installed(QStringLiteral("1.5")));
        QCOMPARE(hub->engineVersions().value(engineDriver), QStringLiteral("3.1"));
        QVERIFY(!hub->engineBusy());
    }

    // The hub's start recovery and an install asked for meanwhile never work in the folder at
    // the same time: the install's script waits for the recovery to end.
    void anInstallWaitsForTheStartRecovery()
    {
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        HubFixture sandbox;
        // What an install cut short before its mark left.
        const QString stage = sandbox.root() + QStringLiteral("/Applications/.corvane-install.a1B2c3");
        QVERIFY(QDir().mkpath(stage));
        QCOMPARE(::chmod(QFile::encodeName(stage).constData(), 0700), 0);
        const auto elevation = std::make_shared<GatedRecoveryElevation>();
        const std::unique_ptr<HubModel> hub = model(sandbox, elevation);
        // Started by hand here, standing in for the recovery the hub runs at start.
        QCoro::Task<> recovery = hub->installPipeline().recoverStaleStages();
        // Waits until the recovery is held at the elevation's gate.
        QTRY_VERIFY_WITH_TIMEOUT(elevation->recovering.available() > 0, 60000);

        const qsizetype before = hub->activity().size();
        QCoro::Task<> install = hub->install(vestra);
        // The third entry, logged when the elevated install is about to begin.
        const QString installing = installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0")).at(2);
        QTRY_VERIFY_WITH_TIMEOUT(messages(hub->activity(), before).contains(installing), 60000);
        // Whatever the install would start next (the mount, then its script) has had its turn.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(200);
        // Empty because the recovery is still held before recording and the install's script has
        // not asked yet.
        QCOMPARE(elevation->seen(), QStringList());

        elevation->gate.release();
        QCoro::waitFor(std::move(recovery));
        QCoro::waitFor(std::move(install));
        // The recovery ran before the install, and the stage folder is gone afterwards.
        QCOMPARE(elevation->seen(), (QStringList{QStringLiteral("recovery"), QStringLiteral("install")}));
        QCOMPARE(hub->states().value(vestra), InstallState::installed(QStringLiteral("2.0")));
        QVERIFY(!QFileInfo::exists(stage));
    }

    // The hub cannot look into the administrator's folders, so it asks for the recovery of any
    // folder named like a stage; one the recovery then leaves alone costs that one password
    // prompt, not one at every start. A new stage asks again, and a folder that went is
    // forgotten.
    void theStartAsksOnceForAFolderTheRecoveryLeavesAlone()
    {
        HubFixture sandbox;
        const QString applications = sandbox.root() + QStringLiteral("/Applications");
        const auto addStage = [&](const QString &suffix) {
            const QString stage = applications + QStringLiteral("/.corvane-install.") + suffix;
            // Created with the same 0700 mode as a real stage.
            return QDir().mkpath(stage) && ::chmod(QFile::encodeName(stage).constData(), 0700) == 0;
        };
        // Each start with a recovery that leaves every folder alone; how many it asked for.
        const auto start = [&] {
            // Runs nothing, so every stage stays; only the number of prompts changes between
            // starts.
            const auto elevation = std::make_shared<ScriptedElevation>(ElevationResult::Outcome::Succeeded);
            // A fresh model each time on the same sandbox, so what is remembered between starts
            // lives with the sandbox and not with the model.
            HubModel hub(sandbox.environment());
            hub.setInstallTools(m_signing->tools(sandbox.root(), elevation));
            QCoro::waitFor(hub.installPipeline().recoverStaleStages());
            return elevation->commands.size();
        };
        QVERIFY(addStage(QStringLiteral("a1B2c3")));
        // The first start asks once for the folder; the next two ask for nothing because the
        // folder was already asked about.
        QCOMPARE(start(), 1);
        QCOMPARE(start(), 0);
        QCOMPARE(start(), 0);
        QVERIFY(addStage(QStringLiteral("d4E5f6")));
        QCOMPARE(start(), 1);
        QCOMPARE(start(), 0);

        QVERIFY(QDir(applications + QStringLiteral("/.corvane-install.a1B2c3")).removeRecursively());
        QVERIFY(QDir(applications + QStringLiteral("/.corvane-install.d4E5f6")).removeRecursively());
        // Both folders gone: nothing to ask for, and the remembered names are forgotten, as the
        // next start shows.
        QCOMPARE(start(), 0);
        QVERIFY(addStage(QStringLiteral("a1B2c3")));
        QCOMPARE(start(), 1);
    }

    // Before its script runs, an install looks through the applications folder for what
    // interrupted installs left; on a file system that does not answer, only a background
    // task waits for it, never the main thread.
    void theStageScanLeavesTheMainThreadFree()
    {
        // Mounting needs private mount namespaces; without them the test is skipped for the given
        // reason.
        if (const std::optional<QString> reason = noPrivateMounts())
            QSKIP(qPrintable(*reason));
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        HubFixture sandbox;
        const QString applications = sandbox.root() + QStringLiteral("/Applications");
        // The folder through FUSE, whose program the test can stop and continue.
        QProcess bindfs;
        // Runs bindfs in the foreground, mirroring a fresh folder onto the sandbox's applications
        // folder.
        bindfs.start(QStringLiteral("bindfs"), {QStringLiteral("-f"), m_signing->uniqueFolder(QStringLiteral("applications")), applications});
        QVERIFY2(bindfs.waitForStarted(), qPrintable(bindfs.errorString()));
        const auto fuseProgram = pid_t(bindfs.processId());
        // Undone in turn: the program continued, the folder unmounted, the program ended.
        const auto ended = qScopeGuard([&] { bindfs.waitForFinished(30000); });
        const ScopedMount mounted(applications, QString());
        const auto resume = qScopeGuard([fuseProgram] { ::kill(fuseProgram, SIGCONT); });
        // Waits until the folder sits on another device, meaning the FUSE mount is in place.
        QTRY_VERIFY_WITH_TIMEOUT(deviceOf(applications) != deviceOf(sandbox.root()), 30000);

        std::atomic_flag stopped;
        auto workspace = std::make_shared<AskedWorkspace>();
        // Its script is not run: nothing but the hub itself reaches into the folder.
        const std::unique_ptr<HubModel> hub = model(sandbox, std::make_shared<ScriptedElevation>(ElevationResult::Outcome::Succeeded), workspace);
        // From the last check before the image is mounted, the folder answers nothing.
        workspace->onAsked = [&stopped, fuseProgram] {
            if (!stopped.test_and_set())
                ::kill(fuseProgram, SIGSTOP);
        };
        // Until a thread of the hub waits on the folder: which one it is, then the folder answers.
        std::atomic<bool> installed = false;
        std::atomic<pid_t> waiter = 0;
        // Polls every 5 ms for a thread blocked on the folder, records its ID and continues the
        // FUSE program so the install can finish; if the install ends first, the loop stops with
        // no waiter.
        std::thread watcher([&] {
            while (!installed) {
                if (const std::optional<pid_t> thread = threadWaitingOnFuse()) {
                    waiter = *thread;
                    ::kill(fuseProgram, SIGCONT);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QCoro::waitFor(hub->install(vestra));
        // Set after the install returns, so a watcher that never found a waiter exits its loop.
        installed = true;
        watcher.join();
        QVERIFY2(waiter != 0, "nothing waited on the folder");
        // The main thread's ID equals the process ID, so the waiter must be some other thread.
        QVERIFY2(waiter != ::getpid(), "the main thread waited on the folder");
        QCOMPARE(hub->activity().constLast().message, QStringLiteral("Installed Vestra 2.0"));
    }

    // A second install of a release under way (an application from a link, the engine from a
    // press that came while its buttons waited) starts nothing and waits for nothing.
    void aSecondRequestForTheSameReleaseWaitsForNothing_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::newRow("an application") << false;
        QTest::newRow("the engine") << true;
    }
    // The second call on the same release returns an already finished task and logs nothing; only
    // the first call's entries appear.
    void aSecondRequestForTheSameReleaseWaitsForNothing()
    {
        QFETCH(bool, engine);
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        const qsizetype before = hub->activity().size();
        QCoro::Task<> first = engine ? hub->installEngine() : hub->install(vestra);
        QVERIFY(!first.isReady());
        QCoro::Task<> second = engine ? hub->installEngine() : hub->install(vestra);
        QVERIFY(second.isReady());
        QCoro::waitFor(std::move(first));
        QCOMPARE(messages(hub->activity(), before), engine ? installedEntries(InstallPipeline::engineReleaseName, QStringLiteral("3.1"))
                                                           : installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0")));
    }

    void installsNothingWithoutAValidRelease_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::newRow("no catalogue") << "none";
        QTest::newRow("no entry") << "without";
        QTest::newRow("invalid entry") << "invalid";
    }
    // With no catalogue (the server answers 503), no Vestra entry, or an invalid one with size 0,
    // install logs nothing and changes no state.
    void installsNothingWithoutAValidRelease()
    {
        QFETCH(QString, catalogue);
        QJsonObject entry = release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"));
        entry.insert(QStringLiteral("size"), 0);
        publish(catalogue == QLatin1String("invalid") ? QJsonObject{{QStringLiteral("vestra"), entry}} : QJsonObject{});
        if (catalogue == QLatin1String("none"))
            QVERIFY(m_server.setOverride(QStringLiteral("/v1/releases"), 503, "{}"));
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        // Only the row with no catalogue has no manifest; the other two have a manifest that lacks
        // a valid Vestra release.
        QCOMPARE(bool(hub->manifest()), catalogue != QLatin1String("none"));
        const HubModel::States states = hub->states();
        const qsizetype before = hub->activity().size();
        QCoro::waitFor(hub->install(vestra));
        QCOMPARE(hub->activity().size(), before);
        QCOMPARE(hub->states(), states);
    }

    void requestInstallChecksForUpdatesFirst_data()
    {
        QTest::addColumn<bool>("checkFails");
        QTest::newRow("the check fails") << true;
        QTest::newRow("the check succeeds") << false;
    }
    // requestInstall runs the update check itself: a failed check logs its failure and installs
    // nothing, and a successful one logs the check and then the full install.
    void requestInstallChecksForUpdatesFirst()
    {
        QFETCH(bool, checkFails);
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))}});
        if (checkFails)
            QVERIFY(m_server.setOverride(QStringLiteral("/v1/releases"), 500, "{}"));
        HubFixture sandbox;
        // Built without model(), so the catalogue is not loaded before requestInstall.
        HubModel hub(sandbox.environment(m_server.baseUrl(), m_server.trust()));
        hub.setInstallTools(m_signing->tools(sandbox.root()));
        QCoro::waitFor(hub.requestInstall(vestra));
        QStringList expected;
        if (checkFails)
            expected << QStringLiteral("Update check failed: ") + HubModel::unavailableText;
        else
            expected << QStringLiteral("Checked for updates: everything is current.") << installedEntries(QStringLiteral("Vestra"), QStringLiteral("2.0"));
        QCOMPARE(messages(hub.activity()), expected);
    }

    void restartsTheAudioService_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("entry");
        QTest::newRow("restarted") << int(ElevationResult::Outcome::Succeeded) << "Audio restarted";
        QTest::newRow("dialog dismissed") << int(ElevationResult::Outcome::Dismissed) << "Restart audio: Cancelled.";
    }
    // Restarts audio through elevation and checks the single log entry, the busy flag going on and
    // then off, and the exact command line.
    void restartsTheAudioService()
    {
        QFETCH(int, outcome);
        QFETCH(QString, entry);
        HubFixture sandbox;
        HubModel hub(sandbox.environment(m_server.baseUrl(), m_server.trust()));
        const auto elevation = std::make_shared<ScriptedElevation>(ElevationResult::Outcome(outcome));
        hub.setInstallTools(m_signing->tools(sandbox.root(), elevation));
        QList<bool> busyValues;
        connect(&hub, &HubModel::engineBusyChanged, this, [&] { busyValues << hub.engineBusy(); });

        QCoro::waitFor(hub.restartAudio());

        QCOMPARE(messages(hub.activity()), QStringList{entry});
        QCOMPARE(busyValues, (QList<bool>{true, false}));
        // The tool's path is single-quoted and followed by the service name.
        QCOMPARE(elevation->commands,
                 QStringList{QStringLiteral("'") + InstallFixture::toolsFolder() + QStringLiteral("/corvane-restart-audio' coreaudiod")});
    }

    // The busy flag stays on while any engine work runs: an audio restart that finishes during the
    // engine's download does not turn it off.
    void engineBusyLastsUntilTheLastEngineWorkEnds()
    {
        // The engine's download stays under way until the test hangs up.
        SilentServer silent;
        QVERIFY(silent.isListening());
        // The engine comes by URL from a server that accepts the connection and never answers,
        // with a made-up digest and size of 1024.
        QJsonObject engine = release(QStringLiteral("3.1"), 31, QString(), QStringLiteral("pkg"));
        engine.remove(QStringLiteral("file"));
        engine.insert(QStringLiteral("pkg"), silent.url(QStringLiteral("Engine.pkg")));
        engine.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('a')));
        engine.insert(QStringLiteral("size"), 1024);
        publish({}, engine);
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub =
            model(sandbox, std::make_shared<ScriptedElevation>(ElevationResult::Outcome::Succeeded));
        QList<bool> busyValues;
        connect(hub.get(), &HubModel::engineBusyChanged, this, [&] { busyValues << hub->engineBusy(); });

        // An audio restart that ends while the engine install runs leaves the flag set.
        QCoro::Task<> install = hub->installEngine();
        // Waits until the download has connected, so the engine install is under way.
        QTRY_VERIFY(silent.connected());
        QCoro::waitFor(hub->restartAudio());
        QCOMPARE(hub->activity().constLast().message, QStringLiteral("Audio restarted"));
        // Still on because the engine install has not ended.
        QVERIFY(hub->engineBusy());

        silent.hangUp();
        // Hanging up ends the download and the install, and only then does the flag go off; the
        // whole sequence is one true and one false.
        QCoro::waitFor(std::move(install));
        QCOMPARE(busyValues, (QList<bool>{true, false}));
    }

    void overlappingInstallsKeepTheirProgressOnTheirOwnLines()
    {
        publish({{QStringLiteral("vestra"), release(QStringLiteral("2.0"), 20, QStringLiteral("Vestra.dmg"), QStringLiteral("app-dmg"))},
                 {QStringLiteral("lumo"), release(QStringLiteral("1.5"), 15, QStringLiteral("Lumo.dmg"), QStringLiteral("app-dmg"))},
                 {QStringLiteral("dalmir"), release(QStringLiteral("4.0"), 40, QStringLiteral("Dalmir.pkg"))}});
        // Dalmir's download is cut off mid-body, so it fails while the other two succeed.
        QVERIFY(m_server.setDropMidBody(QStringLiteral("/packages/Dalmir.pkg")));
        HubFixture sandbox;
        const std::unique_ptr<HubModel> hub = model(sandbox);
        const qsizetype before = hub->activity().size();

        // Whenever a line's bar moves, the card of the same product shows the same fraction.
        const QHash<QString, CorvaneProduct> lines{{QStringLiteral("Downloading Vestra 2.0") + ellipsis, vestra},
                                                   {QStringLiteral("Downloading Lumo 1.5") + ellipsis, lumo},
                                                   {QStringLiteral("Downloading Dalmir 4.0") + ellipsis, dalmir}};
        QStringList mismatches;
        int moves = 0;
        connect(hub.get(), &HubModel::activityEntryChanged, this, [&](int index) {
            const ActivityItem &item = hub->activity().at(index);
            if (!item.progress)
                return;
            ++moves;
            // For example, a Vestra line moved to 0.5 must find Vestra in downloading(0.5).
            const InstallState state = hub->states().value(lines.value(item.message, yelvan));
            if (state != InstallState::downloading(*item.progress))
                mismatches << item.message;
        });

        // All three announce their downloads before any progress arrives.
        QCoro::Task<> first = hub->install(vestra);
        QCoro::Task<> second = hub->install(lumo);
        QCoro::Task<> third = hub->install(dalmir);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCoro::waitFor(std::move(third));

        QCOMPARE(mismatches, QStringList());
        // At least two bar movements, so the comparison above was exercised.
        QVERIFY(moves >= 2);
        QCOMPARE(hub->states().value(vestra), InstallState::installed(QStringLiteral("2.0")));
        QCOMPARE(hub->states().value(lumo), InstallState::installed(QStringLiteral("1.5")));
        QCOMPARE(hub->states().value(dalmir).kind(), InstallState::Kind::Failed);
        // Each finished download's own line holds its last fraction; the failed one's keeps no
        // bar, and no other line ever got one.
        for (qsizetype i = before; i < hub->activity().size(); ++i) {
            const ActivityItem &item = hub->activity().at(i);
            // Only the Vestra and Lumo download lines finish with a bar of 1.0; every other line,
            // Dalmir's included, ends with none.
            const bool finishedDownload = item.message.startsWith(QStringLiteral("Downloading V"))
                || item.message.startsWith(QStringLiteral("Downloading L"));
            QCOMPARE(item.progress, finishedDownload ? std::optional<double>(1.0) : std::nullopt);
        }
        QVERIFY(messages(hub->activity(), before).contains(QStringLiteral("Downloading Dalmir 4.0") + ellipsis));
    }

    // Checks setProgress directly: an ID not in the log changes nothing and emits nothing, a known
    // ID updates only its own entry, and setting the same value again emits no second signal.
    void progressGoesToTheGivenEntryWhileItIsInTheLog()
    {
        HubFixture sandbox;
        HubModel hub(sandbox.environment());
        QSignalSpy activity(&hub, &HubModel::activityChanged);
        hub.setProgress(QUuid::createUuid(), 0.5);
        QCOMPARE(activity.size(), 0);
        QVERIFY(hub.activity().isEmpty());

        // The ID returned by log is the key that setProgress uses; an entry logged without a
        // fraction gets no bar.
        const QUuid download = hub.log(QStringLiteral("Downloading Vestra 2.0") + ellipsis, 0.0);
        hub.log(QStringLiteral("Something else"));
        activity.clear();
        hub.setProgress(download, 0.25);
        QCOMPARE(activity.size(), 1);
        QCOMPARE(hub.activity().at(0).progress, std::optional<double>(0.25));
        QCOMPARE(hub.activity().at(1).progress, std::nullopt);
        hub.setProgress(download, 0.25);
        QCOMPARE(activity.size(), 1);
    }
};

// Runs the tests with a non-GUI application object; the moc include supplies the meta-object code
// of the test class defined in this file.
QTEST_GUILESS_MAIN(TestInstallPipeline)
#include "test_installpipeline.moc"
