/*
 * Puts TestAccountServer under hostile use over raw TLS connections. It checks that slow and idle
 * clients don't hold others up, that bodies over 4 MiB are refused without the server growing, and
 * that a body on a GET is thrown away rather than read as a new request. It also checks malformed
 * bodies, the byte cap on stored reports, UTF-8 checks on addresses, and limits on guessing codes.
 * connectTls trusts only the server's own CA. exchange writes a head and then body pieces, reading
 * all along, and parseAnswer decides when a full answer has arrived. Tests that count per-server
 * state start a server of their own instead of the shared m_server.
 */
#include "tests/support/peakmemory.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testdevicekey.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using Response = TestAccountServer::Response;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// An answer read off a raw connection.
struct RawAnswer {
    int status = 0;
    QByteArray body;

    // Reads error.code from a JSON body. A body that is not JSON gives an empty string.
    [[nodiscard]] QString errorCode() const
    {
        return QJsonDocument::fromJson(body).object().value("error").toObject().value("code").toString();
    }
};

// The default configuration with its CA list replaced by the server's CA file, so only a
// certificate issued by that CA passes.
QSslConfiguration trusting(const TestAccountServer &server)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
    return configuration;
}

bool connectTls(QSslSocket &socket, const TestAccountServer &server)
{
    socket.setSslConfiguration(trusting(server));
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    // Blocks for up to 10 seconds. Returns false if the handshake does not finish.
    return socket.waitForEncrypted(10000);
}

// Reads an answer out of `received`, once its head and (announced) body are in.
std::optional<RawAnswer> parseAnswer(const QByteArray &received)
{
    // For example, "HTTP/1.1 413 X\r\nContent-Length: 2\r\n\r\n{}" gives status 413. It counts as
    // complete only once end + 4 + 2 bytes are in.
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    RawAnswer answer;
    const QList<QByteArray> lines = received.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        // The header name is matched ignoring case. mid(15) skips the 15 characters of
        // "content-length:". Without the header, the length stays 0 and the answer ends at the
        // blank line.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (received.size() < end + 4 + length)
        return std::nullopt;
    answer.body = received.mid(end + 4, length);
    return answer;
}

// Sends `head`, then the pieces `piece` makes (until it makes none), reading the answer all
// along: the server may answer before the body is all sent.
RawAnswer exchange(const TestAccountServer &server, const QByteArray &head, const std::function<QByteArray(int)> &piece)
{
    QSslSocket socket;
    if (!connectTls(socket, server))
        return {};
    QByteArray received;
    socket.write(head);
    // Piece i is sent after the answer so far is checked. The loop stops at a parsed answer, a
    // closed socket, or an empty piece.
    for (int i = 0;; ++i) {
        // The short wait lets writes flush and lets any early answer arrive between pieces.
        socket.waitForBytesWritten(100);
        received += socket.readAll();
        if (parseAnswer(received) || socket.state() != QAbstractSocket::ConnectedState)
            break;
        const QByteArray next = piece(i);
        if (next.isEmpty())
            break;
        socket.write(next);
        // Keeps at most about 4 MiB queued on the client side, collecting answer bytes while it
        // waits.
        while (socket.bytesToWrite() > 4 * mebibyte && socket.waitForBytesWritten(10000))
            received += socket.readAll();
    }
    QElapsedTimer clock;
    clock.start();
    // After the last piece, waits up to 60 seconds in total for a complete answer.
    while (!parseAnswer(received) && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000) {
        socket.waitForReadyRead(1000);
        received += socket.readAll();
    }
    // An incomplete or missing answer becomes a RawAnswer with status 0.
    return parseAnswer(received).value_or(RawAnswer{});
}

