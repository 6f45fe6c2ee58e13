// The application structure: when the hub model starts, what the menus and the tray item do,
// the window's closing and reopening, and URLs, all on sandboxed stores and a local server.
#include "account/store/accountstore.h"
#include "hub/app/hubapp.h"
#include "hub/app/hubcommands.h"
#include "hub/app/menubaritem.h"
#include "hub/model/hubmodel.h"
#include "hub/views/hubmenubar.h"
#include "tests/support/menubarprobe.h"
#include "hub/reporting/reportingclients.h"
#include "kit/hubicon.h"
#include "tests/account/store/storefixture.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/testaccountserver.h"

#include <QAction>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

using Phase = AccountStore::Phase;
Q_DECLARE_METATYPE(AccountStore::Phase)

class TestHubApp : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;

    struct Sandbox {
        HubFixture hub;
        StoreFixture account;
        QTemporaryDir reporting;
    };

    HubApp::Environment environment(Sandbox &sandbox)
    {
        HubApp::Environment environment;
        environment.hub = sandbox.hub.environment(m_server.baseUrl(), m_server.trust());
        sandbox.account.trust = m_server.trust();
        environment.account = sandbox.account.environment();
        environment.account.bundle = BundleSettings(QVariantMap{{QStringLiteral("CFBundleVersion"), QStringLiteral("57")}});
        environment.reporting.settings = BundleSettings(
            QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                        {QStringLiteral("CorvaneCrashReportDSN"), m_server.baseUrl().toString() + QStringLiteral("/v1/reports")}});
        environment.reporting.serviceResource = sandbox.reporting.filePath(QStringLiteral("none.plist"));
        environment.reporting.trust = m_server.trust();
        environment.reporting.crashFolder = sandbox.reporting.filePath(QStringLiteral("crashes"));
        // The tray item keeps a hub whose window is closed in sight.
        environment.trayAvailable = true;
        return environment;
    }

    struct ShownHub {
        Sandbox sandbox;
        std::unique_ptr<HubApp> app;
        QQmlApplicationEngine engine;
    };
    /// A hub on a fresh sandbox, its main window shown and active with the sign-in card holding
    /// the focus; null when it did not get there. The card appears, and takes the focus, only
    /// once the stored account is read after the first frame: a menu opened before then would
    /// lose the focus, and with it the keys, to the card.
    std::unique_ptr<ShownHub> shownHub()
    {
        auto hub = std::make_unique<ShownHub>();
        hub->app = std::make_unique<HubApp>(environment(hub->sandbox));
        if (!hub->app->showMainWindow(hub->engine) || !QTest::qWaitForWindowExposed(hub->app->window()))
            return nullptr;
        QQuickWindow *window = hub->app->window();
        window->requestActivate();
        if (!QTest::qWaitFor([window] {
                QQuickItem *field = visibleItem(window, "emailField");
                return field && field->hasActiveFocus();
            }, 20000))
            return nullptr;
        return hub;
    }

    /// The tray item's action of that text; null when there is none. The item comes with the
    /// window's first frame.
    static QAction *trayAction(HubApp &app, const QString &text)
    {
        if (!QTest::qWaitFor([&app] { return app.menuBarItem() != nullptr; }, 20000))
            return nullptr;
        for (QAction *action : app.menuBarItem()->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    static QObject *menuAction(QQuickWindow *window, const char *name)
    {
        return window->findChild<QObject *>(QString::fromLatin1(name));
    }

    /// The first visible item of that name in the visual tree (loaders parent visually only).
    static QQuickItem *visibleItem(QQuickItem *root, const QString &name, const QString &text = {})
    {
        if (!root->isVisible())
            return nullptr;
        if (root->objectName() == name && (text.isEmpty() || root->property("text").toString() == text))
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = visibleItem(child, name, text))
                return found;
        }
        return nullptr;
    }
    static QQuickItem *visibleItem(QQuickWindow *window, const char *name)
    {
        return visibleItem(window->contentItem(), QString::fromLatin1(name));
    }

    /// Types ASCII text into whatever has the focus.
    static void type(QQuickWindow *window, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    static void click(QQuickWindow *window, QQuickItem *item)
    {
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    /// Which of the menu bar's menus is open: its index, or -1.
    static int openMenu(QQuickWindow *window) { return MenuBarProbe::bar(window)->openIndex(); }

    /// Clicks the title of the menu bar's menu at `index`, then its entry with that text.
    static bool chooseFromMenu(QQuickWindow *window, int index, const QString &entry)
    {
        QQuickItem *title = MenuBarProbe::title(window, index);
        if (!title)
            return false;
        click(window, title);
        if (!QTest::qWaitFor([window, index] { return openMenu(window) == index; }))
            return false;
        QQuickItem *row = MenuBarProbe::entry(window, entry);
        if (!row)
            return false;
        click(window, row);
        return QTest::qWaitFor([window] { return openMenu(window) == -1; });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }

    void theModelStartsOnceTheAccountIsSignedIn()
    {
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QSignalSpy presented(&app, &HubApp::contentPresented);
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(presented.wait());
        // A first launch has no stored session: nothing starts until the code is accepted.
        QTRY_COMPARE(app.account()->phase(), Phase::signedOut());
        QVERIFY(!app.model()->timer());
        app.account()->setPhase(Phase::signedIn());
        QTimer *timer = app.model()->timer();
        QVERIFY(timer);

        // Signing out and in again leaves the running model alone; its timer goes on.
        app.account()->setPhase(Phase::signedOut());
        app.account()->setPhase(Phase::signedIn());
        QCOMPARE(app.model()->timer(), timer);
        QVERIFY(timer->isActive());
    }

    void aSessionFoundAtLaunchStartsTheModelAfterTheFirstFrame()
    {
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        app.account()->setPhase(Phase::signedIn());
        QSignalSpy presented(&app, &HubApp::contentPresented);
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        std::atomic<bool> framed = false;
        connect(app.window(), &QQuickWindow::frameSwapped, this, [&framed] { framed = true; }, Qt::DirectConnection);
        // The first frame needs only the content: the reporting and the model wait for it.
        QVERIFY(!app.model()->timer());
        QCOMPARE(app.observability()->clients().reporter().startCount(), 0);
        QVERIFY(presented.wait());
        QVERIFY(framed);
        QCOMPARE(app.observability()->clients().reporter().startCount(), 1);
        QVERIFY(app.model()->timer());
    }

    // The window system is handed the window's icon at every size the icon holds, each decoded
    // first: the theme's small sizes, never its large ones, and only after the first frame.
    void theWindowIconHoldsTheSmallSizesOnly()
    {
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QSignalSpy presented(&app, &HubApp::contentPresented);
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(app.window()->icon().isNull());
        QVERIFY(presented.wait());
        QList<int> sides;
        for (const QSize &size : app.window()->icon().availableSizes())
            sides << size.width();
        std::sort(sides.begin(), sides.end());
        QCOMPARE(sides, HubIcon::windowSizes());
        QCOMPARE(sides.last(), 128);
    }

    void signOutIsOfferedOnlyWhileSignedIn_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("loading") << Phase::loading() << false;
        QTest::newRow("signed out") << Phase::signedOut() << false;
        QTest::newRow("code sent") << Phase::codeSent(QStringLiteral("a@b.co")) << false;
        QTest::newRow("storage unavailable") << Phase::storageUnavailable(QStringLiteral("Locked.")) << false;
        QTest::newRow("signed in") << Phase::signedIn() << true;
    }
    void signOutIsOfferedOnlyWhileSignedIn()
    {
        QFETCH(Phase, phase);
        QFETCH(bool, enabled);
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QTRY_VERIFY(!app.account()->starting());
        app.account()->setPhase(phase);
        QCOMPARE(app.commands()->signOutEnabled(), enabled);
        QObject *signOut = menuAction(app.window(), "signOutAction");
        QVERIFY(signOut);
        QCOMPARE(signOut->property("enabled").toBool(), enabled);
        QObject *refresh = menuAction(app.window(), "refreshAccountAction");
        QVERIFY(refresh && refresh->property("enabled").toBool());
        QCOMPARE(menuAction(app.window(), "checkForUpdatesAction")->property("text").toString(),
                 QStringLiteral("Check for Updates\u2026"));
    }

    void bothUpdateChecksFetchTheCatalogueBeforeSignIn_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("main menu") << false;
        QTest::newRow("tray") << true;
    }
    void bothUpdateChecksFetchTheCatalogueBeforeSignIn()
    {
        QFETCH(bool, fromTray);
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(!app.account()->isSignedIn());
        // The local server publishes no catalogue here: the check runs and says so.
        if (fromTray) {
            QAction *check = trayAction(app, QStringLiteral("Check for Updates"));
            QVERIFY(check);
            check->trigger();
        } else
            QMetaObject::invokeMethod(menuAction(app.window(), "checkForUpdatesAction"), "trigger");
        QTRY_VERIFY_WITH_TIMEOUT(app.model()->manifestError().has_value(), 20000);
        QVERIFY(!app.model()->timer());
    }

    // The tray item (a widgets menu and its icon) is no part of the first frame: it follows it.
    void trayMenuOffersOpenCheckAndQuit()
    {
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QSignalSpy presented(&app, &HubApp::contentPresented);
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(!app.menuBarItem());
        QVERIFY(presented.wait());
        QVERIFY(app.menuBarItem());
        QStringList texts;
        for (QAction *action : app.menuBarItem()->menu()->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Open Corvane"), QStringLiteral("Check for Updates"), QStringLiteral("-"),
                                     QStringLiteral("Quit Corvane")}));
        QCOMPARE(trayAction(app, QStringLiteral("Quit Corvane"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QSignalSpy quit(app.commands(), &HubCommands::quitRequested);
        trayAction(app, QStringLiteral("Quit Corvane"))->trigger();
        QCOMPARE(quit.size(), 1);
    }

    void closingLeavesTheHubRunningAndOpeningRebuildsTheWindow()
    {
        Sandbox sandbox;
        HubApp app(environment(sandbox));
        QSignalSpy presented(&app, &HubApp::contentPresented);
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(presented.wait());
        QTRY_COMPARE(app.account()->phase(), Phase::signedOut());
        app.account()->setPhase(Phase::signedIn());
        QCOMPARE(app.observability()->clients().reporter().startCount(), 1);
        QCOMPARE(app.observability()->clients().reporter().options()->release, QStringLiteral("com.corvane.hub@2.1+57"));
        QObject *loader = app.window()->findChild<QObject *>(QStringLiteral("windowContent"));
        QVERIFY(loader);
        QPointer<QObject> content = loader->property("item").value<QObject *>();
        QVERIFY(content);

        QMetaObject::invokeMethod(menuAction(app.window(), "closeWindowAction"), "trigger");
        QTRY_VERIFY(!app.window()->isVisible());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QVERIFY(app.model()->timer()->isActive());

        trayAction(app, QStringLiteral("Open Corvane"))->trigger();
        QVERIFY(presented.wait());
        // Shown again: the reporting start-up ran again, and the signed-in content is there.
        QCOMPARE(app.observability()->clients().reporter().startCount(), 2);
        QTRY_VERIFY(!content);
        QVERIFY(loader->property("item").value<QObject *>());
    }

    void aMenuClosedWithEscapeLeavesTheMenuBarAsItWas_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("Corvane") << 0;
        QTest::newRow("File") << 1;
        QTest::newRow("Account") << 2;
    }
    void aMenuClosedWithEscapeLeavesTheMenuBarAsItWas()
    {
        QFETCH(int, index);
        const auto hub = shownHub();
        QVERIFY(hub);
        QQuickWindow *window = hub->app->window();
        QQuickItem *title = MenuBarProbe::title(window, index);
        QVERIFY(title);
        const QPoint centre = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();

        // The pointer rests on the title while Escape closes its menu. While it stays there the
        // title may show the pointer's hover; once it leaves, nothing is highlighted.
        QTest::mouseMove(window, centre);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(openMenu(window), index);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(openMenu(window), -1);
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() - 20));
        QTRY_VERIFY(!title->property("highlighted").toBool());
        QTest::mouseMove(window, centre);

        // The next click on the title opens the menu again, and a click on an open menu's
        // title still closes it.
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(openMenu(window), index);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(openMenu(window), -1);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(openMenu(window), index);
    }

    void eachMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<int>("index");
        QTest::newRow("F10") << QKeyCombination(Qt::Key_F10) << 0;
        QTest::newRow("Alt+C") << QKeyCombination(Qt::ALT, Qt::Key_C) << 0;
        QTest::newRow("Alt+F") << QKeyCombination(Qt::ALT, Qt::Key_F) << 1;
        QTest::newRow("Alt+A") << QKeyCombination(Qt::ALT, Qt::Key_A) << 2;
    }
    void eachMenuOpensFromTheKeyboard()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(int, index);
        const auto hub = shownHub();
        QVERIFY(hub);
        QQuickWindow *window = hub->app->window();
        QQuickItem *field = visibleItem(window, "emailField");
        QVERIFY(field);

        QTest::keyClick(window, key.key(), key.keyboardModifiers());
        QTRY_COMPARE(openMenu(window), index);
        // The arrows walk along the bar, round from either end.
        const int count = MenuBarProbe::bar(window)->count();
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(openMenu(window), (index + 1) % count);
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Left);
        QTRY_COMPARE(openMenu(window), (index + count - 1) % count);
        // Escape closes the menu and gives the keys back to the field that had them.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(openMenu(window), -1);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, 'x');
        QCOMPARE(field->property("text").toString(), QStringLiteral("x"));
        // F10 also closes whichever menu is open.
        QTest::keyClick(window, key.key(), key.keyboardModifiers());
        QTRY_COMPARE(openMenu(window), index);
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(openMenu(window), (index + 1) % count);
        QTest::keyClick(window, Qt::Key_F10);
        QTRY_COMPARE(openMenu(window), -1);
    }

    void menuEntriesShowTheirShortcutsAndCtrlQQuits()
    {
        const auto hub = shownHub();
        QVERIFY(hub);
        QQuickWindow *window = hub->app->window();
        const QHash<QString, QString> shortcuts{{QStringLiteral("Quit Corvane"), QStringLiteral("Ctrl+Q")},
                                                {QStringLiteral("Close Window"), QStringLiteral("Ctrl+W")},
                                                {QStringLiteral("Check for Updates\u2026"), QString()},
                                                {QStringLiteral("Refresh Account"), QString()}};
        for (int index = 0; QQuickItem *title = MenuBarProbe::title(window, index); ++index) {
            click(window, title);
            QTRY_COMPARE(openMenu(window), index);
            for (auto entry = shortcuts.cbegin(); entry != shortcuts.cend(); ++entry) {
                QQuickItem *row = MenuBarProbe::entry(window, entry.key());
                if (!row)
                    continue;
                QQuickItem *shown = visibleItem(row, QStringLiteral("menuShortcut"));
                QCOMPARE(shown ? shown->property("text").toString() : QString(), entry.value());
            }
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_COMPARE(openMenu(window), -1);
        }

        // With no menu open, the shortcuts work from the field that has the keys.
        QSignalSpy quit(hub->app->commands(), &HubCommands::quitRequested);
        QSignalSpy close(hub->app->commands(), &HubCommands::closeWindowRequested);
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.size(), 1);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(close.size(), 1);
    }

    void signsInThroughTheWindowThenRefreshesAndSignsOutFromTheMenu()
    {
        const auto hub = shownHub();
        QVERIFY(hub);
        HubApp &app = *hub->app;
        StoreFixture &account = hub->sandbox.account;
        QQuickWindow *window = app.window();

        // The e-mail code sign-in, typed as a user does.
        const QString email = QStringLiteral("ada@example.com");
        type(window, email);
        QTest::keyClick(window, Qt::Key_Return);
        std::optional<QString> code;
        QTRY_VERIFY_WITH_TIMEOUT((code = m_server.latestCode(email)).has_value(), 20000);
        QTRY_VERIFY(visibleItem(window, "codeField") && visibleItem(window, "codeField")->hasActiveFocus());
        type(window, *code);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(app.account()->phase(), Phase::signedIn(), 20000);
        // The reporters know who is signed in.
        QVERIFY(app.observability()->clients().reporter().user().has_value());
        QCOMPARE(app.observability()->clients().reporter().user(), AccountStore::accountIdentifier(email));

        // Account ▸ Refresh Account, from the keyboard, asks the server again.
        account.now = account.now.addSecs(3600);
        QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(openMenu(window), 2);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(openMenu(window), -1);
        QTRY_COMPARE_WITH_TIMEOUT(app.account()->lastRefresh(), std::optional<QDateTime>(account.now), 20000);
        QCOMPARE(app.account()->phase(), Phase::signedIn());

        // Account ▸ Sign Out ends the session: the sign-in card again, and no user to report.
        QVERIFY(chooseFromMenu(window, 2, QStringLiteral("Sign Out")));
        QTRY_COMPARE_WITH_TIMEOUT(app.account()->phase().kind, AccountStore::PhaseKind::SignedOut, 20000);
        QTRY_VERIFY(visibleItem(window, "emailField"));
        QCOMPARE(app.observability()->clients().reporter().user(), std::nullopt);
        QVERIFY(!menuAction(window, "signOutAction")->property("enabled").toBool());
    }

    void aURLReachesTheModelWhateverThePhaseAndShowsTheWindow()
    {
        Sandbox sandbox;
        sandbox.hub.installApp(CorvaneProduct::Yelvan, QStringLiteral("1.0"), QStringLiteral("1"));
        HubApp app(environment(sandbox));
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        app.window()->close();
        QTRY_VERIFY(!app.window()->isVisible());
        app.model()->refresh();
        app.handleMessage(InstanceMessage::openURL(QStringLiteral("corvane://install/yelvan")));
        QCOMPARE(app.model()->highlightedIdentifier(), QStringLiteral("yelvan"));
        QVERIFY(app.window()->isVisible());
        QVERIFY(!app.account()->isSignedIn());
    }
};

QTEST_MAIN(TestHubApp)
#include "test_hubapp.moc"
