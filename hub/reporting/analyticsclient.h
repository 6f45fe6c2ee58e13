/*
 * Declares the analytics client. Its endpoint and release are fixed at construction, while the
 * optional account identifier may be set or cleared at any time. Each event logged afterwards
 * carries the current identifier.
 */
#pragma once

#include "hub/reporting/reportclient.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

/// The usage-analytics client: logs named events with parameters to `<endpoint>/analytics`.
class AnalyticsClient : public ReportClient
{
    Q_OBJECT
public:
    AnalyticsClient(ReportSender *sender, QUrl endpoint, QString release, QObject *parent = nullptr);

    void setUserID(const std::optional<QString> &accountId) { m_user = accountId; }
    [[nodiscard]] const std::optional<QString> &userID() const { return m_user; }

    void logEvent(const QString &name, const QVariantMap &parameters);

private:
    QUrl m_endpoint;
    QString m_release;
    std::optional<QString> m_user;
};
