/*
 * Checks EngineScreenContent::make, which turns a manifest, the installed driver versions, a busy
 * flag and the installed applications into the engine screen's content. An engine that passes
 * every check gets an engine line and an engine button in place of the two application buttons.
 * Otherwise the screen offers Pelko and Ombrel, each labelled Install or Open by whether it is
 * installed. Three driver rows always appear in a fixed order, and a busy flag disables the
 * engine-related buttons only.
 */
#include "hub/views/enginescreencontent.h"

#include <QtTest>

using Action = EngineScreenContent::Action;

namespace {

// Builds an entry that passes every check: an https package, a 64-character digest, a nonzero
// size. Each data row below breaks exactly one of these.
ManifestEntry validEngine(const QString &version, std::optional<qint64> protocol)
{
    ManifestEntry entry;
    entry.version = version;
    entry.pkg = QStringLiteral("https://downloads.example.com/engine.pkg");
    entry.sha256 = QString(64, QLatin1Char('c'));
    entry.size = 4096;
    entry.protocolVersion = protocol;
    return entry;
}

Manifest withEngine(const ManifestEntry &engine)
{
    Manifest manifest;
    manifest.engine = engine;
    return manifest;
}

QStringList titles(const EngineScreenContent &content)
{
    QStringList titles;
    // Collects the button titles in on-screen order; enabled below does the same for the enabled
    // flags.
    for (const auto &button : content.actions)
        titles << button.title;
    return titles;
}

QList<bool> enabled(const EngineScreenContent &content)
{
    QList<bool> flags;
    for (const auto &button : content.actions)
        flags << button.enabled;
    return flags;
}

} // namespace

