#pragma once

#include "hub/reporting/errorreporter.h"
#include "platform/networktrust.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

class ReportingService;
class ReportSender;

/**
 * @brief The hub's reporting clients together: the crash and error reporter, the app-quality
 * service with its crash-reporting and analytics clients, and the crash handler whose reports
 * they send at the next start. The reporting start-up configures them with one call.
 */
class ReportingClients : public QObject
{
    Q_OBJECT
public:
    /// What the reporting start-up hands the clients each time it runs.
    struct Configuration {
        QString release;
        /// Starts the crash and error reporter (again); none leaves it as it is.
        std::optional<ErrorReporter::Options> reporter;
        /// The app-quality service's configuration resource, read once the first time it exists.
        QString serviceResource;
    };

    /// `crashFolder` is where the crash handler writes and each configuration looks.
    ReportingClients(const NetworkTrust &trust, QString crashFolder, QObject *parent = nullptr);
    ~ReportingClients() override;

    /// Starts what the configuration switches on; when any client runs, installs the crash
    /// handler and sends the crash reports left by earlier runs.
    void configure(const Configuration &configuration);

    /// Tells every client who is signed in; none after a sign-out. The reporter hears of it
    /// even when it is not started.
    void setUser(const std::optional<QString> &accountId);
    /// Goes to the analytics client when the service is configured.
    void logEvent(const QString &name, const QVariantMap &parameters);
    /// Goes to the reporter and, when the service is configured, to its crash-reporting client.
    void reportError(const QString &message);

    [[nodiscard]] ErrorReporter &reporter() const { return *m_reporter; }
    [[nodiscard]] ReportingService &service() const { return *m_service; }

Q_SIGNALS:
    /// A configuration's pass over the crash reports left by earlier runs has ended.
    void pendingCrashesHandled();

private:
    QCoro::Task<> sendPendingCrashes();

    QString m_crashFolder;
    ReportSender *m_sender;
    ErrorReporter *m_reporter;
    ReportingService *m_service;
    bool m_sendingCrashes = false;
};
