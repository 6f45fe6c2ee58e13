/*
 * Checks which signed session calls the test account server accepts when one part of the signed
 * message differs from the request actually sent. initTestCase starts the server and signs in once
 * with m_key, and every data row reuses that session. Each row of signedRequests_data pairs the
 * request that is sent with the method, path, body and time offset that get signed, plus optional
 * overrides for the timestamp and signature headers. signedRequests builds the headers from one
 * row, sends the request and compares the status and the error code.
 * signatureOfAnotherSessionIsRefused checks that a signature only counts when it is made with the
 * key its own session was opened with.
 */
#include "tests/support/testaccountserver.h"
#include "tests/support/testdevicekey.h"

#include <QDateTime>
#include <QtTest>

using Response = TestAccountServer::Response;

// The request signature of session calls: every part of the signed message counts.
class TestAccountServerSignature : public QObject
{
    Q_OBJECT
private:
    // Shared by every test and every row, so scripts stored by earlier rows stay on the server.
    TestAccountServer m_server;
    // The key the shared session was signed in with, so signatures made with it are expected to
    // pass.
    TestDeviceKey m_key;
    // Rows with stranger set sign with this key while still presenting m_key's session, so a valid
    // signature made by the wrong key must be refused.
    TestDeviceKey m_strangerKey;
    // Bearer token from initTestCase, sent in the Authorization header of every row.
    QString m_session;

