// Every text the hub draws is legible: each screen and card state of the real window, in the
// light and the dark appearance, drawn by the software renderer as on a machine without a GPU.
// A text's colour (with its opacity) is measured against the pixels drawn behind its glyphs.
#include "hub/app/hubapp.h"
#include "hub/model/hubmodel.h"
#include "hub/views/hubmenubar.h"
#include "kit/contrast.h"
#include "kit/symbolglyphs.h"
#include "platform/appearance.h"
#include "tests/hub/app/hubappsandbox.h"
#include "tests/hub/model/catalogueserver.h"
#include "tests/support/drawnscene.h"
#include "tests/support/menubarprobe.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

bool isText(QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput");
}

// Only what a person can see: hidden items, fully transparent ones and their children drop out.
void collectTexts(QQuickItem *item, QList<QQuickItem *> &found)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (isText(item) && !item->property("text").toString().isEmpty())
        found << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, found);
}

double effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

/// The part of the window where the item's text is drawn and not clipped away.
QRect visibleTextRect(QQuickItem *item, const QSize &windowSize)
{
    QRectF rect = item->mapRectToScene(item->boundingRect());
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (ancestor->clip())
            rect &= ancestor->mapRectToScene(ancestor->clipRect());
    return rect.toAlignedRect() & QRect(QPoint(0, 0), windowSize);
}

struct Reading {
    QString text;
    QString where;
    double ratio = 0;
    double required = 0;
    QColor colour;
    QColor behind;
};

QString describe(const Reading &r)
{
    return QStringLiteral("\"%1\" (%2): %3 over %4 measures %5:1, needs %6:1")
        .arg(r.text.left(40), r.where, r.colour.name(QColor::HexArgb), r.behind.name())
        .arg(r.ratio, 0, 'f', 2)
        .arg(r.required);
}

QString path(QQuickItem *item)
{
    QStringList names;
    for (; item; item = item->parentItem())
        if (!item->objectName().isEmpty())
            names.prepend(item->objectName());
    return names.join(QLatin1Char('/'));
}

/**
 * Measures every visible, enabled text of the window: draws the window once as it is and once
 * with every text's colour made transparent, so that the pixels that changed are the glyphs and
 * the second picture shows what is behind them. The worst pixel behind a text counts.
 */
QList<Reading> measure(QQuickWindow *window)
{
    QList<QQuickItem *> texts;
    collectTexts(window->contentItem(), texts);
    const QImage shown = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    QList<QColor> colours;
    for (QQuickItem *text : texts) {
        colours << text->property("color").value<QColor>();
        // A C++ write leaves the item's binding in place.
        text->setProperty("color", QColor(Qt::transparent));
    }
    const QImage behind = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    for (qsizetype i = 0; i < texts.size(); ++i)
        texts[i]->setProperty("color", colours[i]);

    QList<Reading> readings;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QQuickItem *text = texts[i];
        // Inactive controls are exempt, as the accessibility guidelines allow: their dimmed
        // titles are what tells a person they cannot be used now.
        if (!text->isEnabled())
            continue;
        const QRect rect = visibleTextRect(text, shown.size());
        if (rect.isEmpty())
            continue;
        const QFont font = text->property("font").value<QFont>();
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
        // A symbol is a graphic, for which the guidelines ask 3:1.
        const bool symbol = font.family() == QLatin1String(SymbolGlyphs::fontFamily);
        QColor colour = colours[i];
        colour.setAlphaF(float(colour.alphaF() * effectiveOpacity(text)));
        Reading reading{text->property("text").toString(), path(text), 100, symbol ? 3.0 : Contrast::required(pixels, font.weight() >= QFont::Bold), colour, {}};
        bool glyphs = false;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (shown.pixel(x, y) == behind.pixel(x, y))
                    continue;
                glyphs = true;
                const QColor background = behind.pixelColor(x, y);
                const double ratio = Contrast::ratio(Contrast::over(colour, background), background);
                if (ratio < reading.ratio) {
                    reading.ratio = ratio;
                    reading.behind = background;
                }
            }
        // A text in view whose glyphs changed nothing is drawn in the colour behind it.
        if (!glyphs)
            reading.ratio = 1;
        readings << reading;
    }
    return readings;
}

