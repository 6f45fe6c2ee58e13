#include "tests/support/drawnscene.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtQuickTest>
#include <QtTest>

namespace {

// Loader.Loading and Image.Loading.
constexpr int loadingStatus = 2;

QString describe(const QQuickItem *item)
{
    QStringList names;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            names.prepend(at->objectName());
    return QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + names.join(QLatin1Char('/'));
}

void collectPending(const QQuickItem *item, QStringList &pending)
{
    // A loader or an image that is still loading adds its items or pixels later, shown or not yet.
    if ((item->inherits("QQuickLoader") || item->inherits("QQuickImageBase"))
        && item->property("status").toInt() == loadingStatus)
        pending << describe(item) + QStringLiteral(": loading");
    // A canvas has no picture until its first paint, which it asks for once the window can show it.
    if (item->inherits("QQuickCanvasItem") && item->isVisible() && item->width() > 0 && item->height() > 0
        && item->property("contextType").toString().isEmpty())
        pending << describe(item)
                + (item->property("available").toBool() ? QStringLiteral(": not painted") : QStringLiteral(": not painted, not available yet"));
    for (const QQuickItem *child : item->childItems())
        collectPending(child, pending);
}

}

QString DrawnScene::pending(QQuickWindow *window)
{
    QStringList pending;
    collectPending(window->contentItem(), pending);
    if (QQuickTest::qIsPolishScheduled(window))
        pending << QStringLiteral("items waiting to be laid out");
    return pending.join(QLatin1Char('\n'));
}

bool DrawnScene::waitForComplete(QQuickWindow *window, QString *stillPending)
{
    if (QTest::qWaitFor([window] { return pending(window).isEmpty(); }))
        return true;
    if (stillPending)
        *stillPending = pending(window);
    return false;
}
