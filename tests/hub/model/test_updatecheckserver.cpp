/*
 * End-to-end update checks of HubModel against a local test account server that serves a releases
 * folder written to disk. A fixture installs an app at 1.0. The model fetches the catalogue, and
 * the tests inspect the parsed manifest, the per-product install states and the last activity
 * message. Response overrides and a swapped releases folder make the same request fail in
 * different ways: a failed refresh must keep the last good catalogue, while an expired first
 * catalogue leaves none.
 */
#include "hub/model/hubmodel.h"

#include "hubfixture.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QtTest>

namespace {

const CorvaneProduct lumo = CorvaneProduct::Lumo;
// These are the package bytes written to the folder; the catalogue test hashes and measures the
// same bytes to check the entry's digest and size.
const QByteArray lumoPackage = QByteArray("a small stand-in for a disk image\n").repeated(64);

/// A releases folder that publishes Lumo 2.0 (build 20) as a real package file.
void writeReleases(const QString &dir, const QJsonObject &extra = {})
{
    QDir().mkpath(dir);
    QFile package(dir + "/Lumo.dmg");
    if (!package.open(QIODevice::WriteOnly) || package.write(lumoPackage) != lumoPackage.size())
        qFatal("cannot write the package");
    package.close();
    QJsonObject manifest{
        {"hub", QJsonObject{{"version", "1.0"}, {"file", "Lumo.dmg"}}},
        {"engine", QJsonObject{{"version", "2.0"}, {"file", "Lumo.dmg"}, {"protocol", 3}}},
        {"products", QJsonObject{{"lumo", QJsonObject{{"version", "2.0"}, {"build", 20}, {"file", "Lumo.dmg"},
                                                      {"format", "app-dmg"}}}}}};
    // Keys in extra replace top-level manifest keys of the same name. This is how a caller adds
    // fields such as an expiry.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        manifest.insert(it.key(), it.value());
    QFile file(dir + "/releases.json");
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write releases.json");
    file.write(QJsonDocument(manifest).toJson());
}

}

class TestUpdateCheckServer : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;
    // A single releases folder serves every test. It is written, and the server started, once in
    // initTestCase.
    QTemporaryDir m_releases;

private Q_SLOTS:
    void initTestCase()
    {
        writeReleases(m_releases.path());
        QVERIFY2(m_server.start({m_releases.path(), {}}), qPrintable(m_server.errorString()));
    }

    // Clears any response override or folder switch a previous test left, so each test starts from
    // the real catalogue.
    void init() { QVERIFY(m_server.clearSwitches()); }

    void loadsThePublishedCatalogue()
    {
        HubFixture fixture;
        // Installed as 1.0 build 10 against a published 2.0 build 20, so the product must show an
        // available update.
        fixture.installApp(lumo, "1.0", "10");
        HubModel model(fixture.environment(m_server.baseUrl(), m_server.trust()));
        QCoro::waitFor(model.checkForUpdates());
        QVERIFY2(model.manifest(), qPrintable(model.manifestError().value_or(QString())));
        QCOMPARE(model.manifestError(), std::nullopt);

        const std::optional<Manifest::Entry> entry = model.manifest()->entry(lumo);
        QVERIFY(entry);
        QVERIFY(entry->isValid());
        // releases.json names only the file, yet the entry must carry the package's SHA-256 and
        // length. The digest is lowered because validity accepts either case.
        QCOMPARE(entry->sha256.toLower(),
                 QString::fromLatin1(QCryptographicHash::hash(lumoPackage, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(entry->size, std::optional<qint64>(lumoPackage.size()));
        QCOMPARE(model.manifest()->engine.protocolVersion, std::optional<qint64>(3));
        QCOMPARE(model.states().value(lumo), InstallState::updateAvailable("1.0", "2.0"));
        // A product the catalogue does not list is shown as coming soon.
        QCOMPARE(model.states().value(CorvaneProduct::Vestra), InstallState::comingSoon());
        QCOMPARE(model.activity().last().message,
                 QStringLiteral("1 update(s) available. Choose Update on an app card to install."));
    }

    void refusedAnswersKeepTheCatalogue_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "*": a decoding failure
        QTest::newRow("204") << 204 << QByteArray() << HubModel::unavailableText;
        QTest::newRow("304") << 304 << QByteArray() << HubModel::unavailableText;
        QTest::newRow("500") << 500 << QByteArray(R"({"error": {"code": "internal", "message": null}})")
                             << HubModel::unavailableText;
        QTest::newRow("200, empty body") << 200 << QByteArray() << "*";
    }
    void refusedAnswersKeepTheCatalogue()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "10");
        HubModel model(fixture.environment(m_server.baseUrl(), m_server.trust()));
        QCoro::waitFor(model.checkForUpdates());
        QVERIFY(model.manifest());

        // The first check succeeds, so there is a catalogue to keep. Only then is the release
        // route forced to answer with the row's status and body.
        QVERIFY(m_server.setOverride("/v1/releases", status, body));
        QCoro::waitFor(model.checkForUpdates());
        QVERIFY(model.manifestError());
        if (error == QLatin1String("*"))
            QVERIFY2(model.manifestError()->startsWith("The release catalog could not be read"),
                     qPrintable(*model.manifestError()));
        else
            QCOMPARE(*model.manifestError(), error);
        QCOMPARE(model.activity().last().message, "Update check failed: " + *model.manifestError());
        // The refresh failed, yet the earlier catalogue and the update state built from it remain.
        QCOMPARE(model.manifest()->entry(lumo)->version, QStringLiteral("2.0"));
        QCOMPARE(model.states().value(lumo), InstallState::updateAvailable("1.0", "2.0"));
    }

    void expiredCatalogueIsRefused()
    {
        QTemporaryDir expired;
        writeReleases(expired.path(), {{"expires", "2001-01-01T00:00:00Z"}});
        QVERIFY(m_server.setReleasesDir(expired.path()));
        // Restores the shared releases folder even when a check below returns early, so later
        // tests see the normal catalogue.
        const auto restore = qScopeGuard([this] { m_server.setReleasesDir(m_releases.path()); });

        HubFixture fixture;
        HubModel model(fixture.environment(m_server.baseUrl(), m_server.trust()));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::optional<QString>(Manifest::expiredText));
        QCOMPARE(model.manifest(), std::nullopt);
        QCOMPARE(model.activity().last().message, "Update check failed: " + Manifest::expiredText);
        // Nothing was installed and no catalogue was accepted, so the product stays coming soon.
        QCOMPARE(model.states().value(lumo), InstallState::comingSoon());
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheckServer)
#include "test_updatecheckserver.moc"
