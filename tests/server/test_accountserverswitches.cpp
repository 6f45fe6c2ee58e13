/*
 * Checks the account server's test switches end to end: each test sets a switch through the server
 * object, sends real requests and expects the answer to change only where the switch applies. One
 * server is started for the whole case over a releases folder holding a manifest and a package
 * just over 2 MiB. cleanup clears every switch after each test, so no switch reaches the next one.
 * switchesFromTheCommandLine starts its own server to give the same switches as start arguments,
 * and the last two tests expect control calls without the token, or with malformed bodies, to be
 * refused.
 */
#include "tests/support/testaccountserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

using Response = TestAccountServer::Response;

namespace {

// Package downloads are compared against this byte for byte, so a whole transfer and a cut one can
// be told apart.
const QByteArray package = QByteArray(2 * 1024 * 1024, 'p') + "end";

QString makeReleases(const QString &dir)
{
    QDir().mkpath(dir);
    const QJsonObject entry{{"version", "1.0"}, {"file", "App.dmg"}};
    const QJsonObject manifest{{"hub", entry}, {"engine", entry}, {"products", QJsonObject{{"yelvan", entry}}}};
    QFile json(dir + "/releases.json"), file(dir + "/App.dmg");
    if (!json.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly))
        return {};
    json.write(QJsonDocument(manifest).toJson());
    file.write(package);
    return dir;
}

}

