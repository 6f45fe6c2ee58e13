#include "networktrust.h"

#include "bundlekeys.h"
#include "bundlesettings.h"
#include "pemcertificateframes.h"

#include <QFile>
#include <QMutex>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

QString noCertificateText(const QString &path)
{
    return QStringLiteral("The trusted CA file %1 holds no PEM certificate.").arg(path);
}

QSslConfiguration verifying(QSslConfiguration config)
{
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    return config;
}

}

struct NetworkTrust::Shared {
    QString caFile;
    /// The CA file's text as read and checked; parsed once, when first needed.
    QByteArray caPem;
    std::once_flag parsed;
    QList<QSslCertificate> extraAnchors;
    QString error;

    QMutex mutex;
    std::optional<QFuture<QSslConfiguration>> configuration;

    void parse()
    {
        std::call_once(parsed, [this] {
            if (caPem.isEmpty())
                return;
            extraAnchors = QSslCertificate::fromData(caPem, QSsl::Pem);
            if (extraAnchors.isEmpty())
                error = noCertificateText(caFile);
        });
    }

    /// No extra anchor: nothing to parse, and Qt's configuration does.
    [[nodiscard]] bool systemOnly() const { return caPem.isEmpty() && extraAnchors.isEmpty(); }

    /// The system's anchors and the extra ones; none when the trust is unusable, so that
    /// nothing could verify even if a request went out.
    QList<QSslCertificate> anchors()
    {
        parse();
        return error.isEmpty() ? systemAnchors() + extraAnchors : QList<QSslCertificate>();
    }

    QSslConfiguration build()
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Setting CA certificates replaces the system's, so the list must carry both.
        if (!systemOnly())
            config.setCaCertificates(anchors());
        return verifying(config);
    }
};

NetworkTrust::NetworkTrust() : NetworkTrust(QList<QSslCertificate>()) {}

NetworkTrust::NetworkTrust(QList<QSslCertificate> extraAnchors, QString caFile) : m_shared(std::make_shared<Shared>())
{
    m_shared->extraAnchors = std::move(extraAnchors);
    m_shared->caFile = std::move(caFile);
}

NetworkTrust::NetworkTrust(QByteArray caPem, QString caFile) : m_shared(std::make_shared<Shared>())
{
    m_shared->caPem = std::move(caPem);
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
    QByteArray pem = file.read(1024 * 1024);
    // Checked for frames now, before the window; parsed only with the first configuration.
    if (!PemCertificateFrames::holdsOne(pem))
        return {std::nullopt, noCertificateText(path)};
    return {NetworkTrust(std::move(pem), path), {}};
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
    m_shared->parse();
    return m_shared->extraAnchors;
}

const QString &NetworkTrust::error() const
{
    m_shared->parse();
    return m_shared->error;
}

const QString &NetworkTrust::caFile() const
{
    return m_shared->caFile;
}

QList<QSslCertificate> NetworkTrust::anchors() const
{
    return m_shared->anchors();
}

QFuture<QSslConfiguration> NetworkTrust::configuration() const
{
    const QMutexLocker lock(&m_shared->mutex);
    if (!m_shared->configuration) {
        // Once the store is read (and so the TLS stack loaded), a configuration is only a list
        // to join: no thread, no wait.
        if (anchorsRead.load(std::memory_order_acquire)) {
            m_shared->configuration = QtFuture::makeReadyFuture(m_shared->build());
        } else {
            // The shared pool: the application waits for it before it unloads anything. Even
            // Qt's own configuration loads the TLS stack, which is kept off the calling thread.
            m_shared->configuration = QtConcurrent::run([shared = m_shared] { return shared->build(); });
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
