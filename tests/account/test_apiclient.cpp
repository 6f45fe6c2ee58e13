// How the account client builds its requests and treats the transport, seen from a raw
// plain-HTTP server that records every byte it receives.
#include "account/client/apiclient.h"
#include "platform/networktrust.h"
#include "platform/systeminfo.h"
#include "rawhttpserver.h"
#include "tests/support/hostilehttpserver.h"
#include "tests/support/peakmemory.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtTest>

#include <openssl/evp.h>

using Body = std::optional<QJsonObject>;
using Token = std::optional<QString>;
// Registers the optional body and token types with Qt's meta-type system, so QTest data columns
// and QFETCH can carry them.
Q_DECLARE_METATYPE(Body)
Q_DECLARE_METATYPE(Token)

namespace {
// Fixed 32-byte raw private key; every client built through fixedIdentity signs with it, so public
// keys and signatures repeat from run to run.
const QByteArray secret = QByteArray::fromHex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");

// Builds a device identity from the fixed key, the label "machine" and fixed system details, so
// the device payload checked in preparedRequestsFollowTheRules comes out the same each run. The
// dereference relies on fromRaw accepting this key.
DeviceIdentity fixedIdentity()
{
    SystemInfo system;
    system.hostName = QStringLiteral("Studio Desk");
    system.model = QStringLiteral("ThinkStation P3");
    system.osVersion = QStringLiteral("12.0.0");
    return DeviceIdentity(*Ed25519PrivateKey::fromRaw(secret), QStringLiteral("machine"), system);
}

// Checks an Ed25519 signature with OpenSSL instead of the client's own code. The public key and
// the signature arrive as base64url text and are decoded first. Any failure gives false: a bad key
// length, a failed allocation or init, or a mismatch. Both OpenSSL objects are freed on every
// path, since the free functions accept null.
bool verifies(const QString &publicKey, const QByteArray &message, const QByteArray &signatureText)
{
    const QByteArray key = QByteArray::fromBase64(publicKey.toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray signature = QByteArray::fromBase64(signatureText, QByteArray::Base64UrlEncoding);
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 signs in one shot, so init takes no digest and EVP_DigestVerify covers the whole
    // message in one call; any result other than 1 counts as a failure.
    const bool ok = pkey && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
            == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return ok;
}

// Every client in these tests shares the fixed identity and TestTls's trust; only the base URL and
// options vary.
std::shared_ptr<APIClient> clientFor(const QUrl &base, APIClient::Options options = {})
{
    return APIClient::create(base, fixedIdentity(), TestTls::trust(), std::move(options));
}

// Blocks on the coroutine until the request finishes, so each test reads its result synchronously.
// The defaults make an unsigned call with no body and no token.
template<typename T>
APIResult<T> run(const std::shared_ptr<APIClient> &client, const QString &method, const QString &path, const Body &body = {},
                 const Token &token = {}, bool isSigned = false)
{
    return QCoro::waitFor(client->request<T>(method, path, body, token, isSigned));
}
} // namespace

// Each test starts its own server and client, so no state carries from one test function to the
// next.
class TestAPIClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows vary body, token and signing independently. The non-ASCII name checks body encoding,
    // and the space in "tok 2" checks that the token is sent as it stands.
    void headersOfARequest_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Body>("body");
        QTest::addColumn<Token>("token");
        QTest::addColumn<bool>("isSigned");
        const Body json = QJsonObject{{"email", "ana@example.com"}, {"device", QJsonObject{{"name", "Dësk"}}}};
        QTest::newRow("plain GET") << "GET" << Body() << Token() << false;
        QTest::newRow("unsigned POST with body") << "POST" << json << Token() << false;
        QTest::newRow("signed GET with token") << "GET" << Body() << Token("tok-1") << true;
        QTest::newRow("signed PUT with everything") << "PUT" << json << Token("tok 2") << true;
        QTest::newRow("signed POST without body") << "POST" << Body() << Token("tok-3") << true;
        QTest::newRow("signed DELETE with body, no token") << "DELETE" << Body(QJsonObject{{"revision", 3}}) << Token() << true;
    }
    void headersOfARequest()
    {
        QFETCH(QString, method);
        QFETCH(Body, body);
        QFETCH(Token, token);
        QFETCH(bool, isSigned);
        RawHttpServer server;
        QVERIFY(server.start());
        // The injected clock returns a fixed millisecond time, so the timestamp header is
        // predictable: 1700000000123 ms goes out as "1700000000" seconds.
        const auto client = clientFor(server.url(), {[] { return qint64(1700000000123); }});
        const QString path = QStringLiteral("/v1/yelvan/scripts/0f8fad5b-d9cb-469f-a165-70867728950e");
        // The call must succeed, so the server holds exactly one recorded request to inspect.
        QVERIFY(run<OK>(client, method, path, body, token, isSigned));
        QCOMPARE(server.requests.size(), 1);
        const RawHttpServer::Request &request = server.requests.first();

        QCOMPARE(request.method, method.toLatin1());
        QCOMPARE(request.target, path.toLatin1());
        // The server records raw bytes, so the expected body is the compact JSON serialization,
        // compared byte for byte.
        const QByteArray sentBody = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
        QCOMPARE(request.body, sentBody);
        // Content-type appears only when there is a body. The DELETE row shows that a body on that
        // method is sent and typed too.
        QCOMPARE(request.header("content-type"), body ? std::optional<QByteArray>("application/json") : std::nullopt);
        // The token goes out UTF-8 encoded after "Bearer " with no escaping, so "tok 2" keeps its
        // space.
        QCOMPARE(request.header("authorization"), token ? std::optional<QByteArray>("Bearer " + token->toUtf8()) : std::nullopt);
        // The two signing headers appear together or not at all, following isSigned alone. The
        // DELETE row signs without a token.
        QCOMPARE(request.header("x-corvane-timestamp").has_value(), isSigned);
        QCOMPARE(request.header("x-corvane-signature").has_value(), isSigned);
        QVERIFY(!request.header("cookie"));
        // A bodiless call other than GET still states its empty length, so no server waits for a body.
        QCOMPARE(request.header("content-length"),
                 body ? std::optional<QByteArray>(QByteArray::number(sentBody.size()))
                      : method == "GET" ? std::nullopt : std::optional<QByteArray>("0"));
        if (isSigned) {
            // The signed message is rebuilt from the method, the path, the seconds and the exact
            // body bytes. Verifying it against the identity's public key proves that the signature
            // covers all four.
            QCOMPARE(*request.header("x-corvane-timestamp"), QByteArray("1700000000"));
            const QByteArray message = DeviceIdentity::signedMessage(method, path, 1700000000, sentBody);
            QVERIFY(verifies(client->identity().publicKey(), message, *request.header("x-corvane-signature")));
        }
        // Ours come in this order, wherever the transport puts its own.
        QList<QByteArray> ours;
        // Only the client's own headers are collected, in the order the server received them.
        // Transport headers such as host or content-length are skipped.
        for (const QByteArray &name : request.headerNames()) {
            if (name == "content-type" || name == "authorization" || name.startsWith("x-corvane-"))
                ours << name;
        }
        // Expected order is content-type, authorization, timestamp, signature, each one only when
        // its condition holds. For example, "signed POST without body" expects authorization, then
        // the timestamp header, then the signature header.
        QList<QByteArray> expected;
        if (body)
            expected << "content-type";
        if (token)
            expected << "authorization";
        if (isSigned)
            expected << "x-corvane-timestamp" << "x-corvane-signature";
        QCOMPARE(ours, expected);
    }

    // Milliseconds become whole seconds by dropping the fraction and never rounding up:
    // 1700000000999 still gives 1700000000.
    void timestampIsTruncated_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QByteArray>("timestamp");
        QTest::newRow("just before the next second") << qint64(1700000000999) << QByteArray("1700000000");
        QTest::newRow("whole second") << qint64(1700000000000) << QByteArray("1700000000");
        // -1500 ms gives -1 rather than -2, so the conversion truncates toward zero instead of
        // flooring.
        QTest::newRow("before 1970") << qint64(-1500) << QByteArray("-1");
    }
    void timestampIsTruncated()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QByteArray, timestamp);
        RawHttpServer server;
        QVERIFY(server.start());
        const auto client = clientFor(server.url(), {[milliseconds] { return milliseconds; }});
        // A signed GET with a token and no body, so the signature covers an empty body.
        QVERIFY(run<OK>(client, "GET", "/v1/entitlement", {}, QStringLiteral("t"), true));
        const RawHttpServer::Request &request = server.requests.first();
        QCOMPARE(*request.header("x-corvane-timestamp"), timestamp);
        // The signature verifies with the truncated seconds, showing that the same value goes into
        // both the header and the signed message.
        const QByteArray message = DeviceIdentity::signedMessage("GET", "/v1/entitlement", timestamp.toLongLong(), {});
        QVERIFY(verifies(client->identity().publicKey(), message, *request.header("x-corvane-signature")));
    }

    // Rows show that the base's own path is kept and joined with a single slash. A trailing slash
    // is not doubled, the port survives, and the base's query and fragment are dropped.
    void joinsTheBaseURL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("joined");
        QTest::newRow("host only") << "https://account.corvane.invalid" << "https://account.corvane.invalid/v1/auth/signout";
        QTest::newRow("trailing slash") << "https://h.example/" << "https://h.example/v1/auth/signout";
        QTest::newRow("own path") << "https://h.example/api" << "https://h.example/api/v1/auth/signout";
        QTest::newRow("own path with slash") << "https://h.example:8443/api/" << "https://h.example:8443/api/v1/auth/signout";
        QTest::newRow("query and fragment dropped") << "https://h.example/api?x=1#top" << "https://h.example/api/v1/auth/signout";
    }
    void joinsTheBaseURL()
    {
        QFETCH(QString, base);
        // QTEST compares the joined URL text directly against the "joined" column.
        QTEST(APIClient::join(QUrl(base), QStringLiteral("/v1/auth/signout")).toString(), "joined");
    }

    void preparedRequestsFollowTheRules()
    {
        // No options are passed, so the 20000 ms transfer timeout checked below is the default.
        // prepare only builds the request; nothing is sent and no server is needed.
        const auto client = APIClient::create(QUrl("https://h.example"), fixedIdentity(), NetworkTrust());
        // prepare returns a variant; std::get throws if this bodiless, unsigned GET produced
        // anything but Prepared.
        const auto prepared = std::get<APIClient::Prepared>(client->prepare("GET", "/v1/entitlement", {}, {}, false));
        QCOMPARE(prepared.request.transferTimeout(), 20000);
        QVERIFY(!prepared.body);
        // With no body, token or signature, no raw headers are set at this stage; length and host
        // are left to the transport.
        QVERIFY(prepared.request.rawHeaderList().isEmpty());
        // The device payload carries fixedIdentity's system details, the identity's hardware hash
        // and its public key as base64url text, the same encoding verifies() decodes.
        const QJsonObject device = client->devicePayload();
        QCOMPARE(device, (QJsonObject{{"name", "Studio Desk"},
                                      {"model", "ThinkStation P3"},
                                      {"osVersion", "12.0.0"},
                                      {"hwHash", client->identity().hwHash()},
                                      {"publicKey", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"}}));
    }

    // NaN cannot be written as JSON, so the call fails locally before anything is sent. It carries
    // no APIError, only the JSON writer's message.
    void bodyThatCannotBeWrittenSendsNothing()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        const auto client = clientFor(server.url());
        const auto result = run<OK>(client, "PUT", "/v1/x", QJsonObject{{"payload", QJsonObject{{"n", qQNaN()}}}});
        QVERIFY(!result);
        QVERIFY(!result.apiError());
        QCOMPARE(result.errorDescription(), QStringLiteral("Invalid number value (NaN) in JSON write"));
        // The short wait gives any stray connection time to reach the server before the test
        // checks that it recorded nothing.
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }

    // Every answer sets a cookie, and the second request must not send it back, so no cookie
    // carries from one call to the next.
    void keepsNoCookies()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        server.respond = [](const RawHttpServer::Request &) {
            return RawHttpServer::answer(200, R"({"ok":true})", "Set-Cookie: tracking=1; Path=/\r\n");
        };
        const auto client = clientFor(server.url());
        QVERIFY(run<OK>(client, "GET", "/v1/a"));
        QVERIFY(run<OK>(client, "GET", "/v1/b"));
        QCOMPARE(server.requests.size(), 2);
        QVERIFY(!server.requests.last().header("cookie"));
    }

    // A relative redirect on the same server is followed, and the final request lands on /v1/here.
    // A 307 pointing at another server is not followed, and it surfaces as an error.
    void followsRedirectsOnlyWithinTheOrigin()
    {
        RawHttpServer other;
        QVERIFY(other.start());
        RawHttpServer server;
        QVERIFY(server.start());
        // The second server runs on its own port, so the redirect target differs in origin from
        // the server the client was built for.
        const QByteArray elsewhere = other.url(QStringLiteral("localhost")).toEncoded() + "/steal";
        server.respond = [&](const RawHttpServer::Request &request) {
            if (request.target == "/v1/moved")
                return RawHttpServer::answer(302, "", "Location: /v1/here\r\n");
            if (request.target == "/v1/away")
                return RawHttpServer::answer(307, "", "Location: " + elsewhere + "\r\n");
            return RawHttpServer::answer(200, R"({"ok":true})");
        };
        const auto client = clientFor(server.url());
        QVERIFY(run<OK>(client, "GET", "/v1/moved", {}, QStringLiteral("tok"), true));
        QCOMPARE(server.requests.last().target, QByteArray("/v1/here"));

        const auto away = run<OK>(client, "GET", "/v1/away", {}, QStringLiteral("tok"), true);
        QVERIFY(!away);
        // The refused redirect becomes an APIError with the redirect's status and a code made of
        // "http_" plus that status.
        QCOMPARE(away.apiError()->status, 307);
        QCOMPARE(away.apiError()->code, QStringLiteral("http_307"));
        QTest::qWait(50);
        QVERIFY(other.requests.isEmpty());
    }

    // The session token and the signature never go out in the clear: nothing does.
    void anAddressThatIsNotHttpsSendsNothing()
    {
        RawHttpServer plain(RawHttpServer::Transport::Plain);
        QVERIFY(plain.start());
        const auto result = run<OK>(clientFor(plain.url()), "GET", "/v1/entitlement", {}, QStringLiteral("tok"), true);
        QVERIFY(!result);
        QCOMPARE(*result.apiError(), (APIError{0, "offline", APIClient::insecureURLText}));
        QCOMPARE(result.errorDescription(), APIClient::insecureURLText);
        // The longer wait lets a connection show up if one were made despite the refusal.
        QTest::qWait(100);
        QVERIFY(plain.requests.isEmpty());
    }

    void transportFailuresAreOffline()
    {
        // Nothing listens on this port any more.
        QUrl closed;
        {
            // The server is destroyed when this scope ends, so its port closes and the connection
            // below is refused.
            RawHttpServer gone;
            QVERIFY(gone.start());
            closed = gone.url();
        }
        // A refused connection maps to status 0 and code "offline", and the transport still
        // supplies a non-empty description.
        const auto refused = run<OK>(clientFor(closed), "GET", "/v1/entitlement");
        QVERIFY(!refused);
        QCOMPARE(refused.apiError()->status, 0);
        QCOMPARE(refused.apiError()->code, QStringLiteral("offline"));
        QVERIFY(refused.apiError()->isOffline());
        QVERIFY(!refused.errorDescription().isEmpty());

        RawHttpServer silent;
        QVERIFY(silent.start());
        // An empty reply means the server sends nothing back, so only the 300 ms timeout ends the
        // call. That is reported as offline with the fixed timed-out text.
        silent.respond = [](const RawHttpServer::Request &) { return QByteArray(); };
        APIClient::Options quick;
        quick.timeoutMilliseconds = 300;
        const auto timedOut = run<OK>(clientFor(silent.url(), quick), "GET", "/v1/entitlement");
        QVERIFY(!timedOut);
        QCOMPARE(*timedOut.apiError(), (APIError{0, "offline", QStringLiteral("The request timed out.")}));

        // An unparseable base URL also maps to "offline" rather than to a code of its own.
        const auto badURL = run<OK>(clientFor(QUrl(QStringLiteral("not a url"))), "GET", "/v1/entitlement");
        QCOMPARE(badURL.apiError()->code, QStringLiteral("offline"));
    }

    // However large the answer, memory stays bounded and the caller gets the bad-response error.
    void oversizedAnswersAreRefused_data()
    {
        // Rows pair each flood style, declared length or chunked, with success and error statuses,
        // so the size limit holds whatever the status.
        QTest::addColumn<HostileHttpServer::Mode>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("announced, 200") << HostileHttpServer::Mode::AnnouncedFlood << 200;
        QTest::newRow("chunked, 200") << HostileHttpServer::Mode::ChunkedFlood << 200;
        QTest::newRow("announced, 500") << HostileHttpServer::Mode::AnnouncedFlood << 500;
        QTest::newRow("chunked, 404") << HostileHttpServer::Mode::ChunkedFlood << 404;
    }
    void oversizedAnswersAreRefused()
    {
        QFETCH(HostileHttpServer::Mode, mode);
        QFETCH(int, status);
        HostileHttpServer server;
        server.mode = mode;
        server.status = status;
        QVERIFY(server.start());
        auto client = clientFor(server.url());
        // Peak memory is reset just before the call. Growth is the peak afterwards minus the
        // resident size before, so it counts only what the request itself held at once.
        QVERIFY(PeakMemory::reset());
        const qint64 before = PeakMemory::residentKiB().value_or(0);
        const auto result = run<OK>(client, "GET", "/v1/yelvan/scripts");
        const qint64 growth = PeakMemory::peakKiB().value_or(0) - before;
        qInfo("peak memory growth: %lld KiB", growth);
        QVERIFY(!result);
        // The oversized body is reported as bad_response with the answer's own status, even for
        // 500 and 404. The size limit takes precedence over mapping an error envelope.
        QCOMPARE(*result.apiError(), (APIError{status, "bad_response", QStringLiteral("Unexpected response from the server")}));
        // The instrumented build runs this test with AddressSanitizer's quarantine off (tests/CMakeLists.txt):
        // the freed memory it holds back would count here as growth.
        QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
        // The server counts the body bytes it managed to send. Fewer than floodBytes means the
        // client stopped reading before the end.
        QVERIFY2(server.bodyBytesSent() < server.floodBytes, "the whole body was read");
    }

    // Bytes that keep coming, one at a time, never stretch a request past its deadline.
    void aDrippingAnswerStopsAtTheDeadline()
    {
        // The server sends a byte every 200 ms, so data keeps arriving well inside any idle
        // timeout. Only the 1500 ms overall deadline can end the call.
        const auto server = HostileHttpServer::dripping(std::chrono::milliseconds(200));
        QVERIFY(server);
        APIClient::Options options;
        options.deadline = std::chrono::milliseconds(1500);
        QElapsedTimer clock;
        clock.start();
        const auto result = run<OK>(clientFor(server->url(), options), "GET", "/v1/entitlement");
        QCOMPARE(*result.apiError(), (APIError{0, "offline", QStringLiteral("The request timed out.")}));
        // At least 1500 ms elapsed shows the call ran until the deadline, and keptDripping shows
        // the server was still sending when it ended.
        QVERIFY(clock.elapsed() >= 1500);
        QVERIFY(server->keptDripping());
    }

    // The running request holds its own reference to the client. Dropping the caller's last
    // shared_ptr mid-request leaves the client alive until the answer arrives, and only then does
    // it go. The 200 ms answer delay keeps the request in flight when the reset happens.
    void aRequestKeepsItsClientAlive()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        server.answerDelay = 200;
        auto client = clientFor(server.url());
        const std::weak_ptr<APIClient> weak = client;
        auto task = client->request<OK>("GET", "/v1/entitlement", {}, {}, false);
        client.reset(); // the owner replaces its client while the request runs
        QVERIFY(!weak.expired());
        const auto result = QCoro::waitFor(std::move(task));
        QVERIFY(result);
        QVERIFY(result.value().ok);
        // QTRY_VERIFY keeps processing events until the last reference is released, since it need
        // not be gone the moment waitFor returns.
        QTRY_VERIFY(weak.expired());
    }
};

// Runs with a core application only; no GUI is needed for network tests.
QTEST_GUILESS_MAIN(TestAPIClient)
#include "test_apiclient.moc"
