#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AnalyticsClient;
class CrashReportingClient;
class ReportSender;

/**
 * @brief The app-quality service: once configured from its configuration resource, it runs a
 * crash-reporting client and a usage-analytics client.
 *
 * The resource is a property list in the hub's resources folder (`resourceName`, beside its
 * Info.plist) whose `ReportingURL` names the service's https base address.
 */
class ReportingService : public QObject
{
    Q_OBJECT
public:
    static inline const QString resourceName = QStringLiteral("Reporting-Info.plist");
    static inline const QString urlKey = QStringLiteral("ReportingURL");

    explicit ReportingService(ReportSender *sender, QObject *parent = nullptr);

    /// Reads the resource and starts both clients; returns why it could not, or an empty
    /// string. Does nothing once configured.
    QString configure(const QString &resourcePath, const QString &release);
    /// Whether a configured application exists (the clients run).
    [[nodiscard]] bool isConfigured() const { return m_crashes != nullptr; }

    /// Both none until configured.
    [[nodiscard]] CrashReportingClient *crashReporting() const { return m_crashes; }
    [[nodiscard]] AnalyticsClient *analytics() const { return m_analytics; }

private:
    QPointer<ReportSender> m_sender;
    CrashReportingClient *m_crashes = nullptr;
    AnalyticsClient *m_analytics = nullptr;
};
