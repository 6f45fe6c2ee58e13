/*
 * Tests Manifest::decode against one full catalogue text, with each row breaking it through a
 * single substring replacement, and also tests parseExpiry and validationFailure. decode returns a
 * JsonDecoder::Result that converts to bool, holding value on success and error on failure.
 * decodingFailureText turns that error into a message naming the key path. Validation is separate
 * from decoding: a catalogue that decodes can still be refused as expired or incomplete at a given
 * moment.
 */
#include "hub/model/manifest.h"

#include "hubfixture.h"

#include <QtTest>

namespace {

// A catalogue with every key, as text, so rows can break it in any way. URLs use JSON's "\/"
// escape: the meta-object compiler reads "//" in a raw string as a comment.
const QByteArray fullCatalogue = R"({
  "generated": "2025-01-01T00:00:00Z",
  "expires": "2099-01-01T00:00:00Z",
  "channel": "stable",
  "kid": "k1",
  "hub": {"version": "1.0", "pkg": "https:\/\/x\/hub.pkg", "sha256": "ab"},
  "engine": {"version": "2.0", "build": 20, "minMacOS": "14.0", "archs": ["arm64", "x86_64"],
             "pkg": "https:\/\/x\/engine.pkg", "sha256": "cd", "size": 10, "minEngineProtocol": 0,
             "notes": "n", "protocol": 3, "format": "pkg"},
  "products": {
    "lumo": {"version": "3.1", "build": 9223372036854775807, "pkg": "https:\/\/x\/lumo.dmg", "sha256": "ef",
             "size": 5, "format": "app-dmg"}
  }
})";

// Every occurrence of from is replaced. The assert catches a pattern that no longer appears, which
// would otherwise quietly test the unchanged catalogue, but only in builds where Q_ASSERT is
// active.
QByteArray replaced(const char *from, const char *to)
{
    QByteArray text = fullCatalogue;
    Q_ASSERT(text.contains(from));
    return text.replace(from, to);
}

}

