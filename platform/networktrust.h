#pragma once

#include <QByteArray>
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
 * Nothing here loads the TLS stack before a configuration is first asked for: the CA file is
 * read and its PEM frames checked when the trust is made, and its certificates are parsed with
 * the first configuration. A file whose frames pass but that holds no certificate makes the
 * trust unusable (`error()`): every request through it is refused before anything is sent.
 *
 * Without an extra anchor the configuration is Qt's own, which looks the system's anchors up
 * as each handshake needs them: the system's certificate store is never read whole. With one,
 * the store is read whole (it takes a good part of a second) at most once per process, on a
 * worker thread, when a configuration is first asked for. Copies of a trust share one
 * configuration.
 */
class NetworkTrust
{
public:
    NetworkTrust();
    explicit NetworkTrust(QList<QSslCertificate> extraAnchors, QString caFile = {});

    /// The trust the bundle settings ask for; a named CA file that holds no certificate is an error.
    [[nodiscard]] static SettingResult<NetworkTrust> fromSettings(const BundleSettings &settings);
    /// Reads PEM certificates from `path`, checking only their frames (see the class).
    [[nodiscard]] static SettingResult<NetworkTrust> fromCAFile(const QString &path);
    /// The main bundle's trust, read once; the process stops when the named CA cannot be read.
    [[nodiscard]] static const NetworkTrust &main();
    /// The main bundle settings' trust, read once; its error when they name no usable CA file.
    [[nodiscard]] static const SettingResult<NetworkTrust> &loadMain();

    /// The extra anchors, parsed on the calling thread the first time (the TLS stack loads).
    [[nodiscard]] const QList<QSslCertificate> &extraAnchors() const;
    /// Why requests through this trust are refused: its CA file turned out to hold no
    /// certificate. Empty when the trust is usable. Parses like `extraAnchors()`.
    [[nodiscard]] const QString &error() const;
    /// The PEM file the extra anchors were read from; empty when there are none. For TLS
    /// stacks that take anchor files rather than a QSslConfiguration.
    [[nodiscard]] const QString &caFile() const;

    /// Every anchor, the system's and the extra ones, for TLS stacks that take a list; empty
    /// when the trust is unusable. Reads the system's store whole: for worker threads.
    [[nodiscard]] QList<QSslCertificate> anchors() const;

    /// The configuration that verifies the peer against the system's anchors and the extra
    /// ones, built on a worker thread the first time. Await it before a request so that the
    /// request never waits on the calling thread.
    [[nodiscard]] QFuture<QSslConfiguration> configuration() const;
    /// The same configuration; waits for it when it is not built yet.
    [[nodiscard]] QSslConfiguration sslConfiguration() const;

    /// How many times this process has read the system's certificate store whole (at most once).
    [[nodiscard]] static int systemStoreReads();

private:
    struct Shared;

    NetworkTrust(QByteArray caPem, QString caFile);

    std::shared_ptr<Shared> m_shared;
};
