#pragma once

#include "kit/corvaneproduct.h"
#include "platform/bundlesettings.h"
#include "platform/networktrust.h"

#include <QObject>
#include <QString>

class ReportingClients;

/**
 * @brief The hub's reporting start-up: configures the reporting clients from the bundle's
 * `CorvaneCrashReportDSN` and the app-quality service's configuration resource, and logs
 * "app_open". `CorvaneObservability` forwards to the application's instance; tests make their
 * own with their own environment.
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

    [[nodiscard]] ReportingClients &clients() const { return *m_clients; }

private:
    Environment m_environment;
    ReportingClients *m_clients;
};
