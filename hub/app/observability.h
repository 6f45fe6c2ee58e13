#pragma once

#include "kit/corvaneproduct.h"
#include "platform/bundlesettings.h"
#include "platform/networktrust.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

class ErrorReporter;
class ReportingService;
class ReportSender;

/**
 * @brief The hub's crash, error and usage reporting: a crash and error reporter configured by
 * `CorvaneCrashReportDSN`, and the app-quality service (crash reporting and analytics)
 * switched on by its configuration resource. `CorvaneObservability` forwards to the
 * application's instance; tests make their own with their own environment.
 */
class Observability : public QObject
{
    Q_OBJECT
public:
    /// What reporting takes from outside.
    struct Environment {
        BundleSettings settings;
        /// The app-quality service's configuration resource; it may be missing.
        QString serviceResource;
        NetworkTrust trust;
        /// Where the crash handler writes and the next start looks.
        QString crashFolder;

        /// The hub's: its bundle settings, the resource beside them, this user's caches.
        [[nodiscard]] static Environment current();
    };

    explicit Observability(Environment environment, QObject *parent = nullptr);
    ~Observability() override;

    /// "<bundle identifier>@<short version, or 0>+<build>".
    [[nodiscard]] static QString releaseName(const CorvaneProduct &product, const BundleSettings &settings, qint64 build);

    /// Starts (again) the crash and error reporter when the endpoint is set, and configures the
    /// app-quality service once when its resource exists. Then sends crash reports left by an
    /// earlier run.
    void startReporters(const CorvaneProduct &product, qint64 build);
    /// Logs "app_open" with the product's identifier when the service is configured.
    void logAppOpen(const CorvaneProduct &product);

    /// Tells every reporter who is signed in; none after a sign-out.
    void onAccountChange(const std::optional<QString> &accountId);
    void logEvent(const QString &name, const QVariantMap &parameters);
    void reportError(const QString &message);

    [[nodiscard]] ErrorReporter &reporter() const { return *m_reporter; }
    [[nodiscard]] ReportingService &service() const { return *m_service; }

Q_SIGNALS:
    /// A start's pass over the crash reports left by earlier runs has ended.
    void pendingCrashesHandled();

private:
    QCoro::Task<> sendPendingCrashes();

    Environment m_environment;
    ReportSender *m_sender;
    ErrorReporter *m_reporter;
    ReportingService *m_service;
    bool m_sendingCrashes = false;
};
