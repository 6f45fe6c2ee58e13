/*
 * Keeps the focused control of a scrolling view in sight. setFlickable follows the view's window,
 * watchWindow holds a single connection to that window's focus changes, and focusMoved handles
 * each change. For a focused item inside the view's content, focusMoved computes a new contentY
 * with contentYShowing and sets it only when the value differs.
 */
#include "hub/views/focusscroller.h"

#include <QQuickWindow>

#include <algorithm>

FocusScroller::FocusScroller(QObject *parent) : QObject(parent) {}

void FocusScroller::setFlickable(QQuickItem *flickable)
{
    if (m_flickable == flickable)
        return;
    if (m_flickable)
        disconnect(m_flickable, &QQuickItem::windowChanged, this, nullptr);
    m_flickable = flickable;
    if (m_flickable)
        connect(m_flickable, &QQuickItem::windowChanged, this, &FocusScroller::watchWindow);
    watchWindow();
    Q_EMIT flickableChanged();
}

void FocusScroller::watchWindow()
{
    // The old window's connection is dropped first, so a change of window never leaves two
    // connections firing.
    disconnect(m_windowConnection);
    if (m_flickable && m_flickable->window())
        m_windowConnection =
            connect(m_flickable->window(), &QQuickWindow::activeFocusItemChanged, this, &FocusScroller::focusMoved);
}

qreal FocusScroller::contentYShowing(const QRectF &target, qreal viewHeight, qreal contentY, qreal minY, qreal maxY)
{
    qreal y = contentY;
    if (target.bottom() > viewHeight)
        y += target.bottom() - viewHeight;
    // Example: with view height 100 and contentY 0, a target from 80 to 130 gives y 30. A target
    // from -20 to 130 first gives 30, then its top wins and y becomes -20, which is then clamped.
    if (target.top() - (y - contentY) < 0)
        y = contentY + target.top();
    // max keeps the range valid when the content is shorter than the view and maxY falls below
    // minY.
    return std::clamp(y, minY, std::max(minY, maxY));
}

void FocusScroller::focusMoved()
{
    if (!m_flickable || !m_flickable->window())
        return;
    QQuickItem *focused = m_flickable->window()->activeFocusItem();
    auto *content = m_flickable->property("contentItem").value<QQuickItem *>();
    if (!focused || !content || !content->isAncestorOf(focused))
        return;
    const QRectF target = focused->mapRectToItem(m_flickable, focused->boundingRect()).adjusted(-margin, -margin, margin, margin);
    const qreal contentY = m_flickable->property("contentY").toReal();
    const qreal originY = m_flickable->property("originY").toReal();
    const qreal maxY = originY + m_flickable->property("contentHeight").toReal() - m_flickable->height();
    const qreal y = contentYShowing(target, m_flickable->height(), contentY, originY, maxY);
    if (y != contentY)
        m_flickable->setProperty("contentY", y);
}
