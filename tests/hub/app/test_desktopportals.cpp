// The hub with the desktop's portal (a stand-in on a session bus of this test's own): the
// shown window follows the colour scheme and the accessibility keys live, and a desktop
// without a tray is asked to list the hub among its background apps.
#include "hub/app/backgroundmode.h"
#include "hub/app/hubapp.h"
#include "kit/corvanepalette.h"
#include "platform/appearance.h"
#include "tests/account/store/storefixture.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/standinportal.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
constexpr uint dark = 1;
constexpr uint light = 2;

}

class TestDesktopPortals : public QObject
{
    Q_OBJECT

    struct Sandbox {
        HubFixture hub;
        StoreFixture account;
        QTemporaryDir reporting;

        HubApp::Environment environment(bool trayAvailable = false)
        {
            HubApp::Environment environment;
            environment.hub = hub.environment();
            environment.account = account.environment();
            environment.reporting.serviceResource = reporting.filePath(QStringLiteral("none.plist"));
            environment.reporting.crashFolder = reporting.filePath(QStringLiteral("crashes"));
            environment.trayAvailable = trayAvailable;
            return environment;
        }
    };

    /// The colour drawn at the window's top-left corner, where only its background shows.
    static QColor cornerColour(QQuickWindow *window)
    {
        const QImage image = window->grabWindow();
        return image.isNull() ? QColor() : image.pixelColor(2, image.height() - 2);
    }

private Q_SLOTS:
    void theShownWindowFollowsTheAppearanceLive()
    {
        StandInPortal portal;
        // The argument given to start is false here, whereas the background-mode test passes true
        // for every portal except "settings only"; the setting is stored before the app exists so
        // the hub reads it at start-up.
        QVERIFY(portal.start(false));
        portal.setSetting(appearanceNamespace, colorScheme, dark, false);

        // The sandbox and app are made after the portal has started, so the hub finds it on the
        // session bus when it is built.
        Sandbox sandbox;
        HubApp app(sandbox.environment());
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        QQuickWindow *window = app.window();
        // The palette resolves the same background role as dark (true) or light (false); the
        // window's colour property is compared against these two values.
        const QColor darkBackground = CorvanePalette::background.resolve(true);
        const QColor lightBackground = CorvanePalette::background.resolve(false);

        // Read at start.
        QTRY_COMPARE(window->color(), darkBackground);

        // Switched on the desktop while the window is shown: redrawn without a restart.
        portal.setSetting(appearanceNamespace, colorScheme, light);
        QTRY_COMPARE(window->color(), lightBackground);
        // The colour property alone could change without a redraw, so the grabbed pixel is checked
        // too, with lightness 0.5 as the line between the light and dark backgrounds.
        QTRY_VERIFY(cornerColour(window).lightnessF() > 0.5);
        portal.setSetting(appearanceNamespace, colorScheme, dark);
        QTRY_COMPARE(window->color(), darkBackground);
        QTRY_VERIFY(cornerColour(window).lightnessF() < 0.5);

        // The accessibility keys the hub reads follow too.
        Appearance *appearance = Appearance::shared();
        portal.setSetting(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"), true);
        QTRY_VERIFY(appearance->increasedContrast());
        // enable-animations is the inverse of reduceMotion: false turns reduceMotion on, and true
        // turns it off again.
        portal.setSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
        QTRY_VERIFY(appearance->reduceMotion());
        portal.setSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
        QTRY_VERIFY(!appearance->reduceMotion());

        // A change made while the window was closed shows when it opens again.
        window->close();
        QTRY_VERIFY(!window->isVisible());
        portal.setSetting(appearanceNamespace, colorScheme, light);
        // Waiting for the shared appearance to drop dark makes sure the change arrived while the
        // window was hidden, not at reopening.
        QTRY_VERIFY(!appearance->dark());
        app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A plain compare, not a retry: the light colour must already be in place when the
        // reopened window is exposed.
        QCOMPARE(window->color(), lightBackground);
        QTRY_VERIFY(cornerColour(window).lightnessF() > 0.5);
    }

    void closingTheWindowQuitsUnlessTheDesktopShowsTheHub_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QString>("portal"); // none, settings only, or the Background answer
        QTest::addColumn<bool>("asked");
        QTest::addColumn<BackgroundMode::Presence>("presence");
        using P = BackgroundMode::Presence;
        // The "asked" column is true only where there is no tray and the portal offers Background;
        // with a tray no request is expected even though the portal would allow it.
        QTest::newRow("a tray") << true << "allows" << false << P::Tray;
        QTest::newRow("no tray, background allowed") << false << "allows" << true << P::BackgroundApps;
        QTest::newRow("no tray, the user said no") << false << "cancelled" << true << P::None;
        QTest::newRow("no tray, background not granted") << false << "denies" << true << P::None;
        QTest::newRow("no tray, a portal without Background") << false << "settings only" << false << P::None;
        QTest::newRow("no tray, no portal") << false << "none" << false << P::None;
    }
    void closingTheWindowQuitsUnlessTheDesktopShowsTheHub()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(QString, portal);
        QFETCH(bool, asked);
        QFETCH(BackgroundMode::Presence, presence);
        // The portal is held in an optional so the "none" row runs with no portal at all; it is
        // emplaced before the app so that it is already present when the app is built.
        std::optional<StandInPortal> standIn;
        if (portal != QLatin1String("none")) {
            standIn.emplace();
            QVERIFY(standIn->start(portal != QLatin1String("settings only")));
            if (portal == QLatin1String("cancelled"))
                standIn->setBackgroundAnswer(1, false);
            else if (portal == QLatin1String("denies"))
                standIn->setBackgroundAnswer(0, false);
        }

        Sandbox sandbox;
        HubApp app(sandbox.environment(trayAvailable));
        // Closing the window quits until the desktop is known to show the hub.
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !trayAvailable);
        QTRY_COMPARE(app.backgroundMode()->presence(), presence);
        // Once the presence is settled, quitting on close stays on only when the desktop shows the
        // hub nowhere.
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), presence == BackgroundMode::Presence::None);

        // Without a portal there are no recorded requests to check.
        if (!standIn)
            return;
        const QList<StandInPortal::BackgroundRequest> requests = standIn->backgroundRequests();
        QCOMPARE(requests.size(), asked ? 1 : 0);
        if (asked) {
            const QVariantMap &options = requests.constFirst().options;
            QCOMPARE(options.value(QStringLiteral("reason")).toString(), BackgroundMode::reason);
            QCOMPARE(options.value(QStringLiteral("autostart")), QVariant(false));
            // Each request must carry a non-empty handle_token alongside its reason and autostart
            // false.
            QVERIFY(!options.value(QStringLiteral("handle_token")).toString().isEmpty());
        }
    }
};

QTEST_MAIN(TestDesktopPortals)
#include "test_desktopportals.moc"
