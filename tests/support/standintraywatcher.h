#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <memory>

class StandInTrayWatcherService;

/**
 * @brief A panel's status-notifier watcher as tests need it: owns org.kde.StatusNotifierWatcher
 * on the session bus, keeps the items that register, and clicks them as a panel does.
 *
 * It answers on a thread of its own, because Qt asks the watcher with blocking calls from the
 * main thread. Register it on a private session bus only.
 */
class StandInTrayWatcher
{
public:
    StandInTrayWatcher();
    ~StandInTrayWatcher();

    /// Takes the watcher's name, with the panel already registered as its host or not; false
    /// when the name could not be taken.
    bool start(bool withHost);
    /// The panel registers as the host, as a panel does once its tray is ready.
    void registerHost();
    /// The panel's tray goes (the host leaves), while the watcher stays with its items.
    void unregisterHost();
    /// The panel goes: the watcher gives up its name and forgets its items; start() brings it back.
    void stop();
    /// The services of the items registered so far.
    [[nodiscard]] QStringList items() const;
    /// A click on `item` (Activate), or its context click (ContextMenu), sent without waiting.
    void click(const QString &item);
    void contextClick(const QString &item);

private:
    QThread m_thread;
    std::unique_ptr<StandInTrayWatcherService> m_service;
};
