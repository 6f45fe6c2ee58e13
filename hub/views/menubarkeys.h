#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

/**
 * @brief F10 for the menu bar, as desktop applications on Linux take it: it opens the first
 * menu, or closes the menu that is open.
 *
 * The key is taken from the window before any item sees it, since an open menu blocks the
 * window's shortcuts. The arrows, Escape and the titles' Alt mnemonics are the controls' own.
 */
class MenuBarKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *menuBar READ menuBar WRITE setMenuBar NOTIFY menuBarChanged)
public:
    explicit MenuBarKeys(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] QQuickItem *menuBar() const { return m_menuBar; }
    void setMenuBar(QQuickItem *menuBar);

    /// Opens the menu bar's first menu, or closes the menu that is open.
    static void toggleFirstMenu(QQuickItem *menuBar);

Q_SIGNALS:
    void menuBarChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);

    QPointer<QQuickItem> m_menuBar;
    QPointer<QQuickWindow> m_window;
};
