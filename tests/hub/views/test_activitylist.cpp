#include "hub/views/activitylistmodel.h"

#include "tests/hub/model/hubfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

ActivityItem item(const QString &message, std::optional<double> progress = std::nullopt)
{
    return {QUuid::createUuid(), QDateTime(QDate(2025, 3, 1), QTime(13, 5), Qt::UTC), message, progress};
}

QStringList messages(const ActivityListModel &list)
{
    QStringList shown;
    for (int row = 0; row < list.rowCount(); ++row)
        shown << list.data(list.index(row), ActivityListModel::MessageRole).toString();
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)

class TestActivityList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressBarOnlyWhileUnderWay_data()
    {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<bool>("shown");
        QTest::newRow("under way") << std::optional<double>(0.4) << true;
        QTest::newRow("just started") << std::optional<double>(0.0) << true;
        QTest::newRow("done") << std::optional<double>(1.0) << false;
        QTest::newRow("past done") << std::optional<double>(1.5) << false;
        QTest::newRow("plain entry") << std::optional<double>() << false;
    }
    void progressBarOnlyWhileUnderWay()
    {
        QFETCH(std::optional<double>, progress);
        const ActivityRow row = ActivityRow::make(item(u"Downloading Lumo"_qs, progress), QLocale::c(), QTimeZone::utc());
        QTEST(row.progress.has_value(), "shown");
        if (row.progress)
            QCOMPARE(*row.progress, *progress);
    }

    void timeOfDayInTheUsersLocaleAndZone()
    {
        const ActivityItem entry = item(u"Checked"_qs);
        QCOMPARE(ActivityRow::make(entry, QLocale::c(), QTimeZone::utc()).time, u"13:05"_qs);
        QCOMPARE(ActivityRow::make(entry, QLocale::c(), QTimeZone("Europe/Berlin")).time, u"14:05"_qs);
        const QString american = ActivityRow::make(entry, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()).time;
        QVERIFY2(american.startsWith(u"1:05"_qs) && american.endsWith(u"PM"_qs), qPrintable(american));
        QCOMPARE(ActivityRow::make(entry, QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc()).time, u"13:05"_qs);
    }

    void newestEntryFirst()
    {
        const QList<ActivityRow> rows =
            ActivityRow::rows({item(u"first"_qs), item(u"second"_qs), item(u"third"_qs)}, QLocale::c(), QTimeZone::utc());
        QStringList order;
        for (const ActivityRow &row : rows)
            order << row.message;
        QCOMPARE(order, (QStringList{u"third"_qs, u"second"_qs, u"first"_qs}));
    }

    void followsTheLogWithoutResets()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        ActivityListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy empty(&list, &ActivityListModel::emptyChanged);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        list.setModel(&model);
        QVERIFY(list.empty());

        model.log(u"one"_qs);
        QCOMPARE(empty.size(), 1);
        QVERIFY(!list.empty());
        model.log(u"two"_qs);
        QCOMPARE(messages(list), (QStringList{u"two"_qs, u"one"_qs}));
        QCOMPARE(inserted.last().at(1).toInt(), 0);

        // Filling the log past its limit drops the oldest at the bottom as the newest goes in on top.
        for (int i = 3; i <= HubModel::activityLimit + 1; ++i)
            model.log(QString::number(i));
        QCOMPARE(list.rowCount(), int(HubModel::activityLimit));
        QCOMPARE(messages(list).first(), QString::number(HubModel::activityLimit + 1));
        QCOMPARE(messages(list).last(), u"two"_qs);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.last().at(1).toInt(), int(HubModel::activityLimit) - 1);
        QCOMPARE(reset.size(), 0);
    }

    void changedEntryIsUpdatedInPlace()
    {
        ActivityListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ActivityItem download = item(u"Downloading Lumo"_qs, 0.1);
        const ActivityItem older = item(u"Checked"_qs);
        list.show(ActivityRow::rows({older, download}, QLocale::c(), QTimeZone::utc()));

        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        download.progress = 0.6;
        list.show(ActivityRow::rows({older, download}, QLocale::c(), QTimeZone::utc()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(list.data(list.index(0), ActivityListModel::ProgressRole).toDouble(), 0.6);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(reset.size(), 0);

        // Finished: the bar goes, the row stays.
        download.progress = 1.0;
        list.show(ActivityRow::rows({older, download}, QLocale::c(), QTimeZone::utc()));
        QCOMPARE(list.data(list.index(0), ActivityListModel::ShowsProgressRole).toBool(), false);
        QCOMPARE(list.rowCount(), 2);
    }

    void reorderedRowsStartOver()
    {
        ActivityListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const ActivityItem a = item(u"a"_qs), b = item(u"b"_qs), c = item(u"c"_qs);
        list.show(ActivityRow::rows({a, b, c}, QLocale::c(), QTimeZone::utc()));
        list.show(ActivityRow::rows({b, a, c}, QLocale::c(), QTimeZone::utc()));
        QCOMPARE(messages(list), (QStringList{u"c"_qs, u"a"_qs, u"b"_qs}));
        list.show({});
        QVERIFY(list.empty());
    }
};

QTEST_GUILESS_MAIN(TestActivityList)
#include "test_activitylist.moc"
