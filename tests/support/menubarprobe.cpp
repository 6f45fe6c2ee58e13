/*
 * Finds menu bar parts of a Quick window by walking its visible item tree by object name. entry
 * first waits until the open menu's rows sit at distinct heights, then matches the text property
 * of a visible child.
 */
#include "tests/support/menubarprobe.h"

#include "hub/views/hubmenubar.h"

#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace {

// Depth-first, each parent before its children; a hidden item cuts off its whole subtree, so rows
// of a closed menu are never collected.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item->isVisible())
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

QList<QQuickItem *> named(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root)
        collect(root, name, found);
    return found;
}

/// Whether the rows of the open menu are placed, each below the one before.
bool placed(QQuickWindow *window)
{
    QList<QQuickItem *> rows = named(window->contentItem(), QStringLiteral("menuEntry"));
    rows << named(window->contentItem(), QStringLiteral("menuSeparator"));
    QList<qreal> tops;
    for (QQuickItem *row : rows)
        tops << row->mapToScene(QPointF()).y();
    std::sort(tops.begin(), tops.end());
    // Duplicate tops mean rows still share a position, e.g. two rows both at y 0 before layout; an
    // empty list counts as not placed.
    return !tops.isEmpty() && std::adjacent_find(tops.cbegin(), tops.cend()) == tops.cend();
}

} // namespace

namespace MenuBarProbe {

QList<QQuickItem *> shown(QQuickWindow *window, const QString &name)
{
    return named(window->contentItem(), name);
}

HubMenuBar *bar(QQuickWindow *window)
{
    return window->findChild<HubMenuBar *>();
}

QQuickItem *title(QQuickWindow *window, int index)
{
    return named(bar(window), QStringLiteral("menuTitle")).value(index);
}

QQuickItem *entry(QQuickWindow *window, const QString &text)
{
    // qWaitFor gives up after its default timeout, and the caller then gets null.
    if (!QTest::qWaitFor([window] { return placed(window); }))
        return nullptr;
    for (QQuickItem *row : named(window->contentItem(), QStringLiteral("menuEntry"))) {
        for (QQuickItem *child : row->childItems()) {
            if (child->isVisible() && child->property("text").toString() == text)
                return row;
        }
    }
    return nullptr;
}

} // namespace MenuBarProbe
