/*
 * Keeps a presence state that decides whether closing the window quits: a tray when one exists,
 * otherwise an asynchronous Background portal request whose answer settles on background apps or
 * none. Each change resets Qt's quit-on-last-window-closed flag and emits presenceChanged.
 */
#include "hub/app/backgroundmode.h"

#include <QGuiApplication>

namespace {

BackgroundMode::Presence withoutTray(BackgroundPortal::Answer answer)
{
    return answer == BackgroundPortal::Answer::Allowed ? BackgroundMode::Presence::BackgroundApps
                                                       : BackgroundMode::Presence::None;
}

} // namespace

BackgroundMode::BackgroundMode(bool trayAvailable, QObject *parent)
    : QObject(parent), m_presence(trayAvailable ? Presence::Tray : Presence::Asking)
{
    // setPresence returns early on an unchanged value, so the constructor sets the quit flag
    // itself.
    QGuiApplication::setQuitOnLastWindowClosed(m_presence != Presence::Tray);
    if (m_presence == Presence::Asking)
        ask();
}

QCoro::Task<> BackgroundMode::ask()
{
    m_asking = true;
    // The guard lets the coroutine stop if the object was destroyed while the portal request was
    // pending.
    QPointer<BackgroundMode> self(this);
    QCoro::Task<BackgroundPortal::Answer> request = BackgroundPortal::request(reason);
    const BackgroundPortal::Answer answer = co_await request;
    if (!self)
        co_return;
    m_asking = false;
    m_answer = answer;
    // A tray that appeared meanwhile shows the hub whatever the portal said.
    if (m_presence == Presence::Asking)
        setPresence(withoutTray(answer));
}

void BackgroundMode::trayAppeared()
{
    setPresence(Presence::Tray);
}

void BackgroundMode::trayDisappeared()
{
    if (m_presence != Presence::Tray)
        return;
    // The user's yes or no stands; a portal that was missing may be there by now.
    if (m_answer && *m_answer != BackgroundPortal::Answer::Unavailable) {
        setPresence(withoutTray(*m_answer));
        return;
    }
    setPresence(Presence::Asking);
    // m_asking keeps a second request from starting while one is still pending.
    if (!m_asking)
        ask();
}

void BackgroundMode::setPresence(Presence presence)
{
    if (m_presence == presence)
        return;
    m_presence = presence;
    QGuiApplication::setQuitOnLastWindowClosed(presence == Presence::None || presence == Presence::Asking);
    Q_EMIT presenceChanged();
}
