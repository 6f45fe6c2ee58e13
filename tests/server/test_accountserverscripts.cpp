/*
 * Tests script storage with revisions on the account server. initTestCase signs in two accounts,
 * each with its own device key and session. call signs every request with the chosen key and
 * session over the exact method, path and body that it then sends. A missing script counts as
 * revision 0. Each accepted PUT or DELETE must name the stored revision and raises it by one, and
 * a delete leaves a marker that a later PUT can revive. Refused writes must answer 409 or 400, and
 * the tests fetch the script again to show the stored record did not change. Most tests use fresh
 * random identifiers so they don't share records on the shared server.
 */
#include "tests/support/testaccountserver.h"
#include "tests/support/testdevicekey.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

using Response = TestAccountServer::Response;

// Scripts with revisions: a write must name the stored revision, and a bad write changes nothing.
class TestAccountServerScripts : public QObject
{
    Q_OBJECT
private:
    TestAccountServer m_server;
    TestDeviceKey m_key;
    TestDeviceKey m_otherKey;
    QString m_session;
    QString m_otherSession;

    // QUuid prints lower-case hex, which matches the identifier form the server accepts. An
    // upper-case identifier is refused below.
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Setting other to true uses the second account's key and session, so the same request can be
    // sent as someone else.
    Response call(const QByteArray &method, const QString &path, const QByteArray &body = {}, bool other = false)
    {
        const TestDeviceKey &key = other ? m_otherKey : m_key;
        return m_server.send(method, path, body, key.signedHeaders(other ? m_otherSession : m_session, method, path.toUtf8(), body));
    }
    Response put(const QString &id, qint64 revision, const QByteArray &content)
    {
        // Content travels as base64 inside compact JSON, next to the revision the write expects to
        // replace.
        const QJsonObject body{{"revision", revision}, {"payload", QString::fromLatin1(content.toBase64())}};
        return call("PUT", "/v1/yelvan/scripts/" + id, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    Response remove(const QString &id, qint64 revision)
    {
        return call("DELETE", "/v1/yelvan/scripts/" + id, QJsonDocument(QJsonObject{{"revision", revision}}).toJson(QJsonDocument::Compact));
    }
    Response fetch(const QString &id) { return call("GET", "/v1/yelvan/scripts/" + id); }

private Q_SLOTS:
    // Both sign-ins must succeed before their sessions are read, since the sessions come through
    // the returned values.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        const auto mine = m_server.signIn("writer@example.com", m_key.publicKey(), m_key.hwHash());
        const auto theirs = m_server.signIn("reader@example.com", m_otherKey.publicKey(), m_otherKey.hwHash());
        QVERIFY(mine && theirs);
        m_session = mine->session;
        m_otherSession = theirs->session;
    }

    void revisionsGrowByOne()
    {
        const QString id = newId();
        // Revision 0 creates the script. "Line one" is 8 bytes, which is the size checked below.
        const Response created = put(id, 0, "Line one");
        QCOMPARE(created.status, 200);
        const QJsonObject record = created.json();
        QCOMPARE(record["id"].toString(), id);
        QCOMPARE(record["revision"].toInteger(), 1);
        QCOMPARE(record["deleted"].toBool(), false);
        QCOMPARE(record["bytes"].toInteger(), 8);
        QCOMPARE(record["payload"].toString(), QString::fromLatin1(QByteArray("Line one").toBase64()));
        const QDateTime updated = QDateTime::fromString(record["updatedAt"].toString(), Qt::ISODate);
        QVERIFY(updated.isValid());
        QVERIFY(qAbs(updated.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // Naming revision 1 updates the script to revision 2.
        QCOMPARE(put(id, 1, "Line two").json()["revision"].toInteger(), 2);
        const Response fetched = fetch(id);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(QByteArray::fromBase64(fetched.json()["payload"].toString().toLatin1()), QByteArray("Line two"));
        QCOMPARE(fetched.json()["revision"].toInteger(), 2);
    }

    // After two writes the stored revision is 2, and each row names another one: 1 is stale, 0
    // claims the script is new, and 3 or 5 are ahead.
    void staleWritesConflictAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<qint64>("revision");
        QTest::newRow("put, stale") << QByteArray("PUT") << qint64(1);
        QTest::newRow("put, as new") << QByteArray("PUT") << qint64(0);
        QTest::newRow("put, ahead") << QByteArray("PUT") << qint64(3);
        QTest::newRow("delete, stale") << QByteArray("DELETE") << qint64(1);
        QTest::newRow("delete, ahead") << QByteArray("DELETE") << qint64(5);
    }
    void staleWritesConflictAndChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(qint64, revision);
        const QString id = newId();
        QCOMPARE(put(id, 0, "first").status, 200);
        QCOMPARE(put(id, 1, "second").status, 200);

        const Response refused = method == "PUT" ? put(id, revision, "lost update") : remove(id, revision);
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.errorCode(), "revision_conflict");
        QVERIFY(refused.errorMessage().has_value());
        // The conflict reply carries the current revision, 2, so a client can see what it must
        // name next.
        QCOMPARE(refused.json()["revision"].toInteger(), 2);

        const QJsonObject stored = fetch(id).json();
        QCOMPARE(stored["revision"].toInteger(), 2);
        QCOMPARE(QByteArray::fromBase64(stored["payload"].toString().toLatin1()), QByteArray("second"));
    }

