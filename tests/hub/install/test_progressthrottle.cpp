/*
 * Checks the throttle that thins a stream of progress fractions to at most one per interval. Each
 * test offers fractions at time points built from a single start instant, so no real waiting
 * happens. It then compares what offer let through with what takePending hands back afterwards.
 */
#include "hub/install/progressthrottle.h"

#include <QtTest>

using namespace std::chrono_literals;

// Registers std::optional<double> so it can serve as a test-data column and be compared by QTEST.
Q_DECLARE_METATYPE(std::optional<double>)

class TestProgressThrottle : public QObject
{
    Q_OBJECT
    using Clock = ProgressThrottle::Clock;

private Q_SLOTS:
    void passesAtMostOnePerInterval_data()
    {
        // Fractions offered at these milliseconds; which of them pass; what is left at the end.
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QList<double>>("passed");
        QTest::addColumn<std::optional<double>>("pending");

        QTest::newRow("first passes at once") << QList<int>{0} << QList<double>{0.1} << QList<double>{0.1} << std::optional<double>();
        QTest::newRow("a burst keeps its last for the end")
            << QList<int>{0, 1, 2, 3} << QList<double>{0.1, 0.2, 0.3, 0.4} << QList<double>{0.1} << std::optional<double>(0.4);
        // With 33 ms: 0.1 passes at 0, 0.2 at 10 is held, 0.3 at exactly 33 passes, 0.4 at 40 is
        // held and 0.5 at 66 passes, so nothing is left pending.
        QTest::newRow("one per interval") << QList<int>{0, 10, 33, 40, 66} << QList<double>{0.1, 0.2, 0.3, 0.4, 0.5}
                                          << QList<double>{0.1, 0.3, 0.5} << std::optional<double>();
        QTest::newRow("the end always passes") << QList<int>{0, 1, 2} << QList<double>{0.1, 0.5, 1.0} << QList<double>{0.1, 1.0}
                                               << std::optional<double>();
    }
    void passesAtMostOnePerInterval()
    {
        QFETCH(QList<int>, times);
        QFETCH(QList<double>, fractions);
        ProgressThrottle throttle(33ms);
        const Clock::time_point start = Clock::now();
        QList<double> passed;
        for (qsizetype i = 0; i < times.size(); ++i) {
            if (const std::optional<double> fraction = throttle.offer(fractions[i], start + std::chrono::milliseconds(times[i])))
                passed << *fraction;
        }
        QTEST(passed, "passed");
        QTEST(throttle.takePending(), "pending");
        // takePending empties what it returns, so a second call gives nothing.
        QCOMPARE(throttle.takePending(), std::optional<double>());
    }

    void aThousandFractionsInASecondMakeAboutThirty()
    {
        ProgressThrottle throttle;
        const Clock::time_point start = Clock::now();
        int passed = 0;
        for (int i = 1; i <= 1000; ++i)
            passed += throttle.offer(i / 1000.0, start + std::chrono::milliseconds(i)).has_value();
        // About 1000/33 ≈ 30 interval passes plus the final 1.0; the range leaves slack on either
        // side of that.
        QVERIFY2(passed >= 25 && passed <= 32, qPrintable(QString::number(passed)));
    }
};

QTEST_APPLESS_MAIN(TestProgressThrottle)
#include "test_progressthrottle.moc"
