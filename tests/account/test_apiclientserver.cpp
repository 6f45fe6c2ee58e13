// The account client against the local account server: every kind of answer (through the
// server's switches) and signed calls checked by the server's own verifier.
#include "account/client/apiclient.h"
#include "platform/systeminfo.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QtTest>

using Message = std::optional<QString>;
// Registers the optional message type so it can be a QTest data column.
Q_DECLARE_METATYPE(Message)

namespace {
// Any JSON object, for answers the test only needs to see arrive.
struct AnyObject {
    QJsonObject object;
    // Takes the decoded object as it stands, so any JSON object counts as success and the test
    // reads fields such as "revision" or "scripts" directly.
    static AnyObject fromJson(const QJsonValue &value) { return {JsonDecoder::object(value)}; }
};

// Blocks on the coroutine so each call returns its result synchronously; the defaults make an
// unsigned call with no body or token.
template<typename T>
APIResult<T> run(const std::shared_ptr<APIClient> &client, const QString &method, const QString &path,
                 const std::optional<QJsonObject> &body = {}, const std::optional<QString> &token = {}, bool isSigned = false)
{
    return QCoro::waitFor(client->request<T>(method, path, body, token, isSigned));
}
} // namespace

class TestAPIClientServer : public QObject
{
    Q_OBJECT
private:
    // One account server serves the whole test case. It is started in initTestCase, and the
    // switches a test sets are cleared in cleanup so they never reach the next test.
    TestAccountServer m_server;
    // Shared client for tests that need no particular identity or options.
    std::shared_ptr<APIClient> m_client;
    // Gives each signIn a fresh address, so no two sign-ins share an account or its latest code.
    int m_accounts = 0;

    // Each call builds a new client with DeviceIdentity::placeholder().
    // signedCallsPassTheServersVerifier relies on two such clients having different keys.
    std::shared_ptr<APIClient> client(APIClient::Options options = {})
    {
        return APIClient::create(m_server.baseUrl(), DeviceIdentity::placeholder(), m_server.trust(), std::move(options));
    }

    // Signs in through the client's own hand-built verification call; the session token.
    QString signIn(const std::shared_ptr<APIClient> &client)
    {
        const QString email = QStringLiteral("user%1@example.com").arg(++m_accounts);
        const auto started = run<OK>(client, "POST", "/v1/auth/email/start", QJsonObject{{"email", email}});
        if (!started)
            return {};
        const std::optional<QString> code = m_server.latestCode(email);
        if (!code)
            return {};
        // The device payload carries this client's public key. Later signed calls from this client
        // pass, and another client's calls with the same session fail.
        const QJsonObject body{{"email", email}, {"code", *code}, {"client", "device"}, {"device", client->devicePayload()}};
        auto prepared = std::get<APIClient::Prepared>(client->prepare("POST", "/v1/auth/email/verify", body, {}, false));
        const auto sent = QCoro::waitFor(client->send("POST", std::move(prepared)));
        const auto *response = std::get_if<APIClient::Response>(&sent);
        // Anything but a 200 Response ends sign-in, whether the variant holds a transport failure
        // or the server gave another status.
        if (!response || response->status != 200)
            return {};
        auto decoded = JsonDecoder::decode<SignInResponse>([&] { return SignInResponse::fromJson(JsonDecoder::parse(response->body)); });
        // A failed decode leaves no value, so the session comes back empty.
        return decoded ? decoded.value->session : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_client = client();
    }

    // Runs after every test function; a failure to clear a switch fails that test.
    void cleanup() { QVERIFY(m_server.clearSwitches()); }

