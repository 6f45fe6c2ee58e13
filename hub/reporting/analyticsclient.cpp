/*
 * Builds one JSON object per event and hands it to ReportClient::send, with the endpoint fixed at
 * construction and the kind "analytics".
 */
#include "hub/reporting/analyticsclient.h"

#include <QDateTime>
#include <QJsonObject>

AnalyticsClient::AnalyticsClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent)
    : ReportClient(sender, parent)
    , m_endpoint(std::move(endpoint))
    , m_release(std::move(release))
{
}

void AnalyticsClient::logEvent(const QString &name, const QVariantMap &parameters)
{
    // Every event carries the same six keys. Without an account identifier userId is still present
    // as JSON null, and the timestamp is the UTC send time in ISO 8601.
    const QJsonObject event{{QStringLiteral("client"), QStringLiteral("analytics")},
                            {QStringLiteral("event"), name},
                            {QStringLiteral("params"), QJsonObject::fromVariantMap(parameters)},
                            {QStringLiteral("userId"), m_user ? QJsonValue(*m_user) : QJsonValue()},
                            {QStringLiteral("release"), m_release},
                            {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    send(m_endpoint, QStringLiteral("analytics"), event);
}
