#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <optional>

/**
 * @brief The desktop's portal as tests need it, on a connection of its own: the Settings
 * interface (Read and SettingChanged) and, when asked, the Background interface answering
 * RequestBackground through a request object's Response, as the real portal does.
 *
 * Register it on a private session bus only: it owns org.freedesktop.portal.Desktop.
 */
class StandInPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    struct BackgroundRequest {
        QString parentWindow;
        QVariantMap options;
    };

    explicit StandInPortal(QObject *parent = nullptr);
    ~StandInPortal() override;

    /// Connects to the session bus (or the bus at `address`) and takes the portal's name;
    /// false when it could not.
    bool start(bool withBackground, const QString &address = {});

    /// Changes a setting; `announce` sends SettingChanged as the portal does.
    void setSetting(const QString &ns, const QString &key, const QVariant &value, bool announce = true);
    /// How RequestBackground is answered: the response code and the "background" result.
    void setBackgroundAnswer(uint response, bool background);

    [[nodiscard]] QList<BackgroundRequest> backgroundRequests() const { return m_backgroundRequests; }
    [[nodiscard]] QDBusConnection connection() const { return m_bus; }

    // Called by the adaptors while they answer a call.
    [[nodiscard]] std::optional<QVariant> setting(const QString &ns, const QString &key);
    QDBusObjectPath requestBackground(const QString &parentWindow, const QVariantMap &options);

private:
    QDBusConnection m_bus;
    QHash<QString, QVariant> m_settings;
    QList<BackgroundRequest> m_backgroundRequests;
    uint m_response = 0;
    bool m_background = true;
};
