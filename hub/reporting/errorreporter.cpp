/*
 * Keeps the reporter's options, user and session, and turns them into an envelope that each error
 * or crash report starts from. Nothing is sent until start has stored options. Each start replaces
 * the options, counts itself and draws a fresh session identifier, or an empty one when session
 * tracking is off. Crash reports go out without the current session, since they belong to an
 * earlier run.
 */
#include "hub/reporting/errorreporter.h"


#include <QDateTime>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

ErrorReporter::ErrorReporter(ReportSender *sender, QObject *parent) : ReportClient(sender, parent) {}

void ErrorReporter::start(const Options &options)
{
    m_options = options;
    ++m_startCount;
    // An empty session means no tracking, and envelope then leaves the field out.
    m_session = options.autoSessionTracking ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString();
}

void ErrorReporter::setUser(const std::optional<QString> &accountId)
{
    m_user = accountId;
}

// Reads m_options unchecked, so its callers test for it first.
QJsonObject ErrorReporter::envelope() const
{
    QJsonObject json{{QStringLiteral("client"), QStringLiteral("reporter")},
                     {QStringLiteral("release"), m_options->release},
                     {QStringLiteral("platform"), QStringLiteral("linux")},
                     {QStringLiteral("os"), QSysInfo::prettyProductName()}};
    // With no user, "user" is still present as JSON null rather than absent.
    json.insert(QStringLiteral("user"), m_user ? QJsonValue(QJsonObject{{QStringLiteral("id"), *m_user}}) : QJsonValue());
    if (!m_session.isEmpty())
        json.insert(QStringLiteral("session"), m_session);
    if (m_options->sendDefaultPii)
        json.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    return json;
}

void ErrorReporter::captureError(const QString &message)
{
    if (!m_options)
        return;
    QJsonObject report = envelope();
    report.insert(QStringLiteral("message"), message);
    report.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    send(m_options->endpoint, QStringLiteral("error"), report);
}

QCoro::Task<bool> ErrorReporter::sendCrash(CrashReport crash)
{
    if (!m_options)
        co_return false;
    // The crashed run's session is over.
    QJsonObject report = crash.toJson(envelope());
    report.remove(QStringLiteral("session"));
    auto sent = send(m_options->endpoint, QStringLiteral("crash"), report);
    co_return co_await sent;
}
