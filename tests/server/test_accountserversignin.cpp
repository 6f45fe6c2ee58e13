/*
 * Drives the test account server's e-mail sign-in over HTTP: issuing and verifying codes, the
 * sessions they open, entitlement, sign-out and sign-out everywhere. start and verify send
 * unsigned JSON bodies, while entitlement and post attach headers that a device key signs for a
 * session. signIn returns a session from the server helper, or an empty string when it fails. A
 * single server started in initTestCase is shared by most tests, so each test uses its own
 * addresses to keep codes and accounts apart. Tests that need different options or a separate
 * identity space start their own server.
 */
#include "tests/support/testaccountserver.h"
#include "tests/support/testdevicekey.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

using Response = TestAccountServer::Response;

namespace {

// Compact form, so request bodies are sent without indentation or line breaks.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds a well-formed verify body; verifyRefusesBadRequestsAndKeepsTheCode shows that any other
// client value is refused.
QByteArray verifyBody(const QString &email, const QString &code, const QJsonObject &device)
{
    return json({{"email", email}, {"code", code}, {"client", "device"}, {"device", device}});
}

}

// E-mail codes, sign-in, entitlement and both sign-outs.
class TestAccountServerSignIn : public QObject
{
    Q_OBJECT
private:
    TestAccountServer m_server;

