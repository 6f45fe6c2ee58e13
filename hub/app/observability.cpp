#include "hub/app/observability.h"

#include "hub/reporting/analyticsclient.h"
#include "hub/reporting/crashhandler.h"
#include "hub/reporting/crashreport.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/errorreporter.h"
#include "hub/reporting/reportingservice.h"
#include "hub/reporting/reportsender.h"
#include "platform/bundlekeys.h"
#include "platform/userfolders.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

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

Observability::Observability(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_sender(new ReportSender(m_environment.trust, this))
    , m_reporter(new ErrorReporter(m_sender, this))
    , m_service(new ReportingService(m_sender, this))
{
}

Observability::~Observability() = default;

QString Observability::releaseName(const CorvaneProduct &product, const BundleSettings &settings, qint64 build)
{
    const QVariant version = settings.value(BundleKeys::shortVersion);
    const QString versionText = version.isValid() ? version.toString() : QStringLiteral("0");
    return QStringLiteral("%1@%2+%3").arg(product.bundleIdentifier(), versionText, QString::number(build));
}

void Observability::startReporters(const CorvaneProduct &product, qint64 build)
{
    const QString release = releaseName(product, m_environment.settings, build);
    if (const auto dsn = m_environment.settings.nonEmptyString(BundleKeys::crashReportDSN)) {
        if (const std::optional<QUrl> endpoint = ReportSender::endpoint(*dsn)) {
            m_reporter->start({.endpoint = *endpoint,
                               .release = release,
                               .autoSessionTracking = true,
                               .tracesSampleRate = 0.1,
                               .sendDefaultPii = false});
        } else {
            std::fprintf(stderr, "corvane: %s is not an https address; crash and error reports stay off.\n",
                         BundleKeys::crashReportDSN.data());
        }
    }
    if (!m_service->isConfigured() && QFile::exists(m_environment.serviceResource)) {
        const QString error = m_service->configure(m_environment.serviceResource, release);
        if (!error.isEmpty())
            std::fprintf(stderr, "corvane: the reporting service stays off: %s\n", qPrintable(error));
    }
    if (!m_reporter->isStarted() && !m_service->isConfigured())
        return;
    CrashHandler::setRelease(release);
    if (const QString error = CrashHandler::install(m_environment.crashFolder); !error.isEmpty())
        std::fprintf(stderr, "corvane: crashes will not be reported: %s\n", qPrintable(error));
    sendPendingCrashes();
}

void Observability::logAppOpen(const CorvaneProduct &product)
{
    logEvent(QStringLiteral("app_open"), {{QStringLiteral("product"), product.rawValue()}});
}

void Observability::onAccountChange(const std::optional<QString> &accountId)
{
    m_reporter->setUser(accountId);
    CrashHandler::setUser(accountId.value_or(QString()));
    if (!m_service->isConfigured())
        return;
    m_service->crashReporting()->setUserID(accountId.value_or(QString()));
    m_service->analytics()->setUserID(accountId);
}

void Observability::logEvent(const QString &name, const QVariantMap &parameters)
{
    if (m_service->isConfigured())
        m_service->analytics()->logEvent(name, parameters);
}

void Observability::reportError(const QString &message)
{
    m_reporter->captureError(message);
    if (m_service->isConfigured())
        m_service->crashReporting()->recordError(message);
}

QCoro::Task<> Observability::sendPendingCrashes()
{
    // Every start tries again; one pass at a time, so no report goes out twice.
    if (m_sendingCrashes)
        co_return;
    m_sendingCrashes = true;
    QPointer<Observability> self(this);
    const QList<CrashReport> reports = CrashReport::takeInventory(m_environment.crashFolder);
    for (const CrashReport &report : reports) {
        bool delivered = true;
        if (m_reporter->isStarted()) {
            auto sent = m_reporter->sendCrash(report);
            delivered = co_await sent;
            if (!self)
                co_return;
        }
        if (m_service->isConfigured()) {
            auto sent = m_service->crashReporting()->sendCrash(report);
            const bool taken = co_await sent;
            delivered = delivered && taken;
            if (!self)
                co_return;
        }
        // A report that did not get through waits for the next start.
        if (delivered)
            QFile::remove(report.path);
    }
    m_sendingCrashes = false;
    Q_EMIT pendingCrashesHandled();
}
