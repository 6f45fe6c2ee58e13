#include "trustednetworkmanager.h"

#include <QNetworkReply>

TrustedNetworkManager::TrustedNetworkManager(const NetworkTrust &trust, QObject *parent)
    : QNetworkAccessManager(parent), m_sslConfiguration(trust.sslConfiguration())
{
}

TrustedNetworkManager::TrustedNetworkManager(QObject *parent) : TrustedNetworkManager(NetworkTrust::main(), parent) {}

QNetworkReply *TrustedNetworkManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkRequest secured(request);
    secured.setSslConfiguration(m_sslConfiguration);
    return QNetworkAccessManager::createRequest(op, secured, outgoingData);
}
