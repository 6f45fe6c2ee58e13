#pragma once

#include "hub/reporting/crashreport.h"
#include "hub/reporting/reportclient.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

/**
 * @brief The crash-reporting client of the app-quality service: sends crash reports and
 * non-fatal errors to `<endpoint>/crash` and `<endpoint>/error`.
 */
class CrashReportingClient : public ReportClient
{
    Q_OBJECT
public:
    CrashReportingClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent = nullptr);

    /// The empty text stands for no user.
    void setUserID(const QString &accountId) { m_user = accountId; }
    [[nodiscard]] const QString &userID() const { return m_user; }

    void recordError(const QString &message);
    /// False when the server did not take it.
    QCoro::Task<bool> sendCrash(CrashReport report);

private:
    [[nodiscard]] QJsonObject envelope() const;

    QUrl m_endpoint;
    QString m_release;
    QString m_user;
};
