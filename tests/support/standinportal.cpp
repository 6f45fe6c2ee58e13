/*
 * Plays the desktop portal on a D-Bus connection for tests. start attaches a Settings adaptor and
 * optionally a Background adaptor to this object, connects, and claims the portal's name and path.
 * Settings are kept in a map keyed by namespace and key, and setSetting can announce a change by
 * signal. Background requests are recorded and answered with the path a caller derives from its
 * bus name and token, followed by a Response signal carrying the answer set by
 * setBackgroundAnswer.
 */
#include "standinportal.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Namespace and key are joined by a newline into one map key, e.g. org.x and y give org.x, a
// newline, then y.
QString settingKey(const QString &ns, const QString &key) { return ns + QLatin1Char('\n') + key; }

class SettingsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsAdaptor(StandInPortal *portal) : QDBusAbstractAdaptor(portal), m_portal(portal) {}

public Q_SLOTS:
    // The portal wraps the value in a second variant.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        const std::optional<QVariant> value = m_portal->setting(ns, key);
        // setting() has already sent the error reply, so the empty value returned here is not what
        // the caller receives.
        if (!value)
            return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*value)));
    }

Q_SIGNALS:
    // Declared for the interface's introspection; setSetting builds and sends the signal itself.
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    StandInPortal *m_portal;
};

class BackgroundAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Background")
public:
    explicit BackgroundAdaptor(StandInPortal *portal) : QDBusAbstractAdaptor(portal), m_portal(portal) {}

public Q_SLOTS:
    QDBusObjectPath RequestBackground(const QString &parentWindow, const QVariantMap &options)
    {
        return m_portal->requestBackground(parentWindow, options);
    }

private:
    StandInPortal *m_portal;
};

} // namespace

// The connection starts unnamed and disconnected until start().
StandInPortal::StandInPortal(QObject *parent) : QObject(parent), m_bus(QString()) {}

StandInPortal::~StandInPortal()
{
    if (m_bus.isConnected()) {
        m_bus.unregisterObject(portalPath);
        m_bus.unregisterService(portalService);
        // The object and name are released before the named connection made in start is closed.
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
}

bool StandInPortal::start(bool withBackground, const QString &address)
{
    // The adaptors are children of this object and must exist before registerObject, which exports
    // their interfaces with it.
    new SettingsAdaptor(this);
    if (withBackground)
        new BackgroundAdaptor(this);
    const QString name = QStringLiteral("stand-in-portal");
    m_bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(address, name);
    // Fails when the bus cannot be reached or when the portal path or name cannot be claimed.
    return m_bus.isConnected() && m_bus.registerObject(portalPath, this) && m_bus.registerService(portalService);
}

void StandInPortal::setSetting(const QString &ns, const QString &key, const QVariant &value, bool announce)
{
    m_settings.insert(settingKey(ns, key), value);
    // Without announce the value changes silently, as if it had been set before a client read it.
    if (!announce)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << ns << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

void StandInPortal::setBackgroundAnswer(uint response, bool background)
{
    m_response = response;
    m_background = background;
}

std::optional<QVariant> StandInPortal::setting(const QString &ns, const QString &key)
{
    const auto found = m_settings.constFind(settingKey(ns, key));
    if (found == m_settings.constEnd()) {
        // Calls reach the adaptors with the context set on the exported object, this one.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return std::nullopt;
    }
    return *found;
}

QDBusObjectPath StandInPortal::requestBackground(const QString &parentWindow, const QVariantMap &options)
{
    m_backgroundRequests.append({parentWindow, options});
    const QString sender = message().service();
    // The request's path is made from the caller's name and its token, so callers can listen
    // before they ask.
    QString caller = sender.mid(1);
    // A caller named :1.42 becomes 1_42: the leading colon is dropped and dots become underscores;
    // with token t the path ends in request/1_42/t.
    caller.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = portalPath + QStringLiteral("/request/") + caller + QLatin1Char('/')
        + options.value(QStringLiteral("handle_token")).toString();
    // The answer comes after the call's reply, as from a dialog.
    QTimer::singleShot(0, this, [this, path] {
        QDBusMessage response =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Response carries the code set by setBackgroundAnswer and the background grant; autostart
        // is always false.
        response << m_response << QVariantMap{{QStringLiteral("background"), m_background}, {QStringLiteral("autostart"), false}};
        m_bus.send(response);
    });
    return QDBusObjectPath(path);
}

#include "standinportal.moc"