// The tests' switches: overrides, delays, dropped connections and missing lengths.
class TestAccountServerSwitches : public QObject
{
    Q_OBJECT
private:
    // Shared by every test except switchesFromTheCommandLine, which starts a server of its own.
    TestAccountServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        const QString releases = makeReleases(m_server.workDir() + "/releases");
        // The second list holds extra command-line switches; it is empty here, so the shared
        // server starts with none set.
        QVERIFY2(m_server.start({releases, {}}), qPrintable(m_server.errorString()));
    }

    void cleanup()
    {
        // QtTest runs this after every test function, a failed one included, so a switch left on
        // cannot change the next test's answers.
        QVERIFY(m_server.clearSwitches());
    }

    void overrideAnswersOnePath_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The rows are a JSON error envelope, an empty error, a non-JSON success body and a
        // no-content status; the override must return each body unchanged.
        QTest::newRow("envelope") << 429 << QByteArray(R"({"error":{"code":"slow_down","message":"Wait a moment."}})");
        QTest::newRow("empty 500") << 500 << QByteArray();
        QTest::newRow("not json") << 200 << QByteArray("<html>");
        QTest::newRow("204") << 204 << QByteArray();
    }
    void overrideAnswersOnePath()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QVERIFY(m_server.setOverride("/v1/releases", status, body));
        const Response overridden = m_server.send("GET", "/v1/releases");
        QCOMPARE(overridden.status, status);
        QCOMPARE(overridden.body, body);
        // The package path still answers normally, so the override is tied to this one path.
        QCOMPARE(m_server.send("GET", "/packages/App.dmg").status, 200);

        // Clearing the one override brings the real catalogue handler back, with its 200.
        QVERIFY(m_server.clearOverride("/v1/releases"));
        QCOMPARE(m_server.send("GET", "/v1/releases").status, 200);
    }

    void overrideWinsOverTheHandler()
    {
        // Even a call that would change state only answers the override.
        QVERIFY(m_server.setOverride("/v1/auth/email/start", 503, R"({"error":{"code":"down","message":null}})"));
        const Response response = m_server.send("POST", "/v1/auth/email/start", R"({"email":"held@example.com"})");
        QCOMPARE(response.status, 503);
        QCOMPARE(response.errorCode(), "down");
        // No code is held for the address, so the start handler never ran behind the override.
        QVERIFY(!m_server.latestCode("held@example.com"));
    }

    void delayHoldsTheAnswer()
    {
        // A delay given with a path holds only that path's answers.
        QVERIFY(m_server.setDelay(3000, "/v1/releases"));
        // The last argument caps the wait at 500 ms, well under the 3000 ms delay, so the test
        // expects no status and a cancelled reply.
        const Response late = m_server.send("GET", "/v1/releases", {}, {}, 500);
        QCOMPARE(late.status, 0);
        QCOMPARE(late.error, QNetworkReply::OperationCanceledError);
        // Other paths are not held.
        QCOMPARE(m_server.send("GET", "/packages/App.dmg", {}, {}, 2500).status, 200);

        // Without a path the delay covers every request, so the package is now held too.
        QVERIFY(m_server.setDelay(3000));
        QCOMPARE(m_server.send("GET", "/packages/App.dmg", {}, {}, 500).status, 0);
    }

    void dropMidBodyEndsTheConnection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("package") << "/packages/App.dmg";
        QTest::newRow("catalogue") << "/v1/releases";
    }
    void dropMidBodyEndsTheConnection()
    {
        QFETCH(QString, path);
        // Fetched first, with the switch still off, to learn the full body length.
        const Response whole = m_server.send("GET", path);
        QVERIFY(m_server.setDropMidBody(path));
        const Response dropped = m_server.send("GET", path);
        QVERIFY2(dropped.error != QNetworkReply::NoError, qPrintable(dropped.errorString));
        // The full length is still announced, so the short body leaves the client with a read
        // error rather than a normal end.
        QCOMPARE(dropped.headers.value("content-length"), QByteArray::number(whole.body.size()));
        QVERIFY(dropped.body.size() < whole.body.size());
    }

    void omittedLengthStillDeliversTheBody_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("package") << "/packages/App.dmg";
        QTest::newRow("catalogue") << "/v1/releases";
    }
    void omittedLengthStillDeliversTheBody()
    {
        QFETCH(QString, path);
        // With neither Content-Length nor chunking, the body ends only when the connection closes;
        // the client must take that close as the end and report no error.
        QVERIFY(m_server.setOmitContentLength(path));
        const Response response = m_server.send("GET", path);
        QCOMPARE(response.error, QNetworkReply::NoError);
        QVERIFY(!response.headers.contains("content-length"));
        QVERIFY(!response.headers.contains("transfer-encoding"));
        if (path.startsWith("/packages/"))
            QCOMPARE(response.body, package);
        else
            QVERIFY(response.json().contains("products"));
    }

    void clearRemovesEverySwitch()
    {
        // One switch of each kind is set, so that a single clearSwitches is shown to remove them
        // all.
        QVERIFY(m_server.setOverride("/v1/releases", 500, {}));
        QVERIFY(m_server.setDropMidBody("/packages/App.dmg"));
        QVERIFY(m_server.setOmitContentLength("/packages/App.dmg"));
        QVERIFY(m_server.setDelay(3000));
        QVERIFY(m_server.clearSwitches());
        // A 2500 ms limit would fail if the 3000 ms delay were still in force.
        QCOMPARE(m_server.send("GET", "/v1/releases", {}, {}, 2500).status, 200);
        const Response response = m_server.send("GET", "/packages/App.dmg", {}, {}, 2500);
        QCOMPARE(response.body, package);
        // The real length header and the whole body show that omit-content-length and
        // drop-mid-body were cleared as well.
        QCOMPARE(response.headers.value("content-length"), QByteArray::number(package.size()));
    }

    void switchesFromTheCommandLine()
    {
        // A server of its own, so these switches leave the shared server untouched.
        TestAccountServer server;
        const QString releases = makeReleases(server.workDir() + "/releases");
        // Each --override takes path=status, with an optional :body; the second one gives an empty
        // 500.
        QVERIFY2(server.start({releases,
                               {"--override", "/v1/entitlement=503:{\"error\":{\"code\":\"maintenance\",\"message\":\"Back soon.\"}}",
                                "--override", "/v1/auth/signout=500",
                                "--omit-content-length", "/packages/App.dmg", "--drop-mid-body", "/v1/releases"}}),
                 qPrintable(server.errorString()));
        const Response overridden = server.send("GET", "/v1/entitlement");
        QCOMPARE(overridden.status, 503);
        QCOMPARE(overridden.errorMessage(), QStringLiteral("Back soon."));
        const Response empty = server.send("POST", "/v1/auth/signout");
        QCOMPARE(empty.status, 500);
        QVERIFY(empty.body.isEmpty());
        QVERIFY(!server.send("GET", "/packages/App.dmg").headers.contains("content-length"));
        QVERIFY(server.send("GET", "/v1/releases").error != QNetworkReply::NoError);
    }

    void controlNeedsTheToken_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("wrong") << QByteArray("guess");
    }
    void controlNeedsTheToken()
    {
        QFETCH(QByteArray, token);
        QList<QPair<QByteArray, QByteArray>> headers;
        // The token header is sent only in the wrong row; the none row sends no header at all.
        if (!token.isEmpty())
            headers.append({QByteArray("X-Control-Token"), token});
        const Response refused = m_server.send("POST", "/control/override", R"({"path":"/v1/releases","status":500})", headers);
        QCOMPARE(refused.status, 403);
        // The catalogue still answers 200, so the refused call set no override.
        QCOMPARE(m_server.send("GET", "/v1/releases").status, 200);
        // Reading reports through the control paths is refused without the token too.
        QCOMPARE(m_server.send("GET", "/control/reports/crash", {}, headers).status, 403);
    }

    void badControlCallsAreRefused_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // Each row breaks one rule: a status below the HTTP range, a path without its leading
        // slash, a negative delay, a flag sent as text, and a folder that does not exist.
        QTest::newRow("status out of range") << "override" << QByteArray(R"({"path":"/v1/releases","status":99})");
        QTest::newRow("relative path") << "override" << QByteArray(R"({"path":"v1/releases","status":500})");
        QTest::newRow("negative delay") << "delay" << QByteArray(R"({"milliseconds":-1})");
        QTest::newRow("enabled as text") << "drop-mid-body" << QByteArray(R"({"path":"/v1/releases","enabled":"yes"})");
        QTest::newRow("missing folder") << "releases" << QByteArray(R"({"dir":"/nonexistent"})");
    }
    void badControlCallsAreRefused()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        // Sent with the right token, so the 400 must come from checking the body.
        const Response refused = m_server.send("POST", "/control/" + call, body, {{"X-Control-Token", m_server.controlToken()}});
        QCOMPARE(refused.status, 400);
        // A refusal must carry a non-empty error message, not just the status.
        QVERIFY(!refused.errorMessage().value_or(QString()).isEmpty());
        const Response catalogue = m_server.send("GET", "/v1/releases");
        QCOMPARE(catalogue.status, 200);
        // A whole catalogue with a matching length shows that the refused call changed nothing,
        // the releases folder included.
        QCOMPARE(catalogue.headers.value("content-length"), QByteArray::number(catalogue.body.size()));
    }
};

QTEST_GUILESS_MAIN(TestAccountServerSwitches)
#include "test_accountserverswitches.moc"
