#include "hub/views/hubmenubar.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <utility>

namespace {

/// Why `item` has the keys, where it tells (the controls do, and draw their focus ring from it):
/// given back with the same reason, it shows its ring again exactly when it showed one before.
Qt::FocusReason focusReasonOf(const QQuickItem *item)
{
    const QVariant reason = item ? item->property("focusReason") : QVariant();
    return reason.isValid() ? Qt::FocusReason(reason.toInt()) : Qt::PopupFocusReason;
}

} // namespace

HubMenuBar::HubMenuBar(QQuickItem *parent)
    : QQuickItem(parent)
{
    setActiveFocusOnTab(false);
}

void HubMenuBar::componentComplete()
{
    QQuickItem::componentComplete();
    for (const HubMenu *menu : m_menus) {
        for (HubMenuAction *action : menu->actions())
            connect(action, &HubMenuAction::triggered, this, &HubMenuBar::close);
    }
}

QList<HubMenuAction *> HubMenuBar::shortcutActions() const
{
    QList<HubMenuAction *> found;
    for (const HubMenu *menu : m_menus) {
        for (HubMenuAction *action : menu->actions()) {
            if (!action->shortcut().isEmpty())
                found << action;
        }
    }
    return found;
}

void HubMenuBar::open(int index)
{
    if (index < 0 || index >= count())
        return;
    setCurrentIndex(-1);
    if (m_openIndex != index) {
        m_openIndex = index;
        Q_EMIT openIndexChanged();
    }
    if (!hasActiveFocus()) {
        m_keysBefore = window() ? window()->activeFocusItem() : nullptr;
        m_keysBeforeReason = focusReasonOf(m_keysBefore);
        forceActiveFocus(Qt::MenuBarFocusReason);
    }
}

void HubMenuBar::close()
{
    if (m_openIndex < 0)
        return;
    setCurrentIndex(-1);
    m_openIndex = -1;
    Q_EMIT openIndexChanged();
    // Unless another item took them, the keys go back where they were.
    const QPointer<QQuickItem> before = std::exchange(m_keysBefore, nullptr);
    if (!hasFocus())
        return;
    if (before && before != this) {
        before->forceActiveFocus(m_keysBeforeReason);
        // An item of plain Qt Quick never learns why it got the keys: it keeps the reason in a
        // property of its own, which the controls' property of the same name matches.
        if (before->metaObject()->indexOfProperty("focusReason") >= 0)
            before->setProperty("focusReason", int(m_keysBeforeReason));
    } else
        setFocus(false);
}

void HubMenuBar::toggle(int index)
{
    if (index == m_openIndex)
        close();
    else
        open(index);
}

void HubMenuBar::hoverTitle(int index)
{
    if (m_openIndex >= 0 && index != m_openIndex)
        open(index);
}

void HubMenuBar::hoverEntry(int index, bool inside)
{
    if (m_openIndex < 0)
        return;
    if (inside)
        setCurrentIndex(m_menus[m_openIndex]->isSelectable(index) ? index : -1);
    else if (index == m_currentIndex)
        setCurrentIndex(-1);
}

void HubMenuBar::activate(int index)
{
    if (m_openIndex < 0)
        return;
    const HubMenu *menu = m_menus[m_openIndex];
    if (!menu->isSelectable(index))
        return;
    const QPointer<HubMenuAction> chosen = menu->actions()[index];
    // Closed first, so the entry's work finds the keys where they were (and may
    // close the window).
    close();
    if (chosen)
        chosen->trigger();
}

void HubMenuBar::setCurrentIndex(int index)
{
    if (m_currentIndex == index)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

void HubMenuBar::keyPressEvent(QKeyEvent *event)
{
    if (m_openIndex < 0) {
        event->ignore();
        return;
    }
    const HubMenu *menu = m_menus[m_openIndex];
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Left:
        open((m_openIndex + count() - 1) % count());
        break;
    case Qt::Key_Right:
        open((m_openIndex + 1) % count());
        break;
    case Qt::Key_Up:
        setCurrentIndex(menu->nextSelectable(m_currentIndex, -1));
        break;
    case Qt::Key_Down:
        setCurrentIndex(menu->nextSelectable(m_currentIndex, 1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate(m_currentIndex);
        break;
    default:
        break;
    }
    // An open menu holds every key: nothing typed reaches the items behind it.
    event->accept();
}

void HubMenuBar::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    close();
}

void HubMenuBar::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watchWindow(value.window);
}

void HubMenuBar::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool HubMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && windowKey(*static_cast<QKeyEvent *>(event)))
        return true;
    return QQuickItem::eventFilter(watched, event);
}

bool HubMenuBar::windowKey(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_F10 && modifiers == Qt::NoModifier) {
        if (m_openIndex >= 0)
            close();
        else
            open(0);
        return true;
    }
    if (modifiers != Qt::AltModifier || key.key() < Qt::Key_A || key.key() > Qt::Key_Z)
        return false;
    for (int index = 0; index < count(); ++index) {
        if (m_menus[index]->mnemonic() == QChar(key.key())) {
            open(index);
            return true;
        }
    }
    return false;
}
