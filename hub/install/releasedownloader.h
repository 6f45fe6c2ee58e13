#pragma once

#include "hub/install/hubresult.h"
#include "platform/networktrust.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

/**
 * @brief Fetches release files into the download cache and reports how much has arrived.
 *
 * Each download runs on a thread of its own, from the request to the file's final move, so the
 * main thread only sees its progress (at most about 30 fractions a second, always the last
 * one) and its outcome. Destroying the downloader stops the downloads still running.
 */
class ReleaseDownloader : public QObject
{
    Q_OBJECT
public:
    /// Called on the main thread with the fraction received so far (0…1); never called when
    /// the server gives no size.
    using Progress = std::function<void(double)>;

    ReleaseDownloader(const NetworkTrust &trust, QString cacheDirectory, QObject *parent = nullptr);
    ~ReleaseDownloader() override;

    /// How long a download may go without receiving anything before it fails.
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    /**
     * @brief Downloads `url` into the cache folder under the URL's last path component,
     * replacing a file of that name, and gives the stored file's path.
     *
     * Fails with the file system's or the network's reason, or with "Download failed (HTTP
     * <status>)." for any answer but 200; the earlier file of that name stays then.
     */
    QCoro::Task<HubResult<QString>> download(QUrl url, Progress onProgress);

    /// The folder that release files are stored in.
    [[nodiscard]] const QString &cacheDirectory() const { return m_cacheDirectory; }

private:
    /// The trust's anchors as PEM, made on first use by a download's thread.
    class Anchors
    {
    public:
        explicit Anchors(NetworkTrust trust) : m_trust(std::move(trust)) {}
        [[nodiscard]] const QByteArray &pem();

    private:
        NetworkTrust m_trust;
        std::once_flag m_once;
        QByteArray m_pem;
    };

    std::shared_ptr<Anchors> m_anchors;
    QString m_cacheDirectory;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(60);
    /// Set when the downloader goes: every running download stops.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_threads;
};
