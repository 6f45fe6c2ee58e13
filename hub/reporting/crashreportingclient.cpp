/*
 * Builds the app-quality service's reports over a shared envelope of client, release, platform and
 * current user, and hands them to the common send path. Errors go out as kind "error" and are not
 * awaited; crashes go out as "crash", and their task yields whether the server took them.
 */
#include "hub/reporting/crashreportingclient.h"

#include <QDateTime>
#include <QJsonObject>

CrashReportingClient::CrashReportingClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent)
    : ReportClient(sender, parent)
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
    QJsonObject report = envelope();
    report.insert(QStringLiteral("fatal"), false);
    report.insert(QStringLiteral("message"), message);
    report.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    send(m_endpoint, QStringLiteral("error"), report);
}

QCoro::Task<bool> CrashReportingClient::sendCrash(CrashReport crash)
{
    QJsonObject report = crash.toJson(envelope());
    // The user recorded at crash time replaces the current one, even when it is empty, and any
    // "user" field from the body is dropped.
    report.insert(QStringLiteral("userId"), crash.user);
    report.remove(QStringLiteral("user"));
    report.insert(QStringLiteral("fatal"), true);
    return send(m_endpoint, QStringLiteral("crash"), report);
}
