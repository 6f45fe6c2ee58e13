#pragma once

#include "hub/views/hubmenu.h"

#include <QList>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The window's menu bar: which of its menus is open, which entry is
 * highlighted, and the keys of desktop menu bars on Linux. QML draws it.
 *
 * - F10 opens the first menu or closes the one that is open; Alt and a title's
 * mnemonic opens that menu. Both are taken from the window before any item sees
 * them.
 * - An open menu holds the keys: Left and Right move between menus, Up and Down
 * between the entries that can be chosen (both round from either end), Return,
 * Enter and Space choose the highlighted entry, Escape closes. Closing gives
 * the keys back to the item that had them, for the reason it had them, so its
 * focus ring shows again when the keyboard had brought it the keys.
 * - Choosing an entry in any way, its shortcut too, closes the open menu.
 * - Should another item take the keys, or the window lose them, the menu
 * closes.
 */
class HubMenuBar : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlListProperty<HubMenu> menus READ menuList CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    /// The open menu's index; -1 while all are closed.
    Q_PROPERTY(int openIndex READ openIndex NOTIFY openIndexChanged)
    /// The highlighted entry of the open menu; -1 for none.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    /// The entries with a shortcut, in the menus' order, for the window to bind
    /// their keys.
    Q_PROPERTY(QList<HubMenuAction *> shortcutActions READ shortcutActions CONSTANT)

public:
    explicit HubMenuBar(QQuickItem *parent = nullptr);

    [[nodiscard]] QQmlListProperty<HubMenu> menuList() { return {this, &m_menus}; }
    [[nodiscard]] const QList<HubMenu *> &menus() const { return m_menus; }
    [[nodiscard]] int count() const { return int(m_menus.size()); }
    [[nodiscard]] int openIndex() const { return m_openIndex; }
    [[nodiscard]] int currentIndex() const { return m_currentIndex; }
    [[nodiscard]] QList<HubMenuAction *> shortcutActions() const;

    /// Opens the menu at `index`, closing any other; nothing highlighted yet.
    Q_INVOKABLE void open(int index);
    /// Closes the open menu.
    Q_INVOKABLE void close();
    /// A press on a title: opens its menu, or closes it when it is the open one.
    Q_INVOKABLE void toggle(int index);
    /// The pointer entered a title: while a menu is open, that title's opens
    /// instead.
    Q_INVOKABLE void hoverTitle(int index);
    /// The pointer entered (`inside`) or left an entry of the open menu: an entry that can be
    /// chosen is highlighted while the pointer is on it, and nothing while it is on one that cannot.
    Q_INVOKABLE void hoverEntry(int index, bool inside);
    /// Closes the menu and chooses its entry at `index`, when that entry can be
    /// chosen.
    Q_INVOKABLE void activate(int index);

Q_SIGNALS:
    void openIndexChanged();
    void currentIndexChanged();

protected:
    void componentComplete() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// F10 and the mnemonics, whatever holds the keys; true when taken.
    bool windowKey(const QKeyEvent &key);
    void setCurrentIndex(int index);
    void watchWindow(QQuickWindow *window);

    QList<HubMenu *> m_menus;
    int m_openIndex = -1;
    int m_currentIndex = -1;
    /// The item that had the keys before a menu opened.
    QPointer<QQuickItem> m_keysBefore;
    Qt::FocusReason m_keysBeforeReason = Qt::PopupFocusReason;
    QPointer<QQuickWindow> m_window;
};
