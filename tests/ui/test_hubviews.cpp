// The hub's screens as a person sees them: texts, visibility and enabled states read from the
// object tree of the real QML, driven through the hub model.

#include "hub/install/installtools.h"
#include "hub/model/hubmodel.h"

#include "tests/hub/model/catalogueserver.h"
#include "tests/hub/model/fakeworkspace.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/hub/views/fakeaccount.h"
#include "tests/support/focuschain.h"
#include "tests/support/silentserver.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSemaphore>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <QtTest>

// Drives the hub's real QML root view through a real HubModel and checks what a user would see:
// texts, visibility, enabled states and keyboard focus, found by object name in the visual item
// tree. The helpers walk childItems() rather than QObject children, keep only effectively visible
// items, and read their "text", "checked" or enabled state. Each test builds a Window, which owns
// a sandbox fixture, a fake workspace that records opened bundles, the model, a fake account and
// the view. The model exists before show() hands it to the QML as an initial property, so tests
// can set states first. Tests needing a catalogue start a CatalogueServer and pass its URL and
// trust to the Window; some hold background work open with a semaphore or a silent server to
// observe in-between states.
Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

// Through the visual tree: items made by repeaters and views are not QObject children.
void collect(QQuickItem *item, const std::function<bool(const QString &)> &matches, QList<QQuickItem *> &found)
{
    // The root itself is tested too, so a name given to the root item is found; matching is by
    // exact callback, not by prefix unless the callback does so.
    if (matches(item->objectName()))
        found << item;
    // Depth-first and pre-order: a parent lands in the list before its children, and siblings keep
    // childItems() order, which the tests read as top to bottom in a column.
    for (QQuickItem *child : item->childItems())
        collect(child, matches, found);
}

/// The visible items whose name `matches`, in tree order (top to bottom in a column).
QList<QQuickItem *> visibleItems(QQuickItem *root, const std::function<bool(const QString &)> &matches)
{
    // A null root yields an empty list, which lets calls chain through visibleItem() results that
    // found nothing, for example a card that is not shown.
    QList<QQuickItem *> found;
    if (root)
        collect(root, matches, found);
    // isVisible() is the effective visibility, so items under a hidden parent are dropped here
    // too, even though collect() walked into them.
    found.erase(std::remove_if(found.begin(), found.end(), [](QQuickItem *i) { return !i->isVisible(); }), found.end());
    return found;
}

QList<QQuickItem *> visibleItems(QQuickItem *root, const QString &name)
{
    return visibleItems(root, [&name](const QString &objectName) { return objectName == name; });
}

QQuickItem *visibleItem(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> found = visibleItems(root, name);
    // The first match in pre-order, so an outer item wins over one nested inside it; null when
    // nothing visible carries the name.
    return found.isEmpty() ? nullptr : found.first();
}

QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList result;
    for (QQuickItem *item : items)
        result << item->property("text").toString();
    return result;
}

QList<bool> enabledStates(const QList<QQuickItem *> &items)
{
    QList<bool> result;
    for (QQuickItem *item : items)
        result << item->isEnabled();
    return result;
}

QQuickItem *buttonTitled(QQuickItem *root, const QString &name, const QString &title)
{
    // Exact, case-sensitive comparison of the visible text; when no visible button matches, the
    // null result makes press() return false and click() fail its QVERIFY.
    for (QQuickItem *button : visibleItems(root, name))
        if (button->property("text").toString() == title)
            return button;
    return nullptr;
}

/// Clicks the middle of an item with the mouse.
void click(QQuickView &view, QQuickItem *item)
{
    QVERIFY(item);
    // Layouts place new items when the window is next polished; a click aimed before then misses.
    QVERIFY(QQuickTest::qWaitForPolish(&view));
    // The centre in scene coordinates: a 120 by 32 button whose top left is at scene point (400,
    // 200) is clicked at (460, 216).
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

/// Presses a button the way a click does: only a visible, enabled one reacts.
bool press(QQuickItem *button)
{
    // These checks stand in for the mouse: emitting the signal directly would otherwise reach the
    // QML handler even on a hidden or disabled button.
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    // Emits the signal directly; handlers connected in this thread run before it returns, so
    // callers can check the model right afterwards. Returns false if the item has no such method.
    return QMetaObject::invokeMethod(button, "clicked");
}

} // namespace

// Each slot below is one test case; the Window is built fresh per test so no model, view or
// sandbox state leaks between them.
class TestHubViews : public QObject
{
    Q_OBJECT

    struct Window {
        // The sandbox that supplies the environment, holds installed apps and drivers, and the
        // path of the user defaults that settings write to.
        HubFixture fixture;
        // Shared with the model's environment, so the test can still read what the model asked it
        // to open.
        std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
        std::unique_ptr<HubModel> model;
        FakeAccount account;
        // Declared last so it is destroyed first, before the account, model and workspace that its
        // QML still refers to.
        QQuickView view;

        // Tests that never check for updates keep the default base URL and an empty trust.
        explicit Window(const QUrl &base = QUrl(u"https://127.0.0.1:9"_qs), const NetworkTrust &trust = {})
        {
            HubEnvironment environment = fixture.environment(base, trust);
            // Replaces the fixture's workspace with the shared fake so opens are recorded where
            // the test can see them.
            environment.workspace = workspace;
            // Built here rather than in show(), so tests can set states, screens and install tools
            // before the QML exists.
            model = std::make_unique<HubModel>(std::move(environment));
        }

        bool show()
        {
            // The hub's QML modules live under qrc:/, so the engine must look there for imports.
            view.engine()->addImportPath(u"qrc:/"_qs);
            // Set before setSource(), so the root object has its model and account at creation;
            // the account is passed as AccountActions * so the QML sees it through that type.
            view.setInitialProperties({{u"model"_qs, QVariant::fromValue(model.get())},
                                       {u"account"_qs, QVariant::fromValue(static_cast<AccountActions *>(&account))}});
            // The root follows the view's size, which is why resizing the view later changes the
            // root's height.
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(980, 680);
            view.setSource(QUrl(u"qrc:/Corvane/Hub/HubRootView.qml"_qs));
            // Loading from qrc completes inside setSource(), so the status can be read at once;
            // any QML error is printed and the test stops at its QVERIFY.
            if (view.status() != QQuickView::Ready) {
                qWarning() << view.errors();
                return false;
            }
            view.show();
            // Fails if the window is not exposed within the default timeout.
            return QTest::qWaitForWindowExposed(&view);
        }

