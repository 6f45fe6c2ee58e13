/*
 * Checks what a test account server started with a --state-file argument keeps when start is
 * called again on the same object: the session and its account id, a stored script, and a later
 * sign-out. A second test drives a store from StoreFixture across such a restart on the same port
 * and expects it to stay signed in. The remaining tests feed state files that cannot be read or
 * placed and expect start to fail with an error naming the state file, leaving the file's content
 * untouched. withState builds the options for all of these starts.
 */
#include "tests/account/store/storefixture.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testdevicekey.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

using Response = TestAccountServer::Response;

namespace {

// The id can be fixed because each test uses its own temporary folder and its own server.
const QString scriptPath = QStringLiteral("/v1/yelvan/scripts/0b5d1f9e-6a43-4c47-9a57-3c1f3d7e2a10");

// A port of 0 adds no --port argument. A nonzero port pins it, so a restarted server listens where
// the first one did.
TestAccountServer::Options withState(const QString &file, int port = 0)
{
    TestAccountServer::Options options;
    options.extraArguments = {QStringLiteral("--state-file"), file};
    if (port)
        options.extraArguments << QStringLiteral("--port") << QString::number(port);
    return options;
}

}

// Accounts, sessions, device keys and scripts outlive the server when it keeps a state file.
class TestAccountServerState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsItsStateAcrossRestarts()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("state.json"));
        TestAccountServer server;
        QVERIFY2(server.start(withState(file)), qPrintable(server.errorString()));
        TestDeviceKey key;
        const auto signIn = server.signIn(QStringLiteral("kept@example.com"), key.publicKey(), key.hwHash());
        QVERIFY(signIn);
        const QByteArray script = R"({"revision":0,"payload":"aGVsbG8="})";
        QCOMPARE(server.send("PUT", scriptPath, script, key.signedHeaders(signIn->session, "PUT", scriptPath.toUtf8(), script)).status, 200);
        // After the PUT the state file exists with mode 0600, meaning only the owner may read or
        // write it.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        // Calling start again with the same file is the restart, and the earlier session must
        // still be accepted afterwards.
        QVERIFY2(server.start(withState(file)), qPrintable(server.errorString()));
        const Response entitlement = server.send("GET", "/v1/entitlement", {}, key.signedHeaders(signIn->session, "GET", "/v1/entitlement"));
        QCOMPARE(entitlement.status, 200);
        QCOMPARE(entitlement.json().value("accountId").toString(), signIn->accountId);
        const Response fetched = server.send("GET", scriptPath, {}, key.signedHeaders(signIn->session, "GET", scriptPath.toUtf8()));
        QCOMPARE(fetched.json().value("payload").toString(), QStringLiteral("aGVsbG8="));
        // Stored with revision 0, the script comes back at revision 1.
        QCOMPARE(fetched.json().value("revision").toInt(), 1);

        // A sign-out is kept too.
        QCOMPARE(server.send("POST", "/v1/auth/signout", {}, key.signedHeaders(signIn->session, "POST", "/v1/auth/signout")).status, 200);
        // A restart after the sign-out must not bring the ended session back.
        QVERIFY2(server.start(withState(file)), qPrintable(server.errorString()));
        QCOMPARE(server.send("GET", "/v1/entitlement", {}, key.signedHeaders(signIn->session, "GET", "/v1/entitlement")).status, 401);

        // Without a state file, nothing outlives the server.
        TestAccountServer forgetful;
        QVERIFY2(forgetful.start(), qPrintable(forgetful.errorString()));
        const auto other = forgetful.signIn(QStringLiteral("kept@example.com"), key.publicKey(), key.hwHash());
        QVERIFY(other);
        // A restart without a state file forgets the session, so the same signed call now gets
        // 401.
        QVERIFY2(forgetful.start(), qPrintable(forgetful.errorString()));
        QCOMPARE(forgetful.send("GET", "/v1/entitlement", {}, key.signedHeaders(other->session, "GET", "/v1/entitlement")).status, 401);
    }

    // The demo's case: the hub signed in, the server restarted on its state file, the hub
    // started again: still signed in.
    void aSignedInStoreStaysSignedInAcrossARestart()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("state.json"));
        TestAccountServer server;
        QVERIFY2(server.start(withState(file)), qPrintable(server.errorString()));
        // Kept so the restart below can listen on the same port.
        const int port = server.port();
        StoreFixture fixture;
        fixture.trust = server.trust();
        {
            auto store = fixture.store(server.baseUrl());
            QVERIFY(startAndWait(*store));
            QCoro::waitFor(store->sendCode(QStringLiteral("ann@example.com")));
            const std::optional<QString> code = server.latestCode(QStringLiteral("ann@example.com"));
            QVERIFY(code);
            QCoro::waitFor(store->verify(*code));
            QVERIFY(store->isSignedIn());
        }

        QVERIFY2(server.start(withState(file, port)), qPrintable(server.errorString()));
        fixture.trust = server.trust(); // the server made new TLS material
        auto next = fixture.store(server.baseUrl());
        QVERIFY(startAndWait(*next));
        // After refreshing against the restarted server, the new store must be signed in and
        // report no error.
        QCoro::waitFor(next->refreshAccount());
        QVERIFY(next->isSignedIn());
        QCOMPARE(next->errorMessage(), std::nullopt);
    }

    // A state file that cannot be used stops the server, and is left as it was.
    void anUnusableStateFileStopsTheServer_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"accounts\":");
        // Each content is broken in one way: truncated JSON, an unknown version, a session whose
        // publicKey is not a key, or no scripts member.
        QTest::newRow("another version") << QByteArray(R"({"version":2,"accounts":{},"devices":{},"sessions":{},"scripts":{}})");
        QTest::newRow("session key not a key") << QByteArray(R"({"version":1,"accounts":{},"devices":{},"sessions":{"t":{"accountId":"a","publicKey":"xyz"}},"scripts":{}})");
        QTest::newRow("no scripts") << QByteArray(R"({"version":1,"accounts":{},"devices":{},"sessions":{}})");
    }
    void anUnusableStateFileStopsTheServer()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("state.json"));
        QFile writer(file);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(content);
        writer.close();
        TestAccountServer server;
        // start must fail rather than carry on, and the read-back below shows the file was left as
        // it was.
        QVERIFY(!server.start(withState(file)));
        QVERIFY2(server.errorString().contains(QStringLiteral("state file")), qPrintable(server.errorString()));
        QFile reader(file);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), content);
    }

    void aStateFileWhereAFolderIsExpectedStopsTheServer()
    {
        QTemporaryDir folder;
        // A plain file sits where the state file's folder should be, so the state path cannot be
        // used.
        QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TestAccountServer server;
        QVERIFY(!server.start(withState(folder.filePath(QStringLiteral("not-a-folder/state.json")))));
        QVERIFY2(server.errorString().contains(QStringLiteral("state file")), qPrintable(server.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestAccountServerState)
#include "test_accountserverstate.moc"
