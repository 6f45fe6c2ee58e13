/*
 * Tests how the account server answers bad or unusual input: unknown paths and methods, the body
 * size limit, report storage, the TLS certificate and key files, and command-line errors. Most
 * slots use the shared m_server, which starts with no releases folder. Its /v1/releases therefore
 * answers 503, which the tests use as a known response that is not a TLS error.
 * reportsAreKeptByKind uses its own server so that its report lists start empty.
 * badCommandLinesStop runs the server program as a child process and reads its exit code and
 * stderr.
 */
#include "tests/support/testaccountserver.h"
#include "tests/support/testpaths.h"

#include "platform/trustednetworkmanager.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

using Response = TestAccountServer::Response;

namespace {

// A JSON object of exactly `size` bytes.
QByteArray jsonOfSize(qsizetype size)
{
    const QByteArray head = "{\"x\":\"", tail = "\"}";
    // The head is 6 bytes and the tail 2, so a size of 4194304 gives 4194296 'a' characters. Sizes
    // below 8 would make the fill length negative.
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

}

// Paths, methods, sizes, reports, TLS and the command line: bad input gets a clear answer.
class TestAccountServerInput : public QObject
{
    Q_OBJECT
private:
    TestAccountServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    // 404 rows expect no Allow header, and value() returns an empty array when the header is
    // missing. 405 rows expect the methods the route does accept. A trailing slash is not matched
    // to the route it resembles.
    void unknownPathsAndMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        QTest::newRow("unknown path") << QByteArray("GET") << "/v2/anything" << 404 << QByteArray();
        QTest::newRow("root") << QByteArray("GET") << "/" << 404 << QByteArray();
        QTest::newRow("unknown report kind") << QByteArray("POST") << "/v1/reports/diary" << 404 << QByteArray();
        QTest::newRow("trailing slash") << QByteArray("POST") << "/v1/auth/email/start/" << 404 << QByteArray();
        QTest::newRow("GET on start") << QByteArray("GET") << "/v1/auth/email/start" << 405 << QByteArray("POST");
        QTest::newRow("POST on entitlement") << QByteArray("POST") << "/v1/entitlement" << 405 << QByteArray("GET");
        QTest::newRow("DELETE on releases") << QByteArray("DELETE") << "/v1/releases" << 405 << QByteArray("GET");
        QTest::newRow("PATCH on a script") << QByteArray("PATCH") << "/v1/yelvan/scripts/aaaaaaaa-0000-4000-8000-000000000000" << 405 << QByteArray("GET, PUT, DELETE");
    }
    void unknownPathsAndMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);
        // Every method except GET carries an empty JSON object, so only the path or the method can
        // be at fault.
        const Response response = m_server.send(method, path, method == "GET" ? QByteArray() : QByteArray("{}"));
        QCOMPARE(response.status, status);
        QVERIFY(!response.errorCode().isEmpty());
        QVERIFY(response.errorMessage().has_value());
        QCOMPARE(response.headers.value("allow"), allow);
    }

    // The limit is inclusive: exactly 4 MiB is accepted and one byte more gets 413.
    void bodiesAreLimitedTo4MiB()
    {
        const Response fits = m_server.send("POST", "/v1/reports/error", jsonOfSize(4 * 1024 * 1024));
        QCOMPARE(fits.status, 200);
        const Response tooLarge = m_server.send("POST", "/v1/reports/error", jsonOfSize(4 * 1024 * 1024 + 1));
        QCOMPARE(tooLarge.status, 413);
        QCOMPARE(tooLarge.errorCode(), "payload_too_large");
        // Only the report that fit was stored. The oversized one left nothing behind.
        QCOMPARE(m_server.reports("error").size(), 1);
        // The connection is still good for the next request.
        QCOMPARE(m_server.send("GET", "/v1/releases").status, 503);
    }

    // A fresh server, so each report list holds only what this test sends. Reports are kept per
    // kind in arrival order, duplicates included.
    void reportsAreKeptByKind()
    {
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QJsonObject crash{{"signal", "SIGSEGV"}, {"release", "hub@1.0"}};
        const QJsonObject event{{"name", "app_open"}, {"parameters", QJsonObject{{"product", "hub"}}}};
        QCOMPARE(server.send("POST", "/v1/reports/crash", QJsonDocument(crash).toJson()).json(), QJsonObject({{"ok", true}}));
        QCOMPARE(server.send("POST", "/v1/reports/analytics", QJsonDocument(event).toJson()).status, 200);
        QCOMPARE(server.send("POST", "/v1/reports/analytics", QJsonDocument(event).toJson()).status, 200);

        const Response malformed = server.send("POST", "/v1/reports/crash", "{\"signal\":");
        QCOMPARE(malformed.status, 400);
        QCOMPARE(malformed.errorCode(), "validation");
        // A JSON array is refused like broken JSON, so a report must be an object.
        QCOMPARE(server.send("POST", "/v1/reports/crash", "[1,2]").status, 400);

        QCOMPARE(server.reports("crash"), QJsonArray({crash}));
        QCOMPARE(server.reports("analytics"), QJsonArray({event, event}));
        QCOMPARE(server.reports("error"), QJsonArray());
    }

    // The trusted manager uses the server's own trust settings and the untrusted one uses empty
    // ones. The lambda runs a local event loop until the reply finishes, reads the error and then
    // deletes the reply.
    void certificateNamesLocalhostToo()
    {
        TrustedNetworkManager trusted(m_server.trust());
        TrustedNetworkManager untrusted{NetworkTrust()};
        const auto get = [](QNetworkAccessManager &network, const QUrl &url) {
            QNetworkReply *reply = network.get(QNetworkRequest(url));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QNetworkReply::NetworkError error = reply->error();
            delete reply;
            return error;
        };
        const QString path = QStringLiteral(":%1/v1/releases").arg(m_server.port());
        // 503 (no releases) is a content error, not a TLS one: the handshake succeeded.
        QCOMPARE(get(trusted, QUrl("https://localhost" + path)), QNetworkReply::ServiceUnavailableError);
        QCOMPARE(get(trusted, QUrl("https://127.0.0.1" + path)), QNetworkReply::ServiceUnavailableError);
        // With no trust the handshake itself fails, which shows the 503s above came through a
        // verified TLS connection.
        QCOMPARE(get(untrusted, QUrl("https://127.0.0.1" + path)), QNetworkReply::SslHandshakeFailedError);
    }

    // The key file must not be readable by group or others, nor writable by others. Of all files
    // in the folder, only server-key.pem may contain a PRIVATE KEY block.
    void tlsFilesAreWrittenSafely()
    {
        const QString dir = m_server.workDir() + "/tls/";
        QCOMPARE(QFile(dir + "server-key.pem").permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        QVERIFY(QFile::exists(dir + "ca.pem"));
        QVERIFY(QFile::exists(dir + "server.pem"));
        QDir folder(dir);
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("PRIVATE KEY") || name == "server-key.pem", qPrintable(name + " holds a private key"));
        }
    }

    // Each row gives an argument list and text that stderr must contain. DIR is replaced with a
    // scratch folder before the run, and 70000 is beyond the 16-bit port range.
    void badCommandLinesStop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no tls") << QStringList() << "--make-tls";
        QTest::newRow("cert without key") << QStringList({"--tls-cert", "/tmp/x.pem"}) << "--tls-key";
        QTest::newRow("bad port") << QStringList({"--make-tls", "DIR", "--port", "70000"}) << "--port";
        QTest::newRow("bad override") << QStringList({"--make-tls", "DIR", "--override", "/v1/releases=abc"}) << "--override";
        QTest::newRow("bad delay") << QStringList({"--make-tls", "DIR", "--delay", "-5"}) << "--delay";
        QTest::newRow("unknown option") << QStringList({"--make-tls", "DIR", "--verbose"}) << "verbose";
        QTest::newRow("missing releases") << QStringList({"--make-tls", "DIR", "--releases", "/nonexistent"}) << "releases.json";
        QTest::newRow("codes file in missing folder") << QStringList({"--make-tls", "DIR", "--codes-file", "/nonexistent/codes"}) << "codes file";
    }
    void badCommandLinesStop()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Points every DIR placeholder at <workDir>/tls-bad, so rows that reach the TLS step have
        // a real writable location.
        arguments.replaceInStrings("DIR", m_server.workDir() + "/tls-bad");
        QProcess process;
        process.start(TestPaths::program("corvane-account-server"), arguments);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        // Errors must go to stderr only, with a nonzero exit code and nothing on stdout.
        QVERIFY(process.readAllStandardOutput().isEmpty());
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestAccountServerInput)
#include "test_accountserverinput.moc"
