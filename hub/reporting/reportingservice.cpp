/*
 * Reads the service's property-list resource once, takes its base address from the URL key, and
 * only then creates the crash-reporting and analytics clients, which share the sender and this
 * release.
 */
#include "hub/reporting/reportingservice.h"

#include "hub/reporting/analyticsclient.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/reportsender.h"
#include "platform/linux/plistfile.h"

#include <QVariantMap>

ReportingService::ReportingService(ReportSender *sender, QObject *parent) : QObject(parent), m_sender(sender) {}

QString ReportingService::configure(const QString &resourcePath, const QString &release)
{
    if (isConfigured())
        return {};
    const PlistFile::ReadResult read = PlistFile::read(resourcePath);
    if (!read.error.isEmpty())
        return read.error;
    if (read.value.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("%1 does not hold a dictionary.").arg(resourcePath);
    // A missing key, a non-string value, or an address that endpoint rejects (not https, no host,
    // a query or a fragment) all give the same error.
    const QVariant url = read.value.toMap().value(urlKey);
    const std::optional<QUrl> endpoint =
        url.typeId() == QMetaType::QString ? ReportSender::endpoint(url.toString()) : std::nullopt;
    if (!endpoint)
        return QStringLiteral("%1 has no https %2.").arg(resourcePath, urlKey);
    m_crashes = new CrashReportingClient(m_sender, *endpoint, release, this);
    m_analytics = new AnalyticsClient(m_sender, *endpoint, release, this);
    return {};
}
