/*
 * Plays a status-notifier watcher for tests on a thread of its own. StandInTrayWatcherService
 * holds the shared state (its own bus connection, the registered item services and the host flag)
 * behind one mutex, and WatcherAdaptor exports that state on the D-Bus interface, turning the
 * service's plain signals into the interface's signals. The test-thread methods change the host
 * flag under the lock and then queue the matching signal to the service's thread. Connecting,
 * registering and leaving the bus run on that thread through blocking invocations. Clicks need
 * start() first, because they send through the service's connection.
 */
#include "standintraywatcher.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMutexLocker>

namespace {

// The well-known name and object path are taken in start() and released in leaveTheBus(). The item
// calls in send() use their own fixed path.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

// Lives on the stand-in's thread; the test's thread reads it under the lock.
class StandInTrayWatcherService : public QObject
{
    Q_OBJECT
public:
    // Starts as a disconnected connection with an empty name. start() replaces it and
    // leaveTheBus() resets it, which is how leaveTheBus() tells whether there is anything to
    // release.
    QDBusConnection bus{QString()};
    // Guards items and hostRegistered, which the adaptor reads on the service thread while the
    // test thread writes and reads them. It is mutable so that const readers can lock it.
    mutable QMutex lock;
    QStringList items;
    bool hostRegistered = false;

Q_SIGNALS:
    // These are only emitted on the service's thread, where the adaptor relays each one to its
    // differently named D-Bus signal.
    void itemRegistered(const QString &service);
    void hostRegisteredNow();
    void hostUnregisteredNow();
};

namespace {

class WatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    explicit WatcherAdaptor(StandInTrayWatcherService *service) : QDBusAbstractAdaptor(service), m_service(service)
    {
        // Automatic relaying is off. The three connections below map each service signal onto the
        // interface signal of another name.
        setAutoRelaySignals(false);
        connect(service, &StandInTrayWatcherService::itemRegistered, this, &WatcherAdaptor::StatusNotifierItemRegistered);
        connect(service, &StandInTrayWatcherService::hostRegisteredNow, this, &WatcherAdaptor::StatusNotifierHostRegistered);
        connect(service, &StandInTrayWatcherService::hostUnregisteredNow, this, &WatcherAdaptor::StatusNotifierHostUnregistered);
    }

    // The properties are read under the lock, because the test thread may change them during a bus
    // call.
    bool isHostRegistered() const
    {
        QMutexLocker locked(&m_service->lock);
        return m_service->hostRegistered;
    }
    // ProtocolVersion always answers 0.
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const
    {
        QMutexLocker locked(&m_service->lock);
        return m_service->items;
    }

public Q_SLOTS:
    // Appends without checking for duplicates, so an item that registers twice appears twice in
    // items(). The lock is released before the signal, so nothing connected to the signal runs
    // while the lock is held.
    void RegisterStatusNotifierItem(const QString &service)
    {
        {
            QMutexLocker locked(&m_service->lock);
            m_service->items.append(service);
        }
        Q_EMIT m_service->itemRegistered(service);
    }
    // Accepts a host registration without recording it. The host flag changes only through the
    // StandInTrayWatcher methods.
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    StandInTrayWatcherService *m_service;
};

} // namespace

// The adaptor is parented to the service, so it moves with the service and is destroyed with it.
// The move happens before the thread starts, so every later invocation on the service runs in that
// thread's event loop.
StandInTrayWatcher::StandInTrayWatcher() : m_service(std::make_unique<StandInTrayWatcherService>())
{
    new WatcherAdaptor(m_service.get());
    m_service->moveToThread(&m_thread);
    m_thread.start();
}

namespace {

// On the stand-in's thread.
void leaveTheBus(StandInTrayWatcherService *service)
{
    // Returns early when start() never connected or stop() already ran, so stop() followed by the
    // destructor releases the bus only once.
    if (!service->bus.isConnected())
        return;
    service->bus.unregisterObject(watcherPath);
    service->bus.unregisterService(watcherService);
    // Drops the named connection, so a later start() can connect again under the same connection
    // name.
    QDBusConnection::disconnectFromBus(service->bus.name());
    service->bus = QDBusConnection(QString());
}

} // namespace

StandInTrayWatcher::~StandInTrayWatcher()
{
    // Teardown runs on the service thread and blocks until it is done. The service is then moved
    // back to the main thread, so the unique_ptr destroys it after that thread has ended.
    QMetaObject::invokeMethod(m_service.get(), [service = m_service.get()] {
        leaveTheBus(service);
        service->moveToThread(QCoreApplication::instance()->thread());
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void StandInTrayWatcher::stop()
{
    QMetaObject::invokeMethod(m_service.get(), [service = m_service.get()] { leaveTheBus(service); },
                              Qt::BlockingQueuedConnection);
    // The lists are cleared after the bus is left, so a later start() begins with no items and no
    // host.
    QMutexLocker locked(&m_service->lock);
    m_service->items.clear();
    m_service->hostRegistered = false;
}

void StandInTrayWatcher::unregisterHost()
{
    {
        QMutexLocker locked(&m_service->lock);
        m_service->hostRegistered = false;
    }
    // The flag changes before the signal is queued, so anyone who reads
    // IsStatusNotifierHostRegistered after the signal sees the new value.
    QMetaObject::invokeMethod(m_service.get(), &StandInTrayWatcherService::hostUnregisteredNow, Qt::QueuedConnection);
}

bool StandInTrayWatcher::start(bool withHost)
{
    {
        QMutexLocker locked(&m_service->lock);
        // Set before the name is taken, so the very first property read already answers with it.
        m_service->hostRegistered = withHost;
    }
    bool started = false;
    // started is captured by reference, which only works because the call blocks until the lambda
    // has run.
    QMetaObject::invokeMethod(m_service.get(), [service = m_service.get(), &started] {
        service->bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-tray-watcher"));
        // Each step runs only if the one before it succeeded. A failed registration leaves the
        // connection open, and stop() or the destructor later releases it.
        started = service->bus.isConnected() && service->bus.registerObject(watcherPath, service)
            && service->bus.registerService(watcherService);
    }, Qt::BlockingQueuedConnection);
    return started;
}

void StandInTrayWatcher::registerHost()
{
    {
        QMutexLocker locked(&m_service->lock);
        m_service->hostRegistered = true;
    }
    // Same order as unregisterHost(): the flag changes first, then the signal is queued to the
    // service's thread, where the adaptor sends it on the bus.
    QMetaObject::invokeMethod(m_service.get(), &StandInTrayWatcherService::hostRegisteredNow, Qt::QueuedConnection);
}

QStringList StandInTrayWatcher::items() const
{
    QMutexLocker locked(&m_service->lock);
    return m_service->items;
}

namespace {

// Calls method on the item's /StatusNotifierItem object with two int arguments, both 0, as the
// coordinates that Activate and ContextMenu take.
void send(const QDBusConnection &bus, const QString &item, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << 0 << 0;
    // Not waited for: the item answers on the test's own thread.
    QDBusConnection(bus).send(call);
}

} // namespace

void StandInTrayWatcher::click(const QString &item)
{
    // Sends from the watcher's own connection. Before start() or after stop(), that connection is
    // disconnected and nothing goes out.
    send(m_service->bus, item, QStringLiteral("Activate"));
}

void StandInTrayWatcher::contextClick(const QString &item)
{
    send(m_service->bus, item, QStringLiteral("ContextMenu"));
}

#include "standintraywatcher.moc"
