// The desktop's wake and activation events: logind's PrepareForSleep on the system bus (here
// a stand-in logind on a private bus) and the application turning active.
#include "platform/linux/desktopsystemevents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

class TestDesktopSystemEvents : public QObject
{
    Q_OBJECT
private:
    bool m_haveBus = false;

private Q_SLOTS:
    void initTestCase()
    {
        // The session bus stands in for the system bus, so the test can own logind's name.
        const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_haveBus = !session.isEmpty();
        if (m_haveBus)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", session);
    }

    // First of this process's tests: nothing before it has connected to the system bus.
    // Connecting blocks for a round trip or more, which a start that observes no wake (signed
    // out) does not pay.
    void joinsTheSystemBusWithTheFirstWakeListener()
    {
        if (!m_haveBus)
            QSKIP("No session bus to stand in for the system bus (scripts/test provides one).");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        // This process's connections only: other tests share the bus and come and go meanwhile.
        const auto clients = [bus] {
            const QStringList names = bus->registeredServiceNames().value();
            return std::count_if(names.cbegin(), names.cend(), [bus](const QString &name) {
                return name.startsWith(u':') && bus->servicePid(name).value() == uint(QCoreApplication::applicationPid());
            });
        };
        const auto before = clients();

        DesktopSystemEvents events;
        QSignalSpy active(&events, &SystemEvents::didBecomeActive);
        QCOMPARE(clients(), before);
        QSignalSpy woke(&events, &SystemEvents::didWake);
        QCOMPARE(clients(), before + 1);
        QSignalSpy again(&events, &SystemEvents::didWake);
        QCOMPARE(clients(), before + 1);
    }

    void wakesOnlyWhenSleepEnds()
    {
        if (!m_haveBus)
            QSKIP("No session bus to stand in for the system bus (scripts/test provides one).");
        QDBusConnection logind = QDBusConnection::connectToBus(QString::fromLatin1(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                               QStringLiteral("stand-in-logind"));
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        DesktopSystemEvents events;
        QSignalSpy woke(&events, &SystemEvents::didWake);
        const auto announce = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            QVERIFY(logind.send(signal));
        };
        announce(true);
        announce(false);
        QTRY_COMPARE(woke.count(), 1);
        QTest::qWait(100);
        QCOMPARE(woke.count(), 1);

        // The same signal from anyone but logind is not a wake.
        QDBusConnection other = QDBusConnection::connectToBus(QString::fromLatin1(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                              QStringLiteral("impostor"));
        QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        forged << false;
        QVERIFY(other.send(forged));
        QTest::qWait(200);
        QCOMPARE(woke.count(), 1);
    }

    void becomesActiveWithTheApplication()
    {
        DesktopSystemEvents events;
        QSignalSpy active(&events, &SystemEvents::didBecomeActive);
        QWindow window;
        window.resize(100, 100);
        window.show();
        window.requestActivate();
        QTRY_VERIFY(QGuiApplication::applicationState() == Qt::ApplicationActive);
        QTRY_COMPARE(active.count(), 1);
    }
};

QTEST_MAIN(TestDesktopSystemEvents)
#include "test_desktopsystemevents.moc"
