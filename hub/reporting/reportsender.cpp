#include "hub/reporting/reportsender.h"

#include "platform/boundedreply.h"
#include "platform/trustednetworkmanager.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

ReportSender::ReportSender(const NetworkTrust &trust, QObject *parent)
    : QObject(parent)
    , m_network(new TrustedNetworkManager(trust, this))
{
}

ReportSender::~ReportSender() = default;

std::optional<QUrl> ReportSender::endpoint(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Reports carry the account identifier: they never travel in the clear.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    return url;
}

QUrl ReportSender::reportURL(const QUrl &base, const QString &kind)
{
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/') + kind);
    return url;
}

QCoro::Task<bool> ReportSender::post(QUrl url, QJsonObject report)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    // A report is sent to the address it was configured with, never somewhere a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<ReportSender> self(this);
    // The first request of the process waits here, not on this thread, for the trust's anchors.
    const QFuture<QSslConfiguration> trusted = m_network->ready();
    co_await trusted;
    if (!self)
        co_return false;
    QNetworkReply *reply = m_network->post(request, QJsonDocument(report).toJson(QJsonDocument::Compact));
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply,
                                                                         [](QNetworkReply *r) { r->deleteLater(); });
    // Only the status matters; a body past the limit ends the exchange, its status still counts.
    QCoro::Task<BoundedReply> reading = BoundedReply::read(reply, answerLimit);
    const BoundedReply answer = co_await std::move(reading);
    if (!self)
        co_return false;
    const int status = answer.httpStatus.value_or(0);
    const bool answered = reply->error() == QNetworkReply::NoError || answer.outcome == BoundedReply::Outcome::TooLarge;
    co_return answered && status >= 200 && status < 300;
}
