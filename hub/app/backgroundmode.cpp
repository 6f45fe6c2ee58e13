#include "hub/app/backgroundmode.h"

#include "platform/linux/backgroundportal.h"

#include <QGuiApplication>

BackgroundMode::BackgroundMode(bool trayAvailable, QObject *parent)
    : QObject(parent), m_presence(trayAvailable ? Presence::Tray : Presence::Asking)
{
    QGuiApplication::setQuitOnLastWindowClosed(m_presence != Presence::Tray);
    if (m_presence == Presence::Asking)
        ask();
}

QCoro::Task<> BackgroundMode::ask()
{
    QPointer<BackgroundMode> self(this);
    QCoro::Task<BackgroundPortal::Answer> request = BackgroundPortal::request(reason);
    const BackgroundPortal::Answer answer = co_await request;
    // A tray that appeared meanwhile shows the hub whatever the portal said.
    if (!self || m_presence == Presence::Tray)
        co_return;
    setPresence(answer == BackgroundPortal::Answer::Allowed ? Presence::BackgroundApps : Presence::None);
}

void BackgroundMode::trayAppeared()
{
    setPresence(Presence::Tray);
}

void BackgroundMode::setPresence(Presence presence)
{
    if (m_presence == presence)
        return;
    m_presence = presence;
    QGuiApplication::setQuitOnLastWindowClosed(presence == Presence::None || presence == Presence::Asking);
    Q_EMIT presenceChanged();
}
