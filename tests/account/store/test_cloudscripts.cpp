// The teleprompter's cloud scripts: the records as decoded, the gate in front of the calls,
// the requests as sent, and a round trip through the local account server.
#include "account/store/yelvancloudlist.h"
#include "tests/account/store/storefixture.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QtTest>

using Phase = AccountStore::Phase;
// Needed for the Phase column of theGateRefusesBeforeSending_data.
Q_DECLARE_METATYPE(AccountStore::Phase)

namespace {

// The id is written braced and upper-case; the path holds it in lower case without braces, which
// is the form the requests are checked against.
const QUuid scriptId(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
const QByteArray scriptPath = "/v1/yelvan/scripts/6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Every gated call, and every answer for an ended session, is expected to fail with exactly this
// error: status 401, code auth_missing.
const APIError refused{401, QStringLiteral("auth_missing"), QStringLiteral("Sign in to Yelvan to sync scripts.")};

// A well-formed record with revision 3 and bytes 5; it is used both as a single answer and as an
// element of list answers.
constexpr auto record = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","revision":3,"deleted":false,"bytes":5,)"
                        R"("updatedAt":"2025-03-01T12:00:00Z","payload":"aGVsbG8="})";

template<typename Result>
std::optional<APIError> failureOf(const Result &result)
{
    // A success gives no failure. A failure without an API error compares as a default APIError,
    // so such a failure still counts as one.
    if (result)
        return std::nullopt;
    return result.apiError() ? *result.apiError() : APIError{};
}

// Runs each of the four calls; the failure of each, or none where it succeeded.
QList<std::optional<APIError>> runAllCalls(AccountStore &store)
{
    // The calls run one after another in list, fetch, put, delete order. Each blocks in
    // QCoro::waitFor until its answer or failure arrives.
    return {failureOf(QCoro::waitFor(store.listScripts())), failureOf(QCoro::waitFor(store.fetchScript(scriptId))),
            failureOf(QCoro::waitFor(store.putScript(scriptId, 1, "x"))), failureOf(QCoro::waitFor(store.deleteScript(scriptId, 1)))};
}

// The data rows store these as int and convert back with Call(call).
enum class Call { List, Fetch, Put, Delete };

// Starts one of the four calls; its failure, or none when it succeeded.
QCoro::Task<std::optional<APIError>> startCall(AccountStore *store, Call call)
{
    switch (call) {
    case Call::List: {
        // Each task is held in a named variable and awaited later, so the test can act while the
        // request is held at the server.
        QCoro::Task<APIResult<QList<YelvanCloudRecord>>> running = store->listScripts();
        co_return failureOf(co_await running);
    }
    case Call::Fetch: {
        QCoro::Task<APIResult<YelvanCloudRecord>> running = store->fetchScript(scriptId);
        co_return failureOf(co_await running);
    }
    case Call::Put: {
        QCoro::Task<APIResult<YelvanCloudRecord>> running = store->putScript(scriptId, 1, "x");
        co_return failureOf(co_await running);
    }
    case Call::Delete: {
        QCoro::Task<APIResult<bool>> running = store->deleteScript(scriptId, 1);
        co_return failureOf(co_await running);
    }
    }
    // Reached only for a value outside the enum; it reports a default APIError.
    co_return APIError{};
}

} // namespace

class TestCloudScripts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodesRecords_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<QString>>("payload");
        const std::optional<QString> none;
        // The payload is optional and may be null or missing. Unknown keys are ignored, bytes is
        // required, and revision, deleted and payload must have exact JSON types.
        QTest::newRow("payload present") << QByteArray(record) << true << std::optional<QString>(QStringLiteral("aGVsbG8="));
        QTest::newRow("payload null") << QByteArray(R"({"id":"a","revision":1,"deleted":true,"bytes":0,"updatedAt":"t","payload":null})")
                                      << true << none;
        QTest::newRow("payload missing, unknown keys")
            << QByteArray(R"({"id":"a","revision":1,"deleted":true,"bytes":0,"updatedAt":"t","extra":[1]})") << true << none;
        QTest::newRow("bytes missing") << QByteArray(R"({"id":"a","revision":1,"deleted":true,"updatedAt":"t"})") << false << none;
        QTest::newRow("revision as text")
            << QByteArray(R"({"id":"a","revision":"1","deleted":true,"bytes":0,"updatedAt":"t"})") << false << none;
        QTest::newRow("deleted as number")
            << QByteArray(R"({"id":"a","revision":1,"deleted":0,"bytes":0,"updatedAt":"t"})") << false << none;
        QTest::newRow("payload as number")
            << QByteArray(R"({"id":"a","revision":1,"deleted":true,"bytes":0,"updatedAt":"t","payload":5})") << false << none;
    }
    void decodesRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(std::optional<QString>, payload);
        // The record is decoded through JsonDecoder::decode, and value is empty when parsing or
        // fromJson fails.
        const auto decoded = JsonDecoder::decode<YelvanCloudRecord>([&] { return YelvanCloudRecord::fromJson(JsonDecoder::parse(json)); });
        QCOMPARE(decoded.value.has_value(), decodes);
        if (decodes)
            QCOMPARE(decoded.value->payload, payload);

        // One bad record fails the whole list.
        const QByteArray list = "{\"scripts\":[" + QByteArray(record) + "," + json + "]}";
        const auto decodedList = JsonDecoder::decode<YelvanCloudList>([&] { return YelvanCloudList::fromJson(JsonDecoder::parse(list)); });
        QCOMPARE(decodedList.value.has_value(), decodes);
        if (decodes)
            QCOMPARE(decodedList.value->scripts.size(), 2);
    }

    void theGateRefusesBeforeSending_data()
    {
        QTest::addColumn<bool>("yelvan");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("hasSession");
        // The hub product is refused even when signed in. Yelvan is refused in every phase but
        // signedIn, and in signedIn when there is no session token.
        QTest::newRow("hub, signed in") << false << Phase::signedIn() << true;
        QTest::newRow("loading") << true << Phase::loading() << true;
        QTest::newRow("signed out") << true << Phase::signedOut() << true;
        QTest::newRow("code sent") << true << Phase::codeSent(QStringLiteral("a@b.c")) << true;
        QTest::newRow("storage unavailable") << true << Phase::storageUnavailable(QStringLiteral("x")) << true;
        QTest::newRow("signed in without session") << true << Phase::signedIn() << false;
    }
    void theGateRefusesBeforeSending()
    {
        QFETCH(bool, yelvan);
        QFETCH(Phase, phase);
        QFETCH(bool, hasSession);
        StoreBench bench;
        auto store = bench.start(true, yelvan ? CorvaneProduct::Yelvan : CorvaneProduct::Hub);
        QVERIFY(store);
        store->setPhase(phase);
        // The token is cleared after the bench started, leaving signedIn without a session.
        if (!hasSession)
            store->setSessionToken(std::nullopt);

        const QList<std::optional<APIError>> failures = runAllCalls(*store);
        for (const std::optional<APIError> &failure : failures)
            QCOMPARE(failure, std::optional<APIError>(refused));
        QTest::qWait(50);
        // After a 50 ms wait the server has still received nothing, so the gate refuses before any
        // request is sent.
        QVERIFY(bench.server.requests.isEmpty());
    }

    void sendsSignedRequests()
    {
        StoreBench bench;
        auto store = bench.start(true, CorvaneProduct::Yelvan);
        QVERIFY(store);
        bench.server.respond = [](const RawHttpServer::Request &request) {
            // DELETE answers ok false, the list path answers a one-record list, and every other
            // request answers the single record.
            if (request.method == "DELETE")
                return RawHttpServer::answer(200, R"({"ok":false})");
            if (request.target == "/v1/yelvan/scripts")
                return RawHttpServer::answer(200, "{\"scripts\":[" + QByteArray(record) + "]}");
            return RawHttpServer::answer(200, record);
        };

        const auto list = QCoro::waitFor(store->listScripts());
        QVERIFY(list);
        QCOMPARE(list.value().size(), 1);
        QCOMPARE(list.value().first().revision, qint64(3));
        const auto fetched = QCoro::waitFor(store->fetchScript(scriptId));
        QVERIFY(fetched);
        QCOMPARE(fetched.value().payload, std::optional<QString>(QStringLiteral("aGVsbG8=")));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly; the body check below
        // shows it is sent digit for digit.
        QVERIFY(QCoro::waitFor(store->putScript(scriptId, 9007199254740993, "Cue: >>>???")));
        // The put also accepts revision 0 with empty content.
        QVERIFY(QCoro::waitFor(store->putScript(scriptId, 0, QByteArray())));
        const auto deleted = QCoro::waitFor(store->deleteScript(scriptId, 4));
        QVERIFY(deleted);
        QCOMPARE(deleted.value(), false); // {"ok": false} is an answer, not a failure

        QCOMPARE(bench.server.requests.size(), 5);
        const QList<QPair<QByteArray, QByteArray>> expected{{"GET", "/v1/yelvan/scripts"},
                                                            {"GET", scriptPath},
                                                            {"PUT", scriptPath},
                                                            {"PUT", scriptPath},
                                                            {"DELETE", scriptPath}};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const RawHttpServer::Request &request = bench.server.requests.at(i);
            QCOMPARE(request.method, expected.at(i).first);
            QCOMPARE(request.target, expected.at(i).second);
            QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
            QVERIFY(request.header("x-corvane-signature"));
            // A content-type header is sent exactly when the request has a body, so it is absent
            // on both GETs.
            QCOMPARE(request.header("content-type").has_value(), !request.body.isEmpty());
        }
        QVERIFY(bench.server.requests.at(0).body.isEmpty());
        QVERIFY(bench.server.requests.at(1).body.isEmpty());
        // Exact numbers; base64 in the standard alphabet ("+" and "/", where base64url has "-"
        // and "_") with its "=" padding; empty content is the empty text.
        QCOMPARE(bench.server.requests.at(2).body, QByteArray(R"({"payload":"Q3VlOiA+Pj4/Pz8=","revision":9007199254740993})"));
        // Empty content becomes an empty payload string rather than being omitted.
        QCOMPARE(bench.server.requests.at(3).body, QByteArray(R"({"payload":"","revision":0})"));
        // The delete body carries only the revision.
        QCOMPARE(bench.server.requests.at(4).body, QByteArray(R"({"revision":4})"));
    }

    void failuresReachTheCallerAndLeaveTheStoreAlone_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // With a JSON error body, status and code come from the server's answer. A 2xx answer of
        // the wrong shape gives its status with bad_response. No answer at all gives status 0 with
        // offline.
        QTest::newRow("401 from the server") << RawHttpServer::answer(401, R"({"error":{"code":"session_ended","message":"Gone"}})")
                                             << 401 << QStringLiteral("session_ended");
        QTest::newRow("2xx that is not the answer") << RawHttpServer::answer(200, R"({"scripts":"no"})") << 200
                                                    << QStringLiteral("bad_response");
        QTest::newRow("no answer") << QByteArray() << 0 << QStringLiteral("offline");
    }
    void failuresReachTheCallerAndLeaveTheStoreAlone()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, code);
        StoreBench bench;
        auto store = bench.start(true, CorvaneProduct::Yelvan);
        QVERIFY(store);
        // Every request, whatever its target, gets the row's answer.
        bench.server.respond = [answer](const RawHttpServer::Request &) { return answer; };
        QSignalSpy offline(store.get(), &AccountStore::offlineChanged);
        QSignalSpy error(store.get(), &AccountStore::errorMessageChanged);

        for (const std::optional<APIError> &failure : runAllCalls(*store)) {
            QVERIFY(failure);
            QCOMPARE(failure->status, status);
            QCOMPARE(failure->code, code);
        }
        QCOMPARE(store->phase(), Phase::signedIn());
        QCOMPARE(store->sessionToken(), std::optional<QString>(QStringLiteral("tok-1")));
        // A failed script call, even a 401, changes neither the offline state nor the error
        // message, keeps the session and phase, and sets no signed-out flag.
        QCOMPARE(offline.count() + error.count(), 0);
        QVERIFY(!bench.fixture.signedOutFlag());
    }

    void anAnswerForASessionThatEndedMeanwhileIsRefused_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<bool>("signInAgain");
        const QList<QPair<const char *, Call>> calls{{"list", Call::List}, {"fetch", Call::Fetch}, {"put", Call::Put}, {"delete", Call::Delete}};
        // Each of the four calls is paired with staying signed out and with signing in again,
        // giving eight rows.
        for (const bool again : {false, true}) {
            for (const auto &[name, call] : calls)
                QTest::addRow("%s, signed out%s", name, again ? " and in again" : "") << int(call) << again;
        }
    }
    void anAnswerForASessionThatEndedMeanwhileIsRefused()
    {
        QFETCH(int, call);
        QFETCH(bool, signInAgain);
        StoreBench bench;
        bench.fixture.requestTimeout = std::chrono::seconds(30); // the call waits for the test, not a timer
        auto store = bench.start(true, CorvaneProduct::Yelvan);
        QVERIFY(store);
        // The verify path answers with a new session, tok-2, so signing in again gives a token
        // different from the one the held call carried.
        bench.server.respond = [](const RawHttpServer::Request &request) {
            if (request.target == "/v1/yelvan/scripts")
                return RawHttpServer::answer(200, "{\"scripts\":[" + QByteArray(record) + "]}");
            if (request.target == scriptPath)
                return RawHttpServer::answer(200, request.method == "DELETE" ? QByteArray(R"({"ok":true})") : QByteArray(record));
            if (request.target == "/v1/auth/email/verify")
                return RawHttpServer::answer(200, R"({"session":"tok-2"})");
            return RawHttpServer::answer(200, R"({"ok":true})");
        };
        // The server keeps requests to this target unanswered until releaseHeld.
        bench.server.holdTarget = Call(call) == Call::List ? QByteArray("/v1/yelvan/scripts") : scriptPath;

        // The call leaves with the first session, which ends before the answer comes.
        QCoro::Task<std::optional<APIError>> calling = startCall(store.get(), Call(call));
        // Once the request is held, it has already left with tok-1.
        QTRY_COMPARE(bench.server.heldCount(), 1);
        QCoro::waitFor(store->signOut());
        if (signInAgain) {
            // verify is run from codeSent, so the phase is set to it before signing in again.
            store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
            QCoro::waitFor(store->verify(QStringLiteral("123456")));
            QVERIFY(store->isSignedIn());
        }
        bench.server.releaseHeld();
        // The held answer arrives for a session that has ended, so the call fails with refused
        // even if the store is signed in again with tok-2. The store's phase and token stay as the
        // sign-out or the new sign-in left them.
        QCOMPARE(QCoro::waitFor(std::move(calling)), std::optional<APIError>(refused));
        QCOMPARE(store->phase(), signInAgain ? Phase::signedIn() : Phase::signedOut());
        QCOMPARE(store->sessionToken(), signInAgain ? std::optional<QString>(QStringLiteral("tok-2")) : std::nullopt);
    }

    void roundTripThroughTheAccountServer()
    {
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        StoreFixture fixture;
        // The store is given the account server's trust, so its client uses the trust the server
        // supplies.
        fixture.trust = server.trust();
        auto store = std::make_unique<AccountStore>(CorvaneProduct::Yelvan, 1, false, server.baseUrl(), fixture.environment());
        QVERIFY(startAndWait(*store));
        QCoro::waitFor(store->sendCode(QStringLiteral("dee@example.com")));
        // The account server records the code it issued for the address, and the test reads it
        // back to verify.
        const std::optional<QString> code = server.latestCode(QStringLiteral("dee@example.com"));
        QVERIFY(code);
        QCoro::waitFor(store->verify(*code));
        QCOMPARE(store->phase(), Phase::signedIn());

        const auto empty = QCoro::waitFor(store->listScripts());
        QVERIFY2(empty, qPrintable(empty.errorDescription()));
        QVERIFY(empty.value().isEmpty());

        // A new script is written with revision 0. bytes is 16, the length of "Once upon a time".
        const auto stored = QCoro::waitFor(store->putScript(scriptId, 0, "Once upon a time"));
        QVERIFY2(stored, qPrintable(stored.errorDescription()));
        QCOMPARE(stored.value().id, QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
        QCOMPARE(stored.value().bytes, qint64(16));
        const auto fetched = QCoro::waitFor(store->fetchScript(scriptId));
        QVERIFY2(fetched, qPrintable(fetched.errorDescription()));
        // The fetched payload is base64 text; decoding it returns the stored content.
        QCOMPARE(QByteArray::fromBase64(fetched.value().payload.value_or(QString()).toLatin1()), QByteArray("Once upon a time"));
        const auto listed = QCoro::waitFor(store->listScripts());
        QVERIFY(listed);
        QCOMPARE(listed.value().size(), 1);

        // The delete passes the revision the put returned; the server answers true.
        const auto deleted = QCoro::waitFor(store->deleteScript(scriptId, stored.value().revision));
        QVERIFY2(deleted, qPrintable(deleted.errorDescription()));
        QVERIFY(deleted.value());
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCloudScripts)
#include "test_cloudscripts.moc"
