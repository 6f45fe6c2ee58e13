/*
 * Builds a reply that never reaches the network: it records the request and is finished with the
 * error at once. The signals are queued so that receivers connected after construction still get
 * them.
 */
#include "platform/refusedreply.h"

RefusedReply::RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                           NetworkError error, const QString &reason, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // Opening clears the error string: it comes first.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(error, reason);
    setFinished(true);
    QMetaObject::invokeMethod(this, [this, error] {
        Q_EMIT errorOccurred(error);
        Q_EMIT finished();
    }, Qt::QueuedConnection);
}

qint64 RefusedReply::readData(char *, qint64)
{
    // No body exists, so every read reports -1.
    return -1;
}