    // An errorStatus of -1 expects success; any other value expects an APIError with that status,
    // the code, the message and the description. Each row names its case, for example a 2xx body
    // that does not decode is bad_response and keeps its 2xx status.
    void mapsEveryAnswer_data()
    {
        QTest::addColumn<bool>("optionalOK");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorStatus"); // -1: success
        QTest::addColumn<QString>("code");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("description");

        const Message none;
        const QString unexpected = QStringLiteral("Unexpected response from the server");
        // Used when a validation error comes without a message of its own; a message from the
        // server replaces it.
        const QString validation = QStringLiteral(
            "The server did not accept this request. Update the app and try again. If this continues, contact Corvane support.");
        // Even an empty 200 body fails a required OK: the status is kept, and the message and the
        // description are both the unexpected-response text.
        QTest::newRow("2xx empty body") << false << 200 << QByteArray() << 200 << "bad_response" << Message(unexpected) << unexpected;
        QTest::newRow("2xx other status, wrong JSON") << false << 201 << QByteArray(R"({"ok":"yes"})") << 201 << "bad_response"
                                                      << Message(unexpected) << unexpected;
        // {"ok":false} still decodes, so the call succeeds with ok set to false.
        QTest::newRow("ok false succeeds") << false << 200 << QByteArray(R"({"ok":false})") << -1 << "" << none << "";
        QTest::newRow("null where OK is required") << false << 200 << QByteArray("null") << 200 << "bad_response"
                                                   << Message(unexpected) << unexpected;
        // With an optional OK, a null body decodes to an empty optional instead of an error.
        QTest::newRow("null where OK is optional") << true << 200 << QByteArray("null") << -1 << "" << none << "";
        QTest::newRow("401 envelope") << false << 401 << QByteArray(R"({"error":{"code":"session_ended","message":"Gone"}})")
                                      << 401 << "session_ended" << Message("Gone") << "Gone";
        // A body that is not JSON gives no message and code "http_" plus the status, and the
        // description falls back to that code.
        QTest::newRow("500 not JSON") << false << 500 << QByteArray("<html>oops</html>") << 500 << "http_500" << none
                                      << "http_500";
        QTest::newRow("envelope without code") << false << 403 << QByteArray(R"({"error":{"message":"No"}})") << 403
                                               << "http_403" << none << "http_403";
        QTest::newRow("validation") << false << 400 << QByteArray(R"({"error":{"code":"validation"}})") << 400 << "validation"
                                    << none << validation;
        QTest::newRow("validation with message") << false << 400
                                                 << QByteArray(R"({"error":{"code":"validation","message":"Bad e-mail."}})")
                                                 << 400 << "validation" << Message("Bad e-mail.") << "Bad e-mail.";
        // A null message counts as absent, so the description falls back to the code "conflict".
        QTest::newRow("null message") << true << 409 << QByteArray(R"({"error":{"code":"conflict","message":null}})") << 409
                                      << "conflict" << none << "conflict";
        QTest::newRow("429 with envelope") << false << 429
                                           << QByteArray(R"({"error":{"code":"too_many_attempts","message":"Wait."}})") << 429
                                           << "too_many_attempts" << Message("Wait.") << "Wait.";
    }
    void mapsEveryAnswer()
    {
        QFETCH(bool, optionalOK);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, errorStatus);
        QFETCH(QString, code);
        QFETCH(Message, message);
        QFETCH(QString, description);
        const QString path = QStringLiteral("/v1/auth/email/start");
        // The server answers this path with the given status and raw body until cleanup clears the
        // override.
        QVERIFY(m_server.setOverride(path, status, body));
        const QJsonObject request{{"email", "ana@example.com"}};
        const APIError *error = nullptr;
        std::optional<APIResult<OK>> required;
        std::optional<APIResult<std::optional<OK>>> optional;
        // Both results live until the function returns, so the error pointer taken from either one
        // stays valid for the checks below.
        if (optionalOK) {
            optional = run<std::optional<OK>>(m_client, "POST", path, request);
            error = optional->apiError();
            if (errorStatus < 0)
                QCOMPARE(optional->value(), std::optional<OK>());
        } else {
            required = run<OK>(m_client, "POST", path, request);
            error = required->apiError();
            if (errorStatus < 0)
                QCOMPARE(required->value().ok, false);
        }
        if (errorStatus < 0) {
            QVERIFY2(!error, error ? qPrintable(error->errorDescription()) : "");
            return;
        }
        QVERIFY(error);
        QCOMPARE(*error, (APIError{errorStatus, code, message}));
        QCOMPARE(error->errorDescription(), description);
        // Only a 401 counts as unauthorized. None of these rows is offline, because the server
        // answered every one.
        QCOMPARE(error->isUnauthorized(), errorStatus == 401);
        QVERIFY(!error->isOffline());
    }

    void aConnectionDroppedMidBodyIsOffline()
    {
        // A connection closed partway through the answer maps to offline with status 0, not to
        // bad_response.
        QVERIFY(m_server.setDropMidBody(QStringLiteral("/v1/auth/email/start")));
        const auto result = run<OK>(m_client, "POST", "/v1/auth/email/start", QJsonObject{{"email", "ana@example.com"}});
        QVERIFY(!result);
        QCOMPARE(result.apiError()->status, 0);
        QCOMPARE(result.apiError()->code, QStringLiteral("offline"));
        QVERIFY(result.apiError()->isOffline());
        QVERIFY(!result.errorDescription().isEmpty());
    }

    void anAnswerWithoutLengthIsReadToTheEnd()
    {
        // Without Content-Length the client reads until the connection closes and still decodes
        // the answer.
        QVERIFY(m_server.setOmitContentLength(QStringLiteral("/v1/auth/email/start")));
        const auto result = run<OK>(m_client, "POST", "/v1/auth/email/start", QJsonObject{{"email", "ana@example.com"}});
        QVERIFY2(result, qPrintable(result.errorDescription()));
    }

    void aSlowServerTimesOut()
    {
        // A 3000 ms delay against a 400 ms timeout makes the call fail with the fixed timed-out
        // text.
        QVERIFY(m_server.setDelay(3000, QStringLiteral("/v1/auth/email/start")));
        APIClient::Options quick;
        quick.timeoutMilliseconds = 400;
        const auto result = run<OK>(client(quick), "POST", "/v1/auth/email/start", QJsonObject{{"email", "ana@example.com"}});
        QVERIFY(!result);
        QCOMPARE(*result.apiError(), (APIError{0, "offline", QStringLiteral("The request timed out.")}));
    }

    void signedCallsPassTheServersVerifier()
    {
        const auto device = client();
        const QString session = signIn(device);
        QVERIFY(!session.isEmpty());

        // A signed GET with no body, accepted by the server's own verifier.
        const auto entitled = run<std::optional<OK>>(device, "GET", "/v1/entitlement", {}, session, true);
        QVERIFY2(entitled, qPrintable(entitled.errorDescription()));

        // A body is covered by the signature too.
        const QString script = QStringLiteral("/v1/yelvan/scripts/0f8fad5b-d9cb-469f-a165-70867728950e");
        // The body is signed too, so this PUT passes only if the signed bytes match the body the
        // server received.
        const auto stored = run<AnyObject>(device, "PUT", script,
                                           QJsonObject{{"revision", 0}, {"payload", QString::fromLatin1(QByteArray("Act one").toBase64())}},
                                           session, true);
        QVERIFY2(stored, qPrintable(stored.errorDescription()));
        const auto listed = run<AnyObject>(device, "GET", "/v1/yelvan/scripts", {}, session, true);
        QCOMPARE(listed.value().object.value("scripts").toArray().size(), 1);
        // The revision the server returned for the stored script is sent back with the DELETE.
        const qint64 revision = stored.value().object.value("revision").toInteger();
        const auto removed = run<OK>(device, "DELETE", script, QJsonObject{{"revision", revision}}, session, true);
        QVERIFY2(removed, qPrintable(removed.errorDescription()));
        QVERIFY(removed.value().ok);

        // Another device's key does not pass.
        const auto impostor = run<std::optional<OK>>(client(), "GET", "/v1/entitlement", {}, session, true);
        QCOMPARE(impostor.apiError()->status, 401);
        QCOMPARE(impostor.apiError()->code, QStringLiteral("signature_invalid"));

        // Unsigned: refused with the server's own words.
        const auto unsigned_ = run<std::optional<OK>>(device, "GET", "/v1/entitlement", {}, session, false);
        QVERIFY(unsigned_.apiError()->isUnauthorized());
        QCOMPARE(unsigned_.apiError()->code, QStringLiteral("signature_missing"));
        QCOMPARE(unsigned_.errorDescription(), QStringLiteral("The request is not signed."));

        // After sign-out the same signed call gets session_ended with no message, so the
        // description falls back to the code.
        const auto signedOut = run<std::optional<OK>>(device, "POST", "/v1/auth/signout", {}, session, true);
        QVERIFY2(signedOut, qPrintable(signedOut.errorDescription()));
        const auto ended = run<std::optional<OK>>(device, "GET", "/v1/entitlement", {}, session, true);
        QCOMPARE(*ended.apiError(), (APIError{401, "session_ended", std::nullopt}));
        QCOMPARE(ended.errorDescription(), QStringLiteral("session_ended"));
    }

    void aClockFarOffIsRefused()
    {
        // A second client shares the first one's identity, so only its clock differs. The 600000
        // ms offset puts its timestamps ten minutes ahead, outside the window the server accepts.
        const auto device = client();
        const QString session = signIn(device);
        QVERIFY(!session.isEmpty());
        // The same device, its clock ten minutes fast.
        APIClient::Options fast;
        fast.clock = [] { return QDateTime::currentMSecsSinceEpoch() + 600000; };
        const auto skewed = APIClient::create(m_server.baseUrl(), device->identity(), m_server.trust(), fast);
        const auto result = run<std::optional<OK>>(skewed, "GET", "/v1/entitlement", {}, session, true);
        QCOMPARE(result.apiError()->code, QStringLiteral("timestamp_out_of_window"));
    }
};

// Runs with a core application only; no GUI is needed.
QTEST_GUILESS_MAIN(TestAPIClientServer)
#include "test_apiclientserver.moc"