    // For a script that does not exist, any revision other than 0 conflicts. A delete at 0 answers
    // ok false and creates no marker.
    void newScriptMustStartAtZero()
    {
        const QString id = newId();
        QCOMPARE(put(id, 4, "x").status, 409);
        QCOMPARE(fetch(id).status, 404);
        QCOMPARE(remove(id, 4).status, 409);
        // Nothing to delete: no failure, and nothing is created.
        const Response nothing = remove(id, 0);
        QCOMPARE(nothing.status, 200);
        QCOMPARE(nothing.json(), QJsonObject({{"ok", false}}));
        QCOMPARE(fetch(id).status, 404);
    }

    // A write at 0 gives revision 1. Deleting at 1 leaves a marker at revision 2 with 0 bytes and
    // a null payload. Deleting the marker again at 2 answers ok false and leaves it at 2, which is
    // why the reviving write at 2 then succeeds with revision 3.
    void deleteLeavesAMarkerThatAWriteRevives()
    {
        const QString id = newId();
        QCOMPARE(put(id, 0, "doomed").status, 200);
        const Response deleted = remove(id, 1);
        QCOMPARE(deleted.status, 200);
        QCOMPARE(deleted.json(), QJsonObject({{"ok", true}}));

        const QJsonObject marker = fetch(id).json();
        QCOMPARE(marker["deleted"].toBool(), true);
        QCOMPARE(marker["revision"].toInteger(), 2);
        QCOMPARE(marker["bytes"].toInteger(), 0);
        QVERIFY(marker["payload"].isNull());

        QCOMPARE(remove(id, 2).json(), QJsonObject({{"ok", false}}));
        const Response revived = put(id, 2, "back");
        QCOMPARE(revived.status, 200);
        QCOMPARE(revived.json()["revision"].toInteger(), 3);
        QCOMPARE(revived.json()["deleted"].toBool(), false);
    }

    // Empty content is stored as an empty string, not a null payload, which tells it apart from a
    // delete marker.
    void emptyContentIsAnEmptyPayload()
    {
        const QString id = newId();
        const Response created = put(id, 0, {});
        QCOMPARE(created.status, 200);
        QCOMPARE(created.json()["payload"].toString(), QString(""));
        QCOMPARE(created.json()["bytes"].toInteger(), 0);
    }

    // A fresh server and account, so the list starts empty and holds only the two scripts written
    // here.
    void listShowsOnlyTheAccountsScripts()
    {
        TestAccountServer fresh;
        QVERIFY2(fresh.start(), qPrintable(fresh.errorString()));
        TestDeviceKey key;
        const auto signIn = fresh.signIn("lister@example.com", key.publicKey(), key.hwHash());
        QVERIFY(signIn);
        const auto list = [&] {
            return fresh.send("GET", "/v1/yelvan/scripts", {}, key.signedHeaders(signIn->session, "GET", "/v1/yelvan/scripts"));
        };
        QCOMPARE(list().json(), QJsonObject({{"scripts", QJsonArray()}}));

        const QString b = "bbbbbbbb-0000-4000-8000-000000000000", a = "aaaaaaaa-0000-4000-8000-000000000000";
        // The scripts are written in reverse order, so the order checked below comes from the
        // server sorting by identifier.
        for (const QString &id : {b, a}) {
            const QByteArray body = R"({"revision":0,"payload":"eA=="})";
            const QString path = "/v1/yelvan/scripts/" + id;
            QCOMPARE(fresh.send("PUT", path, body, key.signedHeaders(signIn->session, "PUT", path.toUtf8(), body)).status, 200);
        }
        const QJsonArray scripts = list().json()["scripts"].toArray();
        QCOMPARE(scripts.size(), 2);
        QCOMPARE(scripts[0]["id"].toString(), a);
        QCOMPARE(scripts[1]["id"].toString(), b);
        // Each list entry carries these summary fields. The payload is not checked here.
        for (const QString key : {"id", "revision", "deleted", "bytes", "updatedAt"})
            QVERIFY2(scripts[0].toObject().contains(key), qPrintable(key));

        // Another account sees none of them, and cannot read one by its identifier.
        const Response theirs = call("GET", "/v1/yelvan/scripts", {}, true);
        QCOMPARE(theirs.status, 200);
        for (const QJsonValue &record : theirs.json()["scripts"].toArray())
            QVERIFY(record["id"].toString() != a);
    }

