/*
 * Tests how failed API calls become APIError values and how wire types decode from JSON. The two
 * table-driven slots feed their rows through QFETCH. One builds APIError directly and checks its
 * description and flags. The other hands a raw status and body to APIClient::errorFor and compares
 * the whole error. The last slot runs decoders on good and bad bodies, with a failed decode seen
 * as an empty optional.
 */
#include "account/client/apiclient.h"

#include <QtTest>

using Message = std::optional<QString>;
// Registering the alias lets QTest columns carry an optional message, so an absent message and an
// empty one can be separate rows.
Q_DECLARE_METATYPE(Message)

namespace {
// Expected description for a validation error that has no message; a message from the server, even
// a different one, takes its place.
const QString validationText = QStringLiteral(
    "The server did not accept this request. Update the app and try again. If this continues, contact Corvane support.");

template<typename T>
std::optional<T> decoded(const QByteArray &body)
{
    // The raw decode is handed over as a lambda over body, and only the result's value is kept, so
    // any other detail of a failure is dropped.
    auto result = JsonDecoder::decode<T>([&] { return APIWire::Decoder<T>::decode(body); });
    return result.value;
}
} // namespace

class TestAPIError : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void description_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("description");
        QTest::newRow("server message") << 401 << "session_ended" << Message("Sign in again.") << "Sign in again.";
        // A present but empty message still wins over the code, unlike an absent one: in the
        // code-only row the description falls back to the code.
        QTest::newRow("empty message is still the message") << 403 << "denied" << Message("") << "";
        QTest::newRow("validation without message") << 400 << "validation" << Message() << validationText;
        QTest::newRow("validation with message") << 400 << "validation" << Message("Bad e-mail.") << "Bad e-mail.";
        QTest::newRow("code only") << 500 << "http_500" << Message() << "http_500";
        // Status 0 means no HTTP answer at all, which is what isOffline checks.
        QTest::newRow("offline") << 0 << "offline" << Message("Connection refused") << "Connection refused";
    }
    void description()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(Message, message);
        const APIError error{status, code, message};
        QTEST(error.errorDescription(), "description");
        // Both flags depend only on status, so every row checks them too: only the 401 row is
        // unauthorized and only the 0 row is offline.
        QCOMPARE(error.isUnauthorized(), status == 401);
        QCOMPARE(error.isOffline(), status == 0);
    }

    void mapsNon2xxAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Message>("message");
        QTest::newRow("envelope") << 401 << QByteArray(R"({"error":{"code":"session_ended","message":"Gone"}})")
                                  << "session_ended" << Message("Gone");
        QTest::newRow("null message") << 409 << QByteArray(R"({"error":{"code":"conflict","message":null},"revision":3})")
                                      << "conflict" << Message();
        QTest::newRow("no message") << 400 << QByteArray(R"({"error":{"code":"validation"}})") << "validation" << Message();
        // Without a string code the envelope is not used: the code becomes "http_" plus the status
        // and the message is dropped, as in the wrong-type, non-JSON and empty rows.
        QTest::newRow("code missing is no envelope") << 422 << QByteArray(R"({"error":{"message":"x"}})") << "http_422"
                                                     << Message();
        // A message that is neither string nor null spoils the whole envelope, whereas a null
        // message only leaves the message empty.
        QTest::newRow("message of the wrong type") << 503 << QByteArray(R"({"error":{"code":"busy","message":5}})")
                                                   << "http_503" << Message();
        QTest::newRow("not JSON") << 500 << QByteArray("<html>oops</html>") << "http_500" << Message();
        QTest::newRow("empty") << 404 << QByteArray() << "http_404" << Message();
        // With status 0 a parsable envelope still supplies the code.
        QTest::newRow("not an HTTP answer") << 0 << QByteArray(R"({"error":{"code":"odd"}})") << "odd" << Message();
    }
    void mapsNon2xxAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(Message, message);
        // The extra parentheses keep the braced initializer's commas from splitting the macro
        // arguments.
        QCOMPARE(APIClient::errorFor({status, body}), (APIError{status, code, message}));
    }

    void decodesWireTypes()
    {
        // Unknown keys such as extra are ignored, and false is a valid value.
        QCOMPARE(decoded<OK>(R"({"ok":false,"extra":1})")->ok, false);
        QCOMPARE(decoded<OK>(R"({"ok":true})")->ok, true);
        // Each body must fail: ok not a boolean, ok null or missing, no body, top-level null, or
        // an array; the body text becomes the failure message.
        for (const QByteArray &bad : {QByteArray(R"({"ok":1})"), QByteArray(R"({"ok":null})"), QByteArray("{}"),
                                      QByteArray(""), QByteArray("null"), QByteArray("[true]")})
            QVERIFY2(!decoded<OK>(bad), bad.constData());

        // An optional acknowledgement also takes JSON null, and only that.
        QCOMPARE(decoded<std::optional<OK>>("null"), std::optional<std::optional<OK>>(std::optional<OK>()));
        // Whitespace around null is accepted; the outer optional is the decode's success and the
        // inner one is the absent acknowledgement.
        QCOMPARE(decoded<std::optional<OK>>(" null\n"), std::optional<std::optional<OK>>(std::optional<OK>()));
        QCOMPARE(decoded<std::optional<OK>>(R"({"ok":true})").value()->ok, true);
        // Only one bare null counts: trailing tokens, a truncated literal, another scalar and null
        // inside an array all fail.
        for (const QByteArray &bad : {QByteArray(""), QByteArray("null null"), QByteArray("nul"), QByteArray("true"),
                                      QByteArray("null]"), QByteArray("[null]")})
            QVERIFY2(!decoded<std::optional<OK>>(bad), bad.constData());

        QCOMPARE(decoded<SignInResponse>(R"({"session":"s-1","accountId":"a"})")->session, QStringLiteral("s-1"));
        // session must be a string, and a body without session fails even when another key holds a
        // string.
        QVERIFY(!decoded<SignInResponse>(R"({"session":7})"));
        QVERIFY(!decoded<SignInResponse>(R"({"token":"s"})"));
    }
};

QTEST_GUILESS_MAIN(TestAPIError)
#include "test_apierror.moc"
