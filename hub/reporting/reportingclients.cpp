/*
 * Owns one report sender shared by the crash and error reporter and the app-quality service, and
 * routes user changes, events and errors to whichever of them runs. Each configuration may restart
 * the reporter and tries the service until it is configured. Once either runs, it installs the
 * crash handler and sends the crash reports earlier runs left. A report file is deleted only when
 * every running client took it.
 */
#include "hub/reporting/reportingclients.h"

#include "hub/reporting/analyticsclient.h"
#include "hub/reporting/crashhandler.h"
#include "hub/reporting/crashreport.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/reportingservice.h"
#include "hub/reporting/reportsender.h"

#include <QFile>
#include <QPointer>

#include <cstdio>

ReportingClients::ReportingClients(const NetworkTrust &trust, QString crashFolder, QObject *parent)
    : QObject(parent)
    , m_crashFolder(std::move(crashFolder))
    , m_sender(new ReportSender(trust, this))
    , m_reporter(new ErrorReporter(m_sender, this))
    , m_service(new ReportingService(m_sender, this))
{
}

ReportingClients::~ReportingClients() = default;

void ReportingClients::configure(const Configuration &configuration)
{
    if (configuration.reporter)
        m_reporter->start(*configuration.reporter);
    // A missing or unreadable resource leaves the service off until a later configuration
    // succeeds; a read failure goes only to stderr.
    if (!m_service->isConfigured() && QFile::exists(configuration.serviceResource)) {
        const QString error = m_service->configure(configuration.serviceResource, configuration.release);
        if (!error.isEmpty())
            std::fprintf(stderr, "corvane: the reporting service stays off: %s\n", qPrintable(error));
    }
    // With no client running, no handler is installed and pending reports stay on disk.
    if (!m_reporter->isStarted() && !m_service->isConfigured())
        return;
    CrashHandler::setRelease(configuration.release);
    if (const QString error = CrashHandler::install(m_crashFolder); !error.isEmpty())
        std::fprintf(stderr, "corvane: crashes will not be reported: %s\n", qPrintable(error));
    sendPendingCrashes();
}

void ReportingClients::setUser(const std::optional<QString> &accountId)
{
    m_reporter->setUser(accountId);
    // The crash handler and the crash-reporting client get the empty text for no user; the
    // reporter and analytics take the optional as is.
    CrashHandler::setUser(accountId.value_or(QString()));
    if (!m_service->isConfigured())
        return;
    m_service->crashReporting()->setUserID(accountId.value_or(QString()));
    m_service->analytics()->setUserID(accountId);
}

void ReportingClients::logEvent(const QString &name, const QVariantMap &parameters)
{
    if (m_service->isConfigured())
        m_service->analytics()->logEvent(name, parameters);
}

void ReportingClients::reportError(const QString &message)
{
    m_reporter->captureError(message);
    if (m_service->isConfigured())
        m_service->crashReporting()->recordError(message);
}

QCoro::Task<> ReportingClients::sendPendingCrashes()
{
    // Every start tries again; one pass at a time, so no report goes out twice.
    if (m_sendingCrashes)
        co_return;
    m_sendingCrashes = true;
    // After each awaited send this object may be gone, so the loop stops before touching members.
    QPointer<ReportingClients> self(this);
    const QList<CrashReport> reports = CrashReport::takeInventory(m_crashFolder);
    for (const CrashReport &report : reports) {
        // Example: the reporter takes a report and the service refuses it, so delivered ends
        // false, the file stays, and the next pass sends it to both again.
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