        [[nodiscard]] QQuickItem *root() const { return view.rootObject(); }
        [[nodiscard]] QString title() const { return root()->property("title").toString(); }
        // Null when the named screen is hidden, which is how tests tell which screen is showing.
        [[nodiscard]] QQuickItem *screen(const char *name) const { return visibleItem(root(), QString::fromLatin1(name)); }
        void choose(const QString &row) const
        {
            // Sidebar rows are named "sidebarRow_" followed by the row's title, so "Settings"
            // finds "sidebarRow_Settings".
            QQuickItem *item = visibleItem(root(), u"sidebarRow_"_qs + row);
            QVERIFY2(item, qPrintable(row));
            // const_cast because the method is const while mouseClick needs a mutable window.
            QTest::mouseClick(const_cast<QQuickView *>(&view), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        }
    };

public:
    /// What pressing a control of the hub's screens does.
    enum class Effect { CheckStarted, InstallStarted, Opened, Toggled };
    // Registers Effect with the meta-object system so it can be a column of test data and be
    // fetched with QFETCH.
    Q_ENUM(Effect)

private:
    static QStringList cardButtons(QQuickItem *root, const char *product)
    {
        // The visible card buttons' texts, top to bottom; an unknown or hidden card gives an empty
        // list because visibleItems() accepts a null root.
        return texts(visibleItems(visibleItem(root, u"productCard_"_qs + QLatin1String(product)), u"cardButton"_qs));
    }

private Q_SLOTS:
    void sidebarBadgeTitleAndSelection()
    {
        Window window;
        QVERIFY(window.show());
        // With nothing selected yet by the user, the window opens on the apps screen titled
        // "Apps".
        QCOMPARE(window.title(), u"Apps"_qs);
        QVERIFY(window.screen("appsScreen"));
        // No pending updates, so the sidebar shows no badge at all.
        QVERIFY(!visibleItem(window.root(), u"sidebarBadge"_qs));

        // Three products with an update pending should give a badge counting 3.
        for (const CorvaneProduct product : {CorvaneProduct::Vestra, CorvaneProduct::Pelko, CorvaneProduct::Lumo})
            window.model->setState(product, InstallState::updateAvailable(u"1.0"_qs, u"1.1"_qs));
        QQuickItem *appsRow = visibleItem(window.root(), u"sidebarRow_Apps"_qs);
        // QTRY because the QML bindings follow the model's signals and may only settle once the
        // event loop runs.
        QTRY_COMPARE(texts(visibleItems(appsRow, u"sidebarBadgeText"_qs)), QStringList{u"3"_qs});
        // Only the apps row carries a badge.
        QCOMPARE(visibleItems(window.root(), u"sidebarBadge"_qs).size(), 1);
        // Once all three are installed at the new version nothing is pending, and the badge
        // disappears rather than showing 0.
        for (const CorvaneProduct product : {CorvaneProduct::Vestra, CorvaneProduct::Pelko, CorvaneProduct::Lumo})
            window.model->setState(product, InstallState::installed(u"1.1"_qs));
        QTRY_VERIFY(!visibleItem(window.root(), u"sidebarBadge"_qs));

        // Switching screens by clicking the sidebar row, as a user would.
        window.choose(u"Settings"_qs);
        QTRY_COMPARE(window.title(), u"Settings"_qs);
        QTRY_VERIFY(window.screen("settingsScreen"));
        // Screens replace each other: the apps screen is no longer visible.
        QVERIFY(!window.screen("appsScreen"));
        // Never written: on.
        QCOMPARE(visibleItem(window.root(), u"automaticUpdatesSwitch"_qs)->property("checked").toBool(), true);

        // No selection: the apps screen under the product name.
        window.model->setScreen(std::nullopt);
        // Without a selected screen the title falls back to the product name, while the apps
        // screen still shows.
        QTRY_COMPARE(window.title(), u"Corvane"_qs);
        QTRY_VERIFY(window.screen("appsScreen"));
        QCOMPARE(visibleItem(window.root(), u"screenTitle"_qs)->property("text").toString(), u"Corvane"_qs);

        // A custom URL received on another screen brings the apps back.
        window.choose(u"Activity"_qs);
        QTRY_COMPARE(window.title(), u"Activity"_qs);
        // A custom URL received while another screen is selected switches back to the apps screen.
        window.model->handleURL(u"corvane://install/ombrel"_qs);
        QTRY_VERIFY(window.screen("appsScreen"));
        // The title is "Apps" again, not the fallback name, since the screen is now selected.
        QCOMPARE(window.title(), u"Apps"_qs);
    }

    void checkButtonIsNeverDisabled()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        // Every request to the server gets the same 200 answer with the fixture's catalogue.
        server.respond(200, HubFixture::json(HubFixture::catalogue()));
        Window window(server.baseUrl(), server.trust());
        QVERIFY(window.show());
        QQuickItem *check = visibleItem(window.root(), u"checkForUpdatesButton"_qs);
        // Pressed twice in a row without waiting: the second press must still find the button
        // enabled.
        QVERIFY(press(check));
        QVERIFY(press(check));
        QVERIFY(check->isEnabled());
        // Each press sent its own catalogue request, so a check already under way does not swallow
        // the second.
        QTRY_COMPARE(server.requests().size(), 2);
    }

