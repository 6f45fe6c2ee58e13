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

    /// How long a download of a file of the given size may take in all.
    using DeadlineRule = std::function<std::chrono::milliseconds(qint64 size)>;

    /// The failure of a file that is not the one the catalogue published: its digest differs,
    /// or it runs past the published size.
    static inline const QString checksumMismatchText = QStringLiteral("The download did not match the published checksum.");

    ReleaseDownloader(const NetworkTrust &trust, QString cacheDirectory, QObject *parent = nullptr);
    ~ReleaseDownloader() override;

    /// How long a download may go without receiving anything before it fails.
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    /// Replaces `deadlineFor`.
    void setDeadlineRule(DeadlineRule rule) { m_deadlineRule = std::move(rule); }
    /// The size at 64 KiB/s, never under 10 minutes: a server that drips bytes ends too.
    [[nodiscard]] static std::chrono::milliseconds deadlineFor(qint64 size);

    /**
     * @brief Downloads `url`, published with `size` bytes, into the cache folder under the
     * URL's last path component, replacing a file of that name, and gives the stored file's path.
     *
     * An answer that announces or brings more than `size` bytes ends at once with
     * `checksumMismatchText`; one that arrives whole with fewer is stored (its digest decides);
     * one cut short of the length it announced is a transport failure. A download that takes
     * longer than the deadline rule allows for `size` times out. Fails with the file system's reason, a short
     * sentence for the network's (its own words go to the log), or with "Download failed (HTTP
     * <status>)." for any answer but 200. The earlier file of that name stays on any failure,
     * and nothing of the failed download is left.
     */
    QCoro::Task<HubResult<QString>> download(QUrl url, qint64 size, Progress onProgress);

    /// The folder that release files are stored in.
    [[nodiscard]] const QString &cacheDirectory() const { return m_cacheDirectory; }

private:
    /// The trust's anchors as PEM, made on first use by a download's thread.
    class Anchors
    {
    public:
        explicit Anchors(NetworkTrust trust) : m_trust(std::move(trust)) {}
        [[nodiscard]] const QByteArray &pem();
        /// Why the trust refuses every request; empty when it does not.
        [[nodiscard]] const QString &error() const { return m_trust.error(); }

    private:
        NetworkTrust m_trust;
        std::once_flag m_once;
        QByteArray m_pem;
    };

    std::shared_ptr<Anchors> m_anchors;
    QString m_cacheDirectory;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(60);
    DeadlineRule m_deadlineRule = &ReleaseDownloader::deadlineFor;
    /// Set when the downloader goes: every running download stops.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_threads;
};
