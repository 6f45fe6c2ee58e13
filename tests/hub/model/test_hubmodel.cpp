/*
 * Exercises HubModel against a HubFixture, which builds a scratch file tree and a HubEnvironment,
 * and one CatalogueServer that serves whatever catalogue a test sets with respond. Each test
 * builds a model from fixture.environment(). The environment points at the server, or at
 * closedPort() so that update checks fail quickly. The test then drives refresh, checkForUpdates,
 * handleURL, handlePreselect or start, and compares the derived states, the activity log and the
 * emitted signals. Each _data function feeds its slot through QFETCH, so column names and types
 * must match on both sides. Asynchronous effects such as install requests are awaited with
 * QTRY_COMPARE or QCoro::waitFor, never assumed to be immediate.
 */
#include "hub/model/hubmodel.h"

#include "catalogueserver.h"
#include "fakeworkspace.h"
#include "hubfixture.h"
#include "platform/linux/autostartloginitem.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The product that most tests install, look up and compare.
const CorvaneProduct lumo = CorvaneProduct::Lumo;

/// Where nothing listens: a catalogue check there fails at once with a transport error.
QUrl closedPort()
{
    return QUrl(QStringLiteral("https://127.0.0.1:9"));
}

// Starts from a usable entry at version 2.0 with the given build, then applies one named change;
// any other text, such as "valid", leaves it as built. Each change spoils the entry in one way: no
// build, a 63-character digest (one short of the 64 hex characters of a SHA-256), a zero size, or
// a plain http package.
QJsonObject entryWith(qint64 build, const QString &change)
{
    QJsonObject entry = HubFixture::entry(QStringLiteral("2.0"), build);
    if (change == QLatin1String("no build"))
        entry.remove(QStringLiteral("build"));
    else if (change == QLatin1String("short digest"))
        entry[QStringLiteral("sha256")] = QString(63, QLatin1Char('a'));
    else if (change == QLatin1String("size 0"))
        entry[QStringLiteral("size")] = 0;
    else if (change == QLatin1String("http"))
        entry[QStringLiteral("pkg")] = QStringLiteral("http://downloads.example.com/a.dmg");
    return entry;
}

}

// All slots share one server, so each catalogue test must set its response before it runs a check.
class TestHubModel : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;

    /// Serves `catalogue` and runs one update check to completion.
    void loadCatalogue(HubModel &model, const QJsonObject &catalogue)
    {
        // The response must be set before the check fetches it, and waitFor runs an event loop
        // until the coroutine ends, so the model's manifest is final when this returns.
        m_server.respond(200, HubFixture::json(catalogue));
        QCoro::waitFor(model.checkForUpdates());
    }

