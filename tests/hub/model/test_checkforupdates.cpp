#include "hub/model/hubmodel.h"

#include "catalogueserver.h"
#include "hubfixture.h"
#include "tests/support/hostilehttpserver.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testtls.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

namespace {

const CorvaneProduct lumo = CorvaneProduct::Lumo;
// Failure lines in the activity log are this prefix followed by the exact manifestError() text.
const QString failedPrefix = QStringLiteral("Update check failed: ");

}

class TestCheckForUpdates : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;

    [[nodiscard]] HubEnvironment environment(const HubFixture &fixture) const
    {
        // Points the model at the shared server and trusts its self-signed certificate.
        return fixture.environment(m_server.baseUrl(), m_server.trust());
    }

private Q_SLOTS:
    // The server starts only once; a failed start fails the whole test case.
    void initTestCase() { QVERIFY(m_server.start()); }

    void sendsAPlainGetUnderTheBaseURL_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("requestedPath");
        // Every base path, with or without a trailing slash, must give exactly one slash before
        // v1: "/api/" yields "/api/v1/releases", not "/api//v1/releases".
        QTest::newRow("host only") << "" << "/v1/releases";
        QTest::newRow("root") << "/" << "/v1/releases";
        QTest::newRow("with a path") << "/api" << "/api/v1/releases";
        QTest::newRow("with a path and slash") << "/api/" << "/api/v1/releases";
    }
    void sendsAPlainGetUnderTheBaseURL()
    {
        QFETCH(QString, basePath);
        HubFixture fixture;
        QUrl base = m_server.baseUrl();
        base.setPath(basePath);
        HubModel model(fixture.environment(base, m_server.trust()));
        m_server.respond(200, HubFixture::json(HubFixture::catalogue()));
        // The request log is shared across tests, so the new request is counted relative to the
        // earlier size.
        const qsizetype before = m_server.requests().size();
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(m_server.requests().size(), before + 1);
        const CatalogueServer::Request &request = m_server.requests().last();
        QTEST(request.path, "requestedPath");
        QCOMPARE(request.method, QByteArray("GET"));
        // A catalogue fetch carries no credential or signature headers, and a GET with no body
        // sends no Content-Type.
        for (const char *header : {"Authorization", "X-Corvane-Timestamp", "X-Corvane-Signature", "Content-Type"})
            QVERIFY2(!request.hasHeader(header), header);
        QVERIFY(model.manifest());
        QCOMPARE(model.manifestError(), std::nullopt);
    }

    void appliesTheAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: accepted; "*": a decoding failure

        // 204, 304, 500, an empty body and an expired catalogue are answered by the account
        // server itself (test_updatecheckserver).
        const QJsonObject updated = HubFixture::catalogue({{"lumo", HubFixture::entry("3.0", 30)}});
        // Same expiry one year ahead, written with milliseconds; the row below expects it to be
        // reported with the expired text.
        QJsonObject fractional = updated;
        fractional["expires"] = QDateTime::currentDateTimeUtc().addDays(365).toString(Qt::ISODateWithMs);
        QJsonObject incomplete = updated;
        QJsonObject noPkg = HubFixture::entry("3.0", 30);
        // An empty pkg leaves the lumo entry incomplete.
        noPkg["pkg"] = "";
        incomplete["products"] = QJsonObject{{"lumo", noPkg}};
        QJsonObject noKid = updated;
        // Without kid the body no longer decodes, so its row expects a message beginning with the
        // decoding-failure text.
        noKid.remove("kid");

        QTest::newRow("200") << 200 << HubFixture::json(updated) << "";
        // Only 200 is accepted: a 201 carrying a valid body still counts as unavailable.
        QTest::newRow("201") << 201 << HubFixture::json(updated) << HubModel::unavailableText;
        QTest::newRow("404") << 404 << QByteArray("{}") << HubModel::unavailableText;
        QTest::newRow("200, HTML") << 200 << QByteArray("<html></html>") << "*";
        QTest::newRow("200, no kid") << 200 << HubFixture::json(noKid) << "*";
        QTest::newRow("200, fractional seconds") << 200 << HubFixture::json(fractional) << Manifest::expiredText;
        QTest::newRow("200, incomplete") << 200 << HubFixture::json(incomplete) << Manifest::incompleteText;
    }
    void appliesTheAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HubFixture fixture;
        // Lumo 1.0 is installed, so each catalogue's lumo version shows up as an updateAvailable
        // state.
        fixture.installApp(lumo, "1.0", "10");
        HubModel model(environment(fixture));

        // A catalogue loaded earlier offers Lumo 2.0.
        const QJsonObject earlier = HubFixture::catalogue({{"lumo", HubFixture::entry("2.0", 20)}});
        m_server.respond(200, HubFixture::json(earlier));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.states().value(lumo), InstallState::updateAvailable("1.0", "2.0"));

        m_server.respond(status, body);
        QCoro::waitFor(model.checkForUpdates());
        // There is one activity line per check: the earlier load plus this one.
        QCOMPARE(model.activity().size(), 2);
        const QString line = model.activity().last().message;
        // Summary lines carry no progress value.
        QCOMPARE(model.activity().last().progress, std::nullopt);
        if (error.isEmpty()) {
            QCOMPARE(model.manifestError(), std::nullopt);
            QCOMPARE(model.manifest()->entry(lumo)->version, QStringLiteral("3.0"));
            QCOMPARE(model.states().value(lumo), InstallState::updateAvailable("1.0", "3.0"));
            QCOMPARE(line, QStringLiteral("1 update(s) available. Choose Update on an app card to install."));
            return;
        }
        QVERIFY(model.manifestError());
        if (error == QLatin1String("*"))
            QVERIFY2(model.manifestError()->startsWith("The release catalog could not be read"),
                     qPrintable(*model.manifestError()));
        else
            QCOMPARE(*model.manifestError(), error);
        QCOMPARE(line, failedPrefix + *model.manifestError());
        // The earlier catalogue stays, and states are still derived from it.
        QCOMPARE(model.manifest()->entry(lumo)->version, QStringLiteral("2.0"));
        QCOMPARE(model.states().value(lumo), InstallState::updateAvailable("1.0", "2.0"));
    }

    void summaryLine()
    {
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "10");
        fixture.installApp(CorvaneProduct::Vestra, "1.0", "10");
        HubModel model(environment(fixture));
        // Lumo 1.0 build 10 matches the installed copy and Vestra has no entry, so nothing needs
        // updating.
        const QJsonObject current = HubFixture::catalogue({{"lumo", HubFixture::entry("1.0", 10)}});
        m_server.respond(200, HubFixture::json(current));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.activity().last().message, QStringLiteral("Checked for updates: everything is current."));

        // Build 11 is above the installed build 10 for both products, which gives two updates.
        const QJsonObject two = HubFixture::catalogue(
            {{"lumo", HubFixture::entry("2.0", 11)}, {"vestra", HubFixture::entry("2.0", 11)}});
        m_server.respond(200, HubFixture::json(two));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.updateCount(), 2);
        QCOMPARE(model.activity().last().message,
                 QStringLiteral("2 update(s) available. Choose Update on an app card to install."));

        // A failure after success replaces no catalogue but is reported, then cleared again.
        m_server.respond(500, {});
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::optional<QString>(HubModel::unavailableText));
        // The update count is still computed from the catalogue kept from the previous success.
        QCOMPARE(model.updateCount(), 2);
        m_server.respond(200, HubFixture::json(current));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::nullopt);
        QCOMPARE(model.updateCount(), 0);
    }

    void failedStatesAreResetWhenACheckStarts()
    {
        HubFixture fixture;
        fixture.installApp(lumo, "1.0", "10");
        HubModel model(environment(fixture));
        // States are derived once before the two overrides below.
        model.refresh();
        model.setState(lumo, InstallState::failed("Cancelled."));
        model.setState(CorvaneProduct::Vestra, InstallState::installing());
        m_server.respond(500, {});

        // The task is only started here, not awaited: the reset happens before the first
        // suspension, so the failed state is already unknown while the installing state is left as
        // it was.
        QCoro::Task<> check = model.checkForUpdates();
        // Before the answer arrives.
        QCOMPARE(model.states().value(lumo), InstallState::unknown());
        QCOMPARE(model.states().value(CorvaneProduct::Vestra), InstallState::installing());
        QCoro::waitFor(check);
        // The check failed, yet the closing refresh derived a fresh state.
        QVERIFY(model.manifestError());
        QCOMPARE(model.states().value(lumo), InstallState::installed("1.0"));
        QCOMPARE(model.states().value(CorvaneProduct::Vestra), InstallState::installing());
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("untrusted certificate") << "tls";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("no answer") << "silent";
    }
    void transportFailures()
    {
        QFETCH(QString, kind);
        HubFixture fixture;
        // Each row changes exactly one thing from a working setup, and the server's body is a
        // valid catalogue, so any failure comes from the transport alone.
        HubEnvironment environment = fixture.environment(m_server.baseUrl(), m_server.trust());
        // Declared outside the branch so it keeps listening until the check ends; it accepts
        // connections but never answers.
        QTcpServer silent;
        if (kind == QLatin1String("tls")) {
            environment.trust = NetworkTrust(); // the system's anchors only
        } else if (kind == QLatin1String("refused")) {
            environment.apiBaseURL = QUrl("https://127.0.0.1:9");
        } else {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            environment.apiBaseURL = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
            // A short request timeout keeps the silent row fast; only that row checks the exact
            // timeout text.
            environment.requestTimeout = std::chrono::milliseconds(300);
        }
        HubModel model(std::move(environment));
        m_server.respond(200, HubFixture::json(HubFixture::catalogue()));
        QCoro::waitFor(model.checkForUpdates());
        QVERIFY(model.manifestError());
        QVERIFY(!model.manifest());
        const QString error = *model.manifestError();
        QVERIFY(!error.isEmpty());
        // Transport errors get their own message, distinct from the generic unavailable text used
        // for bad answers.
        QVERIFY(error != HubModel::unavailableText);
        if (kind == QLatin1String("silent"))
            QCOMPARE(error, QStringLiteral("The request timed out."));
        QCOMPARE(model.activity().last().message, failedPrefix + error);
        // Six states are still derived even though no catalogue ever loaded.
        QCOMPARE(model.states().size(), 6);
    }

    void oversizedCatalogueIsUnavailable_data()
    {
        QTest::addColumn<HostileHttpServer::Mode>("mode");
        QTest::newRow("length announced") << HostileHttpServer::Mode::AnnouncedFlood;
        QTest::newRow("chunked") << HostileHttpServer::Mode::ChunkedFlood;
    }
    void oversizedCatalogueIsUnavailable()
    {
        QFETCH(HostileHttpServer::Mode, mode);
        HostileHttpServer server;
        server.mode = mode;
        QVERIFY(server.start());
        HubFixture fixture;
        HubModel model(fixture.environment(server.url(), TestTls::trust()));
        // Peak tracking is reset so the reading below covers only this check.
        QVERIFY(PeakMemory::reset());
        const qint64 before = PeakMemory::residentKiB().value_or(0);
        QCoro::waitFor(model.checkForUpdates());
        // Growth is measured in KiB, so the bound 32 * 1024 below is 32 MiB.
        const qint64 growth = PeakMemory::peakKiB().value_or(0) - before;
        qInfo("peak memory growth: %lld KiB", growth);
        QCOMPARE(model.manifestError(), std::optional<QString>(HubModel::unavailableText));
        // The instrumented build runs this test with AddressSanitizer's quarantine off (tests/CMakeLists.txt):
        // the freed memory it holds back would count here as growth.
        QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
        // Fewer bytes sent than the flood size shows that the client stopped reading instead of
        // draining the body.
        QVERIFY2(server.bodyBytesSent() < server.floodBytes, "the whole body was read");
    }

    void aDrippingServerTimesOutAtTheDeadline()
    {
        // The server sends a piece every 200 ms, so no single wait between pieces is long, and
        // only the overall deadline set below can end the request.
        const auto server = HostileHttpServer::dripping(std::chrono::milliseconds(200));
        QVERIFY(server);
        HubFixture fixture;
        HubEnvironment environment = fixture.environment(server->url(), TestTls::trust());
        environment.requestDeadline = std::chrono::milliseconds(1500);
        HubModel model(std::move(environment));
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::optional<QString>(QStringLiteral("The request timed out.")));
        // At least the full 1500 ms passed, so the check ended at the deadline and not earlier.
        QVERIFY(clock.elapsed() >= 1500);
        // keptDripping() is expected to be true, showing the server was still sending when the
        // client gave up.
        QVERIFY(server->keptDripping());
    }

    // A base URL of another scheme gets an answer that is not HTTP.
    void anAnswerThatIsNotHttpIsUnavailable()
    {
        HubFixture fixture;
        QTemporaryDir folder;
        // The folder is laid out like the server, with v1/releases holding a valid catalogue, so
        // only the scheme makes the answer unusable.
        QVERIFY(QDir().mkpath(folder.filePath("v1")));
        QFile file(folder.filePath("v1/releases"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(HubFixture::json(HubFixture::catalogue()));
        file.close();
        HubModel model(fixture.environment(QUrl::fromLocalFile(folder.path())));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::optional<QString>(HubModel::unavailableText));
        QVERIFY(!model.manifest());
    }

    // Nothing of the hub goes out unencrypted: a plain HTTP server is never even connected to.
    void aPlainHttpBaseURLIsNeverAsked()
    {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        int connections = 0;
        // Counts accepted connections; passing plain as the context ties the lambda to the
        // listener's lifetime.
        connect(&plain, &QTcpServer::newConnection, &plain, [&] { ++connections; });
        HubFixture fixture;
        HubModel model(fixture.environment(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort()))));
        QCoro::waitFor(model.checkForUpdates());
        QCOMPARE(model.manifestError(), std::optional<QString>(HubModel::unavailableText));
        QCOMPARE(model.activity().last().message, failedPrefix + HubModel::unavailableText);
        // Gives a late connection time to be signalled before the count is read.
        QTest::qWait(100);
        QCOMPARE(connections, 0);
    }

    void overlappingChecksEachLog()
    {
        HubFixture fixture;
        HubModel model(environment(fixture));
        m_server.respond(200, HubFixture::json(HubFixture::catalogue()));
        // Both tasks start before either is awaited, so the two checks overlap.
        QCoro::Task<> first = model.checkForUpdates();
        QCoro::Task<> second = model.checkForUpdates();
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        // Each overlapping check adds its own line, two in all.
        QCOMPARE(model.activity().size(), 2);
    }
};

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(TestCheckForUpdates)
#include "test_checkforupdates.moc"
