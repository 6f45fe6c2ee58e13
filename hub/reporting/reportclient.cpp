#include "hub/reporting/reportclient.h"

#include "hub/reporting/reportsender.h"

ReportClient::ReportClient(ReportSender *sender, QObject *parent) : QObject(parent), m_sender(sender) {}

QCoro::Task<bool> ReportClient::send(QUrl endpoint, QString kind, QJsonObject report) const
{
    if (!m_sender)
        co_return false;
    // Nothing of this client is touched once the report is on its way: the client may go first.
    auto sent = m_sender->post(ReportSender::reportURL(endpoint, kind), std::move(report));
    co_return co_await sent;
}
