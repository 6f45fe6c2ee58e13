#pragma once

#include <QIcon>
#include <QObject>
#include <QPalette>

#include <memory>

class QMenu;
class QSystemTrayIcon;

/**
 * @brief The hub's item in the desktop's tray: activating it (a click) asks for the window;
 * its context menu offers "Open Corvane", "Check for Updates" and "Quit Corvane". It only
 * reports choices; the application acts on them.
 *
 * Built only where the desktop has a tray (see TrayPresence). The menu follows the appearance.
 */
class MenuBarItem : public QObject
{
    Q_OBJECT
public:
    explicit MenuBarItem(QObject *parent = nullptr);
    ~MenuBarItem() override;

    /// The menu as it is shown, for tests.
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray; }

    /// The hub's mark in white on a tile of the brand's colour, which reads on light and dark panels alike.
    [[nodiscard]] static QIcon markIcon();
    /// The menu's colours in the dark or the light appearance.
    [[nodiscard]] static QPalette menuPalette(bool dark);

Q_SIGNALS:
    void openRequested();
    void checkForUpdatesRequested();
    void quitRequested();

private:
    void followAppearance();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray;
};