    void cardsShowEachState()
    {
        Window window;
        QVERIFY(window.show());
        HubModel &model = *window.model;
        // 0.505 shows as "Downloading 50%" in the status below, while the progress bar keeps the
        // raw value.
        model.setState(CorvaneProduct::Vestra, InstallState::downloading(0.505));
        model.setState(CorvaneProduct::Pelko, InstallState::comingSoon());
        model.setState(CorvaneProduct::Ombrel, InstallState::updateAvailable(u"1.2"_qs, u"1.3"_qs));
        model.setState(CorvaneProduct::Lumo, InstallState::failed(u"The disk is full."_qs));
        // The sixth card is left without a state set here.
        model.setState(CorvaneProduct::Dalmir, InstallState::notInstalled());

        QQuickItem *apps = window.screen("appsScreen");
        QStringList order;
        // suite() gives the expected order of the cards; the card names below must follow it
        // exactly.
        for (const CorvaneProduct &product : CorvaneProduct::suite())
            order << u"productCard_"_qs + product.rawValue();
        QStringList shown;
        for (QQuickItem *card :
             visibleItems(apps, [](const QString &name) { return name.startsWith(u"productCard_"_qs); }))
            shown << card->objectName();
        // Cards appear in the visual tree in the suite's order, one each.
        QCOMPARE(shown, order);

        QTRY_COMPARE(texts(visibleItems(apps, u"cardStatus"_qs)),
                     (QStringList{u"Downloading 50%"_qs, u"Coming soon"_qs, u"Installed 1.2 \u00B7 Update 1.3 available"_qs,
                                  u"The disk is full."_qs, u"Not installed"_qs, u"Checking\u2026"_qs}));

        QQuickItem *vestra = visibleItem(apps, u"productCard_vestra"_qs);
        QVERIFY(visibleItem(vestra, u"cardSpinner"_qs));
        QVERIFY(visibleItem(vestra, u"cardProgress"_qs));
        QCOMPARE(visibleItem(vestra, u"cardProgress"_qs)->property("value").toDouble(), 0.505);
        // While downloading, a card offers no buttons, only the spinner and the bar.
        QVERIFY(cardButtons(apps, "vestra").isEmpty());

        QCOMPARE(cardButtons(apps, "pelko"), QStringList{u"Coming soon"_qs});
        // The "Coming soon" button is shown but disabled, so it cannot be pressed or reached by
        // Tab.
        QCOMPARE(enabledStates(visibleItems(visibleItem(apps, u"productCard_pelko"_qs), u"cardButton"_qs)),
                 QList<bool>{false});
        // An available update offers both Open and Update, in that order.
        QCOMPARE(cardButtons(apps, "ombrel"), (QStringList{u"Open"_qs, u"Update"_qs}));
        QCOMPARE(cardButtons(apps, "lumo"), QStringList{u"Retry"_qs});
        QCOMPARE(cardButtons(apps, "dalmir"), QStringList{u"Install"_qs});
        // The card with no state has neither buttons nor a spinner.
        QVERIFY(cardButtons(apps, "yelvan").isEmpty());
        QVERIFY(!visibleItem(visibleItem(apps, u"productCard_yelvan"_qs), u"cardSpinner"_qs));
        // A failed card shows its message but no progress bar.
        QVERIFY(!visibleItem(visibleItem(apps, u"productCard_lumo"_qs), u"cardProgress"_qs));

        // The install goes on through its states; the card follows.
        model.setState(CorvaneProduct::Dalmir, InstallState::installing());
        // Installing replaces the Install button with the spinner.
        QTRY_VERIFY(cardButtons(apps, "dalmir").isEmpty());
        QVERIFY(visibleItem(visibleItem(apps, u"productCard_dalmir"_qs), u"cardSpinner"_qs));
    }

    void openOpensTheInstalledApplication()
    {
        Window window;
        // Puts a bundle at version 2.0 into the sandbox and returns its path, which the fake
        // workspace should later record.
        const QString bundle = window.fixture.installApp(CorvaneProduct::Lumo, u"2.0"_qs, u"20"_qs);
        // The model only sees the sandbox's installs after a refresh, which sets the card to
        // "Installed 2.0".
        window.model->refresh();
        QVERIFY(window.show());
        QQuickItem *lumo = visibleItem(window.screen("appsScreen"), u"productCard_lumo"_qs);
        QTRY_COMPARE(texts(visibleItems(lumo, u"cardStatus"_qs)), QStringList{u"Installed 2.0"_qs});
        QVERIFY(press(buttonTitled(lumo, u"cardButton"_qs, u"Open"_qs)));
        // Exactly one open, of exactly that bundle.
        QCOMPARE(window.workspace->opened, QStringList{bundle});
    }

    void installButtonsRunTheInstall()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        // Releases for a newer system than this one: every install fails before downloading.
        QJsonObject dalmir = HubFixture::entry(u"1.0"_qs, 10);
        // Both this app and the engine ask for a system version far above any real one, so the
        // install stops with a failure before any download.
        dalmir.insert(u"minMacOS"_qs, u"99.0"_qs);
        QJsonObject catalogue = HubFixture::catalogue({{u"dalmir"_qs, dalmir}});
        QJsonObject engineEntry = catalogue.value(u"engine"_qs).toObject();
        engineEntry.insert(u"minMacOS"_qs, u"99.0"_qs);
        catalogue.insert(u"engine"_qs, engineEntry);
        server.respond(200, HubFixture::json(catalogue));
        Window window(server.baseUrl(), server.trust());
        QVERIFY(window.show());
        // Waits until the catalogue is loaded, since the install reads the release from it.
        QCoro::waitFor(window.model->checkForUpdates());

        QQuickItem *apps = window.screen("appsScreen");
        QQuickItem *card = visibleItem(apps, u"productCard_dalmir"_qs);
        QTRY_COMPARE(cardButtons(apps, "dalmir"), QStringList{u"Install"_qs});
        // Pressed from the keyboard, the card's button keeps the focus as it turns into "Retry".
        buttonTitled(card, u"cardButton"_qs, u"Install"_qs)->forceActiveFocus(Qt::TabFocusReason);
        // Space presses the focused button, starting the install.
        QTest::keyClick(&window.view, Qt::Key_Space);
        QTRY_COMPARE(cardButtons(apps, "dalmir"), QStringList{u"Retry"_qs});
        QQuickItem *retry = buttonTitled(card, u"cardButton"_qs, u"Retry"_qs);
        // The focus stays on the card's button through the state change, now the one titled
        // "Retry".
        QCOMPARE(window.view.activeFocusItem(), retry);
        QVERIFY(retry->property("visualFocus").toBool());
        const InstallState failed = window.model->states().value(CorvaneProduct::Dalmir);
        QCOMPARE(failed.kind(), InstallState::Kind::Failed);
        QVERIFY(!failed.message().isEmpty());
        // The card's status is exactly the failure message stored in the model's state.
        QCOMPARE(texts(visibleItems(card, u"cardStatus"_qs)), QStringList{failed.message()});

        // Retry runs the same install again.
        const qsizetype logged = window.model->activity().size();
        QVERIFY(press(buttonTitled(card, u"cardButton"_qs, u"Retry"_qs)));
        QTRY_VERIFY(window.model->activity().size() > logged);
        // The retry fails for the same reason, so the card ends on "Retry" again.
        QTRY_COMPARE(cardButtons(apps, "dalmir"), QStringList{u"Retry"_qs});