/// The colour most of the item's pixels have in the picture: a row's fill, its text aside.
QColor dominantColour(const QImage &picture, QQuickItem *item)
{
    // Inside the row's edge, where the menu's outline may run.
    const QRect rect = item->mapRectToScene(item->boundingRect()).toAlignedRect().adjusted(2, 2, -2, -2) & picture.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb most = 0;
    int count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    }
    return QColor::fromRgb(most);
}

// The appearance the current row of a light/dark × contrast table names, until the guard goes.
[[nodiscard]] auto useTheRowsAppearance()
{
    QFETCH(bool, dark);
    QFETCH(bool, increasedContrast);
    Appearance::shared()->setDark(dark);
    Appearance::shared()->setIncreasedContrast(increasedContrast);
    return qScopeGuard([] {
        Appearance::shared()->setDark(false);
        Appearance::shared()->setIncreasedContrast(false);
    });
}

} // namespace

class TestLegibility : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // As on a machine without a GPU, where the hub draws with the software renderer.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Screens and phases switch at once, so that each picture shows its state settled.
        Appearance::shared()->setReduceMotion(true);
        QVERIFY(m_server.start());
    }

    void everyTextIsLegibleOnEveryScreen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("increasedContrast");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        // Opaque surfaces and stronger borders: the texts must hold there too.
        QTest::newRow("light, increased contrast") << false << true;
        QTest::newRow("dark, increased contrast") << true << true;
    }
    void everyTextIsLegibleOnEveryScreen()
    {
        const auto standardAgain = useTheRowsAppearance();

        // The first check fails, so the apps screen shows the catalogue's error.
        m_server.respond(500, {});
        HubAppSandbox sandbox;
        HubApp app(sandbox.environment(false, m_server.baseUrl(), m_server.trust()));
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QQuickWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        AccountStore &account = *app.account();
        HubModel &model = *app.model();
        QTRY_VERIFY(!account.starting());

        QStringList failures;
        int measured = 0;
        const auto check = [&](const QString &scene) {
            // No caret blinks between the two pictures. An open menu holds the keys, and keeps
            // them so as to stay open.
            if (QQuickItem *focused = window->activeFocusItem(); focused && !qobject_cast<HubMenuBar *>(focused))
                focused->setFocus(false);
            // The signed-in screens build on the loader's thread and canvases paint a frame
            // later: a picture taken before then shows half a scene.
            if (QString pending; !DrawnScene::waitForComplete(window, &pending)) {
                failures << scene + QStringLiteral(": never fully drawn: ") + pending;
                return;
            }
            for (const Reading &reading : measure(window)) {
                ++measured;
                if (reading.ratio < reading.required) {
                    failures << scene + QStringLiteral(": ") + describe(reading);
                    // The test's own message is cut short; every failure is told here.
                    qWarning().noquote() << failures.last();
                }
            }
        };

        using Phase = AccountStore::Phase;
        account.setPhase(Phase::loading());
        check(QStringLiteral("loading card"));
        account.setPhase(Phase::storageUnavailable(QStringLiteral("Corvane could not access its saved account.")));
        check(QStringLiteral("storage card"));
        account.setPhase(Phase::signedOut());
        check(QStringLiteral("e-mail card, empty"));
        account.setPhase(Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")));
        account.setErrorMessage(QStringLiteral("Enter a valid email address."));
        account.setEmail(QStringLiteral("ada@example.com"));
        check(QStringLiteral("e-mail card, notice and error"));
        account.setPhase(Phase::codeSent(QStringLiteral("ada@example.com")));
        check(QStringLiteral("code card"));
        account.setErrorMessage(std::nullopt);

        // The menus, an entry highlighted, one disabled (exempt, as above). Signed out, they
        // cover none of the content's texts, which the measure would take for unreadable.
        const auto openMenu = [&](Qt::Key mnemonic, int highlighted) {
            QTest::keyClick(window, mnemonic, Qt::AltModifier);
            for (int step = 0; step <= highlighted; ++step)
                QTest::keyClick(window, Qt::Key_Down);
        };
        openMenu(Qt::Key_C, 1);
        check(QStringLiteral("Corvane menu"));
        openMenu(Qt::Key_A, 0);
        check(QStringLiteral("Account menu, signed out"));
        QTest::keyClick(window, Qt::Key_Escape);

        account.setPhase(Phase::signedIn());
        QTRY_VERIFY(!model.manifestErrorText().isEmpty());
        model.setState(CorvaneProduct::Vestra, InstallState::downloading(0.505));
        model.setState(CorvaneProduct::Pelko, InstallState::comingSoon());
        model.setState(CorvaneProduct::Ombrel, InstallState::updateAvailable(QStringLiteral("1.2"), QStringLiteral("1.3")));
        model.setState(CorvaneProduct::Lumo, InstallState::failed(QStringLiteral("The disk is full.")));
        model.setState(CorvaneProduct::Dalmir, InstallState::notInstalled());
        model.setState(CorvaneProduct::Yelvan, InstallState::unknown());
        check(QStringLiteral("apps, first states"));
        model.setState(CorvaneProduct::Vestra, InstallState::installing());
        model.setState(CorvaneProduct::Pelko, InstallState::installed(QStringLiteral("2.0")));
        model.handleURL(QStringLiteral("corvane://install/pelko"));
        check(QStringLiteral("apps, more states, a highlighted card"));

        model.setScreen(HubScreen::Engine);
        check(QStringLiteral("audio engine, no catalogue"));
        m_server.respond(200, HubFixture::json(HubFixture::catalogue()));
        QCoro::waitFor(model.checkForUpdates());
        check(QStringLiteral("audio engine, with the catalogue"));

        model.setScreen(HubScreen::Activity);
        check(QStringLiteral("activity"));
        model.setScreen(HubScreen::Settings);
        check(QStringLiteral("settings"));

        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        // The measurement saw the texts: every scene has several.
        QVERIFY2(measured > 100, qPrintable(QString::number(measured)));
    }

    // The entry the keys or the pointer reached stands out from the others by its fill, as a state
    // shown by colour alone must (3:1), and its text stays as legible as any (4.5:1).
    void theHighlightedMenuEntryStandsOut_data() { everyTextIsLegibleOnEveryScreen_data(); }
    void theHighlightedMenuEntryStandsOut()
    {
        const auto standardAgain = useTheRowsAppearance();
        HubAppSandbox sandbox;
        HubApp app(sandbox.environment(false, m_server.baseUrl(), m_server.trust()));
        QQmlApplicationEngine engine;
        QVERIFY(app.showMainWindow(engine));
        QQuickWindow *window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!app.account()->starting());

        struct Case {
            Qt::Key mnemonic;
            Qt::Key walk;
            QString highlighted;
            QStringList texts;
            QString neighbour;
        };
        const QList<Case> cases{
            {Qt::Key_C, Qt::Key_Down, u"Check for Updates\u2026"_qs, {u"Check for Updates\u2026"_qs}, u"Quit Corvane"_qs},
            {Qt::Key_C, Qt::Key_Up, u"Quit Corvane"_qs, {u"Quit Corvane"_qs, u"Ctrl+Q"_qs}, u"Check for Updates\u2026"_qs},
            // Beside an entry that cannot be chosen now.
            {Qt::Key_A, Qt::Key_Down, u"Refresh Account"_qs, {u"Refresh Account"_qs}, u"Sign Out"_qs},
        };
        QStringList failures;
        for (const Case &c : cases) {
            QTest::keyClick(window, c.mnemonic, Qt::AltModifier);
            QTest::keyClick(window, c.walk);
            QQuickItem *highlighted = MenuBarProbe::entry(window, c.highlighted);
            QQuickItem *neighbour = MenuBarProbe::entry(window, c.neighbour);
            QVERIFY(highlighted && neighbour);
            QString pending;
            QVERIFY2(DrawnScene::waitForComplete(window, &pending), qPrintable(pending));
            const QImage picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            const QColor fill = dominantColour(picture, highlighted);
            const QColor beside = dominantColour(picture, neighbour);
            if (const double ratio = Contrast::ratio(fill, beside); ratio < 3)
                failures << u"\"%1\" highlighted: %2 beside %3 measures %4:1, needs 3:1"_qs.arg(c.highlighted, fill.name(),
                                                                                               beside.name())
                                .arg(ratio, 0, 'f', 2);
            const QList<Reading> readings = measure(window);
            for (const QString &text : c.texts) {
                const auto reading = std::find_if(readings.cbegin(), readings.cend(),
                                                  [&text](const Reading &r) { return r.text == text; });
                if (reading == readings.cend())
                    failures << u"\"%1\" not measured"_qs.arg(text);
                else if (reading->ratio < 4.5)
                    failures << describe(*reading);
            }
            QTest::keyClick(window, Qt::Key_Escape);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(TestLegibility)
#include "test_legibility.moc"
