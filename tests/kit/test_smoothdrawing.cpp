// The suite's rounded shapes, its mark and its busy indicator drawn by the software renderer
// (the hub's renderer where there is no GPU) with smooth, antialiased edges, and the switch in the
// suite's look. Zoomed crops of the edges go to build/tests/drawing-crops/ for a person to see.
#include "kit/contrast.h"
#include "platform/appearance.h"
#include "tests/support/testpaths.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

/// A window of one colour holding the item that `qml` describes, named "subject".
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvane.Kit
import Corvane.Hub
Window {
    property alias background: fill.color
    width: 120; height: 120; visible: true
    Rectangle { id: fill; anchors.fill: parent }
    Item {
        x: 20; y: 20; width: 80; height: 80
        %1
    }
}
)";

QString cropsFolder() { return TestPaths::binaryDir() + QStringLiteral("/tests/drawing-crops"); }

} // namespace

class TestSmoothDrawing : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;

    std::unique_ptr<QQuickWindow> show(const QByteArray &subject, const QColor &background)
    {
        QQmlComponent component(&m_engine);
        component.setData(QString::fromLatin1(windowQml).arg(QString::fromLatin1(subject)).toUtf8(), QUrl(QStringLiteral("drawing.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return nullptr;
        }
        window->setProperty("background", background);
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // A canvas paints in a later frame than the one that first shows the window.
        const QRgb plain = background.rgb();
        const bool drawn = QTest::qWaitFor([&] {
            const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
            for (int y = 20; y < 100; ++y)
                for (int x = 20; x < 100; ++x)
                    if (image.pixel(x, y) != plain)
                        return true;
            return false;
        });
        if (!drawn)
            qWarning() << "nothing was drawn";
        return window;
    }

    static QQuickItem *subject(QQuickWindow *window)
    {
        return window->findChild<QQuickItem *>(QStringLiteral("subject"));
    }

    /**
     * The pixels of `area` (in the subject's coordinates) that the subject covers only in part:
     * drawn once over white and once over black, such a pixel differs between the two pictures
     * and is neither background. A hard, stair-stepped edge has none: each of its pixels is
     * either the background or the shape.
     */
    int partlyCoveredPixels(const QByteArray &qml, const QRectF &area, const QString &crop)
    {
        auto white = show(qml, Qt::white);
        auto black = show(qml, Qt::black);
        if (!white || !black)
            return -1;
        QQuickItem *drawn = subject(white.get());
        if (!drawn)
            return -1;
        const QRect rect = drawn->mapRectToScene(area).toAlignedRect();
        const QImage overWhite = white->grabWindow().convertToFormat(QImage::Format_RGB32).copy(rect);
        const QImage overBlack = black->grabWindow().convertToFormat(QImage::Format_RGB32).copy(rect);
        // Eight times larger, each pixel a square, so that a person sees the edge as drawn.
        overWhite.scaled(overWhite.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(cropsFolder() + QLatin1Char('/') + crop + QStringLiteral(".png"));
        int partly = 0;
        for (int y = 0; y < overWhite.height(); ++y)
            for (int x = 0; x < overWhite.width(); ++x) {
                const QRgb w = overWhite.pixel(x, y), b = overBlack.pixel(x, y);
                if (w != b && w != qRgb(255, 255, 255) && b != qRgb(0, 0, 0))
                    ++partly;
            }
        return partly;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QVERIFY(QDir().mkpath(cropsFolder()));
    }

    void edgesAreAntialiased_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<int>("atLeast");
        // A corner of a 56-point tile (radius 12.88). Its 1-point border alone blends about ten
        // pixels; a smooth fill blends two or three more in each row the curve crosses.
        QTest::newRow("tile-corner") << QByteArray("MonogramTile { objectName: \"subject\"; product: \"vestra\"; size: 56 }")
                                     << QRectF(0, 0, 14, 14) << 25;
        QTest::newRow("hub-tile-corner") << QByteArray("MonogramTile { objectName: \"subject\"; product: \"hub\"; size: 56 }")
                                         << QRectF(0, 0, 14, 14) << 25;
        // The mark alone: its slanted strokes and round caps.
        QTest::newRow("mark") << QByteArray("CorvaneMark { objectName: \"subject\"; width: 31; height: 25; lineWidth: 3.6; color: \"#A88CFF\" }")
                              << QRectF(0, 0, 31, 25) << 30;
        // A frame of the card's 20-point busy indicator, still so that both pictures show the same.
        QTest::newRow("busy-indicator") << QByteArray("SpinnerRing { objectName: \"subject\"; width: 20; height: 20; color: \"#A88CFF\" }")
                                        << QRectF(0, 0, 20, 20) << 20;
    }
    void edgesAreAntialiased()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QRectF, area);
        QFETCH(int, atLeast);
        const int partly = partlyCoveredPixels(qml, area, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(partly >= atLeast, qPrintable(QStringLiteral("%1 partly covered pixels").arg(partly)));
    }

    void switchInTheSuitesLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("checked");
        QTest::newRow("light, on") << false << true;
        QTest::newRow("light, off") << false << false;
        QTest::newRow("dark, on") << true << true;
        QTest::newRow("dark, off") << true << false;
    }
    void switchInTheSuitesLook()
    {
        QFETCH(bool, dark);
        QFETCH(bool, checked);
        Appearance::shared()->setDark(dark);
        Appearance::shared()->setReduceMotion(true);
        const auto restore = qScopeGuard([] {
            Appearance::shared()->setDark(false);
            Appearance::shared()->setReduceMotion(false);
        });
        const QColor accent = dark ? QColor(0xA88CFF) : QColor(0x6B40C7);
        auto window = show(QStringLiteral("HubSwitch { objectName: \"subject\"; checked: %1 }").arg(checked ? QStringLiteral("true") : QStringLiteral("false")).toUtf8(),
                           dark ? QColor(0x0B0E14) : QColor(0xF1F3F9));
        QVERIFY(window);
        QQuickItem *track = window->findChild<QQuickItem *>(QStringLiteral("switchTrack"));
        QQuickItem *knob = window->findChild<QQuickItem *>(QStringLiteral("switchKnob"));
        QVERIFY(track && knob);
        const QRectF trackRect = track->mapRectToScene(track->boundingRect());
        const QRectF knobRect = knob->mapRectToScene(knob->boundingRect());
        // The knob lies inside its track, at the end that tells the state.
        QVERIFY2(trackRect.contains(knobRect), qPrintable(QStringLiteral("knob %1,%2 %3x%4 outside the track")
                                                              .arg(knobRect.x()).arg(knobRect.y()).arg(knobRect.width()).arg(knobRect.height())));
        QVERIFY(knobRect.height() < trackRect.height());
        QCOMPARE(knobRect.center().x() > trackRect.center().x(), checked);

        // Drawn: the track beside the knob is the accent when on, and only then.
        const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        const QPointF free = checked ? QPointF(trackRect.left() + trackRect.height() / 2, trackRect.center().y())
                                     : QPointF(trackRect.right() - trackRect.height() / 2, trackRect.center().y());
        const QColor drawn = image.pixelColor(free.toPoint());
        QCOMPARE(drawn.rgb() == accent.rgb(), checked);
        // Off, the track still stands out from the window around it.
        if (!checked)
            QVERIFY(Contrast::ratio(drawn, dark ? QColor(0x0B0E14) : QColor(0xF1F3F9)) > 1.1);
    }
};

QTEST_MAIN(TestSmoothDrawing)
#include "test_smoothdrawing.moc"
