#include "platform/linux/portalappearancesource.h"

#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

struct Key {
    const char *ns;
    const char *key;
};
constexpr Key keys[] = {
    {"org.freedesktop.appearance", "color-scheme"},
    {"org.gnome.desktop.a11y.interface", "high-contrast"},
    {"org.gnome.desktop.interface", "enable-animations"},
    {"org.gnome.desktop.interface", "font-name"},
    {"org.gnome.desktop.interface", "text-scaling-factor"},
    {"org.kde.kdeglobals.General", "font"},
};

// The desktops' default interface font sizes, in points: text is drawn at the sizes the views
// name when the system font has this size.
constexpr double gnomeDefaultPoints = 11;
constexpr double kdeDefaultPoints = 10;

// "Cantarell Bold 12.5": the size is the last word.
double gnomeFontPoints(const QString &name)
{
    return name.trimmed().section(QLatin1Char(' '), -1).toDouble();
}

// "Noto Sans,10,-1,5,50,0,0,0,0,0": the size is the second field.
double kdeFontPoints(const QString &description)
{
    return description.section(QLatin1Char(','), 1, 1).toDouble();
}

// Read() wraps the value in a variant inside a variant; SettingChanged in one.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Receives SettingChanged (namespace, key, value) for one appearance.
class Listener : public QObject
{
    Q_OBJECT
public:
    explicit Listener(Appearance *appearance) : QObject(appearance), m_appearance(appearance) {}
public Q_SLOTS:
    void settingChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() == 3)
            PortalAppearanceSource::apply(m_appearance, arguments[0].toString(), arguments[1].toString(), arguments[2]);
    }

private:
    Appearance *m_appearance;
};

} // namespace

namespace PortalAppearanceSource {

void apply(Appearance *appearance, const QString &ns, const QString &key, const QVariant &raw)
{
    const QVariant value = unwrap(raw);
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        appearance->setDark(value.toUInt() == 1); // 0 no preference, 1 dark, 2 light
    else if (ns == QLatin1String("org.gnome.desktop.a11y.interface") && key == QLatin1String("high-contrast"))
        appearance->setIncreasedContrast(value.toBool());
    else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
        appearance->setReduceMotion(!value.toBool());
    else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("font-name"))
        appearance->setSystemFontScale(gnomeFontPoints(value.toString()) / gnomeDefaultPoints);
    else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("text-scaling-factor"))
        appearance->setTextScalingFactor(value.toDouble());
    else if (ns == QLatin1String("org.kde.kdeglobals.General") && key == QLatin1String("font"))
        appearance->setSystemFontScale(kdeFontPoints(value.toString()) / kdeDefaultPoints);
}

void follow(Appearance *appearance)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A slot taking the whole message: Qt DBus 6.4 does not accept a (QString, QString,
    // QDBusVariant) slot here, and a refused connect() fails silently.
    bus.connect(service, path, interface, QStringLiteral("SettingChanged"), new Listener(appearance),
                SLOT(settingChanged(QDBusMessage)));
    for (const Key &k : keys) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
        call << QString::fromLatin1(k.ns) << QString::fromLatin1(k.key);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), appearance);
        const QString ns = QString::fromLatin1(k.ns), key = QString::fromLatin1(k.key);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, appearance,
                         [appearance, ns, key](QDBusPendingCallWatcher *w) {
                             const QDBusPendingReply<QDBusVariant> reply = *w;
                             if (!reply.isError())
                                 apply(appearance, ns, key, reply.value().variant());
                             w->deleteLater();
                         });
    }
}

}

#include "portalappearancesource.moc"
