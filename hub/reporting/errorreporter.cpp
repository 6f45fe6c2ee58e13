#include "hub/reporting/errorreporter.h"

#include "hub/reporting/reportsender.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

ErrorReporter::ErrorReporter(ReportSender *sender, QObject *parent) : QObject(parent), m_sender(sender) {}

void ErrorReporter::start(const Options &options)
{
    m_options = options;
    ++m_startCount;
    m_session = options.autoSessionTracking ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString();
}

void ErrorReporter::setUser(const std::optional<QString> &accountId)
{
    m_user = accountId;
}

QJsonObject ErrorReporter::envelope() const
{
    QJsonObject json{{QStringLiteral("client"), QStringLiteral("reporter")},
                     {QStringLiteral("release"), m_options->release},
                     {QStringLiteral("platform"), QStringLiteral("linux")},
                     {QStringLiteral("os"), QSysInfo::prettyProductName()}};
    json.insert(QStringLiteral("user"), m_user ? QJsonValue(QJsonObject{{QStringLiteral("id"), *m_user}}) : QJsonValue());
    if (!m_session.isEmpty())
        json.insert(QStringLiteral("session"), m_session);
    if (m_options->sendDefaultPii)
        json.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    return json;
}

void ErrorReporter::captureError(const QString &message)
{
    if (!m_options || !m_sender)
        return;
    QJsonObject report = envelope();
    report.insert(QStringLiteral("message"), message);
    report.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    m_sender->post(ReportSender::reportURL(m_options->endpoint, QStringLiteral("error")), report);
}

QCoro::Task<bool> ErrorReporter::sendCrash(CrashReport crash)
{
    if (!m_options || !m_sender)
        co_return false;
    QJsonObject report = envelope();
    // What the crashed process knew wins over what this one knows now.
    const QJsonObject recorded = crash.toJson();
    for (auto it = recorded.begin(); it != recorded.end(); ++it)
        report.insert(it.key(), it.value());
    report.remove(QStringLiteral("session"));
    const QUrl url = ReportSender::reportURL(m_options->endpoint, QStringLiteral("crash"));
    QPointer<ReportSender> sender = m_sender;
    auto sent = sender->post(url, report);
    co_return co_await sent;
}
