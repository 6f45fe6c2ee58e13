#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

/**
 * @brief The hub's item in the desktop's tray: "Open Corvane", "Check for Updates" and
 * "Quit Corvane". It only reports choices; the application acts on them.
 *
 * Where the desktop has no tray the item is simply not shown.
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

    /// A symbol of the suite drawn as an icon.
    [[nodiscard]] static QIcon symbolIcon(const QString &symbolName);

Q_SIGNALS:
    void openRequested();
    void checkForUpdatesRequested();
    void quitRequested();

private:
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray;
};