        // The engine's button goes through the same road, and is given back when it ends.
        window.model->setScreen(HubScreen::Engine);
        QQuickItem *engine = nullptr;
        QTRY_VERIFY((engine = window.screen("engineScreen")));
        // Counts changes of engineBusy while the engine install runs.
        QSignalSpy busy(window.model.get(), &HubModel::engineBusyChanged);
        const qsizetype before = window.model->activity().size();
        // This button appears because the catalogue has an engine entry.
        QVERIFY(press(buttonTitled(engine, u"engineButton"_qs, u"Install engine"_qs)));
        QTRY_VERIFY(window.model->activity().size() > before);
        QTRY_VERIFY(!window.model->engineBusy());
        // Exactly two changes: busy when the install started, not busy when it ended.
        QCOMPARE(busy.size(), 2);
        // Both engine buttons are enabled again once the install has ended.
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true}));
    }

    void catalogueErrorAboveTheCards()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        // The server answers every request with an error status.
        server.respond(500, "{}");
        Window window(server.baseUrl(), server.trust());
        QVERIFY(window.show());
        QQuickItem *apps = window.screen("appsScreen");
        // Before any check there is no error to show.
        QVERIFY(!visibleItem(apps, u"manifestError"_qs));
        QCoro::waitFor(window.model->checkForUpdates());
        QTRY_VERIFY(visibleItem(apps, u"manifestError"_qs));
        // The error banner shows the model's fixed unavailable text, not the server's body.
        QCOMPARE(visibleItem(apps, u"manifestErrorText"_qs)->property("text").toString(), HubModel::unavailableText);

        // A later successful check removes the banner.
        server.respond(200, HubFixture::json(HubFixture::catalogue()));
        QCoro::waitFor(window.model->checkForUpdates());
        QTRY_VERIFY(!visibleItem(apps, u"manifestError"_qs));
    }

    void engineScreenWithoutCatalogue()
    {
        Window window;
        // Only one of the three expected drivers is installed, at version 1.4.
        window.fixture.installDriver(u"OmbrelMicrophone.driver"_qs, u"1.4"_qs);
        window.model->refresh();
        window.model->setScreen(HubScreen::Engine);
        QVERIFY(window.show());
        QQuickItem *engine = window.screen("engineScreen");
        QVERIFY(engine);
        QCOMPARE(window.title(), u"Audio Engine"_qs);
        // All three drivers are listed in a fixed order whether installed or not.
        QCOMPARE(texts(visibleItems(engine, u"driverName"_qs)),
                 (QStringList{u"CorvaneAudioEngine.driver"_qs, u"OmbrelMicrophone.driver"_qs, u"OmbrelSpeaker.driver"_qs}));
        QCOMPARE(texts(visibleItems(engine, u"driverVersion"_qs)),
                 (QStringList{u"Not installed"_qs, u"1.4"_qs, u"Not installed"_qs}));
        // Without a catalogue there is no engine line.
        QVERIFY(!visibleItem(engine, u"engineLine"_qs));
        // Without a catalogue the buttons are one per audio app plus "Restart audio".
        QCOMPARE(texts(visibleItems(engine, u"engineButton"_qs)),
                 (QStringList{u"Install Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs}));

        // While the engine is busy only "Restart audio" is disabled; the per-app buttons stay
        // enabled.
        window.model->setEngineBusy(true);
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true, false}));
        window.model->setEngineBusy(false);
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true, true}));

        // Not installed: to the apps screen with its card highlighted.
        QVERIFY(press(buttonTitled(engine, u"engineButton"_qs, u"Install Pelko"_qs)));
        QCOMPARE(window.model->screen(), std::optional<HubScreen>(HubScreen::Apps));
        // The app's card is marked as highlighted in the model.
        QCOMPARE(window.model->highlighted(), std::optional<CorvaneProduct>(CorvaneProduct::Pelko));
        QTRY_VERIFY(window.screen("appsScreen"));
    }

    void engineScreenOpensAnInstalledApp()
    {
        Window window;
        // With this app installed, its engine button reads "Open" rather than "Install".
        const QString bundle = window.fixture.installApp(CorvaneProduct::Pelko, u"3.1"_qs, u"31"_qs);
        window.model->refresh();
        window.model->setScreen(HubScreen::Engine);
        QVERIFY(window.show());
        QQuickItem *engine = window.screen("engineScreen");
        QCOMPARE(texts(visibleItems(engine, u"engineButton"_qs)),
                 (QStringList{u"Open Pelko"_qs, u"Install Ombrel"_qs, u"Restart audio"_qs}));
        QVERIFY(press(buttonTitled(engine, u"engineButton"_qs, u"Open Pelko"_qs)));
        // Opening goes through the workspace with the installed bundle's path.
        QCOMPARE(window.workspace->opened, QStringList{bundle});
        // Opening does not leave the engine screen.
        QCOMPARE(window.model->screen(), std::optional<HubScreen>(HubScreen::Engine));
    }

    void engineScreenRestartsAudioAndHandlesOmbrel()
    {
        // An administrator that answers only when the test lets it.
        struct GatedElevation : Elevation {
            // Each run() takes one permit; until the test releases one, the command stays under
            // way.
            QSemaphore answer;
            QStringList commands;
            // Guards commands, which run() appends to while the test may read it.
            QMutex lock;
            // Records the command line, blocks until the test releases a permit, then reports
            // success with exit status 0.
            ElevationResult run(const QString &commandLine) override
            {
                {
                    const QMutexLocker locked(&lock);
                    commands << commandLine;
                }
                answer.acquire();
                ElevationResult result;
                result.outcome = ElevationResult::Outcome::Succeeded;
                result.exitStatus = 0;
                return result;
            }
        };
        Window window;
        auto elevation = std::make_shared<GatedElevation>();
        // Releases enough permits on every way out of the test, so a run() still waiting does not
        // block once a check has failed.
        const auto release = qScopeGuard([&] { elevation->answer.release(10); });
        // Replaces the install tools so the restart goes through the gated elevation.
        window.model->setInstallTools(
            InstallTools(ToolTable(u"/opt/tools"_qs, u"/opt/trust.conf"_qs, window.fixture.root()), elevation, false));
        window.model->setScreen(HubScreen::Engine);
        QVERIFY(window.show());
        QQuickItem *engine = window.screen("engineScreen");
        QVERIFY(engine);

        // "Restart audio": the engine's buttons wait while the administrator command runs. They
        // change in place, so the one pressed from the keyboard keeps the focus.
        const QPointer<QQuickItem> restart = buttonTitled(engine, u"engineButton"_qs, u"Restart audio"_qs);
        QVERIFY(restart);
        restart->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window.view, Qt::Key_Space);
        // The command is blocked in run(), so the model stays busy.
        QTRY_VERIFY(window.model->engineBusy());
        // While busy, only "Restart audio" is disabled, as in engineScreenWithoutCatalogue.
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true, false}));
        // One permit lets the waiting command finish.
        elevation->answer.release();
        QTRY_VERIFY(!window.model->engineBusy());
        QVERIFY(restart);
        // The pressed button survived and still holds the focus.
        QCOMPARE(window.view.activeFocusItem(), restart.data());
        // The finished restart is logged as the newest activity entry.
        QCOMPARE(window.model->activity().constLast().message, u"Audio restarted"_qs);
        QCOMPARE(elevation->commands.size(), 1);
        // One command, whose line ends with the name of the audio service restarted.
        QVERIFY2(elevation->commands.constFirst().endsWith(u" coreaudiod"_qs), qPrintable(elevation->commands.constFirst()));
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true, true}));

        // "Install Ombrel": to its highlighted card; once installed, "Open Ombrel" opens it.
        click(window.view, buttonTitled(engine, u"engineButton"_qs, u"Install Ombrel"_qs));
        QCOMPARE(window.model->screen(), std::optional<HubScreen>(HubScreen::Apps));
        QCOMPARE(window.model->highlighted(), std::optional<CorvaneProduct>(CorvaneProduct::Ombrel));
        // Installs the app into the sandbox after the fact, then refresh() makes the model see it.
        const QString bundle = window.fixture.installApp(CorvaneProduct::Ombrel, u"1.3"_qs, u"13"_qs);
        window.model->refresh();
        window.model->setScreen(HubScreen::Engine);
        // The engine screen may be a new item after switching back, so it is looked up again.
        QTRY_VERIFY((engine = window.screen("engineScreen")));
        // QTRY because the button's text follows the refreshed state.
        QTRY_VERIFY(buttonTitled(engine, u"engineButton"_qs, u"Open Ombrel"_qs));
        click(window.view, buttonTitled(engine, u"engineButton"_qs, u"Open Ombrel"_qs));
        QCOMPARE(window.workspace->opened, QStringList{bundle});
        // Opening keeps the engine screen selected.
        QCOMPARE(window.model->screen(), std::optional<HubScreen>(HubScreen::Engine));
    }

    void engineScreenWithCatalogue()
    {
        CatalogueServer server;
        QVERIFY(server.start());
        server.respond(200, HubFixture::json(HubFixture::catalogue()));
        Window window(server.baseUrl(), server.trust());
        window.model->setScreen(HubScreen::Engine);
        QVERIFY(window.show());
        // Waits for the catalogue, whose engine entry fills the engine line.
        QCoro::waitFor(window.model->checkForUpdates());
        QQuickItem *engine = window.screen("engineScreen");
        QTRY_VERIFY(visibleItem(engine, u"engineLine"_qs));
        QCOMPARE(visibleItem(engine, u"engineLine"_qs)->property("text").toString(),
                 u"Latest engine 2.0 \u00B7 protocol 1"_qs);
        // With a catalogue, the buttons are the engine install and "Restart audio", without the
        // per-app ones.
        QCOMPARE(texts(visibleItems(engine, u"engineButton"_qs)), (QStringList{u"Install engine"_qs, u"Restart audio"_qs}));
        window.model->setEngineBusy(true);
        // Busy disables both, unlike the per-app buttons, which stay enabled.
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{false, false}));
    }

    void engineButtonsWaitForAnEngineInstallStartedByAnApplication()
    {
        // The engine's download stays under way until the test hangs up.
        SilentServer silent;
        // The silent server accepts a connection and sends nothing until hangUp().
        QVERIFY(silent.isListening());
        CatalogueServer server;
        QVERIFY(server.start());
        QJsonObject dalmir = HubFixture::entry(u"1.0"_qs, 10);
        // Requiring an engine protocol makes this app's install need the engine.
        dalmir.insert(u"minEngineProtocol"_qs, 1);
        QJsonObject catalogue = HubFixture::catalogue({{u"dalmir"_qs, dalmir}});
        QJsonObject engineEntry = catalogue.value(u"engine"_qs).toObject();
        // The engine package is fetched from the silent server, so its download hangs.
        engineEntry.insert(u"pkg"_qs, silent.url(u"Engine.pkg"_qs));
        engineEntry.insert(u"format"_qs, u"pkg"_qs);
        catalogue.insert(u"engine"_qs, engineEntry);
        server.respond(200, HubFixture::json(catalogue));
        Window window(server.baseUrl(), server.trust());
        window.model->setScreen(HubScreen::Engine);
        QVERIFY(window.show());
        QCoro::waitFor(window.model->checkForUpdates());
        QQuickItem *engine = window.screen("engineScreen");
        QTRY_COMPARE(texts(visibleItems(engine, u"engineButton"_qs)), (QStringList{u"Install engine"_qs, u"Restart audio"_qs}));
        QCOMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true}));

        // Dalmir needs the engine: its install starts the engine's first, and the engine
        // screen's buttons wait for it as for their own.
        QCoro::Task<> install = window.model->install(CorvaneProduct::Dalmir);
        // The engine download has reached the silent server, so it is under way.
        QTRY_VERIFY(silent.connected());
        QTRY_COMPARE(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{false, false}));
        // The engine install button is disabled and press() refuses it.
        QVERIFY(!press(buttonTitled(engine, u"engineButton"_qs, u"Install engine"_qs)));

        // The engine's download fails; the buttons come back and Dalmir's own install goes on.
        silent.hangUp();
        // Up to 20 seconds allowed for the hung-up download to end and free the buttons.
        QTRY_COMPARE_WITH_TIMEOUT(enabledStates(visibleItems(engine, u"engineButton"_qs)), (QList<bool>{true, true}), 20000);
        // The app's install runs to its end after the engine's failure.
        QCoro::waitFor(std::move(install));
        // It ends failed, since the engine it needs did not install.
        QCOMPARE(window.model->states().value(CorvaneProduct::Dalmir).kind(), InstallState::Kind::Failed);
    }

    void activityNewestFirstWithPlaceholder()
    {
        Window window;
        window.model->setScreen(HubScreen::Activity);
        QVERIFY(window.show());
        QQuickItem *activity = window.screen("activityScreen");
        QVERIFY(activity);
        // Without any activity the placeholder shows instead of rows.
        QVERIFY(visibleItem(activity, u"activityPlaceholder"_qs));
        QCOMPARE(visibleItem(activity, u"activityPlaceholderTitle"_qs)->property("text").toString(), u"No activity yet"_qs);
        QVERIFY(visibleItems(activity, u"activityRow"_qs).isEmpty());

        // The second argument is the progress; 0.4 is under way, 1.0 is done, and the third entry
        // has none.
        window.model->log(u"Downloading Lumo"_qs, 0.4);
        window.model->log(u"Installed Vestra"_qs, 1.0);
        window.model->log(u"Checked for updates: everything is current."_qs);
        QTRY_VERIFY(!visibleItem(activity, u"activityPlaceholder"_qs));
        // Newest first: the last logged entry is on top.
        QTRY_COMPARE(texts(visibleItems(activity, u"activityMessage"_qs)),
                     (QStringList{u"Checked for updates: everything is current."_qs, u"Installed Vestra"_qs,
                                  u"Downloading Lumo"_qs}));
        // Only the entry still under way has a bar.
        const QList<QQuickItem *> bars = visibleItems(activity, u"activityProgress"_qs);
        // Only the 0.4 entry is under way; the finished one and the one without progress have no
        // bar.
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->property("value").toDouble(), 0.4);
        // Every entry shows a time, and the top one is not empty.
        QCOMPARE(visibleItems(activity, u"activityTime"_qs).size(), 3);
        QVERIFY(!visibleItems(activity, u"activityTime"_qs).first()->property("text").toString().isEmpty());
    }

    void settingsFollowTheAccount()
    {
        Window window;
        window.model->setScreen(HubScreen::Settings);
        QVERIFY(window.show());
        QQuickItem *settings = window.screen("settingsScreen");
        QVERIFY(settings);
        QStringList headers = texts(visibleItems(settings, u"sectionHeader"_qs));
        // Three sections in this order.
        QCOMPARE(headers, (QStringList{u"Updates"_qs, u"Account"_qs, u"Uninstall"_qs}));
        // Without an email the value reads an em dash.
        QCOMPARE(visibleItem(settings, u"signedInAsValue"_qs)->property("text").toString(), u"\u2014"_qs);

        window.account.setEmail(u"ana@example.com"_qs);
        // The value follows the account's email as it changes.
        QTRY_COMPARE(visibleItem(settings, u"signedInAsValue"_qs)->property("text").toString(), u"ana@example.com"_qs);

        const QStringList controls{u"automaticUpdatesSwitch"_qs, u"openAtLoginSwitch"_qs, u"signOutButton"_qs,
                                   u"signOutEverywhereButton"_qs};
        // The enabled state of the four controls, in the order listed.
        const auto states = [&] {
            QList<bool> result;
            for (const QString &name : controls)
                result << visibleItem(settings, name)->isEnabled();
            return result;
        };
        QCOMPARE(states(), (QList<bool>{true, true, true, true}));
        window.account.setBusy(true);
        // While the account is busy, every one of the four controls is disabled.
        QTRY_COMPARE(states(), (QList<bool>{false, false, false, false}));
        window.account.setBusy(false);
        QTRY_COMPARE(states(), (QList<bool>{true, true, true, true}));

        // Both presses go to the fake account; their sign-outs stay pending until release().
        QVERIFY(press(visibleItem(settings, u"signOutButton"_qs)));
        QVERIFY(press(visibleItem(settings, u"signOutEverywhereButton"_qs)));
        QCOMPARE(window.account.signOuts, 1);
        QCOMPARE(window.account.signOutsEverywhere, 1);
        // Lets the pending sign-outs complete, so both report finished.
        window.account.release();
        QTRY_COMPARE(window.account.finished, 2);
    }

    void footnotesSpeakOfThisSystem()
    {
        Window window;
        QVERIFY(window.show());
        // The apps screen's footnote text, exactly.
        QCOMPARE(visibleItem(window.screen("appsScreen"), u"appsFootnote"_qs)->property("text").toString(),
                 u"Apps install to /Applications. Pelko and Ombrel include audio setup; restart your computer after "
                 "installing their drivers."_qs);

        window.model->setScreen(HubScreen::Engine);
        QTRY_VERIFY(window.screen("engineScreen"));
        QCOMPARE(visibleItem(window.screen("engineScreen"), u"engineFootnote"_qs)->property("text").toString(),
                 u"Run audio setup inside Pelko or Ombrel, then restart your computer to load newly installed drivers. "
                 "Restart audio temporarily interrupts sound in running apps."_qs);

        // The sandbox's root stands before both folders.
        window.model->setScreen(HubScreen::Settings);
        QTRY_VERIFY(window.screen("settingsScreen"));
        // The uninstall note's paths begin with the sandbox root, so the expected text is built
        // from it.
        const QString root = window.fixture.root();
        QCOMPARE(visibleItem(window.screen("settingsScreen"), u"uninstallNote"_qs)->property("text").toString(),
                 u"Quit the apps, then delete the Corvane apps from "_qs + root + u"/Applications and the Pelko or Ombrel "
                 "audio drivers from "_qs + root + u"/Library/Audio/Plug-Ins/HAL; both require administrator permission. "
                 "Restart your computer afterward."_qs);
    }

    void everyControlShowsItsKeyboardFocus()
    {
        Window window;
        HubModel &model = *window.model;
        // These six states give the cards the buttons the Tab chain below must visit.
        model.setState(CorvaneProduct::Vestra, InstallState::notInstalled());
        model.setState(CorvaneProduct::Pelko, InstallState::installed(u"1.0"_qs));
        model.setState(CorvaneProduct::Ombrel, InstallState::updateAvailable(u"1.2"_qs, u"1.3"_qs));
        model.setState(CorvaneProduct::Lumo, InstallState::failed(u"No."_qs));
        model.setState(CorvaneProduct::Dalmir, InstallState::comingSoon());
        model.setState(CorvaneProduct::Yelvan, InstallState::installed(u"2.0"_qs));
        QVERIFY(window.show());
        // The window must be active for key events to reach its focus items.
        window.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window.view));
        // The smallest window: the last cards start out of sight.
        window.view.resize(820, 560);
        // Waits until the root has followed the view's new height.
        QTRY_COMPARE(window.root()->height(), 560.0);
        // Focus the mouse gave shows no ring, as on the desktop.
        QVERIFY(FocusChain::ringProblem(&window.view, window.view.activeFocusItem()) != QString());

        // Tab reaches every control of the Apps screen, down to the last card scrolled into
        // view, each with its ring in sight; the disabled "Coming soon" is skipped.
        QStringList problems;
        // Apps-screen chain in order: the check button; Install on the first card; Open on the
        // second; Open and Update on the third; Retry on the fourth; the fifth card's disabled
        // "Coming soon" is skipped; Open on the sixth; then the sidebar.
        QCOMPARE(FocusChain::tabThrough(&window.view, problems),
                 (QStringList{u"checkForUpdatesButton:Check for Updates"_qs, u"cardButton:Install"_qs, u"cardButton:Open"_qs,
                              u"cardButton:Open"_qs, u"cardButton:Update"_qs, u"cardButton:Retry"_qs, u"cardButton:Open"_qs,
                              u"sidebar"_qs}));
        // tabThrough() collects any control whose ring was missing or out of sight.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        // The sidebar is one stop; the arrows move its selection, the ring following it.
        QTest::keyClick(&window.view, Qt::Key_Backtab);
        QCOMPARE(window.view.activeFocusItem()->objectName(), u"sidebar"_qs);
        // Down moves the sidebar's selection from Apps to the next row, the engine screen.
        QTest::keyClick(&window.view, Qt::Key_Down);
        QTRY_COMPARE(window.title(), u"Audio Engine"_qs);
        QCOMPARE(FocusChain::ringProblem(&window.view, window.view.activeFocusItem()), QString());

        // Without a catalogue the engine screen offers per-app buttons; the check button leads
        // every screen's chain.
        QCOMPARE(FocusChain::tabThrough(&window.view, problems),
                 (QStringList{u"checkForUpdatesButton:Check for Updates"_qs, u"engineButton:Install Pelko"_qs,
                              u"engineButton:Install Ombrel"_qs, u"engineButton:Restart audio"_qs, u"sidebar"_qs}));
        QTest::keyClick(&window.view, Qt::Key_Backtab);
        QTest::keyClick(&window.view, Qt::Key_Down);
        // Two Downs from the engine row pass the activity row and reach Settings.
        QTest::keyClick(&window.view, Qt::Key_Down);
        QTRY_COMPARE(window.title(), u"Settings"_qs);
        QCOMPARE(FocusChain::tabThrough(&window.view, problems),
                 (QStringList{u"checkForUpdatesButton:Check for Updates"_qs, u"automaticUpdatesSwitch"_qs, u"openAtLoginSwitch"_qs,
                              u"signOutButton:Sign out"_qs, u"signOutEverywhereButton:Sign out everywhere"_qs, u"sidebar"_qs}));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // What each kind of control does with each key while it has the focus the keyboard gave it.
    void keysPressTheFocusedControl_data()
    {
        // Switches have no title, so their value ends with the colon.
        QTest::addColumn<QString>("control"); // "objectName:title"
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("held");
        QTest::addColumn<Effect>("effect");

        const QString check = u"checkForUpdatesButton:Check for Updates"_qs;
        const QString install = u"cardButton:Install"_qs;
        const QString open = u"cardButton:Open"_qs;
        const QString toggle = u"automaticUpdatesSwitch:"_qs;
        // Return, Enter and Space each press every kind of control.
        const QList<std::pair<const char *, int>> keys{{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        for (const auto &[name, key] : keys) {
            QTest::addRow("%s on Check for Updates", name) << check << key << false << Effect::CheckStarted;
            QTest::addRow("%s on an accent button (Install)", name) << install << key << false << Effect::InstallStarted;
            QTest::addRow("%s on a push button (Open)", name) << open << key << false << Effect::Opened;
            QTest::addRow("%s on a switch", name) << toggle << key << false << Effect::Toggled;
        }
        // Held down, the key repeats; the control is pressed once.
        QTest::addRow("Return held on Check for Updates") << check << int(Qt::Key_Return) << true << Effect::CheckStarted;
        QTest::addRow("Return held on a switch") << toggle << int(Qt::Key_Return) << true << Effect::Toggled;
    }
    void keysPressTheFocusedControl()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(bool, held);
        QFETCH(Effect, effect);

        CatalogueServer server;
        QVERIFY(server.start());
        // A release for a newer system: the install fails before it downloads anything.
        QJsonObject dalmir = HubFixture::entry(u"1.0"_qs, 10);
        dalmir.insert(u"minMacOS"_qs, u"99.0"_qs);
        server.respond(200, HubFixture::json(HubFixture::catalogue({{u"dalmir"_qs, dalmir}})));
        Window window(server.baseUrl(), server.trust());
        // An installed app, so a card offers "Open".
        const QString bundle = window.fixture.installApp(CorvaneProduct::Lumo, u"2.0"_qs, u"20"_qs);
        window.model->refresh();
        // The switch lives on the settings screen, so that screen is selected before showing.
        if (effect == Effect::Toggled)
            window.model->setScreen(HubScreen::Settings);
        QVERIFY(window.show());
        window.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window.view));
        // The install reads the catalogue this check loads.
        QCoro::waitFor(window.model->checkForUpdates());
        // Requests so far; a press of the check button should add exactly one.
        const qsizetype checks = server.requests().size();

        // "cardButton:Open" splits into name "cardButton" and title "Open";
        // "automaticUpdatesSwitch:" gives an empty title, found by name alone.
        const QString name = control.section(u':', 0, 0);
        const QString title = control.section(u':', 1);
        QQuickItem *target = nullptr;
        // QTRY because card buttons follow the catalogue's states after it loads.
        QTRY_VERIFY((target = title.isEmpty() ? visibleItem(window.root(), name) : buttonTitled(window.root(), name, title)));
        target->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(window.view.activeFocusItem(), target);
        // Activity entries before the key, to see whether an install ran.
        const qsizetype logged = window.model->activity().size();

        if (held) {
            // One press, three release and press pairs marked as auto-repeat, then the last real
            // release: eight events in all.
            QTest::simulateEvent(&window.view, true, key, Qt::NoModifier, u"\r"_qs, false);
            for (int repeat = 0; repeat < 3; ++repeat) {
                QTest::simulateEvent(&window.view, false, key, Qt::NoModifier, u"\r"_qs, true);
                QTest::simulateEvent(&window.view, true, key, Qt::NoModifier, u"\r"_qs, true);
            }
            QTest::simulateEvent(&window.view, false, key, Qt::NoModifier, u"\r"_qs, false);
        } else {
            // An ordinary key press and release.
            QTest::keyClick(&window.view, Qt::Key(key));
        }

        switch (effect) {
        case Effect::CheckStarted:
            QTRY_COMPARE(server.requests().size(), checks + 1);
            break;
        case Effect::InstallStarted:
            QTRY_VERIFY(window.model->activity().size() > logged);
            QTRY_COMPARE(cardButtons(window.root(), "dalmir"), QStringList{u"Retry"_qs});
            break;
        case Effect::Opened:
            QCOMPARE(window.workspace->opened, QStringList{bundle});
            break;
        case Effect::Toggled:
            // The switch starts on, so one press turns it off and writes false to the defaults.
            QCOMPARE(target->property("checked").toBool(), false);
            QCOMPARE(UserDefaults(window.fixture.defaultsPath()).optionalBool(HubModel::automaticUpdatesKey), false);
            break;
        }
        // Nothing else was pressed on the way.
        if (effect != Effect::CheckStarted)
            QCOMPARE(server.requests().size(), checks);
        // And nothing was opened unless the Open button was the target.
        if (effect != Effect::Opened)
            QVERIFY(window.workspace->opened.isEmpty());
    }

    // When the state under the focused button takes it away, the card keeps the focus and its
    // next button takes it, with the ring only if the keyboard had given it.
    void theCardsNewButtonTakesTheFocus_data()
    {
        QTest::addColumn<bool>("fromKeyboard");
        QTest::addColumn<InstallState>("before");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QList<InstallState>>("steps");
        QTest::addColumn<QString>("after");

        // A sequence of states applied one after another to the focused card.
        const InstallState notInstalled = InstallState::notInstalled();
        const InstallState update = InstallState::updateAvailable(u"1.0"_qs, u"1.1"_qs);
        const QList<InstallState> installs{InstallState::downloading(0.4), InstallState::installing(),
                                           InstallState::installed(u"1.1"_qs)};
        const QList<InstallState> fails{InstallState::downloading(0.4), InstallState::failed(u"The disk is full."_qs)};
        const QList<InstallState> givesUp{InstallState::installing(), notInstalled};
        // The first three rows are run for focus from both the keyboard and the mouse.
        for (const bool keyboard : {true, false}) {
            const char *by = keyboard ? "keyboard" : "mouse";
            QTest::addRow("Install to Open, focus from the %s", by) << keyboard << notInstalled << u"Install"_qs << installs << u"Open"_qs;
            QTest::addRow("Update to Open, focus from the %s", by) << keyboard << update << u"Update"_qs << installs << u"Open"_qs;
            QTest::addRow("Install to Retry, focus from the %s", by) << keyboard << notInstalled << u"Install"_qs << fails << u"Retry"_qs;
        }
        // An install that goes back to not installed ends on the same Install button it started
        // from.
        QTest::addRow("Install back to Install") << true << notInstalled << u"Install"_qs << givesUp << u"Install"_qs;
        // Straight from one set of buttons to another, with no spinner in between.
        QTest::addRow("Update to Open at once") << true << update << u"Update"_qs << QList<InstallState>{InstallState::installed(u"1.1"_qs)}
                                                << u"Open"_qs;
        QTest::addRow("Install to Retry at once") << false << notInstalled << u"Install"_qs
                                                  << QList<InstallState>{InstallState::failed(u"No."_qs)} << u"Retry"_qs;
    }
    void theCardsNewButtonTakesTheFocus()
    {
        QFETCH(bool, fromKeyboard);
        QFETCH(InstallState, before);
        QFETCH(QString, focused);
        QFETCH(QList<InstallState>, steps);
        QFETCH(QString, after);

        Window window;
        HubModel &model = *window.model;
        model.setState(CorvaneProduct::Pelko, before);
        // An installed second card, so Tab has an Open button to reach after the first card.
        model.setState(CorvaneProduct::Ombrel, InstallState::installed(u"2.0"_qs));
        QVERIFY(window.show());
        QQuickItem *apps = window.screen("appsScreen");
        QQuickItem *pelko = visibleItem(apps, u"productCard_pelko"_qs);
        QQuickItem *button = nullptr;
        // QTRY because the card's buttons follow the state set above.
        QTRY_VERIFY((button = buttonTitled(pelko, u"cardButton"_qs, focused)));
        if (fromKeyboard) {
            button->forceActiveFocus(Qt::TabFocusReason);
        } else {
            // Pressed and let go outside: the mouse gives the focus and presses nothing.
            QVERIFY(QQuickTest::qWaitForPolish(&window.view));
            QTest::mousePress(&window.view, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            // Released at a point of the card outside the button, so no click happens.
            QTest::mouseRelease(&window.view, Qt::LeftButton, {}, pelko->mapToScene(QPointF(4, 4)).toPoint());
        }
        QCOMPARE(window.view.activeFocusItem(), button);
        // The ring shows only when the keyboard gave the focus.
        QCOMPARE(button->property("visualFocus").toBool(), fromKeyboard);

        for (const InstallState &state : steps) {
            model.setState(CorvaneProduct::Pelko, state);
            // Each step drawn before the next, as the install's own steps are.
            QVERIFY(QQuickTest::qWaitForPolish(&window.view));
        }
        QQuickItem *next = nullptr;
        // The card's new button appears once the last state is drawn.
        QTRY_VERIFY((next = buttonTitled(pelko, u"cardButton"_qs, after)));
        // The focus passes to the new button rather than being lost.
        QTRY_COMPARE(window.view.activeFocusItem(), next);
        QCOMPARE(next->property("visualFocus").toBool(), fromKeyboard);
        if (fromKeyboard)
            QCOMPARE(FocusChain::ringProblem(&window.view, next), QString());

        // The Tab chain goes on from the card, to the next card's button.
        QTest::keyClick(&window.view, Qt::Key_Tab);
        QQuickItem *ombrel = visibleItem(apps, u"productCard_ombrel"_qs);
        QCOMPARE(window.view.activeFocusItem(), buttonTitled(ombrel, u"cardButton"_qs, u"Open"_qs));
    }

    void automaticUpdatesSwitchWritesTheDefault()
    {
        Window window;
        window.model->setScreen(HubScreen::Settings);
        QVERIFY(window.show());
        QQuickItem *toggle = visibleItem(window.screen("settingsScreen"), u"automaticUpdatesSwitch"_qs);
        QVERIFY(toggle);
        // toggle() flips the checked state without emitting toggled(), so the signal is emitted
        // next as a user's toggle would.
        QVERIFY(QMetaObject::invokeMethod(toggle, "toggle"));
        QVERIFY(QMetaObject::invokeMethod(toggle, "toggled"));
        // The switch's handler wrote false to the user defaults under the model's key.
        QCOMPARE(UserDefaults(window.fixture.defaultsPath()).optionalBool(HubModel::automaticUpdatesKey), false);
        QCOMPARE(toggle->property("checked").toBool(), false);
    }
};

// Creates the application object the QML view needs and runs each private slot as a test.
QTEST_MAIN(TestHubViews)
#include "test_hubviews.moc"
