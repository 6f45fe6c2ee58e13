/*
 * Exercises the kit's QML elements, and the C++ rules behind them, by building small inline QML
 * snippets against the statically imported kit plugin. create parses a snippet with the QtQuick
 * and kit imports prepended and hands back an owned object. createWindow also waits until the
 * window is exposed and active, so that key presses, clicks and grabs reach it. Tests that change
 * the shared Appearance settings put them back at the end, because that singleton outlives each
 * test. Pixel tests grab the window and scale logical coordinates by the ratio of image width to
 * window width to read device pixels.
 */
#include "kit/corvanemark.h"
#include "kit/glasssurfacelook.h"
#include "kit/symbolglyphs.h"
#include "platform/appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Links the statically built kit plugin, so the engine can resolve the kit import without loading
// a plugin file.
Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)

using Fill = GlassSurfaceLook::Fill;

class TestKitElements : public QObject
{
    Q_OBJECT
private:
    // One engine serves every test; initTestCase adds its import path before any component is
    // created.
    QQmlEngine m_engine;

    // Returns nullptr, after printing the component's errors, when the snippet fails to compile or
    // to create; the caller owns any object returned.
    std::unique_ptr<QObject> create(const QByteArray &qml)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Corvane.Kit\n" + qml, QUrl(QStringLiteral("inline.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning() << component.errors();
        return object;
    }

    std::unique_ptr<QQuickWindow> createWindow(const QByteArray &qml)
    {
        // Ownership moves from the generic object to a window pointer. If the root is not a
        // window, or never becomes exposed and active, the caller gets nullptr.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(create(qml).release()));
        if (window && QTest::qWaitForWindowExposed(window.get())) {
            window->requestActivate();
            if (QTest::qWaitForWindowActive(window.get()))
                return window;
        }
        return nullptr;
    }

    template<typename T = QQuickItem>
    static T *child(QObject *root, const char *name)
    {
        // Searches the whole tree below root for the first descendant with this objectName.
        return root->findChild<T *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    // The kit module is resolved under the qrc:/ root.
    void initTestCase() { m_engine.addImportPath(QStringLiteral("qrc:/")); }

    void glassSurfaceRule_data()
    {
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<bool>("increasedContrast");
        QTest::addColumn<bool>("glassAvailable");
        QTest::addColumn<bool>("hasTint");
        QTest::addColumn<int>("fill");
        QTest::addColumn<double>("border");
        QTest::addColumn<bool>("tinted");

        // In these rows either accessibility setting gives an opaque surface, and increased
        // contrast sets the border to 0.5 even together with reduce transparency. Otherwise glass,
        // where available, has no border and is tinted only with a tint; without glass the
        // material fill has a 0.12 border and never a tint.
        QTest::newRow("reduce transparency, glass, tint") << true << false << true << true << int(Fill::OpaqueSurface) << 0.15 << false;
        QTest::newRow("reduce transparency, no glass") << true << false << false << false << int(Fill::OpaqueSurface) << 0.15 << false;
        QTest::newRow("increased contrast") << false << true << true << true << int(Fill::OpaqueSurface) << 0.5 << false;
        QTest::newRow("both settings") << true << true << false << false << int(Fill::OpaqueSurface) << 0.5 << false;
        QTest::newRow("glass with tint") << false << false << true << true << int(Fill::Glass) << 0.0 << true;
        QTest::newRow("glass without tint") << false << false << true << false << int(Fill::Glass) << 0.0 << false;
        QTest::newRow("material ignores tint") << false << false << false << true << int(Fill::Material) << 0.12 << false;
    }
    void glassSurfaceRule()
    {
        QFETCH(bool, reduceTransparency);
        QFETCH(bool, increasedContrast);
        QFETCH(bool, glassAvailable);
        QFETCH(bool, hasTint);
        const GlassSurfaceLook look =
            GlassSurfaceLook::resolve(reduceTransparency, increasedContrast, glassAvailable, hasTint, true);
        QTEST(int(look.fill), "fill");
        QTEST(look.borderOpacity, "border");
        QTEST(look.tinted, "tinted");
        // Only the glass fill is interactive.
        QCOMPARE(look.interactive, look.fill == Fill::Glass);
    }

    void glassSurfaceFollowsTheSettingsLive()
    {
        Appearance *appearance = Appearance::shared();
        // Built without a window: the border and the fill are checked through their properties,
        // not through pixels.
        auto surface = create("GlassSurface { width: 100; height: 40; cornerRadius: 18 }");
        QVERIFY(surface);
        auto *border = child<QQuickItem>(surface.get(), "glassBorder");
        QVERIFY(border);
        QCOMPARE(border->property("radius").toDouble(), 18.0);
        const auto borderOpacity = [border] {
            return qvariant_cast<QColor>(border->property("border").value<QObject *>()->property("color")).alphaF();
        };
        // Colours keep 16 bits per channel.
        QVERIFY(qAbs(borderOpacity() - 0.12) < 1e-3);
        // Changing the shared setting updates the surface that already exists: the border goes
        // from 0.12 to 0.5, and the fill becomes fully opaque.
        appearance->setIncreasedContrast(true);
        QVERIFY(qAbs(borderOpacity() - 0.5) < 1e-3);
        auto *fill = child<QQuickItem>(surface.get(), "glassFill");
        QCOMPARE(qvariant_cast<QColor>(fill->property("color")).alphaF(), 1.0f);
        // The setting is put back because Appearance::shared is seen by the later tests.
        appearance->setIncreasedContrast(false);
    }

    void monogramTile_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("showsMark");
        QTest::addColumn<QString>("name");
        QTest::newRow("vestra") << "vestra" << false << "Vestra";
        QTest::newRow("yelvan") << "yelvan" << false << "Yelvan";
        QTest::newRow("hub") << "hub" << true << "Corvane";
    }
    void monogramTile()
    {
        QFETCH(QString, product);
        QFETCH(bool, showsMark);
        auto tile = create("MonogramTile { product: \"" + product.toUtf8() + "\"; size: 48 }");
        QVERIFY(tile);
        // Corner radius and mark line width scale with size: 48 × 0.23 = 11.04 and 48 × 0.065 =
        // 3.12.
        QCOMPARE(child(tile.get(), "tileBackground")->property("radius").toDouble(), 48 * 0.23);
        // The hub tile shows the mark in place of the symbol; the other products show the symbol.
        QCOMPARE(child(tile.get(), "tileSymbol")->isVisible(), !showsMark);
        QCOMPARE(child(tile.get(), "tileMark")->isVisible(), showsMark);
        QCOMPARE(child(tile.get(), "tileMark")->property("lineWidth").toDouble(), 48 * 0.065);
        QTEST(tile->property("accessibleName").toString(), "name");
    }

    // Fonts come in whole pixels only; a symbol's size in points keeps its fraction all the
    // same (a 48-point tile's symbol is 20.16, not 20), centred where it stands.
    void symbolsKeepFractionalSizes_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<double>("em");
        // A tile's symbol is 0.42 of the tile, so 48 × 0.42 = 20.16 and 72 × 0.42 = 30.24; the
        // bare icons use their own size directly.
        QTest::newRow("tile of 48") << QByteArray(R"(MonogramTile { product: "vestra"; size: 48 })") << 20.16;
        QTest::newRow("tile of 72") << QByteArray(R"(MonogramTile { product: "yelvan"; size: 72 })") << 30.24;
        // The 41-pixel parent in the next row puts its centre on a half pixel, 20.5, which the
        // centring check must still hit exactly.
        QTest::newRow("symbol of 13.5") << QByteArray(R"(Item { width: 40; height: 40; SymbolIcon { objectName: "tileSymbol"; anchors.centerIn: parent; name: "waveform.circle"; size: 13.5 } })")
                                        << 13.5;
        QTest::newRow("symbol of 17") << QByteArray(R"(Item { width: 41; height: 41; SymbolIcon { objectName: "tileSymbol"; anchors.centerIn: parent; name: "waveform.circle"; size: 17 } })")
                                      << 17.0;
    }
    void symbolsKeepFractionalSizes()
    {
        QFETCH(QByteArray, qml);
        QFETCH(double, em);
        auto root = create(qml);
        QVERIFY(root);
        auto *symbol = child(root.get(), "tileSymbol");
        QVERIFY(symbol);
        // The font's size in the symbol's own pixels, times what its transform makes of a pixel.
        const QRectF pixel = symbol->mapRectToScene(QRectF(0, 0, 1, 1));
        // The whole-pixel font size times that scale must equal em within 1e-9; for example, a
        // font of 20 pixels would need a scale of 1.008 to reach 20.16.
        QVERIFY2(qAbs(symbol->property("font").value<QFont>().pixelSize() * pixel.width() - em) < 1e-9,
                 qPrintable(QString::number(symbol->property("font").value<QFont>().pixelSize() * pixel.width())));
        const QPointF centre = symbol->mapToScene(QPointF(symbol->width() / 2, symbol->height() / 2));
        const auto *parent = qobject_cast<QQuickItem *>(root.get());
        // Compared exactly, so the scaling must leave the symbol's centre on the parent's centre
        // with no rounding.
        QCOMPARE(centre, QPointF(parent->width() / 2, parent->height() / 2));
    }

    // Without the platform's glass there is nothing to merge: a container hands its content
    // back as it is, each surface drawn as it would be outside one.
    void glassContainerHandsItsContentBack()
    {
        // The inner surface lands at 10 + 4 = 14 and 20 + 6 = 26 in the window. The outer one sits
        // at 164, 26, exactly 150 further right, with the same size and corner radius.
        auto window = createWindow(R"(
Window {
    width: 300; height: 100; visible: true; color: "grey"
    GlassContainer {
        objectName: "container"; x: 10; y: 20; spacing: 12
        GlassSurface { x: 4; y: 6; width: 120; height: 50; cornerRadius: 18 }
    }
    GlassSurface { x: 164; y: 26; width: 120; height: 50; cornerRadius: 18 }
}
)");
        QVERIFY(window);
        auto *container = child(window.get(), "container");
        QCOMPARE(container->property("spacing").toDouble(), 12.0);
        // The implicit size reaches the child's far edge: 4 + 120 = 124 and 6 + 50 = 56.
        QCOMPARE(container->implicitWidth(), 124.0);
        QCOMPARE(container->implicitHeight(), 56.0);
        const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        // Device pixels per logical pixel, so the loops can stay in window coordinates on
        // high-density screens.
        const qreal ratio = image.width() / qreal(window->width());
        // The band x 10 to 139 and y 20 to 81 covers the container and its surface. Each pixel
        // must equal the one 150 to its right, so the container draws nothing beyond the bare
        // surface.
        for (int y = 20; y < 82; ++y) {
            for (int x = 10; x < 140; ++x) {
                const QRgb inside = image.pixel(int(x * ratio), int(y * ratio));
                const QRgb outside = image.pixel(int((x + 150) * ratio), int(y * ratio));
                QVERIFY2(inside == outside, qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));
            }
        }
    }

    void everySymbolDrawsAsOneGlyph()
    {
        // A name the icon font has no ligature for would show as a long run of letters.
        for (const QString &symbol : SymbolGlyphs::knownSymbols()) {
            // At size 20 a single glyph stays within 30 wide; a name with no ligature would draw
            // as a run of letters and exceed that.
            auto icon = create("SymbolIcon { name: \"" + symbol.toUtf8() + "\"; size: 20 }");
            QVERIFY(icon);
            const double width = icon->property("contentWidth").toDouble();
            QVERIFY2(width > 0 && width <= 30, qPrintable(symbol + QStringLiteral(" drew %1 wide").arg(width)));
        }
    }

    void accentButton()
    {
        Appearance *appearance = Appearance::shared();
        auto button = create("AccentButton { text: \"Go\"; accent: \"#61A8FF\" }");
        QVERIFY(button);
        QCOMPARE(button->property("implicitWidth").toDouble(), 120.0);
        QCOMPARE(button->property("opacity").toDouble(), 1.0);
        button->setProperty("enabled", false);
        QCOMPARE(button->property("opacity").toDouble(), 0.5);
        QCOMPARE(button->property("scale").toDouble(), 1.0);
        // Only the capsule takes presses: not the corner of its bounding box.
        auto *item = qobject_cast<QQuickItem *>(button.get());
        // At 120 × 32 the capsule's left end is a half-circle of radius 16 centred at (16, 16).
        // (1, 1) lies about 21.2 from that centre and is outside, while (5, 16) lies 11 away and
        // is inside.
        item->setSize(QSizeF(120, 32));
        QVERIFY(!item->contains(QPointF(1, 1)));
        QVERIFY(item->contains(QPointF(60, 16)));
        QVERIFY(item->contains(QPointF(5, 16)));
        auto *label = qvariant_cast<QQuickItem *>(button->property("contentItem"));
        // The label colour follows the shared dark setting; the test sets it back to light before
        // it ends.
        appearance->setDark(true);
        QCOMPARE(qvariant_cast<QColor>(label->property("color")), QColor(0x0B, 0x0E, 0x14));
        appearance->setDark(false);
        QCOMPARE(qvariant_cast<QColor>(label->property("color")), QColor(Qt::white));
    }

    void buttonsAnswerTheKeyboardAndTheMouse()
    {
        auto window = createWindow(R"(
Window {
    width: 300; height: 120; visible: true
    PlainButton { objectName: "plain"; x: 20; y: 20; text: "One"; property int clicks: 0; onClicked: clicks++ }
    AccentButton { objectName: "accent"; x: 120; y: 20; text: "Two"; property int clicks: 0; onClicked: clicks++ }
}
)");
        QVERIFY(window);
        auto *plain = child(window.get(), "plain");
        auto *accent = child(window.get(), "accent");
        const auto clicks = [](QQuickItem *button) { return button->property("clicks").toInt(); };

        // From the keyboard: the ring shows, and Space presses on its release.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        // The first Tab lands on the plain button, the first focusable item in the window.
        QCOMPARE(window->activeFocusItem(), plain);
        QVERIFY(plain->property("visualFocus").toBool());
        // Space presses the button down, but the click counts only when the key is released.
        QTest::keyPress(window.get(), Qt::Key_Space);
        QVERIFY(plain->property("down").toBool());
        QCOMPARE(clicks(plain), 0);
        QTest::keyRelease(window.get(), Qt::Key_Space);
        QCOMPARE(clicks(plain), 1);
        QVERIFY(!plain->property("down").toBool());

        // From the mouse: the focus follows the press, without a ring.
        const QPoint centre = accent->mapToScene(QPointF(accent->width() / 2, accent->height() / 2)).toPoint();
        // A click on the accent button's centre counts once and gives it focus, but visualFocus
        // stays off because the focus came from the mouse.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(clicks(accent), 1);
        QCOMPARE(window->activeFocusItem(), accent);
        QVERIFY(!accent->property("visualFocus").toBool());
        // The capsule's corner is outside it.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, accent->mapToScene(QPointF(1, 1)).toPoint());
        QCOMPARE(clicks(accent), 1);
        // Tabbing back in shows the ring again.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        // Starting from accent, two Tabs wrap through plain and back to accent, and keyboard focus
        // shows the ring again.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), accent);
        QVERIFY(accent->property("visualFocus").toBool());

        // Disabled, neither the mouse nor the keyboard presses it.
        accent->setEnabled(false);
        // The same centre is clicked and Space is sent while the button is disabled; the count
        // must stay at one.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(clicks(accent), 1);
    }

    void aFieldDrawsItsTextOnlyInside()
    {
        // A field far narrower than its text, scrolled to the text's end, over a window of one colour.
        auto window = createWindow(R"(
Window {
    width: 300; height: 80; color: "lime"; visible: true
    InputField {
        objectName: "field"; x: 100; y: 20; width: 100
        text: "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"
        Component.onCompleted: editor.cursorPosition = text.length
    }
}
)");
        QVERIFY(window);
        auto *field = child(window.get(), "field");
        // Forty W characters cannot fit in 100 pixels, so with the cursor at the end the text is
        // scrolled and would spill on both sides if it were not clipped.
        QCOMPARE(field->property("text").toString().size(), 40);
        const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.width() / qreal(window->width());
        const QRgb green = qRgb(0, 0xFF, 0);
        QRgb inside = 0;
        int glyphs = 0;
        for (int y = 0; y < window->height(); ++y)
            for (int x = 0; x < window->width(); ++x) {
                const QRgb pixel = image.pixel(int(x * ratio), int(y * ratio));
                // The field's box in window coordinates runs from x 100 to 199, taken from its x
                // and width, and from y 20 down through its height.
                const bool inField = x >= 100 && x < 200 && y >= 20 && y < 20 + field->height();
                if (!inField)
                    QVERIFY2(pixel == green, qPrintable(QStringLiteral("drawn at %1,%2 outside the field").arg(x).arg(y)));
                // Within the border, left of where the text may go: only the field's own colour.
                else if (x >= 102 && x < 110 && y >= 22 && y < 18 + field->height()) {
                    // The first padding pixel becomes the reference and every later one must match
                    // it; zero means no reference has been taken yet.
                    if (!inside)
                        inside = pixel;
                    QVERIFY2(pixel == inside, qPrintable(QStringLiteral("text in the padding at %1,%2").arg(x).arg(y)));
                } else if (x >= 110 && x < 194 && pixel != image.pixel(int(103 * ratio), int(30 * ratio)))
                    ++glyphs;
            }
        // The text area is compared with a padding pixel at (103, 30); more than 50 differing
        // pixels shows that the text was drawn inside the field.
        QVERIFY(glyphs > 50);
    }

    void markStaysInItsBounds()
    {
        const double w = 26.4, h = 21.12;
        // The letter must start at the bottom-left corner (0, h), reach no wider than 0.56 × 26.4
        // = 14.784, and touch both the top and the bottom.
        const QList<QPointF> letter = CorvaneMark::letter(w, h);
        QCOMPARE(letter.first(), QPointF(0, h));
        double minY = h, maxY = 0;
        for (const QPointF &p : letter) {
            QVERIFY(p.x() >= 0 && p.x() <= 0.56 * w + 1e-9);
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        QCOMPARE(minY, 0.0);
        QCOMPARE(maxY, h);
        const QList<QPointF> dot = CorvaneMark::dot(w, h);
        // The dot is two points 0.1 apart horizontally at (0.92 w, 0.86 h), here (24.288,
        // 18.1632).
        QCOMPARE(dot, (QList<QPointF>{{0.92 * w, 0.86 * h}, {0.92 * w + 0.1, 0.86 * h}}));
    }
};

// QTEST_MAIN creates a GUI application, which the window, input and grab tests need.
QTEST_MAIN(TestKitElements)
#include "test_kitelements.moc"