QByteArray head(const QByteArray &method, const QByteArray &extraHeaders)
{
    // Each extra header must end in CRLF. The final CRLF here closes the head.
    return method + " /v1/releases HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// 64 MiB in pieces of 1 MiB, with or without chunk framing.
std::function<QByteArray(int)> body64MiB(bool chunked)
{
    // Pieces 0 to 63 are 1 MiB each. Piece 64 is the last-chunk marker when chunked, or empty when
    // not, and later pieces are empty. A chunk's size line is "100000", which is 1048576 in
    // hexadecimal.
    return [chunked](int i) -> QByteArray {
        if (i > 64)
            return {};
        if (i == 64)
            return chunked ? QByteArray("0\r\n\r\n") : QByteArray();
        const QByteArray piece(mebibyte, 'a');
        return chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
    };
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}

// The server as an attacker meets it: slow clients, huge bodies, floods of reports, guessing.
class TestAccountServerAbuse : public QObject
{
    Q_OBJECT
private:
    TestAccountServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void slowAndIdleClientsHoldUpNobody()
    {
        // 128 clients that send their headers a byte at a time, and 128 that never say a word.
        std::vector<std::unique_ptr<QSslSocket>> slow;
        // Idle sockets stay plain TCP and never begin a TLS handshake.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 128; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QStringLiteral("127.0.0.1"), m_server.port());
            slow.push_back(std::make_unique<QSslSocket>());
            QVERIFY(connectTls(*slow.back(), m_server));
        }
        // A head of 259 bytes sent one byte per 100 ms takes about 26 seconds, far longer than the
        // test waits.
        const QByteArray request = "GET /v1/releases HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(200, 'p') + "\r\n\r\n";
        qsizetype sent = 0;
        QTimer drip;
        // Each tick sends the next byte of the head to all 128 slow sockets.
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (auto &socket : slow)
                socket->write(request.mid(sent, 1));
            ++sent;
        });
        drip.start(100);
        // About five bytes have gone out to each slow socket before the measured request.
        QTest::qWait(500);

        QElapsedTimer clock;
        clock.start();
        const Response answer = m_server.send("GET", "/v1/releases", {}, {}, 5000);
        qInfo("answered in %lld ms beside 256 slow and idle connections", clock.elapsed());
        QCOMPARE(answer.status, 503); // the server answered: it publishes no releases
        // ... while every slow client was still in the middle of its headers.
        QVERIFY(sent < request.size());
        for (auto &socket : slow)
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }

    // Whatever the method, a body over 4 MiB is refused before it is read, with the envelope.
    void largeBodiesAreRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Every row offers 64 MiB. Only the status and code differ, depending on the method and
        // framing.
        QTest::newRow("GET, announced") << QByteArray("GET") << false << 413 << "payload_too_large";
        // A method without a body of its own takes no chunked one at all.
        QTest::newRow("GET, chunked") << QByteArray("GET") << true << 400 << "validation";
        QTest::newRow("OPTIONS, announced") << QByteArray("OPTIONS") << false << 413 << "payload_too_large";
        QTest::newRow("POST, announced") << QByteArray("POST") << false << 413 << "payload_too_large";
        QTest::newRow("POST, chunked") << QByteArray("POST") << true << 413 << "payload_too_large";
    }
    void largeBodiesAreRefusedUnread()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Resets the server process's peak memory mark and takes the resident size as a baseline.
        // Growth is measured from there.
        const qint64 pid = m_server.processId();
        QVERIFY(PeakMemory::reset(pid));
        const qint64 before = PeakMemory::residentKiB(pid).value_or(0);
        // Either Content-Length announces 64 MiB up front, or chunked framing hides the size until
        // the chunks arrive.
        const QByteArray framing = chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + QByteArray::number(64 * mebibyte) + "\r\n";
        const RawAnswer answer = exchange(m_server, head(method, framing + "Content-Type: application/json\r\n"), body64MiB(chunked));
        const qint64 growth = PeakMemory::peakKiB(pid).value_or(0) - before;
        qInfo("server's peak memory growth: %lld KiB", growth);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.errorCode(), code);
        // 16 * 1024 KiB is 16 MiB, a quarter of what was offered.
        QVERIFY2(growth < 16 * 1024, qPrintable(QStringLiteral("the server grew by %1 KiB").arg(growth)));
        // The server is still there for others.
        QCOMPARE(m_server.send("GET", "/v1/releases").status, 503);
    }

    // A body on a method that takes none is thrown away, never read as the next request.
    void aSmallBodyOnAGetIsThrownAway()
    {
        QSslSocket socket;
        QVERIFY(connectTls(socket, m_server));
        const QByteArray smuggled = "GET /v2/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
        // The Content-Length equals the length of the embedded request, so that request is the
        // GET's body. A second, real GET with Connection: close follows.
        socket.write("GET /v1/releases HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(smuggled.size())
                     + "\r\n\r\n" + smuggled + "GET /v1/releases HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray received;
        // Reads until 5 seconds of silence or until the server closes.
        while (socket.waitForReadyRead(5000))
            received += socket.readAll();
        received += socket.readAll();
        // Exactly the two real requests get the 503 that /v1/releases gives, and there is no 404
        // answer.
        QCOMPARE(received.count("HTTP/1.1 503"), 2);
        QVERIFY(!received.contains("HTTP/1.1 404"));
    }

    void unreadableBodiesGet400WithTheEnvelope_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray post = "POST /v1/auth/email/start HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("chunk size not hexadecimal") << post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n";
        // The chunk announces 2 bytes but carries 11 before its CRLF.
        QTest::newRow("chunk longer than said") << post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{\"email\":1}\r\n0\r\n\r\n";
        // Content-Length 9 matches the 9 body bytes exactly, so the refusal comes from the
        // multipart type itself.
        QTest::newRow("multipart form") << post + "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 9\r\n\r\n--x--\r\nab";
        QTest::newRow("multipart without boundary") << post + "Content-Type: multipart/form-data\r\nContent-Length: 2\r\n\r\n{}";
        QTest::newRow("GET, chunk size not hexadecimal") << QByteArray("GET /v1/releases HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    }
    void unreadableBodiesGet400WithTheEnvelope()
    {
        QFETCH(QByteArray, request);
        // The whole request goes in as the head, with no pieces after it.
        const RawAnswer answer = exchange(m_server, request, [](int) { return QByteArray(); });
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.errorCode(), QStringLiteral("validation"));
    }

    void reportsBeyondTheByteCapDropTheOldest()
    {
        // A server of its own, so reports from other tests don't count toward the cap.
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Five reports of almost 4 MiB: together more than the 16 MiB kept of a kind.
        for (int i = 0; i < 5; ++i) {
            // Each report is about 4 MiB once wrapped in JSON. Four fit under the 16 MiB cap and
            // five do not, so report 0 is dropped and reports 1 to 4 are kept.
            const QJsonObject report{{"n", i}, {"text", QString(4 * mebibyte - 100, QLatin1Char('r'))}};
            QCOMPARE(server.send("POST", "/v1/reports/crash", json(report)).status, 200);
        }
        const QJsonArray kept = server.reports("crash");
        QCOMPARE(kept.size(), 4);
        QCOMPARE(kept.first().toObject().value("n").toInt(), 1);
        QCOMPARE(kept.last().toObject().value("n").toInt(), 4);
    }

    void addressesMustBeValidUtf8_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unpaired high surrogate") << QByteArray(R"({"email":"\ud800@b.co"})") << 400;
        QTest::newRow("unpaired low surrogate") << QByteArray(R"({"email":"a\udc00@b.co"})") << 400;
        QTest::newRow("bytes that are not UTF-8") << QByteArray("{\"email\":\"\xff\xfe@b.co\"}") << 400;
        QTest::newRow("a pair, escaped") << QByteArray(R"({"email":"\ud83c\udfb5@b.co"})") << 200;
        // The escaped pair and the UTF-8 letter are both accepted.
        QTest::newRow("accented, as UTF-8") << QByteArray("{\"email\":\"j\xc3\xbcrg@b.co\"}") << 200;
    }
    void addressesMustBeValidUtf8()
    {
        QFETCH(QByteArray, body);
        const Response response = m_server.send("POST", "/v1/auth/email/start", body, {{"Content-Type", "application/json"}});
        QTEST(response.status, "status");
        // Every refusal carries an error code.
        if (response.status != 200)
            QVERIFY(!response.errorCode().isEmpty());
    }

    // New codes never buy new guesses: the address itself runs out of both.
    void guessingAcrossCodesIsStopped()
    {
        // A server of its own, since the guess and start limits are counted per server.
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TestDeviceKey key;
        const QString address = QStringLiteral("victim@example.com");
        const auto verify = [&](const QString &code) {
            return server.send("POST", "/v1/auth/email/verify",
                               json({{"email", address}, {"code", code}, {"client", "device"}, {"device", key.device()}}),
                               {{"Content-Type", "application/json"}});
        };
        int codes = 0, wrongAnswered = 0;
        Response refused;
        // Each round asks for a new code and then makes five wrong guesses. It stops at the first
        // refused start, or after 20 rounds.
        for (int round = 0; round < 20 && refused.status == 0; ++round) {
            const Response start = server.send("POST", "/v1/auth/email/start", json({{"email", address}}), {{"Content-Type", "application/json"}});
            if (start.status == 429) {
                refused = start;
                break;
            }
            QCOMPARE(start.status, 200);
            ++codes;
            const QString right = *server.latestCode(address);
            for (int guess = 0; guess < 5; ++guess) {
                // right + 1 + guess, wrapped at one million and padded to six digits, can never
                // equal right. For example, "999999" gives "000000" for the first guess.
                const QString wrong = QStringLiteral("%1").arg((right.toInt() + 1 + guess) % 1000000, 6, 10, QLatin1Char('0'));
                const Response answer = verify(wrong);
                if (answer.status == 401)
                    ++wrongAnswered;
                else
                    QCOMPARE(answer.status, 429);
            }
        }
        // Ten starts succeed, and the eleventh is refused.
        QCOMPARE(codes, 10);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.errorCode(), QStringLiteral("too_many_requests"));
        QVERIFY(refused.errorMessage().has_value());
        // Twenty wrong guesses an hour for the address, then even the right code is refused.
        QCOMPARE(wrongAnswered, 16); // the fifth guess of each code ends it with 429
        const Response locked = verify(*server.latestCode(address));
        QCOMPARE(locked.status, 429);
        // A locked address gets too_many_attempts, a different code from the too_many_requests
        // given to refused starts.
        QCOMPARE(locked.errorCode(), QStringLiteral("too_many_attempts"));
        // Other addresses are not touched.
        QVERIFY(server.signIn(QStringLiteral("bystander@example.com"), key.publicKey(), key.hwHash()));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAccountServerAbuse)
#include "test_accountserverabuse.moc"
