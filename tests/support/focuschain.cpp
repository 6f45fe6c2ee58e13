/*
 * Tabs through a window's controls and checks that each focused control shows a visible focus
 * ring. tabThrough presses Tab, records each stop by name and text, and asks ringProblem about it.
 * ringProblem finds the visible item named focusRing and checks that it lies inside the window and
 * inside every clipping ancestor. It then grabs the window and compares a pixel on the ring's left
 * edge with the ring's border colour. The walk ends when the focus comes back to its first stop,
 * or after limit presses.
 */
#include "focuschain.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Depth first; a hidden item ends the search of its whole subtree.
QQuickItem *shownRing(QQuickItem *item)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == QLatin1String("focusRing"))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *ring = shownRing(child))
            return ring;
    }
    return nullptr;
}

/// The ring of the focused item: among its own children, or, for an editor whose text is
/// clipped to its field's inside, among those of the field (the focus scope holding it) only.
QQuickItem *ringOf(QQuickItem *focused)
{
    if (QQuickItem *ring = shownRing(focused))
        return ring;
    QQuickItem *scope = focused->parentItem();
    // Climbs to the nearest focus scope; only that scope's direct children are searched.
    while (scope && !scope->isFocusScope())
        scope = scope->parentItem();
    if (!scope)
        return nullptr;
    for (QQuickItem *child : scope->childItems()) {
        if (child->isVisible() && child->objectName() == QLatin1String("focusRing"))
            return child;
    }
    return nullptr;
}

QString describe(QQuickItem *item)
{
    if (!item)
        return QStringLiteral("<nothing>");
    const QString text = item->property("text").toString();
    const QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    return text.isEmpty() ? name : name + QLatin1Char(':') + text;
}

bool near(const QColor &a, const QColor &b)
{
    // A pixel counts as the ring's colour when each of red, green and blue is within 24 of it;
    // alpha is not compared.
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 && std::abs(a.blue() - b.blue()) <= 24;
}

}

namespace FocusChain {

QString ringProblem(QQuickWindow *window, QQuickItem *focused)
{
    QQuickItem *ring = focused ? ringOf(focused) : nullptr;
    if (!ring)
        return QStringLiteral("no focus ring shown");
    const QRectF rect = ring->mapRectToScene(ring->boundingRect());
    // The ring must fit wholly in the window; a ring partly past an edge fails.
    if (!QRectF(QPointF(0, 0), window->size()).contains(rect))
        return QStringLiteral("the ring leaves the window");
    for (QQuickItem *ancestor = ring->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        // Half a pixel of slack on each side keeps a ring lying exactly on a clipping edge from
        // failing through rounding.
        if (ancestor->clip() && !ancestor->mapRectToScene(ancestor->boundingRect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
            return QStringLiteral("the ring is scrolled or clipped out of sight");
    }
    // Drawn, and not covered: the middle of its left side has its colour.
    const auto *border = ring->property("border").value<QObject *>();
    const QColor colour = border ? border->property("color").value<QColor>() : QColor();
    const QImage image = window->grabWindow();
    // The grab is in device pixels. A 2400-pixel grab of a 1200-wide window gives a ratio of 2, so
    // a ring whose left edge is at 10 is sampled at x 22.
    const qreal ratio = image.width() / qreal(window->width());
    const QPoint sample(qRound((rect.left() + 1) * ratio), qRound(rect.center().y() * ratio));
    if (image.isNull() || !image.rect().contains(sample))
        return QStringLiteral("the window could not be grabbed");
    if (!near(image.pixelColor(sample), colour))
        return QStringLiteral("the ring's colour %1 is not on screen (found %2)").arg(colour.name(), image.pixelColor(sample).name());
    return {};
}

QStringList tabThrough(QQuickWindow *window, QStringList &problems, int limit)
{
    QStringList stops;
    QQuickItem *first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        // Coming back to the first control ends the walk, so each control appears in stops once.
        if (first && focused == first)
            return stops;
        if (!first)
            first = focused;
        stops << describe(focused);
        // Let a scroll that follows the focus land before looking.
        QTest::qWait(50);
        if (const QString problem = ringProblem(window, focused); !problem.isEmpty())
            problems << describe(focused) + QStringLiteral(": ") + problem;
    }
    // Reached only when limit presses pass without the focus coming back, for example when it is
    // trapped or there are more than limit controls.
    problems << QStringLiteral("the focus never came back to where it started");
    return stops;
}

}
