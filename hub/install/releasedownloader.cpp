#include "hub/install/releasedownloader.h"

#include "platform/trustednetworkmanager.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {
// Bounds what the network layer holds in memory; the rest waits in the socket.
constexpr qint64 readBufferSize = 4 * 1024 * 1024;

HubFailure makeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (!error && QFileInfo(path).isDir())
        return std::nullopt;
    const QString reason = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("Not a directory");
    return HubError(QStringLiteral("The download folder %1 could not be created: %2.").arg(path, reason));
}
}

ReleaseDownloader::ReleaseDownloader(const NetworkTrust &trust, QString cacheDirectory, QObject *parent)
    : QObject(parent), m_network(new TrustedNetworkManager(trust, this)), m_cacheDirectory(std::move(cacheDirectory))
{
}

ReleaseDownloader::~ReleaseDownloader() = default;

QCoro::Task<HubResult<QString>> ReleaseDownloader::download(QUrl url, Progress onProgress)
{
    if (const HubFailure failure = makeFolder(m_cacheDirectory))
        co_return *failure;

    // The name comes from the catalogue: it must stay a file inside the cache folder.
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        co_return HubError(QStringLiteral("The release's download address names no file."));
    const QString destination = m_cacheDirectory + QLatin1Char('/') + name;

    // Received into a file beside the destination, so that the final move is a rename.
    auto part = std::make_unique<QTemporaryFile>(m_cacheDirectory + QStringLiteral("/.download-XXXXXX"));
    if (!part->open())
        co_return HubError(QStringLiteral("The download could not be stored: %1.").arg(part->errorString()));

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_timeout.count()));
    QPointer<ReleaseDownloader> self(this);
    QNetworkReply *reply = m_network->get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    reply->setReadBufferSize(readBufferSize);

    QString writeError;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        const QByteArray chunk = reply->readAll();
        if (writeError.isEmpty() && part->write(chunk) != chunk.size()) {
            writeError = part->errorString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress, reply](qint64 received, qint64 total) {
        // No size, no fraction; not even the total that the network layer reports at the end.
        if (total < 1 || !onProgress || !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            return;
        onProgress(double(received) / double(total));
    });

    co_await reply;
    // The handlers above refer to this frame: none may run once it is left.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    if (!self)
        co_return HubError(QStringLiteral("The download was stopped."));

    if (!writeError.isEmpty())
        co_return HubError(QStringLiteral("The download could not be stored: %1.").arg(writeError));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = status.isValid() && status.toInt() != 0;
    if (reply->error() != QNetworkReply::NoError && (!answered || status.toInt() == 200)) {
        // Nothing but the request's inactivity timeout cancels a download.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            co_return HubError(QStringLiteral("The request timed out."));
        co_return HubError(reply->errorString());
    }
    if (!answered || status.toInt() != 200)
        co_return HubError(QStringLiteral("Download failed (HTTP %1).").arg(answered ? status.toInt() : 0));

    const QByteArray rest = reply->readAll();
    if (part->write(rest) != rest.size() || !part->flush())
        co_return HubError(QStringLiteral("The download could not be stored: %1.").arg(part->errorString()));
    QFile::remove(destination);
    if (!part->rename(destination))
        co_return HubError(QStringLiteral("The download could not be moved to %1: %2.").arg(destination, part->errorString()));
    part->setAutoRemove(false);
    co_return destination;
}