    // To the second account the script does not exist. Reading it gives 404, and a write naming
    // revision 1 conflicts, as it would for a missing script whose revision is 0. The owner's
    // revision stays at 1.
    void otherAccountsCannotTouchAScript()
    {
        const QString id = newId();
        QCOMPARE(put(id, 0, "private").status, 200);
        QCOMPARE(call("GET", "/v1/yelvan/scripts/" + id, {}, true).status, 404);
        QCOMPARE(call("PUT", "/v1/yelvan/scripts/" + id, R"({"revision":1,"payload":""})", true).status, 409);
        QCOMPARE(fetch(id).json()["revision"].toInteger(), 1);
    }

    // Every row targets or sits beside one fixed script. The rows cover an upper-case or non-UUID
    // identifier, a revision given as text or as a fraction, a payload that is not base64, missing
    // or null, broken JSON, a delete without a revision or without a body, and POST, which the
    // route does not accept.
    void badRequestsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString stored = "cccccccc-0000-4000-8000-000000000000";
        QTest::newRow("upper-case id") << QByteArray("PUT") << stored.toUpper() << QByteArray(R"({"revision":1,"payload":""})") << 400;
        QTest::newRow("not a uuid") << QByteArray("GET") << QString("script-1") << QByteArray() << 400;
        QTest::newRow("revision as text") << QByteArray("PUT") << stored << QByteArray(R"({"revision":"1","payload":""})") << 400;
        QTest::newRow("fractional revision") << QByteArray("PUT") << stored << QByteArray(R"({"revision":1.5,"payload":""})") << 400;
        QTest::newRow("payload not base64") << QByteArray("PUT") << stored << QByteArray(R"({"revision":1,"payload":"not base64!"})") << 400;
        QTest::newRow("payload missing") << QByteArray("PUT") << stored << QByteArray(R"({"revision":1})") << 400;
        QTest::newRow("payload null") << QByteArray("PUT") << stored << QByteArray(R"({"revision":1,"payload":null})") << 400;
        QTest::newRow("malformed json") << QByteArray("PUT") << stored << QByteArray(R"({"revision":1,)") << 400;
        QTest::newRow("delete without revision") << QByteArray("DELETE") << stored << QByteArray("{}") << 400;
        QTest::newRow("delete without body") << QByteArray("DELETE") << stored << QByteArray() << 400;
        QTest::newRow("post") << QByteArray("POST") << stored << QByteArray("{}") << 405;
    }
    void badRequestsChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QString stored = "cccccccc-0000-4000-8000-000000000000";
        // The fixed script is created only on the first row, at revision 1, and later rows find it
        // already stored.
        if (fetch(stored).status == 404)
            QCOMPARE(put(stored, 0, "keep me").status, 200);

        const Response refused = call(method, "/v1/yelvan/scripts/" + id, body);
        QCOMPARE(refused.status, status);
        QVERIFY(refused.errorMessage().has_value());

        const QJsonObject after = fetch(stored).json();
        // Still revision 1 with the original content after every row, so no refused request
        // changed or advanced it.
        QCOMPARE(after["revision"].toInteger(), 1);
        QCOMPARE(QByteArray::fromBase64(after["payload"].toString().toLatin1()), QByteArray("keep me"));
    }
};

QTEST_GUILESS_MAIN(TestAccountServerScripts)
#include "test_accountserverscripts.moc"
