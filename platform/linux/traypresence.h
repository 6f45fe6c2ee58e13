#pragma once

#include <QDBusConnection>
#include <QObject>

#include <QCoroTask>

class QDBusServiceWatcher;

/**
 * @brief Whether the desktop has a tray for the hub's item, when one appears later (a panel
 * that starts after the hub at log-in), and when it goes away (a panel removed or restarting)
 * and comes back.
 *
 * A tray is a status-notifier watcher with a host registered (the D-Bus tray of most panels)
 * or, on X11, an XEmbed tray. Qt asks the watcher once per process and keeps that answer, so it
 * must not be asked before a host is known: asked too early, it would never show an item in a
 * panel that starts later. Nothing here asks Qt.
 */
class TrayPresence : public QObject
{
    Q_OBJECT
public:
    /// Watches `bus` for a watcher and its host to appear and leave; `presentNow` is what
    /// present() said at the start.
    explicit TrayPresence(bool presentNow, const QDBusConnection &bus = QDBusConnection::sessionBus(),
                          QObject *parent = nullptr);

    /// Whether a tray is there now: a watcher on `bus` with a host, or an XEmbed tray.
    [[nodiscard]] static bool present(const QDBusConnection &bus = QDBusConnection::sessionBus());

Q_SIGNALS:
    /// A watcher with a host is there, where there was no tray before.
    void appeared();
    /// The tray that was there has gone: the watcher left, or its host did.
    void disappeared();

private Q_SLOTS:
    void check();

private:
    QCoro::Task<> ask();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    bool m_present;
};
