#include "platform/linux/traypresence.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>

#include <QCoroDBusPendingCall>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString hostProperty = QStringLiteral("IsStatusNotifierHostRegistered");

QDBusMessage hostQuery()
{
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherInterface << hostProperty;
    // Asking must not start a watcher that is not running.
    get.setAutoStartService(false);
    return get;
}

bool hostRegistered(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// The tray of the display's screen owns the selection _NET_SYSTEM_TRAY_S<screen>; the hub's
// window is on the display's default screen, the one X servers of today have.
bool xembedTrayPresent()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char name[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace

TrayPresence::TrayPresence(bool presentNow, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_watcher(new QDBusServiceWatcher(watcherService, bus,
                                        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this))
    , m_present(presentNow)
{
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayPresence::check);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayPresence::check);
    // A panel may start its watcher first and register as its host a moment later; its tray
    // may also go while the watcher stays (the watcher and the panel are separate programs).
    for (const QLatin1StringView signal : {QLatin1StringView("StatusNotifierHostRegistered"),
                                           QLatin1StringView("StatusNotifierHostUnregistered")})
        m_bus.connect(watcherService, watcherPath, watcherInterface, signal, this, SLOT(check()));
}

bool TrayPresence::present(const QDBusConnection &bus)
{
    return hostRegistered(QDBusConnection(bus).call(hostQuery(), QDBus::Block, 2000)) || xembedTrayPresent();
}

void TrayPresence::check()
{
    ask();
}

QCoro::Task<> TrayPresence::ask()
{
    QPointer<TrayPresence> self(this);
    // Replies come in the order of the questions, so the last change seen is the one that stays.
    const QDBusMessage reply = co_await m_bus.asyncCall(hostQuery());
    if (!self)
        co_return;
    const bool present = hostRegistered(reply) || xembedTrayPresent();
    if (present == m_present)
        co_return;
    m_present = present;
    if (present)
        Q_EMIT appeared();
    else
        Q_EMIT disappeared();
}
