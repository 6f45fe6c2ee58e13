/*
 * Tests the sidebar rows, RootViewContent and RootViewPresenter, with the presenter connected to a
 * HubModel built from HubFixture's environment. The model holds the install states and the
 * selected screen; the presenter reads them to produce badges, title, detail screen and selection,
 * and it writes selection changes back to the model. The last test points the environment at a
 * local CatalogueServer to count the requests an update check makes.
 */
#include "hub/views/rootviewpresenter.h"

#include "tests/hub/model/catalogueserver.h"
#include "tests/hub/model/hubfixture.h"

#include <QSignalSpy>
#include <QtTest>

// Lets an optional screen be used as a QTest data column.
Q_DECLARE_METATYPE(std::optional<HubScreen>)

class TestRootView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sidebarRowsInScreenOrder()
    {
        // The argument is the number of updates; with 0, no row shows a badge.
        const QList<SidebarRow> rows = SidebarRow::rows(0);
        QStringList titles, symbols;
        for (const SidebarRow &row : rows) {
            titles << row.title;
            symbols << row.symbol;
        }
        QCOMPARE(titles, (QStringList{u"Apps"_qs, u"Audio Engine"_qs, u"Activity"_qs, u"Settings"_qs}));
        QCOMPARE(symbols, (QStringList{u"square.grid.2x2"_qs, u"waveform.circle"_qs, u"list.bullet.rectangle"_qs,
                                       u"gearshape"_qs}));
    }

    void onlyTheAppsRowCountsUpdates_data()
    {
        QTest::addColumn<int>("updates");
        QTest::addColumn<QStringList>("badges");
        // Zero updates gives an empty badge, not "0".
        QTest::newRow("none shows nothing") << 0 << QStringList{QString(), QString(), QString(), QString()};
        QTest::newRow("three") << 3 << QStringList{u"3"_qs, QString(), QString(), QString()};
    }
    void onlyTheAppsRowCountsUpdates()
    {
        QFETCH(int, updates);
        QStringList badges;
        for (const SidebarRow &row : SidebarRow::rows(updates))
            badges << row.badgeText();
        QTEST(badges, "badges");
    }

    void titleAndDetailFollowTheSelection_data()
    {
        QTest::addColumn<std::optional<HubScreen>>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // With no selection, the title is the product name and the detail shows the apps screen.
        QTest::newRow("none: apps under the product name")
            << std::optional<HubScreen>() << u"Corvane"_qs << u"Apps"_qs;
        QTest::newRow("apps") << std::optional<HubScreen>(HubScreen::Apps) << u"Apps"_qs << u"Apps"_qs;
        QTest::newRow("engine") << std::optional<HubScreen>(HubScreen::Engine) << u"Audio Engine"_qs
                                << u"Audio Engine"_qs;
        QTest::newRow("settings") << std::optional<HubScreen>(HubScreen::Settings) << u"Settings"_qs << u"Settings"_qs;
    }
    void titleAndDetailFollowTheSelection()
    {
        QFETCH(std::optional<HubScreen>, selected);
        const RootViewContent content = RootViewContent::make(selected, 0);
        QTEST(content.title, "title");
        QTEST(content.detail.title(), "detail");
    }

    void presenterFollowsTheModel()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        RootViewPresenter presenter;
        presenter.setModel(&model);
        // The spy starts after setModel, so emissions during setup are not counted.
        QSignalSpy changed(&presenter, &RootViewPresenter::contentChanged);

        for (const CorvaneProduct product : {CorvaneProduct::Vestra, CorvaneProduct::Pelko, CorvaneProduct::Lumo})
            model.setState(product, InstallState::updateAvailable(u"1.0"_qs, u"1.1"_qs));
        // Three products with updates give the Apps row the badge "3".
        QCOMPARE(presenter.rows().first().toMap().value(u"badge"_qs).toString(), u"3"_qs);

        // Download progress rewrites the states often; the sidebar stays as it is.
        changed.clear();
        // Download progress changes the states without changing the count of updates, and no
        // contentChanged is emitted.
        model.setState(CorvaneProduct::Dalmir, InstallState::downloading(0.1));
        model.setState(CorvaneProduct::Dalmir, InstallState::downloading(0.2));
        QCOMPARE(changed.size(), 0);

        for (const CorvaneProduct product : {CorvaneProduct::Vestra, CorvaneProduct::Pelko, CorvaneProduct::Lumo})
            model.setState(product, InstallState::installed(u"1.1"_qs));
        QCOMPARE(presenter.rows().first().toMap().value(u"badge"_qs).toString(), QString());
    }

    void selectionLivesInTheModel()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        RootViewPresenter presenter;
        presenter.setModel(&model);
        QCOMPARE(presenter.selectedIndex(), 0);
        QCOMPARE(presenter.title(), u"Apps"_qs);

        // Index 3 is the fourth row, Settings.
        presenter.select(3);
        QCOMPARE(model.screen(), std::optional<HubScreen>(HubScreen::Settings));
        QCOMPARE(presenter.title(), u"Settings"_qs);
        QCOMPARE(presenter.detailScreen(), u"Settings"_qs);

        // -1 clears the screen in the model, and the detail falls back to Apps.
        presenter.select(-1);
        QCOMPARE(model.screen(), std::nullopt);
        QCOMPARE(presenter.selectedIndex(), -1);
        QCOMPARE(presenter.title(), u"Corvane"_qs);
        QCOMPARE(presenter.detailScreen(), u"Apps"_qs);

        // Keys move within the rows and stop at the ends.
        presenter.moveSelection(1);
        // From no selection (-1), a step of 1 lands on row 0, and a step of -1 from row 0 stays on
        // it.
        QCOMPARE(presenter.selectedIndex(), 0);
        presenter.moveSelection(-1);
        QCOMPARE(presenter.selectedIndex(), 0);
        // From 0, a step of 2 reaches Activity, and a step of 5 is clamped to the last row,
        // Settings.
        presenter.moveSelection(2);
        QCOMPARE(presenter.title(), u"Activity"_qs);
        presenter.moveSelection(5);
        QCOMPARE(presenter.title(), u"Settings"_qs);

        // A product shown from outside brings the apps screen back.
        model.showProduct(CorvaneProduct::Pelko, false);
        QCOMPARE(presenter.selectedIndex(), 0);
        QCOMPARE(presenter.title(), u"Apps"_qs);
    }

    // Each press sends its own request, so two presses reach the server as two.
    void eachPressStartsItsOwnCheck()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        // The server answers every request with status 200 and the fixture's catalogue as JSON.
        server.respond(200, HubFixture::json(HubFixture::catalogue()));
        HubFixture fixture;
        HubModel model(fixture.environment(server.baseUrl(), server.trust()));
        RootViewPresenter presenter;
        presenter.setModel(&model);

        presenter.checkForUpdates();
        presenter.checkForUpdates();
        QTRY_COMPARE(server.requests().size(), 2);
        // The manifest is set once a response has been handled.
        QTRY_VERIFY(model.manifest().has_value());
    }
};

// A core application runs the event loop the server and the model need; no windows are used.
QTEST_GUILESS_MAIN(TestRootView)
#include "test_rootview.moc"
