/*
 * Checks how activity log entries become rows and how ActivityListModel follows a HubModel's log.
 * ActivityRow::make shows a progress bar only while an entry is under way, formats the time in a
 * given locale and zone, and ActivityRow::rows puts the newest entry first. The list model must
 * follow log changes with single inserts, removals and dataChanged signals, never a reset. It must
 * also ignore a model it no longer shows, and rebuild every row when its model or format changes.
 * QAbstractItemModelTester watches each change for consistency.
 */
#include "hub/views/activitylistmodel.h"

#include "tests/hub/model/hubfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Each entry gets a new random id, so entries with the same message still differ; the time is
// fixed at 13:05 UTC so the formatting checks have a known input.
ActivityItem item(const QString &message, std::optional<double> progress = std::nullopt)
{
    return {QUuid::createUuid(), QDateTime(QDate(2025, 3, 1), QTime(13, 5), Qt::UTC), message, progress};
}

// Reads the message role row by row from the top, which is the order a view would show.
QStringList messages(const ActivityListModel &list)
{
    QStringList shown;
    for (int row = 0; row < list.rowCount(); ++row)
        shown << list.data(list.index(row), ActivityListModel::MessageRole).toString();
    return shown;
}

} // namespace

// Lets std::optional<double> serve as a QTest data column type.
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
        // The rows pin both edges: 0.0 already counts as under way, while 1.0 and anything above
        // it count as done.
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
        // A shown bar carries the entry's fraction unchanged.
        if (row.progress)
            QCOMPARE(*row.progress, *progress);
    }

    void timeOfDayInTheUsersLocaleAndZone()
    {
        const ActivityItem entry = item(u"Checked"_qs);
        QCOMPARE(ActivityRow::make(entry, QLocale::c(), QTimeZone::utc()).time, u"13:05"_qs);
        // Berlin is one hour ahead of UTC at the entry's time, so 13:05 UTC reads 14:05.
        QCOMPARE(ActivityRow::make(entry, QLocale::c(), QTimeZone("Europe/Berlin")).time, u"14:05"_qs);
        const QString american = ActivityRow::make(entry, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()).time;
        // US English uses a 12-hour clock, so 13:05 becomes 1:05 PM; only the two ends are
        // checked, so the separator before PM can be any character.
        QVERIFY2(american.startsWith(u"1:05"_qs) && american.endsWith(u"PM"_qs), qPrintable(american));
        QCOMPARE(ActivityRow::make(entry, QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc()).time, u"13:05"_qs);
    }

    void newestEntryFirst()
    {
        // rows reverses the log's order: the entry logged last comes first.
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
        list.setModel(&model);
        QSignalSpy empty(&list, &ActivityListModel::emptyChanged);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QVERIFY(list.empty());

        model.log(u"one"_qs);
        // emptyChanged fires once, when the first entry arrives.
        QCOMPARE(empty.size(), 1);
        QVERIFY(!list.empty());
        model.log(u"two"_qs);
        QCOMPARE(messages(list), (QStringList{u"two"_qs, u"one"_qs}));
        // rowsInserted carries (parent, first, last), so a first row of 0 means the new entry went
        // in on top.
        QCOMPARE(inserted.last().at(1).toInt(), 0);

        // Filling the log past its limit drops the oldest at the bottom as the newest goes in on top.
        for (int i = 3; i <= HubModel::activityLimit + 1; ++i)
            model.log(QString::number(i));
        QCOMPARE(list.rowCount(), int(HubModel::activityLimit));
        QCOMPARE(messages(list).first(), QString::number(HubModel::activityLimit + 1));
        QCOMPARE(messages(list).last(), u"two"_qs);
        QCOMPARE(removed.size(), 1);
        // The removed row is activityLimit - 1, the bottom of a full list, so the oldest entry
        // leaves before the newest arrives and the list never holds more than the limit.
        QCOMPARE(removed.last().at(1).toInt(), int(HubModel::activityLimit) - 1);
        QCOMPARE(reset.size(), 0);
    }

    void aChangedEntryIsUpdatedInPlace_data()
    {
        // Entries logged before and after the download's, so that its row is not at either end,
        // and enough to fill the log, so that its place in the log and in the list have moved.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("newest") << 1 << 0;
        QTest::newRow("in the middle") << 2 << 3;
        QTest::newRow("in a full log") << int(HubModel::activityLimit) << 20;
    }
    void aChangedEntryIsUpdatedInPlace()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        HubFixture fixture;
        HubModel model(fixture.environment());
        ActivityListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setModel(&model);
        for (int i = 0; i < before; ++i)
            model.log(u"before %1"_qs.arg(i));
        const QUuid download = model.log(u"Downloading Lumo"_qs, 0.1);
        for (int i = 0; i < after; ++i)
            model.log(u"after %1"_qs.arg(i));
        // The list shows newest first, so the download sits below the `after` entries logged after
        // it; with 2 before and 3 after, it is row 3.
        const int row = after;
        QCOMPARE(list.data(list.index(row), ActivityListModel::MessageRole).toString(), u"Downloading Lumo"_qs);

        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        model.setProgress(download, 0.6);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), row);
        // Exactly one dataChanged, starting and ending at the download's row, so no other row is
        // touched.
        QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), row);
        QCOMPARE(list.data(list.index(row), ActivityListModel::ProgressRole).toDouble(), 0.6);

        // The same fraction again changes nothing; finished, the bar goes and the row stays.
        model.setProgress(download, 0.6);
        QCOMPARE(changed.size(), 1);
        model.setProgress(download, 1.0);
        QCOMPARE(changed.size(), 2);
        // At 1.0 the row stays in place but no longer shows a bar, and that change counts as the
        // second dataChanged.
        QCOMPARE(list.data(list.index(row), ActivityListModel::ShowsProgressRole).toBool(), false);
        QCOMPARE(inserted.size() + removed.size() + reset.size(), 0);
        // The list must match rows built straight from the log with the default locale and the
        // system zone, its format when setFormat has not been called.
        QCOMPARE(list.rows(), ActivityRow::rows(model.activity(), QLocale(), QTimeZone::systemTimeZone()));
    }

    void anEntryThatLeftTheLogTakesNoProgress()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        ActivityListModel list;
        list.setModel(&model);
        const QUuid download = model.log(u"Downloading Lumo"_qs, 0.1);
        // activityLimit newer entries push the download out of the log.
        for (int i = 0; i < HubModel::activityLimit; ++i)
            model.log(QString::number(i));
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy activity(&model, &HubModel::activityChanged);
        model.setProgress(download, 0.5);
        QCOMPARE(changed.size(), 0);
        // Progress for an id that is no longer in the log changes nothing, either in the list or
        // in the model.
        QCOMPARE(activity.size(), 0);
        QCOMPARE(list.rows(), ActivityRow::rows(model.activity(), QLocale(), QTimeZone::systemTimeZone()));
    }

    void aNewModelOrFormatShowsTheWholeLog()
    {
        HubFixture fixture;
        HubModel first(fixture.environment()), second(fixture.environment());
        first.log(u"one"_qs);
        second.log(u"two"_qs);
        second.log(u"three"_qs);
        ActivityListModel list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setModel(&first);
        QCOMPARE(messages(list), QStringList{u"one"_qs});
        // Switching models replaces every row with the second model's log, newest first.
        list.setModel(&second);
        QCOMPARE(messages(list), (QStringList{u"three"_qs, u"two"_qs}));
        first.log(u"not shown"_qs);
        // Entries logged in the old model no longer reach the list.
        QCOMPARE(list.rowCount(), 2);
        // A new format rebuilds every row with the given locale and zone.
        list.setFormat(QLocale::c(), QTimeZone::utc());
        QCOMPARE(list.rows(), ActivityRow::rows(second.activity(), QLocale::c(), QTimeZone::utc()));
    }
};

QTEST_GUILESS_MAIN(TestActivityList)
#include "test_activitylist.moc"
