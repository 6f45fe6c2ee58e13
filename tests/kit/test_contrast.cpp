/*
 * Checks the colour-contrast helpers. ratio measures two opaque colours in either order, over
 * flattens a translucent text colour onto its background, and required picks the minimum ratio for
 * a text size and weight. Each check is fed by table rows.
 */
#include "kit/contrast.h"

#include <QtTest>

class TestContrast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ratio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("either way round") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("the same colour") << QColor(0x6B40C7) << QColor(0x6B40C7) << 1.0;
        // Just below the 4.5 that small text needs: the classic grey that fails.
        QTest::newRow("#777777 on white") << QColor(0x777777) << QColor(Qt::white) << 4.48;
        // A channel in the linear part of the curve.
        QTest::newRow("#0B0E14 on white") << QColor(0x0B0E14) << QColor(Qt::white) << 19.32;
    }
    void ratio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        // The measured ratio is printed on failure, so a missing row shows its actual value next
        // to the 0.01 tolerance.
        QVERIFY2(qAbs(Contrast::ratio(a, b) - expected) < 0.01, qPrintable(QString::number(Contrast::ratio(a, b))));
    }

    void translucentTextMixesWithWhatIsBehind()
    {
        QColor halfBlack(Qt::black);
        halfBlack.setAlphaF(0.5f);
        // Half-black over white mixes each channel halfway, 0.5 × 0 + 0.5 × 1 = 0.5, and the
        // result is fully opaque.
        const QColor seen = Contrast::over(halfBlack, QColor(Qt::white));
        QCOMPARE(seen.alpha(), 255);
        QVERIFY(qAbs(seen.redF() - 0.5) < 0.01 && qAbs(seen.blueF() - 0.5) < 0.01);
        // Opaque text is itself; invisible text is the background.
        QCOMPARE(Contrast::over(QColor(0x123456), QColor(Qt::white)).rgb(), QColor(0x123456).rgb());
        QCOMPARE(Contrast::over(QColor(Qt::transparent), QColor(0x0B0E14)).rgb(), QColor(0x0B0E14).rgb());
    }

    void requiredRatio_data()
    {
        QTest::addColumn<double>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<double>("expected");
        // Sizes are in pixels while the row names give points, at 4/3 pixels per point. So 14
        // points bold is 18.67 pixels, which 18.7 reaches and 18.0 does not, and 18 points regular
        // is exactly 24 pixels.
        QTest::newRow("caption") << 11.0 << false << 4.5;
        QTest::newRow("bold but small") << 18.0 << true << 4.5;
        QTest::newRow("bold from 14 points") << 18.7 << true << 3.0;
        QTest::newRow("regular below 18 points") << 23.9 << false << 4.5;
        QTest::newRow("regular from 18 points") << 24.0 << false << 3.0;
    }
    void requiredRatio()
    {
        QFETCH(double, pixels);
        QFETCH(bool, bold);
        QFETCH(double, expected);
        // Compared exactly, as each row expects one of the two thresholds, 4.5 or 3.0.
        QCOMPARE(Contrast::required(pixels, bold), expected);
    }
};

QTEST_GUILESS_MAIN(TestContrast)
#include "test_contrast.moc"
