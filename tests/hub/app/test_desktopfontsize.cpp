// Text follows the desktop's font size: the hub started on a desktop whose interface font is
// larger than the default draws larger text, and follows a change while it runs. The portal is a
// stand-in on a session bus of this test's own.
#include "hub/app/hubapp.h"
#include "hub/model/hubmodel.h"
#include "hub/views/hubmenubar.h"
#include "platform/appearance.h"
#include "platform/linux/portalappearancesource.h"
#include "tests/hub/app/hubappsandbox.h"
#include "tests/support/menubarprobe.h"
#include "tests/support/standinportal.h"

#include <QFontMetricsF>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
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

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(item->boundingRect());
}

/// `inner` lies within `outer`, give or take the half pixel of rounding.
bool inside(const QRectF &outer, const QRectF &inner)
{
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

/// The visible text inside `item` that shows `text`.
QQuickItem *textShowing(QQuickItem *item, const QString &text)
{
    if (!item->isVisible())
        return nullptr;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = textShowing(child, text))
            return found;
    return nullptr;
}

/// How tall a line of the text's font is.
qreal lineHeight(const QQuickItem *text)
{
    return QFontMetricsF(text->property("font").value<QFont>()).height();
}

/// Everything wrong with the sidebar as drawn: each row's title, symbol and badge inside the
/// row's band, no title cut short, and the focus ring around the selected row's title only.
QStringList sidebarProblems(QQuickWindow *window)
{
    QStringList problems;
    QList<QQuickItem *> rows;
    for (const QString &title : {u"Apps"_qs, u"Audio Engine"_qs, u"Activity"_qs, u"Settings"_qs}) {
        QQuickItem *row = find(window->contentItem(), u"sidebarRow_"_qs + title);
        if (!row)
            return {u"no row "_qs + title};
        rows << row;
    }
    QQuickItem *ring = nullptr;
    QList<QRectF> labels;
    for (QQuickItem *row : rows) {
        const QString title = row->objectName().mid(11);
        const auto *band = row->property("background").value<QQuickItem *>();
        QQuickItem *label = textShowing(row, title);
        QQuickItem *symbol = find(row, u"sidebarSymbol"_qs);
        if (!band || !label || !symbol) {
            problems << title + u": no band, title or symbol"_qs;
            continue;
        }
        labels << sceneRect(label);
        const QRectF bandRect = sceneRect(band);
        if (!inside(bandRect, sceneRect(label)))
            problems << title + u": the title leaves its band"_qs;
        if (label->property("truncated").toBool())
            problems << title + u": the title is cut short"_qs;
        if (!inside(bandRect, sceneRect(symbol)))
            problems << title + u": the symbol leaves its band"_qs;
        if (QQuickItem *badge = find(row, u"sidebarBadge"_qs)) {
            if (!inside(bandRect, sceneRect(badge)))
                problems << title + u": the badge leaves its band"_qs;
            if (QQuickItem *number = find(badge, u"sidebarBadgeText"_qs); !number || !inside(sceneRect(badge), sceneRect(number)))
                problems << title + u": the badge's number leaves the badge"_qs;
        }
        if (QQuickItem *shown = find(row, u"focusRing"_qs)) {
            ring = shown;
            if (!inside(sceneRect(shown), sceneRect(label)))
                problems << title + u": the title leaves the focus ring"_qs;
        }
    }
    if (!ring)
        return problems << u"no focus ring"_qs;
    // The ring draws a line along its edge: no other title may lie under it.
    const QRectF ringRect = sceneRect(ring);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (ring->parentItem() != rows[i] && ringRect.intersects(labels[i]))
            problems << rows[i]->objectName().mid(11) + u": the focus ring cuts through the title"_qs;
    }
    return problems;
}

/// The line heights of the menu bar's first title and its open menu's first entry, with
/// everything wrong with where they lie: each text inside its title, entry and the bar.
struct MenuReading {
    qreal title = 0;
    qreal entry = 0;
    qreal barHeight = 0;
    QStringList problems;
};

