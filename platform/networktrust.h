#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <optional>

#include "platform/settingresult.h"

class BundleSettings;

/**
 * @brief The TLS anchors every HTTPS call of the hub trusts.
 *
 * The system's anchors, plus at most one extra certificate authority named by the bundle
 * setting CorvaneTrustedCAFile (the local account server's CA in tests and the demo).
 * Peer verification is always on; nothing here can ignore a TLS error.
 */
class NetworkTrust
{
public:
    NetworkTrust() = default;
    explicit NetworkTrust(QList<QSslCertificate> extraAnchors) : m_extraAnchors(std::move(extraAnchors)) {}

    /// The trust the bundle settings ask for; a named CA file that holds no certificate is an error.
    [[nodiscard]] static SettingResult<NetworkTrust> fromSettings(const BundleSettings &settings);
    /// Reads PEM certificates from `path`.
    [[nodiscard]] static SettingResult<NetworkTrust> fromCAFile(const QString &path);
    /// The main bundle's trust, read once; the process stops when the named CA cannot be read.
    [[nodiscard]] static const NetworkTrust &main();

    [[nodiscard]] const QList<QSslCertificate> &extraAnchors() const { return m_extraAnchors; }
    /// A configuration that verifies the peer against the system's anchors and the extra ones.
    [[nodiscard]] QSslConfiguration sslConfiguration() const;

private:
    QList<QSslCertificate> m_extraAnchors;
};
