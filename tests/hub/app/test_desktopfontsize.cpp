// Text follows the desktop's font size: the hub started on a desktop whose interface font is
// larger than the default draws larger text, and follows a change while it runs. The portal is a
// stand-in on a session bus of this test's own.
#include "hub/app/hubapp.h"
#include "platform/appearance.h"
#include "platform/linux/portalappearancesource.h"
#include "tests/hub/app/hubappsandbox.h"
#include "tests/support/standinportal.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

const QString gnome = QStringLiteral("org.gnome.desktop.interface");
const QString fontName = QStringLiteral("font-name");
const QString textScaling = QStringLiteral("text-scaling-factor");
const QString kde = QStringLiteral("org.kde.kdeglobals.General");

QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = find(child, name))
            return found;
    return nullptr;
}

/// The pixel size of the named text in the window, or 0 when it is not shown.
int pixelSize(QQuickWindow *window, const char *name)
{
    QQuickItem *item = find(window->contentItem(), QString::fromLatin1(name));
    return item ? item->property("font").value<QFont>().pixelSize() : 0;
}

struct Setting {
    QString ns;
    QString key;
    QVariant value;
};

} // namespace

Q_DECLARE_METATYPE(QList<Setting>)

class TestDesktopFontSize : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void portalSettingsGiveTheScale_data()
    {
        QTest::addColumn<QList<Setting>>("settings");
        QTest::addColumn<double>("scale");
        QTest::newRow("the default font") << QList<Setting>{{gnome, fontName, QStringLiteral("Cantarell 11")}} << 1.0;
        QTest::newRow("a larger font, with a style") << QList<Setting>{{gnome, fontName, QStringLiteral("Cantarell Bold 16.5")}} << 1.5;
        QTest::newRow("large text") << QList<Setting>{{gnome, textScaling, 1.25}} << 1.25;
        QTest::newRow("font and large text")
            << QList<Setting>{{gnome, fontName, QStringLiteral("Noto Sans 13.2")}, {gnome, textScaling, 1.25}} << 1.5;
        QTest::newRow("the other desktop's font")
            << QList<Setting>{{kde, QStringLiteral("font"), QStringLiteral("Noto Sans,15,-1,5,50,0,0,0,0,0")}} << 1.5;
        // Sizes no desktop means leave the text as it is.
        QTest::newRow("a font without a size") << QList<Setting>{{gnome, fontName, QStringLiteral("Cantarell")}} << 1.0;
        QTest::newRow("no scaling at all") << QList<Setting>{{gnome, textScaling, 0.0}} << 1.0;
        QTest::newRow("a negative size") << QList<Setting>{{kde, QStringLiteral("font"), QStringLiteral("Sans,-3")}} << 1.0;
    }
    void portalSettingsGiveTheScale()
    {
        QFETCH(QList<Setting>, settings);
        QFETCH(double, scale);
        Appearance appearance;
        for (const Setting &s : settings)
            PortalAppearanceSource::apply(&appearance, s.ns, s.key, s.value);
        QCOMPARE(appearance.fontScale(), scale);
    }

    void theHubDrawsLargerTextOnADesktopWithALargerFont()
    {
        StandInPortal portal;
        portal.setSetting(gnome, fontName, QStringLiteral("Cantarell 16.5"), false);
        QVERIFY(portal.start(false));

        HubAppSandbox sandbox;
        HubApp app(sandbox.environment());
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QQuickWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Read at start: the sign-in card at one and a half times its default sizes.
        QTRY_COMPARE(pixelSize(window, "accountCardTitle"), 33);
        QCOMPARE(pixelSize(window, "accountCardSubtitle"), 20);
        QCOMPARE(pixelSize(window, "emailField"), 20);

        // The signed-in screens too.
        app.account()->setPhase(AccountStore::Phase::signedIn());
        QTRY_COMPARE(pixelSize(window, "cardName"), 23);
        QCOMPARE(pixelSize(window, "screenTitle"), 26);
        QCOMPARE(pixelSize(window, "cardStatus"), 15);

        // Back to the desktop's default while the hub runs: today's sizes.
        portal.setSetting(gnome, fontName, QStringLiteral("Cantarell 11"));
        QTRY_COMPARE(pixelSize(window, "cardName"), 15);
        QCOMPARE(pixelSize(window, "screenTitle"), 17);
        QCOMPARE(pixelSize(window, "cardStatus"), 10);
    }
};

QTEST_MAIN(TestDesktopFontSize)
#include "test_desktopfontsize.moc"
