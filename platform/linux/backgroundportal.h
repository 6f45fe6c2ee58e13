#pragma once

#include <QString>

#include <QCoroTask>

/**
 * @brief Asks the desktop's Background portal (org.freedesktop.portal.Background) to let the
 * hub run without a window, so that the desktop lists it among its background apps with a way
 * to stop it.
 *
 * Nothing is asked of autostart: the login item is the hub's own setting.
 */
namespace BackgroundPortal {

enum class Answer {
    /// The desktop lets the hub run in the background.
    Allowed,
    /// The user or the desktop said no, or left the question unanswered.
    Refused,
    /// No session bus, no portal, or a portal without the Background interface.
    Unavailable,
};

/// Asks once; `reason` is what the desktop may show the user.
[[nodiscard]] QCoro::Task<Answer> request(QString reason);

}
