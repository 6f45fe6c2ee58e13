#include "hub/reporting/analyticsclient.h"

#include "hub/reporting/reportsender.h"

#include <QDateTime>
#include <QJsonObject>

AnalyticsClient::AnalyticsClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent)
    : QObject(parent)
    , m_sender(sender)
    , m_endpoint(std::move(endpoint))
    , m_release(std::move(release))
{
}

void AnalyticsClient::logEvent(const QString &name, const QVariantMap &parameters)
{
    if (!m_sender)
        return;
    const QJsonObject event{{QStringLiteral("client"), QStringLiteral("analytics")},
                            {QStringLiteral("event"), name},
                            {QStringLiteral("params"), QJsonObject::fromVariantMap(parameters)},
                            {QStringLiteral("userId"), m_user ? QJsonValue(*m_user) : QJsonValue()},
                            {QStringLiteral("release"), m_release},
                            {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    m_sender->post(ReportSender::reportURL(m_endpoint, QStringLiteral("analytics")), event);
}
