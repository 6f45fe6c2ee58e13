#pragma once

#include "platform/systemevents.h"

#include <Qt>

/**
 * @brief Wake and activation events of this desktop.
 *
 * Wake: logind's PrepareForSleep(false) on the system bus (no bus or no logind: no wake
 * events), listened to from the first connection to didWake on: a start that observes no wake
 * (signed out) never connects to the system bus. Became active: the GUI application's state
 * turning active (no GUI application: no activation events).
 */
class DesktopSystemEvents : public SystemEvents
{
    Q_OBJECT
public:
    explicit DesktopSystemEvents(QObject *parent = nullptr);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void applicationStateChanged(Qt::ApplicationState state);

private:
    bool m_listening = false;
};
