#pragma once

#include <QList>
#include <QString>

class HubMenuBar;
class QQuickItem;
class QQuickWindow;

/// Finding the parts of a window's menu bar as a user sees them.
namespace MenuBarProbe {

/// The window's visible items of that object name, each before the items inside it.
[[nodiscard]] QList<QQuickItem *> shown(QQuickWindow *window, const QString &name);
/// The window's menu bar; null when it has none.
[[nodiscard]] HubMenuBar *bar(QQuickWindow *window);
/// The title of the menu at `index`; null when there is none.
[[nodiscard]] QQuickItem *title(QQuickWindow *window, int index);
/// The open menu's entry showing that text, once its entries are placed one under the other
/// (the menu places them when it next draws); null when it shows none.
[[nodiscard]] QQuickItem *entry(QQuickWindow *window, const QString &text);

} // namespace MenuBarProbe
