#include "platform/linux/desktopsystemevents.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaMethod>

DesktopSystemEvents::DesktopSystemEvents(QObject *parent) : SystemEvents(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &DesktopSystemEvents::applicationStateChanged);
}

void DesktopSystemEvents::connectNotify(const QMetaMethod &signal)
{
    // Connecting to the system bus blocks the calling thread for a round trip or more.
    if (m_listening || signal != QMetaMethod::fromSignal(&SystemEvents::didWake))
        return;
    m_listening = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    }
}

void DesktopSystemEvents::prepareForSleep(bool sleeping)
{
    // The same signal announces the sleep (true) and the wake (false).
    if (!sleeping)
        Q_EMIT didWake();
}

void DesktopSystemEvents::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        Q_EMIT didBecomeActive();
}
