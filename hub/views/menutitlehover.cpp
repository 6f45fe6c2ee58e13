/*
 * Sends a synthetic hover-leave, placed just outside the title, to the title itself; a null title
 * is ignored.
 */
#include "hub/views/menutitlehover.h"

#include <QCoreApplication>
#include <QHoverEvent>
#include <QPointingDevice>
#include <QQuickItem>

void MenuTitleHover::end(QQuickItem *title)
{
    if (!title)
        return;
    const QPointF outside(-1, -1);
    QHoverEvent leave(QEvent::HoverLeave, outside, title->mapToGlobal(outside), outside, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(title, &leave);
}
