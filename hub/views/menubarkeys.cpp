/*
 * Catches a plain F10 at the window of the bound menu bar and either closes whichever menu is open
 * or opens the first one. Setting the bar moves the event filter to the bar's window and follows
 * the bar into any later window through windowChanged. The filter hands the key to the static
 * toggle, which reaches the bar's count, titles and their menus only through properties and
 * invokable methods.
 */
#include "hub/views/menubarkeys.h"

#include <QKeyEvent>

namespace {

// Null when the bar has nothing at that index or the call fails, since title starts null and is
// left untouched then.
QQuickItem *titleAt(QQuickItem *menuBar, int index)
{
    QQuickItem *title = nullptr;
    QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, index));
    return title;
}

} // namespace

void MenuBarKeys::setMenuBar(QQuickItem *menuBar)
{
    if (m_menuBar == menuBar)
        return;
    // Drops the windowChanged connection to the old bar, so a later move of that bar cannot pull
    // the filter to its window.
    if (m_menuBar)
        disconnect(m_menuBar, nullptr, this, nullptr);
    m_menuBar = menuBar;
    watchWindow(menuBar ? menuBar->window() : nullptr);
    if (menuBar)
        connect(menuBar, &QQuickItem::windowChanged, this, &MenuBarKeys::watchWindow);
    Q_EMIT menuBarChanged();
}

void MenuBarKeys::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool MenuBarKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Only a press with no modifier is taken; Shift+F10, Ctrl+F10 and every key release pass on
    // untouched.
    if (event->type() == QEvent::KeyPress && m_menuBar) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            toggleFirstMenu(m_menuBar);
            // Consumed, so no item of the window also acts on the same F10.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarKeys::toggleFirstMenu(QQuickItem *menuBar)
{
    const int count = menuBar->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem *title = titleAt(menuBar, index);
        auto *menu = title ? title->property("menu").value<QObject *>() : nullptr;
        // The first visible menu found is closed and nothing opens; a bar with no titles does
        // nothing at all.
        if (menu && menu->property("visible").toBool()) {
            QMetaObject::invokeMethod(menu, "close");
            return;
        }
    }
    // What a click on the title does: the bar opens the menu and follows the arrows from there.
    if (QQuickItem *first = titleAt(menuBar, 0))
        QMetaObject::invokeMethod(first, "triggered");
}