private Q_SLOTS:
    // A failed start here stops the whole run, since the catalogue tests have nothing to fetch
    // from without it.
    void initTestCase() { QVERIFY(m_server.start()); }

    void derivesStates_data()
    {
        QTest::addColumn<QString>("shortVersion"); // "-": key absent
        QTest::addColumn<QString>("bundleVersion"); // "-": not installed
        QTest::addColumn<QString>("catalogue");     // "none", "without key", or an entry change
        QTest::addColumn<qint64>("entryBuild");
        // The InstallState expected for lumo once states are derived.
        QTest::addColumn<InstallState>("expected");

        QTest::newRow("no catalogue, installed") << "1.0" << "5" << "none" << qint64(0) << InstallState::installed("1.0");
        QTest::newRow("no catalogue, not installed") << "-" << "-" << "none" << qint64(0) << InstallState::comingSoon();
        // Installed build 5 against catalogue build 6 is older, so an update to the entry's "2.0"
        // is offered.
        QTest::newRow("newer build") << "1.0" << "5" << "valid" << qint64(6)
                                     << InstallState::updateAvailable("1.0", "2.0");
        QTest::newRow("same build") << "1.0" << "5" << "valid" << qint64(5) << InstallState::installed("1.0");
        QTest::newRow("older build") << "1.0" << "5" << "valid" << qint64(4) << InstallState::installed("1.0");
        // The installed "9.9" reads higher than "2.0", yet build 6 beats 5 and an update is
        // offered: only builds decide.
        QTest::newRow("version texts are not compared") << "9.9" << "5" << "valid" << qint64(6)
                                                        << InstallState::updateAvailable("9.9", "2.0");
        // With no build in the entry it compares as 0, so installed build 0 is current while build
        // -3 is older and gets an update.
        QTest::newRow("entry without build, build 0") << "1.0" << "0" << "no build" << qint64(0)
                                                      << InstallState::installed("1.0");
        QTest::newRow("entry without build, negative build") << "1.0" << "-3" << "no build" << qint64(0)
                                                             << InstallState::updateAvailable("1.0", "2.0");
        // A missing short version shows as "0", and the dotted "1.2" reads as build 0 (see
        // readsBundleVersions), so entry build 1 is newer.
        QTest::newRow("no short version, dotted build") << "-" << "1.2" << "valid" << qint64(1)
                                                        << InstallState::updateAvailable("0", "2.0");
        // A spoiled entry never hides an installed copy; it only stops an uninstalled product from
        // leaving comingSoon, unlike the valid entry on the notInstalled row.
        QTest::newRow("installed, short digest") << "1.0" << "1" << "short digest" << qint64(9)
                                                 << InstallState::installed("1.0");
        QTest::newRow("installed, size 0") << "1.0" << "1" << "size 0" << qint64(9) << InstallState::installed("1.0");
        QTest::newRow("installed, http") << "1.0" << "1" << "http" << qint64(9) << InstallState::installed("1.0");
        QTest::newRow("not installed, valid") << "-" << "-" << "valid" << qint64(1) << InstallState::notInstalled();
        QTest::newRow("not installed, short digest") << "-" << "-" << "short digest" << qint64(1)
                                                     << InstallState::comingSoon();
        QTest::newRow("not installed, size 0") << "-" << "-" << "size 0" << qint64(1) << InstallState::comingSoon();
        QTest::newRow("not installed, http") << "-" << "-" << "http" << qint64(1) << InstallState::comingSoon();
        QTest::newRow("not installed, no entry") << "-" << "-" << "without key" << qint64(1)
                                                 << InstallState::comingSoon();
    }
    // The bundle is written only when bundleVersion is given, and the short version only when it
    // too is given. The catalogue always holds a vestra entry, so the "without key" row still gets
    // a non-empty catalogue that simply lacks lumo.
    void derivesStates()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, bundleVersion);
        QFETCH(QString, catalogue);
        QFETCH(qint64, entryBuild);
        QFETCH(InstallState, expected);

        HubFixture fixture;
        if (bundleVersion != QLatin1String("-")) {
            QVariantMap info{{"CFBundleIdentifier", lumo.bundleIdentifier()}, {"CFBundleVersion", bundleVersion}};
            if (shortVersion != QLatin1String("-"))
                info.insert("CFBundleShortVersionString", shortVersion);
            HubFixture::writeBundle(fixture.root() + "/Applications", lumo.appBundleName(), info);
        }
        HubModel model(fixture.environment(m_server.baseUrl(), m_server.trust()));
        if (catalogue == QLatin1String("none")) {
            // refresh alone derives states from disk, with no manifest loaded.
            model.refresh();
        } else {
            QJsonObject products{{"vestra", HubFixture::entry("1.0", 1)}};
            if (catalogue != QLatin1String("without key"))
                products.insert("lumo", entryWith(entryBuild, catalogue));
            loadCatalogue(model, HubFixture::catalogue(products));
            // Without a manifest, these rows would fall back to the no-catalogue path and prove
            // nothing about entries.
            QVERIFY(model.manifest());
        }
        QCOMPARE(model.states().value(lumo), expected);
        // States hold one entry per suite product and none for the Hub itself.
        QCOMPARE(model.states().size(), CorvaneProduct::suite().size());
        QVERIFY(!model.states().contains(CorvaneProduct::Hub));
        // Only lumo can be UpdateAvailable here, since vestra is never installed, so the count is
        // 1 or 0.
        QCOMPARE(model.updateCount(), expected.kind() == InstallState::Kind::UpdateAvailable ? 1 : 0);
    }

    void transientStatesSurviveRefreshes_data()
    {
        QTest::addColumn<InstallState>("state");
        QTest::newRow("downloading") << InstallState::downloading(0.4);
        QTest::newRow("installing") << InstallState::installing();
        QTest::newRow("failed") << InstallState::failed("The download did not match the published checksum.");
    }
    // The app on disk would derive installed("1.0"), but each transient state set through setState
    // must stay in place across three refreshes.
    void transientStatesSurviveRefreshes()
    {
        QFETCH(InstallState, state);
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "1");
        HubModel model(fixture.environment());
        model.setState(lumo, state);
        // Unknown is the contrast: the refresh replaces it with what the disk shows. With vestra
        // absent and no catalogue, that is comingSoon.
        model.setState(CorvaneProduct::Vestra, InstallState::unknown());
        for (int i = 0; i < 3; ++i)
            model.refresh();
        QCOMPARE(model.states().value(lumo), state);
        // Unknown is never kept.
        QCOMPARE(model.states().value(CorvaneProduct::Vestra), InstallState::comingSoon());
    }

    // The rows set out the reading rules. A missing or non-text short version reads as "0". A
    // build counts only as text made of an optional sign and ASCII digits that fits in qint64;
    // anything else reads as 0. A missing, non-dictionary or malformed Info.plist gives no result
    // at all.
    void readsBundleVersions_data()
    {
        QTest::addColumn<QVariant>("info");      // invalid: no Info.plist
        QTest::addColumn<QByteArray>("rawFile"); // written instead when not empty
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("build");

        // An invalid QVariant leaves that key out of the dictionary entirely.
        auto info = [](const QVariant &shortVersion, const QVariant &bundleVersion) {
            QVariantMap map;
            if (shortVersion.isValid())
                map.insert("CFBundleShortVersionString", shortVersion);
            if (bundleVersion.isValid())
                map.insert("CFBundleVersion", bundleVersion);
            return QVariant(map);
        };
        const QByteArray none;
        QTest::newRow("both") << info("2.1", "42") << none << true << "2.1" << qint64(42);
        QTest::newRow("no short version") << info({}, "42") << none << true << "0" << qint64(42);
        QTest::newRow("short version a number") << info(7, "42") << none << true << "0" << qint64(42);
        QTest::newRow("dotted build") << info("1.2", "1.2.3") << none << true << "1.2" << qint64(0);
        // A leading plus is accepted, so "+7" reads as 7, while a leading blank makes the whole
        // text read as 0.
        QTest::newRow("plus sign") << info("1", "+7") << none << true << "1" << qint64(7);
        QTest::newRow("minus sign") << info("1", "-3") << none << true << "1" << qint64(-3);
        QTest::newRow("leading blank") << info("1", " 7") << none << true << "1" << qint64(0);
        QTest::newRow("sign only") << info("1", "-") << none << true << "1" << qint64(0);
        QTest::newRow("largest") << info("1", "9223372036854775807") << none << true << "1"
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << info("1", "-9223372036854775808") << none << true << "1"
                                  << std::numeric_limits<qint64>::min();
        // One past the qint64 maximum reads as 0 rather than wrapping round to a negative build.
        QTest::newRow("beyond 64 bits") << info("1", "9223372036854775808") << none << true << "1" << qint64(0);
        QTest::newRow("build a number, not text") << info("1", 42) << none << true << "1" << qint64(0);
        QTest::newRow("non-ASCII digits") << info("1", QString::fromUtf8("٤٢")) << none << true << "1" << qint64(0);
        QTest::newRow("empty dictionary") << info({}, {}) << none << true << "0" << qint64(0);
        // No file gives no result, unlike an empty dictionary, which still reads as "0" and 0.
        QTest::newRow("no Info.plist") << QVariant() << none << false << "" << qint64(0);
        QTest::newRow("top level a list") << QVariant(QVariantList{1, 2}) << none << false << "" << qint64(0);
        QTest::newRow("malformed") << QVariant() << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>") << false
                                   << "" << qint64(0);
    }
    // rawFile wins so that malformed bytes can be written as they are; otherwise info is written
    // as a binary plist. The QCOMPARE treats an empty string from PlistFile::write as success.
    // readBundleVersion takes the bundle's URL, not the plist's path.
    void readsBundleVersions()
    {
        QFETCH(QVariant, info);
        QFETCH(QByteArray, rawFile);
        QFETCH(bool, readable);
        QTemporaryDir folder;
        const QString bundle = folder.path() + "/Thing.app";
        // The Contents folder is made even on the "no Info.plist" row, so only the plist is
        // missing, not the bundle.
        QDir().mkpath(bundle + "/Contents");
        if (!rawFile.isEmpty()) {
            QFile file(bundle + "/Contents/Info.plist");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(rawFile);
        } else if (info.isValid()) {
            QCOMPARE(PlistFile::write(bundle + "/Contents/Info.plist", info, PlistFile::Format::Binary), QString());
        }
        const std::optional<HubModel::BundleVersion> result = HubModel::readBundleVersion(QUrl::fromLocalFile(bundle));
        QCOMPARE(result.has_value(), readable);
        if (result) {
            QTEST(result->version, "version");
            QTEST(result->build, "build");
        }
    }

    // Lookup takes the copy in the root Applications folder first and falls back to any copy found
    // by bundle identifier.
    void looksUpApplicationsInOrder()
    {
        HubFixture fixture;
        // The file name differs from appBundleName, so only its identifier can lead the model to
        // it.
        const QString elsewhere = HubFixture::writeBundle(
            fixture.home() + "/Applications", "Lumo Beta.app",
            {{"CFBundleIdentifier", lumo.bundleIdentifier()}, {"CFBundleShortVersionString", "3.0"}, {"CFBundleVersion", "30"}});
        HubModel model(fixture.environment());

        // Found through its identifier when the applications folder has no copy.
        QCOMPARE(model.lookUpInstalledApp(lumo), (InstalledApp{"3.0", 30, QUrl::fromLocalFile(elsewhere)}));

        // The applications folder's copy comes first.
        const QString main = fixture.installApp(lumo, "2.0", "20");
        // Both copies now exist, and the applications folder copy, with build 20, is the one
        // reported.
        QCOMPARE(model.lookUpInstalledApp(lumo), (InstalledApp{"2.0", 20, QUrl::fromLocalFile(main)}));

        // A copy there whose Info.plist cannot be read is passed over.
        QFile broken(main + "/Contents/Info.plist");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Overwriting the plist with junk makes that copy unreadable, so the lookup falls back to
        // the home copy.
        broken.write("not a property list");
        broken.close();
        QCOMPARE(model.lookUpInstalledApp(lumo), (InstalledApp{"3.0", 30, QUrl::fromLocalFile(elsewhere)}));

        // Pelko has no copy anywhere, so the lookup gives nothing.
        QCOMPARE(model.lookUpInstalledApp(CorvaneProduct::Pelko), std::nullopt);
    }

    // Nothing is read from disk until refresh, and each refresh re-reads both apps and drivers.
    void refreshReadsApplicationsAndDrivers()
    {
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "1");
        fixture.installDriver("CorvaneAudioEngine.driver", "3.2");
        fixture.installDriver("OmbrelSpeaker.driver", "1.1");
        // The expected map shows that this unfamiliar driver name, and the OmbrelMicrophone folder
        // without an Info.plist, are both left out.
        fixture.installDriver("SomeoneElses.driver", "9.9");
        QDir().mkpath(fixture.paths().driverFolder() + "/OmbrelMicrophone.driver"); // no Info.plist
        HubModel model(fixture.environment());
        // A fresh model has read nothing yet, even though the app is on disk.
        QVERIFY(model.installed().isEmpty());
        model.refresh();
        QCOMPARE(model.installed().keys(), QList<CorvaneProduct>{lumo});
        QCOMPARE(model.engineVersions(), (HubModel::EngineVersions{{"CorvaneAudioEngine.driver", "3.2"},
                                                                   {"OmbrelSpeaker.driver", "1.1"}}));
        // Removed from disk: gone from the model at the next refresh.
        QVERIFY(QDir(fixture.root() + "/Applications/" + lumo.appBundleName()).removeRecursively());
        model.refresh();
        QVERIFY(model.installed().isEmpty());
        QCOMPARE(model.states().value(lumo), InstallState::comingSoon());
    }

    // The activity log keeps at most 200 items and drops the oldest first.
    void activityKeepsTheNewest200()
    {
        HubFixture fixture;
        HubEnvironment environment = fixture.environment();
        const QDateTime when(QDate(2030, 5, 1), QTime(9, 30), Qt::UTC);
        // A fixed clock lets the item's date be compared exactly.
        environment.now = [when] { return when; };
        HubModel model(std::move(environment));
        for (int i = 0; i < 201; ++i)
            model.log(QString::number(i), i == 200 ? std::optional<double>(0.25) : std::nullopt);
        QCOMPARE(model.activity().size(), 200);
        QCOMPARE(model.activity().first().message, QStringLiteral("1"));
        QCOMPARE(model.activity().last().message, QStringLiteral("200"));
        QCOMPARE(model.activity().last().progress, std::optional<double>(0.25));
        QCOMPARE(model.activity().at(10).progress, std::nullopt);
        QCOMPARE(model.activity().last().date, when);
        // Each item gets its own id, so 200 items give 200 distinct ids.
        QSet<QUuid> ids;
        for (const ActivityItem &item : model.activity())
            ids.insert(item.id);
        QCOMPARE(ids.size(), 200);
        // One more item pushes out "1", so "2" comes first and the size stays 200.
        model.log("one more");
        QCOMPARE(model.activity().size(), 200);
        QCOMPARE(model.activity().first().message, QStringLiteral("2"));
    }

    // The rows set out the URL rules. The scheme and host must be exactly lower-case "corvane" and
    // "install". The product is the last non-empty path component, percent-decoded and matched
    // regardless of case. Query, user and port are ignored, and a trailing encoded blank makes the
    // name unknown.
    void handlesURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown"); // product identifier; empty: ignored

        QTest::newRow("plain") << "corvane://install/lumo" << "lumo";
        QTest::newRow("capitals in the path") << "corvane://install/LUMO" << "lumo";
        QTest::newRow("the hub") << "corvane://install/hub" << "hub";
        QTest::newRow("last component") << "corvane://install/apps/vestra" << "vestra";
        QTest::newRow("trailing slash") << "corvane://install/lumo/" << "lumo";
        QTest::newRow("percent-encoded") << "corvane://install/%4Cumo" << "lumo";
        QTest::newRow("query") << "corvane://install/lumo?from=mail" << "lumo";
        QTest::newRow("user and port") << "corvane://me@install:8/lumo" << "lumo";
        QTest::newRow("host open") << "corvane://open/lumo" << "";
        QTest::newRow("host in capitals") << "corvane://INSTALL/lumo" << "";
        QTest::newRow("other scheme") << "https://install/lumo" << "";
        QTest::newRow("scheme in capitals") << "Corvane://install/lumo" << "";
        QTest::newRow("no host") << "corvane:install/lumo" << "";
        QTest::newRow("no path") << "corvane://install" << "";
        QTest::newRow("no such product") << "corvane://install/lumos" << "";
        QTest::newRow("product with blank") << "corvane://install/lumo%20" << "";
        QTest::newRow("empty") << "" << "";
    }
    // The model starts on Settings, so an ignored URL shows as the screen staying on Settings,
    // while an accepted one moves it to Apps.
    void handlesURLs()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        HubFixture fixture;
        // closedPort makes the install request's update check fail quickly instead of waiting on a
        // network.
        HubModel model(fixture.environment(closedPort()));
        model.setScreen(HubScreen::Settings);
        model.handleURL(url);
        QCOMPARE(model.highlightedIdentifier(), shown);
        if (shown.isEmpty()) {
            QCOMPARE(model.screen(), std::optional<HubScreen>(HubScreen::Settings));
            return;
        }
        QCOMPARE(model.screen(), std::optional<HubScreen>(HubScreen::Apps));
        // Not installed and no catalogue yet: the install request checks for updates first.
        QTRY_COMPARE(model.activity().size(), 1);
        QVERIFY(model.activity().first().message.startsWith("Update check failed: "));
    }

    // For a product that is already installed, the URL only highlights it and switches to Apps; no
    // activity within 300 ms shows that no install request or update check started.
    void showingAnInstalledProductStartsNoInstall()
    {
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "1");
        HubModel model(fixture.environment(closedPort()));
        // The refresh is what tells the model that lumo is installed; without it the URL would
        // start an install.
        model.refresh();
        // The spy must exist before handleURL, or an immediate log entry would be missed.
        QSignalSpy activity(&model, &HubModel::activityChanged);
        model.handleURL("corvane://install/lumo");
        QCOMPARE(model.highlighted(), std::optional<CorvaneProduct>(lumo));
        QCOMPARE(model.screen(), std::optional<HubScreen>(HubScreen::Apps));
        QVERIFY(!activity.wait(300));
    }

    // The file content is trimmed of blanks, line breaks and a UTF-8 byte order mark, then matched
    // as a single product identifier regardless of case. Two words, unknown names, empty content
    // and invalid UTF-8 are all ignored.
    void preselectFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<none>": no file
        QTest::addColumn<QString>("shown");

        QTest::newRow("blank and line break around") << QByteArray(" Vestra\n") << "vestra";
        QTest::newRow("capitals") << QByteArray("LUMO") << "lumo";
        QTest::newRow("the hub") << QByteArray("hub\r\n") << "hub";
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFpelko") << "pelko";
        QTest::newRow("two words") << QByteArray("vestra lumo") << "";
        QTest::newRow("no such product") << QByteArray("garageband") << "";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("not UTF-8") << QByteArray("lumo\xFF") << "";
        QTest::newRow("no file") << QByteArray("<none>") << "";
    }
    // The handled key is stored only when a product was shown, and it holds the lower-case
    // identifier, not the file's raw text.
    void preselectFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        HubFixture fixture;
        if (content != "<none>")
            fixture.writePreselect(content);
        HubModel model(fixture.environment(closedPort()));
        model.handlePreselect();
        QCOMPARE(model.highlightedIdentifier(), shown);
        UserDefaults defaults(fixture.defaultsPath());
        QCOMPARE(defaults.string(HubModel::preselectHandledKey), shown.isEmpty() ? std::nullopt : std::optional(shown));
        // An acted-on preselect starts an install request just as a URL does, and with closedPort
        // it logs one failed check.
        if (!shown.isEmpty())
            QTRY_COMPARE(model.activity().size(), 1); // its install request ran
    }

    // Each launch builds a new model over the same fixture, so only the stored handled key links
    // launches. The sequence runs: vestra is acted on; the same value is then ignored; "  VESTRA "
    // normalises to the same value and is ignored; lumo differs and is acted on; vestra now
    // differs from the stored lumo and is acted on again. "nothing" is ignored and leaves vestra
    // stored, so the next vestra is ignored.
    void preselectFileIsActedOnOncePerValue()
    {
        HubFixture fixture;
        auto launch = [&fixture] {
            auto model = std::make_unique<HubModel>(fixture.environment(closedPort()));
            model->handlePreselect();
            const QString shown = model->highlightedIdentifier();
            // Let its install request end before the model goes.
            if (!shown.isEmpty() && !QTest::qWaitFor([&] { return model->activity().size() == 1; }))
                return QStringLiteral("<no install request>");
            return shown;
        };
        fixture.writePreselect("vestra\n");
        QCOMPARE(launch(), QStringLiteral("vestra"));
        QCOMPARE(launch(), QString());
        fixture.writePreselect("  VESTRA ");
        QCOMPARE(launch(), QString());
        fixture.writePreselect("lumo");
        QCOMPARE(launch(), QStringLiteral("lumo"));
        fixture.writePreselect("vestra");
        QCOMPARE(launch(), QStringLiteral("vestra"));
        // Content that names no product leaves the stored value alone.
        fixture.writePreselect("nothing");
        QCOMPARE(launch(), QString());
        fixture.writePreselect("vestra");
        QCOMPARE(launch(), QString());
    }

    // A folder at the preselect path is treated like no file: nothing is highlighted.
    void preselectPathThatIsAFolderIsIgnored()
    {
        HubFixture fixture;
        QVERIFY(QDir().mkpath(fixture.paths().preselectFile()));
        HubModel model(fixture.environment(closedPort()));
        model.handlePreselect();
        QCOMPARE(model.highlighted(), std::nullopt);
    }

    // start creates the timer with a one-day interval (86400 seconds in milliseconds) and
    // refreshes before it returns. It then runs a first check and handles the preselect file. Both
    // checks fail against closedPort, which makes two log entries.
    void startRunsOnce()
    {
        HubFixture fixture;
        fixture.writePreselect("pelko");
        HubModel model(fixture.environment(closedPort()));
        QCOMPARE(model.timer(), nullptr);
        model.start();
        QTimer *timer = model.timer();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 86400 * 1000);
        QCOMPARE(model.states().size(), 6); // refreshed before returning

        // The first check, then the preselect file (whose install request checks again).
        QTRY_COMPARE(model.activity().size(), 2);
        QCOMPARE(model.highlighted(), std::optional<CorvaneProduct>(CorvaneProduct::Pelko));

        // A second start must do nothing. The timer is unchanged, and the newly installed app
        // stays unseen because no refresh runs. No new activity appears within 300 ms.
        fixture.installApp(lumo, "1.0", "1");
        model.start();
        QCOMPARE(model.timer(), timer);
        QVERIFY(!model.installed().contains(lumo)); // no second refresh
        QVERIFY(!QSignalSpy(&model, &HubModel::activityChanged).wait(300));
        QCOMPARE(model.activity().size(), 2);
    }

    // Only a stored "false" turns the repeated check off; an absent or unparsable value counts as
    // on.
    void dailyCheckFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("stored"); // "-": absent
        QTest::addColumn<bool>("checks");
        QTest::newRow("absent") << "-" << true;
        QTest::newRow("on") << "true" << true;
        QTest::newRow("off") << "false" << false;
        QTest::newRow("not a flag") << "sometimes" << true;
    }
    void dailyCheckFollowsTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checks);
        HubFixture fixture;
        if (stored != QLatin1String("-")) {
            UserDefaults defaults(fixture.defaultsPath());
            defaults.setString(HubModel::automaticUpdatesKey, stored);
            defaults.sync();
        }
        HubEnvironment environment = fixture.environment(closedPort());
        // A 50 ms interval lets repeated checks show up within the QTRY timeout; reaching three
        // entries means the timer fired at least twice after the first check.
        environment.updateInterval = std::chrono::milliseconds(50);
        HubModel model(std::move(environment));
        model.start();
        // The first check runs whatever the setting says.
        QTRY_VERIFY(model.activity().size() >= 1);
        if (checks) {
            QTRY_VERIFY(model.activity().size() >= 3);
        } else {
            // 400 ms spans about eight intervals, yet with the setting off only the first check's
            // entry exists.
            QTest::qWait(400);
            QCOMPARE(model.activity().size(), 1);
        }
    }

    // Setters emit their signal only when the value actually changes, and each counter below is
    // checked after every group of writes.
    void equalWritesNotifyNobody()
    {
        HubFixture fixture;
        HubModel model(fixture.environment(closedPort()));
        QSignalSpy screen(&model, &HubModel::screenChanged), highlighted(&model, &HubModel::highlightedChanged),
            manifest(&model, &HubModel::manifestChanged), error(&model, &HubModel::manifestErrorChanged),
            installed(&model, &HubModel::installedChanged), states(&model, &HubModel::statesChanged),
            engine(&model, &HubModel::engineVersionsChanged), busy(&model, &HubModel::engineBusyChanged);

        // Apps is the initial screen, so this emits nothing. The switch to the Settings title
        // counts as the first change, setScreen(Settings) then repeats it, and the first nullopt
        // makes the second.
        model.setScreen(HubScreen::Apps); // the initial screen
        model.setScreenTitle("Settings");
        model.setScreen(HubScreen::Settings);
        model.setScreen(std::nullopt);
        model.setScreen(std::nullopt);
        QCOMPARE(screen.count(), 2);

        // The screen is nullopt here, so the first showProduct both highlights lumo and moves to
        // Apps, bringing the screen count to 3; the repeat changes nothing.
        model.showProduct(lumo, false);
        model.showProduct(lumo, false);
        QCOMPARE(highlighted.count(), 1);
        QCOMPARE(screen.count(), 3);

        // false is the initial busy value, so only the switch to true emits.
        model.setEngineBusy(false);
        model.setEngineBusy(true);
        model.setEngineBusy(true);
        QCOMPARE(busy.count(), 1);

        model.refresh();
        model.refresh();
        // The first refresh derives six states where there were none; the second derives the same
        // ones and stays silent.
        QCOMPARE(states.count(), 1);   // none derived → six derived
        QCOMPARE(installed.count(), 0); // nothing installed, before or after
        QCOMPARE(engine.count(), 0);
        // comingSoon is already lumo's derived state, so setting it again emits nothing.
        model.setState(lumo, InstallState::comingSoon());
        QCOMPARE(states.count(), 1);

        fixture.installApp(lumo, "1.0", "1");
        fixture.installDriver("OmbrelSpeaker.driver", "1.0");
        // Installing an app and a driver changes installed, engine versions and states once on the
        // first refresh; the second refresh finds nothing new.
        model.refresh();
        model.refresh();
        QCOMPARE(installed.count(), 1);
        QCOMPARE(engine.count(), 1);
        QCOMPARE(states.count(), 2);

        // Two checks failing the same way: one change of the message, and no catalogue.
        QCoro::waitFor(model.checkForUpdates());
        QCoro::waitFor(model.checkForUpdates());
        QVERIFY(model.manifestError());
        QCOMPARE(error.count(), 1);
        QCOMPARE(manifest.count(), 0);
        QCOMPARE(states.count(), 2);
    }

    // Unlike the setters above, the manifest and the log emit on every write, even when the value
    // is the same. Each successful load sets the manifest once and logs one line.
    void catalogueAndLogNotifyOnEveryWrite()
    {
        HubFixture fixture;
        HubModel model(fixture.environment(m_server.baseUrl(), m_server.trust()));
        QSignalSpy manifest(&model, &HubModel::manifestChanged), error(&model, &HubModel::manifestErrorChanged),
            activity(&model, &HubModel::activityChanged);
        const QJsonObject catalogue = HubFixture::catalogue({{"lumo", HubFixture::entry("1.0", 1)}});
        loadCatalogue(model, catalogue);
        loadCatalogue(model, catalogue);
        QCOMPARE(manifest.count(), 2);
        QCOMPARE(error.count(), 0);
        QCOMPARE(activity.count(), 2);
        model.log("same");
        model.log("same");
        QCOMPARE(activity.count(), 4);
    }

    // open works from the apps read at the last refresh: before any refresh it opens nothing, and
    // vestra, which is not installed, is never opened.
    void opensOnlyInstalledApplications()
    {
        HubFixture fixture;
        const QString bundle = fixture.installApp(lumo, "1.0", "1");
        auto workspace = std::make_shared<FakeWorkspace>();
        HubEnvironment environment = fixture.environment();
        environment.workspace = workspace;
        HubModel model(std::move(environment));
        model.open(lumo);
        QVERIFY(workspace->opened.isEmpty()); // not read from disk yet
        model.refresh();
        model.open(lumo);
        model.open(CorvaneProduct::Vestra);
        // Only the single valid open reached the workspace, with lumo's bundle path.
        QCOMPARE(workspace->opened, QStringList{bundle});
    }

    // A successful login item change logs nothing and is read back through openAtLogin.
    void loginItem()
    {
        HubFixture fixture;
        QTemporaryDir config;
        auto item = std::make_shared<AutostartLoginItem>(config.path() + "/autostart", "/opt/corvane/bin/corvane-hub");
        HubEnvironment environment = fixture.environment();
        environment.loginItem = item;
        HubModel model(std::move(environment));

        model.setOpenAtLogin(true);
        QVERIFY(model.openAtLogin());
        model.setOpenAtLogin(false);
        QVERIFY(!model.openAtLogin());
        QVERIFY(model.activity().isEmpty());

        // A file where the autostart folder should be: the change fails and is logged.
        QFile blocker(config.path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HubEnvironment blockedEnvironment = fixture.environment();
        blockedEnvironment.loginItem =
            std::make_shared<AutostartLoginItem>(config.path() + "/blocked/autostart", "/opt/corvane/bin/corvane-hub");
        HubModel blocked(std::move(blockedEnvironment));
        blocked.setOpenAtLogin(true);
        // The failure is logged once with the "Login item: " prefix and no progress, and
        // openAtLogin stays false.
        QCOMPARE(blocked.activity().size(), 1);
        QVERIFY2(blocked.activity().first().message.startsWith("Login item: "),
                 qPrintable(blocked.activity().first().message));
        QCOMPARE(blocked.activity().first().progress, std::nullopt);
        QVERIFY(!blocked.openAtLogin());
    }

    // cacheDirectory only builds a path under the fixture's home and does not create it;
    // driverFolder sits under the fixture's root.
    void cacheDirectoryIsOnlyNamed()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        QCOMPARE(model.cacheDirectory(), fixture.home() + "/.cache/com.corvane.hub/downloads");
        QVERIFY(!QFileInfo::exists(model.cacheDirectory()));
        QCOMPARE(model.driverFolder(), fixture.root() + "/Library/Audio/Plug-Ins/HAL");
    }

    // The four screens come in this order, and fromTitle matches a whole title exactly, with case
    // mattering and no partial or empty matches.
    void screensByTitle()
    {
        QStringList titles;
        for (const HubScreen &screen : HubScreen::allCases())
            titles << screen.title();
        QCOMPARE(titles, (QStringList{"Apps", "Audio Engine", "Activity", "Settings"}));
        for (const QString &title : titles)
            QCOMPARE(HubScreen::fromTitle(title)->title(), title);
        QCOMPARE(HubScreen::fromTitle(u"apps"), std::nullopt);
        QCOMPARE(HubScreen::fromTitle(u"Engine"), std::nullopt);
        QCOMPARE(HubScreen::fromTitle(u""), std::nullopt);
    }
};

// QTEST_GUILESS_MAIN gives a QCoreApplication event loop, which the QTRY macros, qWait and
// QCoro::waitFor need.
QTEST_GUILESS_MAIN(TestHubModel)
#include "test_hubmodel.moc"
