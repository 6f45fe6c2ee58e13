#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class ReportSender;

/// What every reporting client does alike: hands a JSON report for `<endpoint>/<kind>` to the
/// shared sender, which may go away before its clients do.
class ReportClient : public QObject
{
    Q_OBJECT
protected:
    explicit ReportClient(ReportSender *sender, QObject *parent = nullptr);

    /// False when the sender is gone or the server did not take the report.
    QCoro::Task<bool> send(QUrl endpoint, QString kind, QJsonObject report) const;

private:
    QPointer<ReportSender> m_sender;
};
