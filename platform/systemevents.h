#pragma once

#include <QObject>

/**
 * @brief The system's wake and application-activation events, as the stores observe them.
 *
 * This base class never emits by itself: it is the source tests drive (emit its signals
 * directly). The desktop's own source is DesktopSystemEvents. Lives on the main thread.
 */
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    /// The computer woke from sleep.
    void didWake();
    /// The application became the active one.
    void didBecomeActive();
};
