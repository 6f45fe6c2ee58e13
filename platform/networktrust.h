#pragma once

#include <QFuture>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

#include "platform/settingresult.h"

class BundleSettings;

/**
 * @brief The TLS anchors every HTTPS call of the hub trusts.
 *
 * The system's anchors, plus at most one extra certificate authority named by the bundle
 * setting CorvaneTrustedCAFile (the local account server's CA in tests and the demo).
 * Peer verification is always on; nothing here can ignore a TLS error.
 *
 * Reading the system's certificate store takes a good part of a second, so it happens at most
 * once per process, only when a configuration is first asked for, and on a worker thread when
 * asked through `configuration()`. Copies of a trust share one configuration.
 */
class NetworkTrust
{
public:
    NetworkTrust();
    explicit NetworkTrust(QList<QSslCertificate> extraAnchors, QString caFile = {});

    /// The trust the bundle settings ask for; a named CA file that holds no certificate is an error.
    [[nodiscard]] static SettingResult<NetworkTrust> fromSettings(const BundleSettings &settings);
    /// Reads PEM certificates from `path`.
    [[nodiscard]] static SettingResult<NetworkTrust> fromCAFile(const QString &path);
    /// The main bundle's trust, read once; the process stops when the named CA cannot be read.
    [[nodiscard]] static const NetworkTrust &main();
    /// The main bundle settings' trust, read once; its error when they name no usable CA file.
    [[nodiscard]] static const SettingResult<NetworkTrust> &loadMain();

    [[nodiscard]] const QList<QSslCertificate> &extraAnchors() const;
    /// The PEM file the extra anchors were read from; empty when there are none. For TLS
    /// stacks that take anchor files rather than a QSslConfiguration.
    [[nodiscard]] const QString &caFile() const;

    /// The configuration that verifies the peer against the system's anchors and the extra
    /// ones, built on a worker thread the first time. Await it before a request so that the
    /// request never waits on the calling thread.
    [[nodiscard]] QFuture<QSslConfiguration> configuration() const;
    /// The same configuration; waits for it when it is not built yet.
    [[nodiscard]] QSslConfiguration sslConfiguration() const;

    /// How many times this process has read the system's certificate store (at most once).
    [[nodiscard]] static int systemStoreReads();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