    // Template path only: signedRequests puts a fresh UUID in place of this id on every row that
    // uses it.
    static constexpr auto scriptPath = "/v1/yelvan/scripts/0b5d1f9e-6a43-4c47-9a57-3c1f3d7e2a10";

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole case with the server's own error text if it cannot start, because no row
        // could run without it.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        const auto signIn = m_server.signIn("signer@example.com", m_key.publicKey(), m_key.hwHash());
        QVERIFY(signIn);
        m_session = signIn->session;
    }

    void signedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // The signed columns describe the message the signature covers, which a row can make
        // differ from what is sent to provoke a mismatch.
        QTest::addColumn<QByteArray>("signedMethod");
        QTest::addColumn<QByteArray>("signedPath");
        QTest::addColumn<QByteArray>("signedBody");
        QTest::addColumn<qint64>("signedOffset");   // seconds from now in the signed message
        QTest::addColumn<QByteArray>("timestampHeader"); // empty: the signed timestamp; "-": left out
        QTest::addColumn<QByteArray>("signatureHeader"); // empty: the real signature; "-": left out
        QTest::addColumn<bool>("stranger");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        const QByteArray get = "GET", put = "PUT", entitlement = "/v1/entitlement", script = scriptPath;
        const QByteArray body = R"({"revision":0,"payload":"aGVsbG8="})";
        // Differs from body in a single payload character, so the JSON stays valid and only the
        // signature can reveal the change.
        const QByteArray tampered = R"({"revision":0,"payload":"aGVsbG9="})";
        QTest::newRow("good, no body") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray() << false << 200 << QString();
        QTest::newRow("good, with body") << put << script << body << put << script << body << qint64(0) << QByteArray() << QByteArray() << false << 200 << QString();
        QTest::newRow("tampered body") << put << script << tampered << put << script << body << qint64(0) << QByteArray() << QByteArray() << false << 401 << "signature_invalid";
        // Signing an empty body while sending a real one is refused, so the body is part of the
        // signed message whenever one is present.
        QTest::newRow("body signed as empty") << put << script << body << put << script << QByteArray() << qint64(0) << QByteArray() << QByteArray() << false << 401 << "signature_invalid";
        QTest::newRow("wrong path") << get << entitlement << QByteArray() << get << QByteArray("/v1/yelvan/scripts") << QByteArray() << qint64(0) << QByteArray() << QByteArray() << false << 401 << "signature_invalid";
        QTest::newRow("wrong method") << get << entitlement << QByteArray() << QByteArray("POST") << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray() << false << 401 << "signature_invalid";
        // The server does not fold case before checking: a lower-case "get" in the signed message
        // fails against a sent "GET".
        QTest::newRow("lower-case method") << get << entitlement << QByteArray() << QByteArray("get") << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray() << false << 401 << "signature_invalid";
        QTest::newRow("unknown key") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray() << true << 401 << "signature_invalid";
        // These rows bound the allowed clock skew: 290 s old passes, while 310 s old or 310 s
        // ahead fails with timestamp_out_of_window.
        QTest::newRow("4m50s old") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(-290) << QByteArray() << QByteArray() << false << 200 << QString();
        QTest::newRow("stale") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(-310) << QByteArray() << QByteArray() << false << 401 << "timestamp_out_of_window";
        QTest::newRow("future") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(310) << QByteArray() << QByteArray() << false << 401 << "timestamp_out_of_window";
        // The header time is 100 s earlier than the signed one. That is still inside the window,
        // so the refusal shows that the header time must equal the signed time.
        QTest::newRow("header time differs") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray::number(QDateTime::currentSecsSinceEpoch() - 100) << QByteArray() << false << 401 << "signature_invalid";
        // Header text that differs from the signed decimal form, whether through a fraction or a
        // leading plus, is refused as signature_invalid rather than as out of window.
        QTest::newRow("fractional time") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray::number(QDateTime::currentSecsSinceEpoch()) + ".5" << QByteArray() << false << 401 << "signature_invalid";
        QTest::newRow("time with plus") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << "+" + QByteArray::number(QDateTime::currentSecsSinceEpoch()) << QByteArray() << false << 401 << "signature_invalid";
        // Leaving out either header gives signature_missing, a different code from a header with a
        // wrong value.
        QTest::newRow("no timestamp") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray("-") << QByteArray() << false << 401 << "signature_missing";
        QTest::newRow("no signature") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray("-") << false << 401 << "signature_missing";
        // Hand-written signature values that cannot match are refused as signature_invalid, not as
        // missing.
        QTest::newRow("standard base64") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray("+/==") << false << 401 << "signature_invalid";
        QTest::newRow("short signature") << get << entitlement << QByteArray() << get << entitlement << QByteArray() << qint64(0) << QByteArray() << QByteArray("AAAA") << false << 401 << "signature_invalid";
    }
    void signedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, signedMethod);
        QFETCH(QByteArray, signedPath);
        QFETCH(QByteArray, signedBody);
        QFETCH(qint64, signedOffset);
        QFETCH(QByteArray, timestampHeader);
        QFETCH(QByteArray, signatureHeader);
        QFETCH(bool, stranger);
        QFETCH(int, status);
        QFETCH(QString, code);

        // A fresh script each row, so revision 0 is always the stored one.
        QByteArray sentPath = path;
        // signedSentPath follows the fresh path only when the row signs the same path it sends, so
        // a row that signs a different path keeps its mismatch.
        QByteArray signedSentPath = signedPath;
        if (path.startsWith("/v1/yelvan/scripts/")) {
            const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            sentPath = "/v1/yelvan/scripts/" + id;
            if (signedPath == path)
                signedSentPath = sentPath;
        }

        // signedOffset shifts the signed time: for example, with the clock at 1000000 and an
        // offset of -310, the message signs 999690, and that value is also sent as the header
        // unless the row overrides it.
        const qint64 timestamp = QDateTime::currentSecsSinceEpoch() + signedOffset;
        const TestDeviceKey &key = stranger ? m_strangerKey : m_key;
        QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + m_session.toUtf8()}};
        // "-" leaves the header out, an empty value sends the signed timestamp, and any other text
        // is sent as it stands.
        if (timestampHeader != "-")
            headers.append({QByteArray("X-Corvane-Timestamp"), timestampHeader.isEmpty() ? QByteArray::number(timestamp) : timestampHeader});
        if (signatureHeader != "-")
            headers.append({QByteArray("X-Corvane-Signature"),
                            signatureHeader.isEmpty() ? key.sign(signedMethod, signedSentPath, timestamp, signedBody) : signatureHeader.trimmed()});
        if (!body.isEmpty())
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));

        // The fresh path is sent here, while the signature covers signedSentPath.
        const Response response = m_server.send(method, QString::fromUtf8(sentPath), body, headers);
        QCOMPARE(response.status, status);
        // Accepted rows carry an empty code, so errorCode() must come back empty on success.
        QCOMPARE(response.errorCode(), code);
        // Every refusal must also carry an error message, not only a code.
        if (status == 401)
            QVERIFY(response.errorMessage().has_value());
    }

    // A signature is bound to the session's key: another session's device cannot use it.
    void signatureOfAnotherSessionIsRefused()
    {
        // Signs the stranger key in under the same address, giving a second session bound to that
        // key.
        const auto other = m_server.signIn("signer@example.com", m_strangerKey.publicKey(), m_strangerKey.hwHash());
        QVERIFY(other);
        // A correct signature by m_key over the other session is refused, so the server checks
        // against the key that session was opened with, not against any key of the account.
        const Response mixed = m_server.send("GET", "/v1/entitlement", {}, m_key.signedHeaders(other->session, "GET", "/v1/entitlement"));
        QCOMPARE(mixed.status, 401);
        QCOMPARE(mixed.errorCode(), "signature_invalid");
        // Control: the same request signed with the session's own key passes, so the refusal above
        // came from the key alone.
        QCOMPARE(m_server.send("GET", "/v1/entitlement", {}, m_strangerKey.signedHeaders(other->session, "GET", "/v1/entitlement")).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestAccountServerSignature)
#include "test_accountserversignature.moc"
