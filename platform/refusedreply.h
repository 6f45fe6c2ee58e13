#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

/**
 * @brief A reply to a request that is never sent: finished from the start with an error and
 * its reason, and announced (errorOccurred, then finished) from the event loop as a network
 * failure would be.
 */
class RefusedReply : public QNetworkReply
{
    Q_OBJECT
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, NetworkError error,
                 const QString &reason, QObject *parent = nullptr);

    void abort() override {}

protected:
    qint64 readData(char *data, qint64 maxSize) override;
};
