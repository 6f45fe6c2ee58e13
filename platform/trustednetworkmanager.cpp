#include "trustednetworkmanager.h"

#include <QNetworkReply>

TrustedNetworkManager::TrustedNetworkManager(NetworkTrust trust, QObject *parent)
    : QNetworkAccessManager(parent), m_trust(std::move(trust))
{
}

TrustedNetworkManager::TrustedNetworkManager(QObject *parent) : TrustedNetworkManager(NetworkTrust::main(), parent) {}

QNetworkReply *TrustedNetworkManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkRequest secured(request);
    secured.setSslConfiguration(m_trust.sslConfiguration());
    return QNetworkAccessManager::createRequest(op, secured, outgoingData);
}
