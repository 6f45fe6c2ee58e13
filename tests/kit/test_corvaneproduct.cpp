/*
 * Checks the product type. It covers strict parsing of identifiers, the fixed suite order, the
 * per-product names, symbols and colours, and hashing, equality and JSON encoding, all keyed on
 * the lowercase raw value. The hub parses and encodes like the other products but stays out of
 * suite and takes the fallback values in the per-product tables. Strict decoding runs through
 * JsonDecoder, so each bad value yields a typed error that carries its coding path.
 */
#include "kit/corvanepalette.h"
#include "kit/corvaneproduct.h"
#include "platform/jsondecoder.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using P = CorvaneProduct;

class TestCorvaneProduct : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: none

        QTest::newRow("vestra") << "vestra" << int(P::Vestra);
        QTest::newRow("pelko") << "pelko" << int(P::Pelko);
        QTest::newRow("ombrel") << "ombrel" << int(P::Ombrel);
        QTest::newRow("lumo") << "lumo" << int(P::Lumo);
        QTest::newRow("dalmir") << "dalmir" << int(P::Dalmir);
        QTest::newRow("yelvan") << "yelvan" << int(P::Yelvan);
        QTest::newRow("hub") << "hub" << int(P::Hub);
        // Matching is exact: there is no case folding, no trimming and no prefix match, and a full
        // bundle identifier is rejected too.
        QTest::newRow("capital first letter") << "Vestra" << -1;
        QTest::newRow("all capitals") << "HUB" << -1;
        QTest::newRow("leading blank") << " vestra" << -1;
        QTest::newRow("trailing blank") << "vestra " << -1;
        QTest::newRow("trailing newline") << "vestra\n" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("prefix") << "ves" << -1;
        QTest::newRow("longer") << "vestras" << -1;
        QTest::newRow("bundle identifier") << "com.corvane.vestra" << -1;
    }
    // The int column carries enum cases so that the table can hold the -1 marker; a parsed product
    // is compared through value().
    void parser()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const std::optional<P> product = P::fromRawValue(text);
        if (expected < 0) {
            QVERIFY(!product);
        } else {
            QVERIFY(product);
            QCOMPARE(int(product->value()), expected);
        }
    }

    void suiteExcludesHubInOrder()
    {
        const QList<P> expected{P::Vestra, P::Pelko, P::Ombrel, P::Lumo, P::Dalmir, P::Yelvan};
        // QList comparison goes element by element, so this fixes the order as well as the
        // membership.
        QCOMPARE(P::suite(), expected);
        QCOMPARE(P::allCases(), expected);
        QVERIFY(!P::suite().contains(P(P::Hub)));
        // Built once and shared.
        QCOMPARE(&P::suite(), &P::allCases());
    }

    void tables_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("monogram");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("symbolName");
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QString>("appBundleName");

        QTest::newRow("vestra") << int(P::Vestra) << "Vestra" << "Ve" << "System and app audio recorder"
                                << "record.circle" << "com.corvane.vestra" << "Corvane Vestra.app";
        QTest::newRow("pelko") << int(P::Pelko) << "Pelko" << "Pe" << "Virtual audio devices and routing"
                               << "point.3.connected.trianglepath.dotted" << "com.corvane.pelko" << "Corvane Pelko.app";
        QTest::newRow("ombrel") << int(P::Ombrel) << "Ombrel" << "Om" << "On-device noise removal for calls"
                                << "waveform.badge.minus" << "com.corvane.ombrel" << "Corvane Ombrel.app";
        QTest::newRow("lumo") << int(P::Lumo) << "Lumo" << "Lu" << "Per-app volume, output, and equalizer"
                              << "slider.horizontal.3" << "com.corvane.lumo" << "Corvane Lumo.app";
        QTest::newRow("dalmir") << int(P::Dalmir) << "Dalmir" << "Da" << "Local transcription and media editing"
                                << "text.quote" << "com.corvane.dalmir" << "Corvane Dalmir.app";
        QTest::newRow("yelvan") << int(P::Yelvan) << "Yelvan" << "Ye" << "Voice-following teleprompter and presentation"
                                << "text.line.first.and.arrowtriangle.forward" << "com.corvane.yelvan"
                                << "Corvane Yelvan.app";
        // The hub has no rows: it takes the fallbacks, and its bundle name has no product word.
        QTest::newRow("hub") << int(P::Hub) << "Corvane" << "Cv" << "Installs and updates the suite"
                             << "circle.hexagongrid" << "com.corvane.hub" << "Corvane.app";
    }
    // Each row covers all six text getters; the last three checks tie isHub to the hub case alone,
    // id to rawValue, and parsing rawValue back to the same product.
    void tables()
    {
        QFETCH(int, product);
        const P p{P::Case(product)};
        QTEST(p.displayName(), "displayName");
        QTEST(p.monogram(), "monogram");
        QTEST(p.summary(), "summary");
        QTEST(p.symbolName(), "symbolName");
        QTEST(p.bundleIdentifier(), "bundleIdentifier");
        QTEST(p.appBundleName(), "appBundleName");
        QCOMPARE(p.isHub(), product == P::Hub);
        QCOMPARE(p.id(), p.rawValue());
        QCOMPARE(P::fromRawValue(p.rawValue()), std::optional<P>(p));
    }

    void colours_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<uint>("dark");
        QTest::addColumn<uint>("light");
        QTest::newRow("vestra") << int(P::Vestra) << 0xFF70D8u << 0xA8187Au;
        QTest::newRow("pelko") << int(P::Pelko) << 0x61A8FFu << 0x2966C7u;
        QTest::newRow("ombrel") << int(P::Ombrel) << 0x45D6DAu << 0x0C7580u;
        QTest::newRow("lumo") << int(P::Lumo) << 0xF4B860u << 0x98601Eu;
        QTest::newRow("dalmir") << int(P::Dalmir) << 0x90DCA6u << 0x297644u;
        QTest::newRow("yelvan") << int(P::Yelvan) << 0xFF9D86u << 0xAD4933u;
        QTest::newRow("hub") << int(P::Hub) << 0xA88CFFu << 0x6B40C7u;
    }
    void colours()
    {
        QFETCH(int, product);
        QFETCH(uint, dark);
        QFETCH(uint, light);
        const P p{P::Case(product)};
        // accent is a dark and light pair: resolve(true) gives the dark value and resolve(false)
        // the light one, as the checks below confirm.
        QCOMPARE(p.accent(), (DynamicColor{dark, light}));
        // The glyph keeps the dark value in both appearances.
        QCOMPARE(p.glyphColor(), DynamicColor::fixed(dark));
        // Even for the light appearance the glyph colour resolves to the dark value, because fixed
        // puts it in both slots.
        QCOMPARE(p.glyphColor().resolve(false), QColor::fromRgb(dark));
        // The gradient runs from the product's accent to the brand accent; since the hub's accent
        // is the brand accent, both ends of its gradient are the same colour.
        QCOMPARE(p.gradient().start, p.accent());
        QCOMPARE(p.gradient().end, CorvanePalette::brandAccent);
        QCOMPARE(p.accent().resolve(true), QColor::fromRgb(dark));
        QCOMPARE(p.accent().resolve(false), QColor::fromRgb(light));
    }

    // Together with the hub row above, this pins the brand accent to that row's pair of values.
    void hubAccentIsBrandAccent() { QCOMPARE(P(P::Hub).accent(), CorvanePalette::brandAccent); }

    void equalityAndHashingGoThroughIdentifier()
    {
        // Seven entries result, six from suite plus the hub, so no two products compare equal as
        // keys.
        QHash<P, QString> byProduct;
        for (const P &p : P::suite())
            byProduct.insert(p, p.rawValue());
        byProduct.insert(P::Hub, QStringLiteral("hub"));
        QCOMPARE(byProduct.size(), 7);
        // A key made afresh, by parsing, finds the entry stored under the same case.
        QCOMPARE(byProduct.value(*P::fromRawValue(u"lumo")), QStringLiteral("lumo"));
        // A product hashes exactly as its raw string does under the same seed, so its hash depends
        // on the identifier alone.
        QCOMPARE(qHash(P(P::Dalmir), 42), qHash(QStringLiteral("dalmir"), 42));
        QVERIFY(P(P::Vestra) == *P::fromRawValue(u"vestra"));
        QVERIFY(!(P(P::Vestra) == P(P::Pelko)));
    }

    void jsonRoundTrip()
    {
        // suite leaves out the hub, so it is appended here to cover all seven cases.
        for (const P &p : P::suite() + QList<P>{P::Hub}) {
            // toJson yields the raw value as a JSON string, and fromJson reads that string back to
            // an equal product.
            const QJsonValue encoded = p.toJson();
            QVERIFY(encoded.isString());
            QCOMPARE(encoded.toString(), p.rawValue());
            // Inside a document it is the bare identifier.
            QCOMPARE(QJsonDocument(QJsonArray{encoded}).toJson(QJsonDocument::Compact),
                     QByteArray("[\"") + p.rawValue().toUtf8() + "\"]");
            QCOMPARE(P::fromJson(encoded), p);
        }
    }

    // Strings that match no identifier are DataCorrupted and null is ValueNotFound. Numbers,
    // booleans and arrays are TypeMismatch, even an array that holds a valid identifier.
    void strictDecoding_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("kind");
        QTest::newRow("capitals") << QJsonValue(QStringLiteral("VESTRA")) << int(DecodingError::Kind::DataCorrupted);
        QTest::newRow("unknown") << QJsonValue(QStringLiteral("studio")) << int(DecodingError::Kind::DataCorrupted);
        QTest::newRow("empty") << QJsonValue(QString()) << int(DecodingError::Kind::DataCorrupted);
        QTest::newRow("number") << QJsonValue(0) << int(DecodingError::Kind::TypeMismatch);
        QTest::newRow("bool") << QJsonValue(true) << int(DecodingError::Kind::TypeMismatch);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << int(DecodingError::Kind::ValueNotFound);
        QTest::newRow("array") << QJsonValue(QJsonArray{QStringLiteral("vestra")}) << int(DecodingError::Kind::TypeMismatch);
    }
    void strictDecoding()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, kind);
        // The second fromJson argument is the coding path, and the error is expected to carry it
        // back unchanged.
        const auto result = JsonDecoder::decode<P>([&] { return P::fromJson(value, QStringLiteral("product")); });
        QVERIFY(!result);
        // The kind is stored as an int in the table, so the error kind is cast before the
        // comparison.
        QCOMPARE(int(result.error.kind), kind);
        QCOMPARE(result.error.codingPath, QStringLiteral("product"));
    }
};

QTEST_GUILESS_MAIN(TestCorvaneProduct)
#include "test_corvaneproduct.moc"
