#include "platform/boundedreply.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTimer>

namespace {
// What Qt may hold for the reply beyond what is read here.
constexpr qint64 networkBufferSize = 256 * 1024;
}

QCoro::Task<BoundedReply> BoundedReply::read(QNetworkReply *reply, qint64 limit, std::chrono::milliseconds deadline)
{
    BoundedReply result;
    // Receiver of every connection below: they end with this call, whatever the reply does later.
    QObject context;
    bool stopped = false;

    const auto stop = [&](Outcome why) {
        if (stopped)
            return;
        stopped = true;
        result.outcome = why;
        result.body = QByteArray();
        // Queued: aborting here would resume this coroutine from inside its own slot.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto take = [&] {
        const qint64 available = reply->bytesAvailable();
        if (stopped || available <= 0) {
            reply->skip(available);
            return;
        }
        if (result.body.size() + available > limit) {
            reply->skip(available);
            stop(Outcome::TooLarge);
            return;
        }
        // Grown by hand so that the buffer never holds room beyond the limit.
        const qint64 needed = result.body.size() + available;
        if (result.body.capacity() < needed)
            result.body.reserve(qMin(limit, qMax(needed, 2 * result.body.size())));
        result.body += reply->read(available);
    };
    const auto checkLength = [&] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limit)
            stop(Outcome::TooLarge);
    };

    reply->setReadBufferSize(networkBufferSize);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, checkLength);
    QObject::connect(reply, &QNetworkReply::readyRead, &context, take);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] { stop(Outcome::DeadlineExpired); });

    if (!reply->isFinished()) {
        timer.start(deadline);
        checkLength();
        take();
        co_await reply;
    }
    checkLength();
    take();
    const QString scheme = reply->url().scheme();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        result.httpStatus = status.toInt();
    co_return result;
}
