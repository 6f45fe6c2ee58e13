#include "hub/reporting/crashreportingclient.h"

#include "hub/reporting/reportsender.h"

#include <QDateTime>
#include <QJsonObject>

CrashReportingClient::CrashReportingClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent)
    : QObject(parent)
    , m_sender(sender)
    , m_endpoint(std::move(endpoint))
    , m_release(std::move(release))
{
}

QJsonObject CrashReportingClient::envelope() const
{
    return QJsonObject{{QStringLiteral("client"), QStringLiteral("quality")},
                       {QStringLiteral("release"), m_release},
                       {QStringLiteral("platform"), QStringLiteral("linux")},
                       {QStringLiteral("userId"), m_user}};
}

void CrashReportingClient::recordError(const QString &message)
{
    if (!m_sender)
        return;
    QJsonObject report = envelope();
    report.insert(QStringLiteral("fatal"), false);
    report.insert(QStringLiteral("message"), message);
    report.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    m_sender->post(ReportSender::reportURL(m_endpoint, QStringLiteral("error")), report);
}

QCoro::Task<bool> CrashReportingClient::sendCrash(CrashReport crash)
{
    if (!m_sender)
        co_return false;
    QJsonObject report = envelope();
    const QJsonObject recorded = crash.toJson();
    for (auto it = recorded.begin(); it != recorded.end(); ++it)
        report.insert(it.key(), it.value());
    report.insert(QStringLiteral("userId"), crash.user);
    report.remove(QStringLiteral("user"));
    report.insert(QStringLiteral("fatal"), true);
    QPointer<ReportSender> sender = m_sender;
    auto sent = sender->post(ReportSender::reportURL(m_endpoint, QStringLiteral("crash")), report);
    co_return co_await sent;
}
