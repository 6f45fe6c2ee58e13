#pragma once

#include "networktrust.h"

#include <QFuture>
#include <QNetworkAccessManager>

/**
 * @brief The network manager behind every HTTPS call of the hub.
 *
 * Each request it sends carries the trust's TLS configuration, whatever the caller set, so
 * no call can weaken peer verification; through an unusable trust (NetworkTrust::error()) no
 * request is sent at all, and each reply fails with that error. Keep one per client for the client's lifetime.
 * Making one reads no certificate; `co_await ready()` before a request keeps the first
 * request from waiting for the system's anchors on the calling thread.
 */
class TrustedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit TrustedNetworkManager(NetworkTrust trust, QObject *parent = nullptr);
    /// With the main bundle's trust.
    explicit TrustedNetworkManager(QObject *parent = nullptr);

    /// Finished when requests can carry the trust's configuration without waiting.
    [[nodiscard]] QFuture<QSslConfiguration> ready() const { return m_trust.configuration(); }
    [[nodiscard]] const NetworkTrust &trust() const { return m_trust; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    NetworkTrust m_trust;
};