    Response start(const QString &email) { return m_server.send("POST", "/v1/auth/email/start", json({{"email", email}})); }
    Response verify(const QByteArray &body) { return m_server.send("POST", "/v1/auth/email/verify", body); }
    // The signed path has to equal the sent path, so both come from the same literal.
    Response entitlement(const QString &session, const TestDeviceKey &key)
    {
        return m_server.send("GET", "/v1/entitlement", {}, key.signedHeaders(session, "GET", "/v1/entitlement"));
    }
    Response post(const QByteArray &path, const QString &session, const TestDeviceKey &key)
    {
        return m_server.send("POST", QString::fromUtf8(path), {}, key.signedHeaders(session, "POST", path));
    }
    // An empty string on failure lets callers test the result with isEmpty.
    QString signIn(const QString &email, const TestDeviceKey &key)
    {
        const auto result = m_server.signIn(email, key.publicKey(), key.hwHash());
        return result ? result->session : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void codeGoesToStandardOutputAndCodesFileOnly()
    {
        const Response response = start("first@example.com");
        QCOMPARE(response.status, 200);
        QCOMPARE(response.json(), QJsonObject({{"ok", true}}));
        const auto code = m_server.latestCode("first@example.com");
        QVERIFY(code);
        // A code is exactly six decimal digits.
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(*code).hasMatch());

        QFile out(m_server.workDir() + "/server.out");
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The code must be in server.out in the work directory but absent from serverLog().
        QVERIFY(out.readAll().contains(code->toUtf8()));
        QVERIFY(!m_server.serverLog().contains(*code));
        // Masking with the group and other read bits must leave no permissions, so only the owner
        // can read the codes file.
        QCOMPARE(QFile(m_server.codesFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    void verifyOpensSessionWithStableOpaqueAccount()
    {
        TestDeviceKey laptop, desktop;
        const auto first = m_server.signIn("stable@example.com", laptop.publicKey(), laptop.hwHash());
        // A differently cased address must reach the same account, while a new device still gets
        // its own session.
        const auto second = m_server.signIn("Stable@Example.com", desktop.publicKey(), desktop.hwHash());
        const auto other = m_server.signIn("other@example.com", laptop.publicKey(), laptop.hwHash());
        QVERIFY(first && second && other);
        // A session token has a fixed length of 43 characters.
        QCOMPARE(first->session.size(), 43);
        QVERIFY(first->session != second->session);
        QCOMPARE(first->accountId, second->accountId);
        QVERIFY(first->accountId != other->accountId);
        // The account id must not reveal the address: it neither contains the name nor equals the
        // plain SHA-256 hex digest of the address.
        QVERIFY(!first->accountId.contains("stable", Qt::CaseInsensitive));
        QVERIFY(first->accountId != QCryptographicHash::hash("stable@example.com", QCryptographicHash::Sha256).toHex());

        // Random, not derived from the address: another server gives another identifier.
        TestAccountServer again;
        QVERIFY2(again.start(), qPrintable(again.errorString()));
        const auto elsewhere = again.signIn("stable@example.com", laptop.publicKey(), laptop.hwHash());
        QVERIFY(elsewhere);
        QVERIFY(elsewhere->accountId != first->accountId);
    }

    void codeRefusals()
    {
        TestDeviceKey key;
        // Verifying an address that never asked for a code gives code_invalid.
        QCOMPARE(verify(verifyBody("nobody@example.com", "123456", key.device())).errorCode(), "code_invalid");

        QCOMPARE(start("once@example.com").status, 200);
        const QString code = *m_server.latestCode("once@example.com");
        QCOMPARE(verify(verifyBody("once@example.com", code, key.device())).status, 200);
        // A code works only once: using it a second time is refused as code_invalid.
        const Response reused = verify(verifyBody("once@example.com", code, key.device()));
        QCOMPARE(reused.status, 401);
        QCOMPARE(reused.errorCode(), "code_invalid");

        // A new code replaces the one before it.
        QCOMPARE(start("twice@example.com").status, 200);
        const QString old = *m_server.latestCode("twice@example.com");
        QString fresh = old;
        // A new six-digit code can by chance equal the old one, so the test keeps asking until
        // they differ before checking that the old code is dead.
        while (fresh == old) {
            QCOMPARE(start("twice@example.com").status, 200);
            fresh = *m_server.latestCode("twice@example.com");
        }
        QCOMPARE(verify(verifyBody("twice@example.com", old, key.device())).status, 401);
        QCOMPARE(verify(verifyBody("twice@example.com", fresh, key.device())).status, 200);
    }

    void wrongGuessesEndTheCode()
    {
        TestDeviceKey key;
        QCOMPARE(start("guess@example.com").status, 200);
        const QString code = *m_server.latestCode("guess@example.com");
        // Picks a guess that surely differs from the real code.
        const QString wrong = code == "000000" ? "111111" : "000000";
        // Four wrong guesses each get a 401 with a message. The fifth gets 429 too_many_attempts,
        // after which even the right code is refused.
        for (int attempt = 1; attempt < 5; ++attempt) {
            const Response response = verify(verifyBody("guess@example.com", wrong, key.device()));
            QCOMPARE(response.status, 401);
            QVERIFY(!response.errorMessage().value_or(QString()).isEmpty());
        }
        const Response last = verify(verifyBody("guess@example.com", wrong, key.device()));
        QCOMPARE(last.status, 429);
        QCOMPARE(last.errorCode(), "too_many_attempts");
        QCOMPARE(verify(verifyBody("guess@example.com", code, key.device())).status, 401);
    }

    void codeExpires()
    {
        TestAccountServer shortLived;
        // The extra arguments give this server a code lifetime of 1.
        QVERIFY2(shortLived.start({{}, {"--code-lifetime", "1"}}), qPrintable(shortLived.errorString()));
        TestDeviceKey key;
        QCOMPARE(shortLived.send("POST", "/v1/auth/email/start", json({{"email", "late@example.com"}})).status, 200);
        const QString code = *shortLived.latestCode("late@example.com");
        // Waits 1.1 s, just past that lifetime, so the failure is code_expired rather than
        // code_invalid.
        QThread::msleep(1100);
        const Response response = shortLived.send("POST", "/v1/auth/email/verify", verifyBody("late@example.com", code, key.device()));
        QCOMPARE(response.status, 401);
        QCOMPARE(response.errorCode(), "code_expired");
    }

    void startRefusesBadAddresses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no at sign") << json({{"email", "example.com"}});
        QTest::newRow("no full stop") << json({{"email", "me@example"}});
        // A line break followed by a second address and six digits must be refused, and the file
        // comparison below shows that nothing of it reaches the codes file.
        QTest::newRow("line break") << json({{"email", "me@example.com\nforged@example.com 123456"}});
        QTest::newRow("space") << json({{"email", "me @example.com"}});
        QTest::newRow("empty") << json({{"email", ""}});
        QTest::newRow("number") << json({{"email", 5}});
        QTest::newRow("missing") << json({{"mail", "me@example.com"}});
        QTest::newRow("array") << QByteArray("[\"me@example.com\"]");
        QTest::newRow("not json") << QByteArray("email=me@example.com");
        QTest::newRow("empty body") << QByteArray();
    }
    void startRefusesBadAddresses()
    {
        QFETCH(QByteArray, body);
        // Snapshot of the codes file before the request, or empty if no code has been written yet.
        const QByteArray before = QFile(m_server.codesFile()).exists() ? [&] {
            QFile f(m_server.codesFile());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }() : QByteArray();
        const Response response = m_server.send("POST", "/v1/auth/email/start", body);
        QCOMPARE(response.status, 400);
        QVERIFY(!response.errorCode().isEmpty());
        QVERIFY(!response.errorMessage().value_or(QString()).isEmpty());
        QFile after(m_server.codesFile());
        // Opening must succeed, so this test depends on an earlier test having already created the
        // codes file.
        QVERIFY(after.open(QIODevice::ReadOnly));
        // An unchanged file shows that a refused address writes no code.
        QCOMPARE(after.readAll(), before);
    }

    void verifyRefusesBadRequestsAndKeepsTheCode_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("client") << "client" << QJsonValue("browser");
        QTest::newRow("code type") << "code" << QJsonValue(123456);
        // A default QJsonValue is undefined, which the test turns into removing the field.
        QTest::newRow("device missing") << "device" << QJsonValue();
        QTest::newRow("device not object") << "device" << QJsonValue("laptop");
        QTest::newRow("short public key") << "device.publicKey" << QJsonValue("AAAA");
        QTest::newRow("padded public key") << "device.publicKey" << QJsonValue("=");
        QTest::newRow("hardware hash") << "device.hwHash" << QJsonValue("not a hash");
        QTest::newRow("name type") << "device.name" << QJsonValue(7);
        QTest::newRow("os version null") << "device.osVersion" << QJsonValue(QJsonValue::Null);
    }
    void verifyRefusesBadRequestsAndKeepsTheCode()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        TestDeviceKey key;
        const QString email = QStringLiteral("valid-%1@example.com").arg(QTest::currentDataTag()).remove(' ');
        QCOMPARE(start(email).status, 200);
        const QString code = *m_server.latestCode(email);

        QJsonObject body = QJsonDocument::fromJson(verifyBody(email, code, key.device())).object();
        // mid(7) drops the seven characters of "device.", so "device.hwHash" edits hwHash. The
        // nested object is copied out, changed and stored back because QJsonObject values are
        // copies.
        if (field.startsWith("device.")) {
            QJsonObject device = body["device"].toObject();
            device[field.mid(7)] = value;
            body["device"] = device;
        } else if (value.isUndefined()) {
            body.remove(field);
        } else {
            body[field] = value;
        }
        const Response refused = verify(json(body));
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.errorCode(), "validation");
        QVERIFY(!refused.errorMessage().value_or(QString()).isEmpty());

