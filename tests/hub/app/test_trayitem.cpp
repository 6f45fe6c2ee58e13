// The hub's tray item with a panel's watcher (a stand-in on a session bus of this test's own):
// it is built only once a tray is there, also when the panel starts after the hub, a click on
// it brings the closed window back, its icon and menu read in both appearances, and once the
// tray goes away closing the window behaves as where there never was one.
#include "hub/app/backgroundmode.h"
#include "hub/app/hubapp.h"
#include "hub/app/menubaritem.h"
#include "platform/appearance.h"
#include "platform/linux/traypresence.h"
#include "tests/hub/app/hubappsandbox.h"
#include "tests/support/standinportal.h"
#include "tests/support/standintraywatcher.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

/// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}

class TestTrayItem : public QObject
{
    Q_OBJECT

    /// The panel goes, or only its tray (the host) does.
    static void takeTheTrayAway(StandInTrayWatcher &panel, bool watcherLeaves)
    {
        if (watcherLeaves)
            panel.stop();
        else
            panel.unregisterHost();
    }

private Q_SLOTS:
    // Qt asks the watcher once per process and keeps the answer: the panel that starts later,
    // its host after it, comes first, so that an early question would show here.
    void aClickOnTheTrayItemOpensTheWindow_data()
    {
        QTest::addColumn<bool>("panelFirst");
        QTest::addColumn<bool>("hostLater");
        QTest::newRow("a panel that starts after the hub, its tray ready a moment later") << false << true;
        QTest::newRow("a panel that starts after the hub") << false << false;
        QTest::newRow("a panel already there") << true << false;
    }
    void aClickOnTheTrayItemOpensTheWindow()
    {
        QFETCH(bool, panelFirst);
        QFETCH(bool, hostLater);
        StandInTrayWatcher panel;
        if (panelFirst)
            QVERIFY(panel.start(true));

        ShownHub hub(TrayPresence::present());
        QVERIFY(hub.show());
        HubApp &app = hub.app;
        QQuickWindow *window = hub.window;
        if (!panelFirst) {
            // No tray, no tray item.
            QVERIFY(!app.menuBarItem());
            QVERIFY(panel.start(!hostLater));
            if (hostLater) {
                // A watcher without a host shows no item.
                QTest::qWait(300);
                QVERIFY(!app.menuBarItem());
                panel.registerHost();
            }
        }
        QTRY_VERIFY(app.menuBarItem());
        QTRY_COMPARE(panel.items().size(), 1);
        // The tray item now keeps the hub in sight when its window closes.
        QCOMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::Tray);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        window->close();
        QTRY_VERIFY(!window->isVisible());
        // The context click is the menu's, not the window's.
        panel.contextClick(panel.items().constFirst());
        QTest::qWait(300);
        QVERIFY(!window->isVisible());
        panel.click(panel.items().constFirst());
        QTRY_VERIFY(window->isVisible());
    }

    // A panel that is removed or restarts takes the tray item with it. Without a tray, closing
    // the window ends the hub (the application's own event loop returns, as in main()), unless
    // the desktop's Background portal lets it run among its background apps.
    void closingTheWindowQuitsOnceTheTrayIsGone_data()
    {
        QTest::addColumn<bool>("watcherLeaves"); // else only the panel's tray (the host) leaves
        QTest::addColumn<bool>("backgroundAllowed");
        QTest::newRow("the panel is removed") << true << false;
        QTest::newRow("the panel's tray is removed") << false << false;
        QTest::newRow("the panel is removed, background allowed") << true << true;
    }
    void closingTheWindowQuitsOnceTheTrayIsGone()
    {
        QFETCH(bool, watcherLeaves);
        QFETCH(bool, backgroundAllowed);
        std::optional<StandInPortal> portal;
        if (backgroundAllowed) {
            portal.emplace();
            QVERIFY(portal->start(true));
        }
        StandInTrayWatcher panel;
        QVERIFY(panel.start(true));
        ShownHub hub(TrayPresence::present());
        QVERIFY(hub.show());
        HubApp &app = hub.app;
        QQuickWindow *window = hub.window;
        QTRY_COMPARE(panel.items().size(), 1);
        QCOMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::Tray);

        takeTheTrayAway(panel, watcherLeaves);
        if (backgroundAllowed) {
            QTRY_COMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::BackgroundApps);
            QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
            QCOMPARE(portal->backgroundRequests().size(), 1);
            return;
        }
        // This test's bus has no portal: nothing shows a hub without its window.
        QTRY_COMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::None);
        QTimer::singleShot(0, window, &QWindow::close);
        // Only so that a hub that goes on running fails here instead of hanging the suite.
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stillRunning.start(30000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window->isVisible());
    }

    // The panel comes back: the item is shown in it again and keeps the hub in sight once more.
    void theItemReturnsWithTheTray_data()
    {
        QTest::addColumn<bool>("watcherLeaves");
        QTest::newRow("the panel restarts") << true;
        QTest::newRow("the panel's tray restarts") << false;
    }
    void theItemReturnsWithTheTray()
    {
        QFETCH(bool, watcherLeaves);
        StandInTrayWatcher panel;
        QVERIFY(panel.start(true));
        ShownHub hub(TrayPresence::present());
        QVERIFY(hub.show());
        HubApp &app = hub.app;
        QQuickWindow *window = hub.window;
        QTRY_COMPARE(panel.items().size(), 1);

        takeTheTrayAway(panel, watcherLeaves);
        QTRY_COMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::None);
        if (watcherLeaves)
            QVERIFY(panel.start(true));
        else
            panel.registerHost();
        QTRY_COMPARE(app.backgroundMode()->presence(), BackgroundMode::Presence::Tray);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QTRY_COMPARE(panel.items().size(), 1);

        window->close();
        QTRY_VERIFY(!window->isVisible());
        panel.click(panel.items().constFirst());
        QTRY_VERIFY(window->isVisible());
    }

    void theIconReadsOnLightAndDarkPanels()
    {
        const QIcon icon = MenuBarItem::markIcon();
        for (const int size : {16, 22, 32, 64}) {
            const QImage image = icon.pixmap(size, size).toImage();
            QCOMPARE(image.width(), size);
            // The tile's edge against a white and a black panel, and the mark against its tile.
            const QColor tile = image.pixelColor(size / 2, size - 2);
            QCOMPARE(tile.alpha(), 255);
            QVERIFY2(contrast(tile, Qt::white) >= 3 && contrast(tile, Qt::black) >= 3, qPrintable(tile.name()));
            int markPixels = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() == 255 && contrast(pixel, tile) >= 4.5)
                        ++markPixels;
                }
            }
            QVERIFY2(markPixels >= size / 2, qPrintable(QString::number(size)));
        }
    }

    void theMenuFollowsTheAppearance()
    {
        MenuBarItem item;
        Appearance *appearance = Appearance::shared();
        const bool initial = appearance->dark();
        for (const bool dark : {!initial, initial}) {
            appearance->setDark(dark);
            const QPalette palette = item.menu()->palette();
            const QColor background = palette.color(QPalette::Window);
            QCOMPARE(background.lightnessF() < 0.5, dark);
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                QVERIFY(contrast(palette.color(role), background) >= 4.5);
            QVERIFY(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)) >= 4.5);
        }
    }
};

// Trays are the desktop's: the test runs on the session's X display, as the hub does, where Qt
// looks for the D-Bus tray; the suite's offscreen platform has no tray at all.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "SKIP: the tray item needs an X display; run the test inside scripts/session\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestTrayItem test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_trayitem.moc"
