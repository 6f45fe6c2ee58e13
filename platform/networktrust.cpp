#include "networktrust.h"

#include "bundlekeys.h"
#include "bundlesettings.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

SettingResult<NetworkTrust> NetworkTrust::fromSettings(const BundleSettings &settings)
{
    if (!settings.values().contains(BundleKeys::trustedCAFile))
        return {NetworkTrust(), {}};
    const std::optional<QString> path = settings.nonEmptyString(BundleKeys::trustedCAFile);
    if (!path)
        return {std::nullopt, QStringLiteral("The bundle setting %1 must name a file.").arg(BundleKeys::trustedCAFile)};
    return fromCAFile(*path);
}

SettingResult<NetworkTrust> NetworkTrust::fromCAFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Cannot read the trusted CA file %1: %2").arg(path, file.errorString())};
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.read(1024 * 1024), QSsl::Pem);
    if (certificates.isEmpty())
        return {std::nullopt, QStringLiteral("The trusted CA file %1 holds no PEM certificate.").arg(path)};
    return {NetworkTrust(certificates), {}};
}

const NetworkTrust &NetworkTrust::main()
{
    static const SettingResult<NetworkTrust> result = fromSettings(BundleSettings::main());
    if (!result.value) {
        std::fprintf(stderr, "corvane: %s\n", qPrintable(result.error));
        std::exit(1);
    }
    return *result.value;
}

QSslConfiguration NetworkTrust::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Setting CA certificates replaces the system's, so the list must carry both.
    config.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraAnchors);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    return config;
}