        // The code still verifies after the 400, so a malformed request neither counts as a guess
        // nor uses the code up.
        QCOMPARE(verify(verifyBody(email, code, key.device())).status, 200);
    }

    void entitlementAndSignOut()
    {
        TestDeviceKey key, otherKey;
        const QString first = signIn("out@example.com", key);
        const QString second = signIn("out@example.com", otherKey);
        QVERIFY(!first.isEmpty() && !second.isEmpty());

        const Response live = entitlement(first, key);
        QCOMPARE(live.status, 200);
        // Sign-out ends only the signing session: the second session of the same account keeps
        // working below.
        QCOMPARE(post("/v1/auth/signout", first, key).status, 200);

        const Response ended = entitlement(first, key);
        QCOMPARE(ended.status, 401);
        QVERIFY(!ended.errorCode().isEmpty());
        QCOMPARE(entitlement(second, otherKey).status, 200);
    }

    void signOutEverywhereEndsOnlyThatAccount()
    {
        TestDeviceKey a, b, c;
        const QString one = signIn("everywhere@example.com", a);
        const QString two = signIn("everywhere@example.com", b);
        const QString stranger = signIn("stranger@example.com", c);
        // Ends every session of this account, yet leaves the other account's session working.
        QCOMPARE(post("/v1/account/signout-everywhere", one, a).status, 200);
        QCOMPARE(entitlement(one, a).status, 401);
        QCOMPARE(entitlement(two, b).status, 401);
        QCOMPARE(entitlement(stranger, c).status, 200);
    }

    void sessionCallsNeedASession_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("entitlement") << QByteArray("GET") << QByteArray("/v1/entitlement");
        QTest::newRow("sign-out") << QByteArray("POST") << QByteArray("/v1/auth/signout");
        QTest::newRow("everywhere") << QByteArray("POST") << QByteArray("/v1/account/signout-everywhere");
        QTest::newRow("scripts") << QByteArray("GET") << QByteArray("/v1/yelvan/scripts");
    }
    void sessionCallsNeedASession()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        TestDeviceKey key;
        // With no headers at all the code is auth_missing. With properly signed headers for an
        // unknown session, the request is refused with some error object.
        const Response none = m_server.send(method, QString::fromUtf8(path));
        QCOMPARE(none.status, 401);
        QCOMPARE(none.errorCode(), "auth_missing");
        const Response unknown = m_server.send(method, QString::fromUtf8(path), {}, key.signedHeaders("made-up", method, path));
        QCOMPARE(unknown.status, 401);
        QVERIFY(unknown.json().contains("error"));
    }
};

QTEST_GUILESS_MAIN(TestAccountServerSignIn)
#include "test_accountserversignin.moc"
