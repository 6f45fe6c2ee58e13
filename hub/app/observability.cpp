/*
 * Gathers what reporting needs from the bundle's settings and this user's caches, and hands the
 * network trust and crash folder to a ReportingClients created with this object. startReporters
 * then configures those clients with a release name and the service resource. A crash and error
 * reporter is included only when the bundle's report address turns into an endpoint.
 */
#include "hub/app/observability.h"

#include "hub/reporting/reportingclients.h"
#include "hub/reporting/reportingservice.h"
#include "hub/reporting/reportsender.h"
#include "platform/bundlekeys.h"
#include "platform/userfolders.h"

#include <QFileInfo>

#include <cstdio>

Observability::Environment Observability::Environment::current()
{
    Environment environment;
    environment.settings = BundleSettings::main();
    environment.serviceResource =
        QFileInfo(BundleSettings::mainPath()).absolutePath() + QLatin1Char('/') + ReportingService::resourceName;
    environment.trust = NetworkTrust::main();
    environment.crashFolder = UserFolders::caches() + QStringLiteral("/com.corvane.hub/crash-reports");
    return environment;
}

// m_environment is declared before m_clients, so it has already been moved in when the clients
// read its trust and crash folder.
Observability::Observability(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clients(new ReportingClients(m_environment.trust, m_environment.crashFolder, this))
{
}

Observability::~Observability() = default;

QString Observability::releaseName(const CorvaneProduct &product, const BundleSettings &settings, qint64 build)
{
    const QVariant version = settings.value(BundleKeys::shortVersion);
    // A missing version gives "0". With build 57, the name becomes "<identifier>@0+57"; with
    // version 1.2 it becomes "<identifier>@1.2+57".
    const QString versionText = version.isValid() ? version.toString() : QStringLiteral("0");
    return QStringLiteral("%1@%2+%3").arg(product.bundleIdentifier(), versionText, QString::number(build));
}

void Observability::startReporters(const CorvaneProduct &product, qint64 build)
{
    ReportingClients::Configuration configuration{.release = releaseName(product, m_environment.settings, build),
                                                  .reporter = std::nullopt,
                                                  .serviceResource = m_environment.serviceResource};
    if (const auto dsn = m_environment.settings.nonEmptyString(BundleKeys::crashReportDSN)) {
        if (const std::optional<QUrl> endpoint = ReportSender::endpoint(*dsn)) {
            // Sessions are tracked, one trace in ten is sampled, and personal data is not sent by
            // default.
            configuration.reporter = ErrorReporter::Options{.endpoint = *endpoint,
                                                            .release = configuration.release,
                                                            .autoSessionTracking = true,
                                                            .tracesSampleRate = 0.1,
                                                            .sendDefaultPii = false};
        } else {
            // The clients are still configured below, just without a reporter.
            std::fprintf(stderr, "corvane: %s is not an https address; crash and error reports stay off.\n",
                         BundleKeys::crashReportDSN.data());
        }
    }
    m_clients->configure(configuration);
}

void Observability::logAppOpen(const CorvaneProduct &product)
{
    m_clients->logEvent(QStringLiteral("app_open"), {{QStringLiteral("product"), product.rawValue()}});
}