class TestManifest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The hub entry lacks build and archs, so those come back as nullopt, while the engine entry
    // sets every optional field.
    void decodesEveryField()
    {
        const JsonDecoder::Result<Manifest> result = Manifest::decode(fullCatalogue);
        QVERIFY2(result, qPrintable(result.error.description()));
        const Manifest &m = *result.value;
        QCOMPARE(m.expires, QStringLiteral("2099-01-01T00:00:00Z"));
        QCOMPARE(m.kid, QStringLiteral("k1"));
        QCOMPARE(m.hub.build, std::nullopt);
        QCOMPARE(m.hub.archs, std::nullopt);
        QCOMPARE(m.engine.build, std::optional<qint64>(20));
        QCOMPARE(m.engine.minMacOS, std::optional<QString>("14.0"));
        QCOMPARE(m.engine.archs, std::optional<QStringList>({"arm64", "x86_64"}));
        QCOMPARE(m.engine.minEngineProtocol, std::optional<qint64>(0));
        QCOMPARE(m.engine.notes, std::optional<QString>("n"));
        QCOMPARE(m.engine.protocolVersion, std::optional<qint64>(3));
        QCOMPARE(m.engine.format, std::optional<QString>("pkg"));
        QCOMPARE(m.products.size(), 1);
        // The largest 64-bit build survives decoding exactly.
        QCOMPARE(m.entry(CorvaneProduct::Lumo)->build, std::optional<qint64>(std::numeric_limits<qint64>::max()));
        // A product with no key in the catalogue has no entry rather than an empty one.
        QCOMPARE(m.entry(CorvaneProduct::Vestra), std::nullopt);
    }

    // The accepted rows show that unknown keys are ignored at every level, that null and absent
    // optional values are the same, that an integral value written as a real is accepted, and that
    // unknown product keys are skipped. The refused rows show that required keys must be present,
    // non-null and of the right type, that key names are case-sensitive, and that builds must be
    // integral and fit in qint64.
    void decodingRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");

        QTest::newRow("extra top-level key") << replaced(R"("kid": "k1",)", R"("kid": "k1", "mirror": [1, 2],)") << true;
        QTest::newRow("extra entry key") << replaced(R"("notes": "n",)", R"("notes": "n", "delta": {},)") << true;
        QTest::newRow("optional null") << replaced(R"("notes": "n")", R"("notes": null)") << true;
        QTest::newRow("optional absent") << replaced(R"("minEngineProtocol": 0,)", "") << true;
        QTest::newRow("integral number written as real") << replaced(R"("size": 10)", R"("size": 10.0)") << true;
        QTest::newRow("unknown product key") << replaced(R"("lumo":)", R"("lumo2":)") << true;
        // Following the empty products with "x" turns the original product text into the body of
        // another top-level key, so the JSON stays valid.
        QTest::newRow("empty products") << replaced(R"("products": {)", R"("products": {}, "x": {)") << true;

        QTest::newRow("no kid") << replaced(R"("kid": "k1",)", "") << false;
        QTest::newRow("null kid") << replaced(R"("kid": "k1")", R"("kid": null)") << false;
        QTest::newRow("Kid spelled otherwise") << replaced(R"("kid":)", R"("Kid":)") << false;
        // expires must be text; a number in its place is refused outright.
        QTest::newRow("expires as number") << replaced(R"("expires": "2099-01-01T00:00:00Z")", R"("expires": 4070908800)") << false;
        QTest::newRow("no engine") << replaced(R"("engine":)", R"("engine2":)") << false;
        QTest::newRow("hub without pkg") << replaced(R"("pkg": "https:\/\/x\/hub.pkg", )", "") << false;
        QTest::newRow("product without sha256") << replaced(R"("sha256": "ef",)", "") << false;
        QTest::newRow("product version null") << replaced(R"("version": "3.1")", R"("version": null)") << false;
        QTest::newRow("build as text") << replaced(R"("build": 20)", R"("build": "20")") << false;
        QTest::newRow("build fractional") << replaced(R"("build": 20)", R"("build": 20.5)") << false;
        // One past the qint64 maximum is refused, while the minimum itself is accepted on the next
        // row.
        QTest::newRow("build beyond 64 bits") << replaced("9223372036854775807", "9223372036854775808") << false;
        QTest::newRow("smallest 64-bit build") << replaced("9223372036854775807", "-9223372036854775808") << true;
        QTest::newRow("build below 64 bits") << replaced("9223372036854775807", "-9223372036854775809") << false;
        // The exponent form works out to -9223372036854775809, one below the minimum, and is
        // refused like the plain form.
        QTest::newRow("build below 64 bits, with an exponent") << replaced("9223372036854775807", "-92233720368547758.09e2") << false;
        // As a double this value rounds to exactly the qint64 minimum, so a check that compared
        // doubles would accept it; the row expects a refusal.
        QTest::newRow("build far below 64 bits") << replaced("9223372036854775807", "-9223372036854776000") << false;
        QTest::newRow("size as boolean") << replaced(R"("size": 10)", R"("size": true)") << false;
        QTest::newRow("protocol as text") << replaced(R"("protocol": 3)", R"("protocol": "3")") << false;
        QTest::newRow("archs not a list") << replaced(R"(["arm64", "x86_64"])", R"("arm64")") << false;
        QTest::newRow("archs element not text") << replaced(R"(["arm64", "x86_64"])", R"(["arm64", 64])") << false;
        QTest::newRow("archs element null") << replaced(R"(["arm64", "x86_64"])", R"(["arm64", null])") << false;
        // As on the empty-products row, "x" keeps the leftover product text valid JSON.
        QTest::newRow("product entry not an object") << replaced(R"("lumo": {)", R"("lumo": 1, "x": {)") << false;
        QTest::newRow("products a list") << replaced(R"("products": {)", R"("products": [], "x": {)") << false;
        QTest::newRow("top level a list") << QByteArray("[]") << false;
        QTest::newRow("empty body") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << false;
    }
    // Every refused body must also produce a non-empty failure message.
    void decodingRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        const JsonDecoder::Result<Manifest> result = Manifest::decode(body);
        QCOMPARE(bool(result), decodes);
        if (!decodes)
            QVERIFY(!Manifest::decodingFailureText(result.error).isEmpty());
    }

    // The engine field protocolVersion is read from the key "protocol"; a key spelled
    // "protocolVersion" is just an unknown key, so decoding succeeds with no value.
    void protocolKeyIsNotTheFieldName()
    {
        const JsonDecoder::Result<Manifest> result =
            Manifest::decode(replaced(R"("protocol": 3)", R"("protocolVersion": 3)"));
        QVERIFY(result);
        QCOMPARE(result.value->engine.protocolVersion, std::nullopt);
    }

    // Removing lumo's sha256 must give a message with the fixed opening and the full key path of
    // the missing value.
    void failureTextNamesTheValue()
    {
        const JsonDecoder::Result<Manifest> result =
            Manifest::decode(replaced(R"("sha256": "ef",)", ""));
        QVERIFY(!result);
        const QString text = Manifest::decodingFailureText(result.error);
        QVERIFY2(text.contains(QStringLiteral("products.lumo.sha256")), qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("The release catalog could not be read")), qPrintable(text));
    }

    // Only yyyy-MM-ddTHH:mm:ss followed by Z or a ±HH:MM offset is accepted, and offsets are
    // converted to UTC. For example, 14:30 at +02:30 and 07:00 at -05:00 both come to 12:00 UTC.
    // Fractional seconds, a missing zone, a lower-case z, impossible dates, hour 24, trailing
    // characters and non-ASCII digits are all refused.
    void parseExpiry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused

        const QDateTime noon(QDate(2031, 6, 15), QTime(12, 0, 0), Qt::UTC);
        QTest::newRow("Z") << "2031-06-15T12:00:00Z" << noon;
        QTest::newRow("positive offset") << "2031-06-15T14:30:00+02:30" << noon;
        QTest::newRow("negative offset") << "2031-06-15T07:00:00-05:00" << noon;
        QTest::newRow("leap day") << "2032-02-29T00:00:00Z" << QDateTime(QDate(2032, 2, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("fractional seconds") << "2031-06-15T12:00:00.000Z" << QDateTime();
        QTest::newRow("no zone") << "2031-06-15T12:00:00" << QDateTime();
        QTest::newRow("bare date") << "2031-06-15" << QDateTime();
        QTest::newRow("no seconds") << "2031-06-15T12:00Z" << QDateTime();
        QTest::newRow("offset without colon") << "2031-06-15T12:00:00+0200" << QDateTime();
        QTest::newRow("space for T") << "2031-06-15 12:00:00Z" << QDateTime();
        QTest::newRow("lower-case z") << "2031-06-15T12:00:00z" << QDateTime();
        QTest::newRow("no such day") << "2031-02-30T12:00:00Z" << QDateTime();
        QTest::newRow("hour 24") << "2031-06-15T24:00:00Z" << QDateTime();
        QTest::newRow("trailing line break") << "2031-06-15T12:00:00Z\n" << QDateTime();
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("٢٠٣١-06-15T12:00:00Z") << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseExpiry()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = Manifest::parseExpiry(text);
        // An invalid expected value means a refusal. Comparing epoch milliseconds ignores how each
        // QDateTime stores its zone.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // The rows set out the validation rules. Expiry must be strictly later than now: the expiry
    // instant itself at 0 ms is expired, while an expiry 1 s ahead still passes at 999 ms.
    // Unparsable expiry counts as expired. Empty products are accepted, but an empty pkg under any
    // key, even an unknown one, makes the catalogue incomplete. Expiry is checked before
    // completeness.
    void validation_data()
    {
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QJsonObject>("products");
        QTest::addColumn<QString>("failure"); // empty: accepted
        QTest::addColumn<int>("nowMilliseconds");

        const QJsonObject lumo{{"lumo", HubFixture::entry("1.0", 1)}};
        QJsonObject emptyPkg = HubFixture::entry("1.0", 1);
        emptyPkg["pkg"] = "";
        // "now" is 2030-01-01T00:00:00Z plus the row's milliseconds.
        QTest::newRow("a year ahead") << "2031-01-01T00:00:00Z" << lumo << "" << 500;
        QTest::newRow("one second ahead") << "2030-01-01T00:00:01Z" << lumo << "" << 500;
        QTest::newRow("the current second") << "2030-01-01T00:00:00Z" << lumo << Manifest::expiredText << 500;
        QTest::newRow("this very instant") << "2030-01-01T00:00:00Z" << lumo << Manifest::expiredText << 0;
        QTest::newRow("a millisecond before") << "2030-01-01T00:00:01Z" << lumo << QString() << 999;
        QTest::newRow("past") << "2029-12-31T23:59:59Z" << lumo << Manifest::expiredText << 500;
        QTest::newRow("offset puts it in the past") << "2030-01-01T00:30:00+01:00" << lumo << Manifest::expiredText << 500;
        QTest::newRow("unparsable") << "soon" << lumo << Manifest::expiredText << 500;
        QTest::newRow("empty products") << "2031-01-01T00:00:00Z" << QJsonObject() << "" << 500;
        QTest::newRow("empty pkg") << "2031-01-01T00:00:00Z" << QJsonObject{{"lumo", emptyPkg}}
                                   << Manifest::incompleteText << 500;
        QTest::newRow("empty pkg under an unknown key") << "2031-01-01T00:00:00Z"
                                                        << QJsonObject{{"lumo", HubFixture::entry("1.0", 1)},
                                                                       {"future-app", emptyPkg}}
                                                        << Manifest::incompleteText << 500;
        QTest::newRow("expiry is checked first") << "2029-01-01T00:00:00Z" << QJsonObject{{"lumo", emptyPkg}}
                                                 << Manifest::expiredText << 500;
    }
    // The fixture's catalogue gets this row's expires before it is encoded, and every row must
    // decode, so any refusal comes from validationFailure. That call returns nullopt when the
    // catalogue is accepted, and value_or maps this to the empty failure text.
    void validation()
    {
        QFETCH(QString, expires);
        QFETCH(QJsonObject, products);
        QFETCH(QString, failure);
        QFETCH(int, nowMilliseconds);
        QJsonObject catalogue = HubFixture::catalogue(products);
        catalogue["expires"] = expires;
        const JsonDecoder::Result<Manifest> result = Manifest::decode(HubFixture::json(catalogue));
        QVERIFY(result);
        const QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(nowMilliseconds);
        QCOMPARE(result.value->validationFailure(now).value_or(QString()), failure);
    }
};

// Each test file gets its own main, so this suite runs as a separate executable.
QTEST_GUILESS_MAIN(TestManifest)
#include "test_manifest.moc"