MenuReading readMenus(QQuickWindow *window)
{
    MenuReading reading;
    HubMenuBar *bar = MenuBarProbe::bar(window);
    QQuickItem *title = MenuBarProbe::title(window, 0);
    if (!bar || !title)
        return {0, 0, 0, {u"no menu bar"_qs}};
    reading.barHeight = bar->height();
    QTest::keyClick(window, Qt::Key_F10);
    QQuickItem *titleText = textShowing(title, bar->menus().value(0)->styledText());
    QQuickItem *entry = MenuBarProbe::entry(window, u"Check for Updates\u2026"_qs);
    QQuickItem *entryText = entry ? textShowing(entry, u"Check for Updates\u2026"_qs) : nullptr;
    QQuickItem *quit = MenuBarProbe::entry(window, u"Quit Corvane"_qs);
    QQuickItem *shortcut = quit ? find(quit, u"menuShortcut"_qs) : nullptr;
    if (!titleText || !entryText || !shortcut) {
        QTest::keyClick(window, Qt::Key_Escape);
        return {0, 0, 0, {u"no title, entry or shortcut text"_qs}};
    }
    reading.title = lineHeight(titleText);
    reading.entry = lineHeight(entryText);
    if (!inside(sceneRect(title), sceneRect(titleText)) || !inside(sceneRect(bar), sceneRect(titleText)))
        reading.problems << u"the title leaves the menu bar"_qs;
    if (!inside(sceneRect(entry), sceneRect(entryText)))
        reading.problems << u"the entry's text leaves its row"_qs;
    if (!inside(sceneRect(quit), sceneRect(shortcut)) || sceneRect(shortcut).intersects(sceneRect(textShowing(quit, u"Quit Corvane"_qs))))
        reading.problems << u"the shortcut leaves its row or runs into the entry's text"_qs;
    QTest::keyClick(window, Qt::Key_Escape);
    return reading;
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

        ShownHub hub;
        QVERIFY(hub.show());
        HubApp &app = hub.app;
        QQuickWindow *window = hub.window;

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

    // Rows, their band and focus ring, badges, the menu bar and its menus size from the text
    // they hold: at a larger font or a larger text scaling nothing leaves its place, the menus'
    // text grows with the rest, and at the default font everything keeps its size.
    void theSidebarAndTheMenusGrowWithTheirText()
    {
        StandInPortal portal;
        portal.setSetting(gnome, fontName, QStringLiteral("Cantarell 11"), false);
        portal.setSetting(gnome, textScaling, 1.0, false);
        QVERIFY(portal.start(false));

        ShownHub hub;
        QVERIFY(hub.show());
        HubApp &app = hub.app;
        QQuickWindow *window = hub.window;
        app.account()->setPhase(AccountStore::Phase::signedIn());
        // A badge on the "Apps" row, once the first check (which finds no catalogue) is done.
        QTRY_VERIFY(!app.model()->manifestErrorText().isEmpty());
        app.model()->setState(CorvaneProduct::Ombrel, InstallState::updateAvailable(u"1.2"_qs, u"1.3"_qs));
        QQuickItem *sidebar = nullptr;
        QTRY_VERIFY((sidebar = find(window->contentItem(), u"sidebar"_qs)));
        QTRY_VERIFY(find(window->contentItem(), u"sidebarBadge"_qs));
        sidebar->forceActiveFocus(Qt::TabFocusReason);

        struct Step {
            const char *name;
            QString font;
            double scaling;
        };
        const QList<Step> steps{{"the default font", u"Cantarell 11"_qs, 1},
                                {"Cantarell 16", u"Cantarell 16"_qs, 1},
                                {"text scaled by 1.5", u"Cantarell 11"_qs, 1.5},
                                {"the default font again", u"Cantarell 11"_qs, 1}};
        MenuReading atDefault;
        for (const Step &step : steps) {
            portal.setSetting(gnome, fontName, step.font);
            portal.setSetting(gnome, textScaling, step.scaling);
            const double scale = step.font == u"Cantarell 16"_qs ? 16.0 / 11 : step.scaling;
            QTRY_COMPARE(Appearance::shared()->fontScale(), scale);
            QVERIFY(QQuickTest::qWaitForPolish(window));

            // The ring on each row in turn.
            for (int row = 0; row < 4; ++row) {
                if (row > 0)
                    QTest::keyClick(window, Qt::Key_Down);
                QVERIFY(QQuickTest::qWaitForPolish(window));
                const QStringList problems = sidebarProblems(window);
                QVERIFY2(problems.isEmpty(), qPrintable(QString::fromLatin1(step.name) + u": "_qs + problems.join(u"; "_qs)));
            }
            QTest::keyClick(window, Qt::Key_Up);
            QTest::keyClick(window, Qt::Key_Up);
            QTest::keyClick(window, Qt::Key_Up);

            const MenuReading menus = readMenus(window);
            QVERIFY2(menus.problems.isEmpty(), qPrintable(QString::fromLatin1(step.name) + u": "_qs + menus.problems.join(u"; "_qs)));
            const QQuickItem *apps = find(window->contentItem(), u"sidebarRow_Apps"_qs);
            QVERIFY(apps);
            if (scale == 1) {
                // Today's sizes.
                QCOMPARE(apps->height(), 32.0);
                QCOMPARE(menus.barHeight, 40.0);
                if (atDefault.title == 0)
                    atDefault = menus;
                QCOMPARE(menus.title, atDefault.title);
                QCOMPARE(menus.entry, atDefault.entry);
            } else {
                QVERIFY2(menus.title > atDefault.title, step.name);
                QVERIFY2(menus.entry > atDefault.entry, step.name);
            }
            // The keys came back to the sidebar.
            QCOMPARE(window->activeFocusItem(), sidebar);
        }
    }
};

QTEST_MAIN(TestDesktopFontSize)
#include "test_desktopfontsize.moc"
