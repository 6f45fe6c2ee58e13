/*
 * Sends every request of this manager with the trust's TLS configuration in place of whatever the
 * caller set. When the trust reports an error, it answers with a refused reply and sends nothing.
 */
#include "trustednetworkmanager.h"

#include "platform/refusedreply.h"

TrustedNetworkManager::TrustedNetworkManager(NetworkTrust trust, QObject *parent)
    : QNetworkAccessManager(parent), m_trust(std::move(trust))
{
}

TrustedNetworkManager::TrustedNetworkManager(QObject *parent) : TrustedNetworkManager(NetworkTrust::main(), parent) {}

QNetworkReply *TrustedNetworkManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkRequest secured(request);
    // Building the configuration here also settles error(), so this call has to come before the
    // check below.
    secured.setSslConfiguration(m_trust.sslConfiguration());
    // Known once the configuration is built: the extra CA file held no certificate after all.
    if (const QString &error = m_trust.error(); !error.isEmpty())
        return new RefusedReply(op, request, QNetworkReply::SslHandshakeFailedError, error, this);
    return QNetworkAccessManager::createRequest(op, secured, outgoingData);
}
