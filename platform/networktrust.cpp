#include "networktrust.h"

#include "bundlekeys.h"
#include "bundlesettings.h"

#include <QFile>
#include <QMutex>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> storeReads = 0;
std::atomic<bool> anchorsRead = false;

// Read by the first trust that needs them; callers arriving meanwhile wait for that read.
const QList<QSslCertificate> &systemAnchors()
{
    static const QList<QSslCertificate> anchors = [] {
        ++storeReads;
        return QSslConfiguration::systemCaCertificates();
    }();
    anchorsRead.store(true, std::memory_order_release);
    return anchors;
}


QSslConfiguration configurationWith(const QList<QSslCertificate> &systemAnchors, const QList<QSslCertificate> &extraAnchors)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Setting CA certificates replaces the system's, so the list must carry both.
    config.setCaCertificates(systemAnchors + extraAnchors);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    return config;
}

}

struct NetworkTrust::Shared {
    QList<QSslCertificate> extraAnchors;
    QString caFile;
    QMutex mutex;
    std::optional<QFuture<QSslConfiguration>> configuration;
};

NetworkTrust::NetworkTrust() : NetworkTrust(QList<QSslCertificate>()) {}

NetworkTrust::NetworkTrust(QList<QSslCertificate> extraAnchors, QString caFile) : m_shared(std::make_shared<Shared>())
{
    m_shared->extraAnchors = std::move(extraAnchors);
    m_shared->caFile = std::move(caFile);
}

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
    return {NetworkTrust(certificates, path), {}};
}

const SettingResult<NetworkTrust> &NetworkTrust::loadMain()
{
    static const SettingResult<NetworkTrust> result = fromSettings(BundleSettings::main());
    return result;
}

const NetworkTrust &NetworkTrust::main()
{
    const SettingResult<NetworkTrust> &result = loadMain();
    if (!result.value) {
        std::fprintf(stderr, "corvane: %s\n", qPrintable(result.error));
        std::exit(1);
    }
    return *result.value;
}

const QList<QSslCertificate> &NetworkTrust::extraAnchors() const
{
    return m_shared->extraAnchors;
}

const QString &NetworkTrust::caFile() const
{
    return m_shared->caFile;
}

QFuture<QSslConfiguration> NetworkTrust::configuration() const
{
    const QMutexLocker lock(&m_shared->mutex);
    if (!m_shared->configuration) {
        // Once the store is read, a configuration is only a list to join: no thread, no wait.
        if (anchorsRead.load(std::memory_order_acquire)) {
            m_shared->configuration = QtFuture::makeReadyFuture(configurationWith(systemAnchors(), m_shared->extraAnchors));
        } else {
            // The shared pool: the application waits for it before it unloads anything.
            m_shared->configuration = QtConcurrent::run([extra = m_shared->extraAnchors] {
                return configurationWith(systemAnchors(), extra);
            });
        }
    }
    return *m_shared->configuration;
}

QSslConfiguration NetworkTrust::sslConfiguration() const
{
    return configuration().result();
}

int NetworkTrust::systemStoreReads()
{
    return storeReads;
}
