/*
 * Checks CodeFilter through table-driven cases. apply must keep only characters whose first code
 * point has a numeric value, at most six of them, and applying it to its own output must change
 * nothing. characterCount must count characters as the user sees them rather than UTF-16 code
 * units. Each _data slot fills columns that QFETCH reads back in the matching test slot, so one
 * test body runs once per row.
 */
#include "account/views/codefilter.h"

#include <QtTest>

class TestCodeFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows span digits of several scripts, fractions and letter-category numerals, surrogate
    // pairs and combining sequences, so the six-character cap is shown to count characters, not
    // code units.
    void keepsTheFirstSixNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("six digits") << QStringLiteral("123456") << QStringLiteral("123456");
        QTest::newRow("pasted with spaces and a hyphen") << QStringLiteral("12 34-56 78") << QStringLiteral("123456");
        // Seven digits go in and six come out: everything after the sixth kept character is
        // dropped.
        QTest::newRow("a seventh digit") << QStringLiteral("1234567") << QStringLiteral("123456");
        QTest::newRow("letters and punctuation") << QStringLiteral("a1b2.c3!") << QStringLiteral("123");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only letters") << QStringLiteral("abcdef") << QString();
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤٥٦٧") << QStringLiteral("١٢٣٤٥٦");
        QTest::newRow("Devanagari and ASCII") << QStringLiteral("१२3४") << QStringLiteral("१२3४");
        QTest::newRow("full-width digits") << QStringLiteral("１２３") << QStringLiteral("１２３");
        // A fraction sign is no decimal digit, yet it is kept because it carries a numeric value,
        // while the x between is dropped.
        QTest::newRow("vulgar fraction") << QStringLiteral("½x2") << QStringLiteral("½2");
        QTest::newRow("vulgar fractions among letters") << QStringLiteral("a⅞b¾c") << QStringLiteral("⅞¾");
        // Numerals that are letters by category still have a numeric value.
        QTest::newRow("CJK one") << QStringLiteral("一") << QStringLiteral("一");
        QTest::newRow("CJK five") << QStringLiteral("x五y") << QStringLiteral("五");
        QTest::newRow("CJK zero") << QStringLiteral("〇") << QStringLiteral("〇");
        QTest::newRow("CJK numerals, seven of them") << QStringLiteral("一二三四五六七") << QStringLiteral("一二三四五六");
        QTest::newRow("CJK numerals among other ideographs") << QStringLiteral("中一文五〇字") << QStringLiteral("一五〇");
        QTest::newRow("superscript and circled digits") << QStringLiteral("²①") << QStringLiteral("²①");
        QTest::newRow("Roman numeral") << QStringLiteral("Ⅻ1") << QStringLiteral("Ⅻ1");
        // Digits outside the Basic Multilingual Plane are two code units but one character.
        QTest::newRow("mathematical digits") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔𝟕") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔");
        // A character is kept whole: its first code point decides.
        QTest::newRow("digit with a combining mark") << QStringLiteral("1\u0301x2") << QStringLiteral("1\u03012");
        // The keycap sequence is one character led by a digit, so its variation selector and
        // enclosing mark stay with it, and only the space before the 2 is dropped.
        QTest::newRow("keycap") << QStringLiteral("1\uFE0F\u20E3 2") << QStringLiteral("1\uFE0F\u20E32");
        // Here the combining mark is the first code point and is not numeric, so it is dropped and
        // only the 1 is kept.
        QTest::newRow("combining mark alone") << QStringLiteral("\u03011") << QStringLiteral("1");
    }
    // Each row is compared twice, so every expected value must also pass through the filter
    // unchanged.
    void keepsTheFirstSixNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(CodeFilter::apply(typed), kept);
        // Filtering what was kept changes nothing.
        QCOMPARE(CodeFilter::apply(kept), kept);
    }

    void countsCharactersAsTheUserSeesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ASCII") << QStringLiteral("12345") << 5;
        // Six digits from outside the BMP are twelve UTF-16 code units but count as 6.
        QTest::newRow("outside the BMP") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔") << 6;
        // Two digits, each followed by an acute accent, are four code points but count as 2.
        QTest::newRow("combining marks") << QStringLiteral("1\u03012\u0301") << 2;
    }
    void countsCharactersAsTheUserSeesThem()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(CodeFilter::characterCount(text), count);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which is enough because the filter
// only works on strings.
QTEST_GUILESS_MAIN(TestCodeFilter)
#include "test_codefilter.moc"
