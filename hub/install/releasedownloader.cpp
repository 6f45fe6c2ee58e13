#include "hub/install/releasedownloader.h"

#include "hub/install/httpsfiletransfer.h"
#include "hub/install/progressthrottle.h"
#include "hub/install/transferlibrary.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSslCertificate>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <filesystem>
#include <system_error>

namespace {

HubFailure makeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (!error && QFileInfo(path).isDir())
        return std::nullopt;
    const QString reason = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("Not a directory");
    return HubError(QStringLiteral("The download folder %1 could not be created: %2.").arg(path, reason));
}

HubError storeFailure(const QString &reason)
{
    return HubError(QStringLiteral("The download could not be stored: %1.").arg(reason));
}

// Short sentences of the kind the hub's other requests give; the library's words go to the log.
QString sentenceFor(HttpsFileTransfer::Failure failure)
{
    switch (failure) {
    case HttpsFileTransfer::Failure::CannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case HttpsFileTransfer::Failure::UnknownHost:
        return QStringLiteral("The server's host name is unknown.");
    case HttpsFileTransfer::Failure::UntrustedCertificate:
        return QStringLiteral("The server's certificate is not trusted.");
    case HttpsFileTransfer::Failure::SecureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case HttpsFileTransfer::Failure::ConnectionLost:
        return QStringLiteral("The connection to the server was lost.");
    case HttpsFileTransfer::Failure::Other:
        break;
    }
    return QStringLiteral("The download failed.");
}

// Everything that touches the network or the disk, on the download's own thread.
HubResult<QString> fetch(const QUrl &url, const QString &folder, const QString &destination, const QByteArray &anchors,
                         const HttpsFileTransfer::Limits &limits, const std::atomic<bool> &stop,
                         const HttpsFileTransfer::Progress &progress)
{
    if (const HubFailure failure = makeFolder(folder))
        return *failure;
    // Received into a file beside the destination, so that the final move is a rename.
    QTemporaryFile part(folder + QStringLiteral("/.download-XXXXXX"));
    if (!part.open())
        return storeFailure(part.errorString());

    const HttpsFileTransfer::Outcome outcome = TransferLibrary::run(url, int(part.handle()), anchors, limits, stop, progress);
    switch (outcome.ending) {
    case HttpsFileTransfer::Ending::Stopped:
        return HubError(QStringLiteral("The download was stopped."));
    case HttpsFileTransfer::Ending::WriteFailed:
        return storeFailure(outcome.error);
    case HttpsFileTransfer::Ending::TooLarge:
        return HubError(ReleaseDownloader::checksumMismatchText);
    case HttpsFileTransfer::Ending::TimedOut:
    case HttpsFileTransfer::Ending::TransportFailed:
        // A refusal is reported as such even when its body broke off.
        if (outcome.status != 0 && outcome.status != 200)
            break;
        if (outcome.ending == HttpsFileTransfer::Ending::TimedOut)
            return HubError(QStringLiteral("The request timed out."));
        qWarning("Download of %s failed: %s", url.toEncoded().constData(), qPrintable(outcome.error));
        return HubError(sentenceFor(outcome.failure));
    case HttpsFileTransfer::Ending::Completed:
        break;
    }
    if (outcome.status != 200)
        return HubError(QStringLiteral("Download failed (HTTP %1).").arg(outcome.status));
    // A whole answer shorter than the catalogue's size is kept: its digest alone decides.

    QFile::remove(destination);
    if (!part.rename(destination))
        return HubError(QStringLiteral("The download could not be moved to %1: %2.").arg(destination, part.errorString()));
    part.setAutoRemove(false);
    return destination;
}

}

const QByteArray &ReleaseDownloader::Anchors::pem()
{
    std::call_once(m_once, [this] {
        for (const QSslCertificate &certificate : m_trust.anchors())
            m_pem += certificate.toPem();
    });
    return m_pem;
}

ReleaseDownloader::ReleaseDownloader(const NetworkTrust &trust, QString cacheDirectory, QObject *parent)
    : QObject(parent), m_anchors(std::make_shared<Anchors>(trust)), m_cacheDirectory(std::move(cacheDirectory))
{
    // A download may wait on a slow server for long: never on the shared pool, never queued.
    m_threads.setMaxThreadCount(1024);
}

ReleaseDownloader::~ReleaseDownloader()
{
    m_stop->store(true);
    m_threads.waitForDone();
}

std::chrono::milliseconds ReleaseDownloader::deadlineFor(qint64 size)
{
    constexpr qint64 bytesPerSecond = 64 * 1024;
    constexpr std::chrono::milliseconds shortest = std::chrono::minutes(10);
    // Whole seconds and the rest apart, so that no size overflows or rounds below its due.
    const qint64 due = size > 0 ? size / bytesPerSecond * 1000 + size % bytesPerSecond * 1000 / bytesPerSecond : 0;
    return std::max(shortest, std::chrono::milliseconds(due));
}

QCoro::Task<HubResult<QString>> ReleaseDownloader::download(QUrl url, qint64 size, Progress onProgress)
{
    // The name comes from the catalogue: it must stay a file inside the cache folder.
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        co_return HubError(QStringLiteral("The release's download address names no file."));
    const QString destination = m_cacheDirectory + QLatin1Char('/') + name;

    QPointer<ReleaseDownloader> self(this);
    // Fractions are posted to this object, so none arrives once it is gone, and all arrive
    // before the outcome, which is posted after them.
    const auto report = [this, onProgress](double fraction) {
        QMetaObject::invokeMethod(this, [onProgress, fraction] { onProgress(fraction); }, Qt::QueuedConnection);
    };
    QFuture<HubResult<QString>> fetching =
        QtConcurrent::run(&m_threads, [url, folder = m_cacheDirectory, destination, anchors = m_anchors,
                                       limits = HttpsFileTransfer::Limits{m_timeout, m_deadlineRule(size), size},
                                       stop = m_stop, report, reports = bool(onProgress)]() -> HubResult<QString> {
            ProgressThrottle throttle;
            const auto progress = [&](qint64 written, qint64 total) {
                if (!reports || total < 1)
                    return;
                if (const std::optional<double> fraction = throttle.offer(double(written) / double(total), ProgressThrottle::Clock::now()))
                    report(*fraction);
            };
            // Refused before anything is sent, as every other request through that trust.
            if (const QString &error = anchors->error(); !error.isEmpty())
                return HubError(error);
            HubResult<QString> result = fetch(url, folder, destination, anchors->pem(), limits, *stop, progress);
            if (const std::optional<double> last = throttle.takePending())
                report(*last);
            return result;
        });
    HubResult<QString> result = co_await fetching;
    if (!self)
        co_return HubError(QStringLiteral("The download was stopped."));
    co_return result;
}
