#pragma once

#include "hub/install/hubresult.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

class NetworkTrust;
class TrustedNetworkManager;

/**
 * @brief Fetches release files into the download cache, streaming them to disk and reporting
 * how much has arrived.
 *
 * Keep one for as long as downloads may run: it owns the network manager they share.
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
    TrustedNetworkManager *m_network;
    QString m_cacheDirectory;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(60);
};
