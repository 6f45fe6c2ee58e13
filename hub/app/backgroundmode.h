#pragma once

#include "platform/linux/backgroundportal.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QCoroTask>

/**
 * @brief What closing the main window does. The hub goes on running (its timers too) only
 * where the desktop shows it without a window: a tray item, or its list of background apps
 * (through the Background portal). Elsewhere closing the window quits the hub, so that no hub
 * runs unseen.
 *
 * Until the portal has answered, closing the window quits. A tray that goes away leaves the
 * hub as if there had never been one: shown among the background apps where the portal allows
 * it, and quitting with its window elsewhere.
 */
class BackgroundMode : public QObject
{
    Q_OBJECT
public:
    enum class Presence {
        /// The tray item shows the hub.
        Tray,
        /// The desktop's list of background apps shows it.
        BackgroundApps,
        /// Asking the Background portal.
        Asking,
        /// Nothing shows a hub without a window: closing the window quits.
        None,
    };
    Q_ENUM(Presence)

    explicit BackgroundMode(bool trayAvailable, QObject *parent = nullptr);

    [[nodiscard]] Presence presence() const { return m_presence; }
    /// A tray appeared after the start: its item shows the hub from now on.
    void trayAppeared();
    /// The tray went away: the portal decides again, asked unless it has said yes or no before.
    void trayDisappeared();

    static inline const QString reason = QStringLiteral("Corvane keeps checking for updates while its window is closed.");

Q_SIGNALS:
    void presenceChanged();

private:
    QCoro::Task<> ask();
    void setPresence(Presence presence);

    Presence m_presence;
    /// The portal's last answer; none until it has given one.
    std::optional<BackgroundPortal::Answer> m_answer;
    bool m_asking = false;
};
