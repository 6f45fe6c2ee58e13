#pragma once

#include "networktrust.h"

#include <QNetworkAccessManager>

/**
 * @brief The network manager behind every HTTPS call of the hub.
 *
 * Each request it sends carries the trust's TLS configuration, whatever the caller set, so
 * no call can weaken peer verification. Keep one per client for the client's lifetime.
 */
class TrustedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit TrustedNetworkManager(const NetworkTrust &trust, QObject *parent = nullptr);
    /// With the main bundle's trust.
    explicit TrustedNetworkManager(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QSslConfiguration m_sslConfiguration;
};