// Lets the optional types serve as QTest data columns.
Q_DECLARE_METATYPE(std::optional<Manifest>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestEngineScreenContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void engineIsOfferedOnlyForAValidEntry_data()
    {
        QTest::addColumn<std::optional<Manifest>>("manifest");
        QTest::addColumn<bool>("offered");

        // Without a manifest there is no engine to offer.
        QTest::newRow("no catalogue") << std::optional<Manifest>() << false;
        QTest::newRow("valid entry") << std::optional(withEngine(validEngine(u"2.0"_qs, 3))) << true;
        ManifestEntry entry = validEngine(u"2.0"_qs, 3);
        entry.sha256.clear();
        QTest::newRow("empty digest") << std::optional(withEngine(entry)) << false;
        // One character short of a 64-character hex SHA-256 digest is still refused.
        entry.sha256 = QString(63, QLatin1Char('c'));
        QTest::newRow("short digest") << std::optional(withEngine(entry)) << false;
        // Starts again from a valid entry, so only the field changed next is broken.
        entry = validEngine(u"2.0"_qs, 3);
        entry.size = 0;
        QTest::newRow("zero size") << std::optional(withEngine(entry)) << false;
        entry = validEngine(u"2.0"_qs, 3);
        entry.pkg = u"http://downloads.example.com/engine.pkg"_qs;
        QTest::newRow("not https") << std::optional(withEngine(entry)) << false;
    }
    void engineIsOfferedOnlyForAValidEntry()
    {
        QFETCH(std::optional<Manifest>, manifest);
        QFETCH(bool, offered);
        // Empty driver versions, not busy and no installed applications isolate the manifest's
        // effect.
        const EngineScreenContent content = EngineScreenContent::make(manifest, {}, false, {});
        QCOMPARE(content.engineLine.has_value(), offered);
        // An offered engine replaces both application buttons with its own, leaving two buttons in
        // all.
        if (offered)
            QCOMPARE(titles(content), (QStringList{u"Install engine"_qs, u"Restart audio"_qs}));
        else
            QCOMPARE(titles(content), (QStringList{u"Install Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs}));
    }

    void engineLineNamesVersionAndProtocol_data()
    {
        QTest::addColumn<std::optional<qint64>>("protocol");
        QTest::addColumn<QString>("line");
        // A missing protocol version is shown as 1, after a middle dot.
        QTest::newRow("no protocol means 1") << std::optional<qint64>() << u"Latest engine 2.0 \u00B7 protocol 1"_qs;
        QTest::newRow("protocol 3") << std::optional<qint64>(3) << u"Latest engine 2.0 \u00B7 protocol 3"_qs;
    }
    void engineLineNamesVersionAndProtocol()
    {
        QFETCH(std::optional<qint64>, protocol);
        const EngineScreenContent content =
            EngineScreenContent::make(withEngine(validEngine(u"2.0"_qs, protocol)), {}, false, {});
        QTEST(content.engineLine.value_or(QString()), "line");
    }

    void driverRowsAndEngineButtonFollowWhatIsInstalled_data()
    {
        QTest::addColumn<HubModel::EngineVersions>("versions");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("engineButton");

        // The three driver rows are listed whatever is installed, and each missing one reads "Not
        // installed".
        QTest::newRow("nothing installed")
            << HubModel::EngineVersions{}
            << QStringList{u"Not installed"_qs, u"Not installed"_qs, u"Not installed"_qs} << u"Install engine"_qs;
        QTest::newRow("only the microphone")
            << HubModel::EngineVersions{{u"OmbrelMicrophone.driver"_qs, u"1.4"_qs}}
            << QStringList{u"Not installed"_qs, u"1.4"_qs, u"Not installed"_qs} << u"Install engine"_qs;
        // Presence decides, not the version: the catalogue's own version still reads "Update".
        QTest::newRow("engine at the catalogue's version")
            << HubModel::EngineVersions{{u"CorvaneAudioEngine.driver"_qs, u"2.0"_qs}}
            << QStringList{u"2.0"_qs, u"Not installed"_qs, u"Not installed"_qs} << u"Update engine"_qs;
    }
    void driverRowsAndEngineButtonFollowWhatIsInstalled()
    {
        QFETCH(HubModel::EngineVersions, versions);
        QFETCH(QStringList, rows);
        const EngineScreenContent content =
            EngineScreenContent::make(withEngine(validEngine(u"2.0"_qs, 1)), versions, false, {});
        QStringList names, shown;
        for (const auto &row : content.drivers) {
            names << row.name;
            shown << row.version;
        }
        QCOMPARE(names, (QStringList{u"CorvaneAudioEngine.driver"_qs, u"OmbrelMicrophone.driver"_qs,
                                     u"OmbrelSpeaker.driver"_qs}));
        QCOMPARE(shown, rows);
        // The engine button comes first and keeps the InstallEngine action whether it reads
        // Install or Update.
        QTEST(content.actions.first().title, "engineButton");
        QCOMPARE(content.actions.first().action, Action::InstallEngine);
    }

    void applicationButtonsFollowInstalledApps_data()
    {
        QTest::addColumn<HubModel::Installed>("installed");
        QTest::addColumn<QStringList>("titles");
        // One app value serves every row, since only the product keys matter here.
        const InstalledApp app{u"1.0"_qs, 1, QUrl::fromLocalFile(u"/Applications/X.app"_qs)};
        QTest::newRow("neither") << HubModel::Installed{}
                                 << QStringList{u"Install Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs};
        QTest::newRow("pelko") << HubModel::Installed{{CorvaneProduct::Pelko, app}}
                               << QStringList{u"Open Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs};
        QTest::newRow("both") << HubModel::Installed{{CorvaneProduct::Pelko, app}, {CorvaneProduct::Ombrel, app}}
                              << QStringList{u"Open Pelko"_qs, u"Open Ombrel"_qs, u"Restart audio"_qs};
        // Another suite application changes nothing here.
        QTest::newRow("lumo only") << HubModel::Installed{{CorvaneProduct::Lumo, app}}
                                   << QStringList{u"Install Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs};
    }
    void applicationButtonsFollowInstalledApps()
    {
        QFETCH(HubModel::Installed, installed);
        // No manifest, so the application buttons are shown.
        const EngineScreenContent content = EngineScreenContent::make(std::nullopt, {}, false, installed);
        QTEST(titles(content), "titles");
        // Each position keeps its action whether its title reads Install or Open.
        QCOMPARE(content.actions.at(0).action, Action::Pelko);
        QCOMPARE(content.actions.at(1).action, Action::Ombrel);
        QCOMPARE(content.actions.at(2).action, Action::RestartAudio);
    }

    void busyEngineDisablesOnlyTheEngineActions()
    {
        const EngineScreenContent offered =
            EngineScreenContent::make(withEngine(validEngine(u"2.0"_qs, 1)), {}, true, {});
        // With the engine offered and busy, Restart audio is disabled along with the engine
        // button.
        QCOMPARE(enabled(offered), (QList<bool>{false, false}));
        const EngineScreenContent apps = EngineScreenContent::make(std::nullopt, {}, true, {});
        // The application buttons stay usable while busy; only Restart audio is disabled.
        QCOMPARE(enabled(apps), (QList<bool>{true, true, false}));
        const EngineScreenContent idle = EngineScreenContent::make(std::nullopt, {}, false, {});
        QCOMPARE(enabled(idle), (QList<bool>{true, true, true}));
    }
};

// No application object is created, since make needs no event loop.
QTEST_APPLESS_MAIN(TestEngineScreenContent)
#include "test_enginescreencontent.moc"
