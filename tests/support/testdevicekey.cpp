/*
 * Holds one Ed25519 key made with OpenSSL and signs request descriptions with it. The constructor
 * generates the key, exports its raw public key and draws random bytes for the hardware hash,
 * keeping both as unpadded base64url text. sign() builds the line-feed-joined message and signs it
 * in one pass, and signedHeaders() stamps the current second and wraps the signature with the
 * session token.
 */
#include "testdevicekey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <openssl/evp.h>

namespace {

QByteArray base64url(const QByteArray &bytes)
{
    // Uses the URL-safe alphabet with no '=' padding, so 32 bytes give 43 characters and a 64-byte
    // signature gives 86.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}

// Wraps the raw OpenSSL handle so the key is freed with its TestDeviceKey; EVP_PKEY_free accepts
// null.
struct TestDeviceKey::Key {
    EVP_PKEY *key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

TestDeviceKey::TestDeviceKey() : m_key(std::make_unique<Key>())
{
    m_key->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    Q_ASSERT(m_key->key);
    // The length goes in as the buffer's capacity; an Ed25519 public key is exactly 32 bytes.
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(m_key->key, reinterpret_cast<unsigned char *>(raw.data()), &length);
    m_publicKey = QString::fromLatin1(base64url(raw));
    QByteArray hash(32, Qt::Uninitialized);
    // Fills eight 32-bit words, which are the 32 bytes the buffer holds.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(hash.data()), hash.size() / 4);
    m_hwHash = QString::fromLatin1(base64url(hash));
}

TestDeviceKey::~TestDeviceKey() = default;

QJsonObject TestDeviceKey::device() const
{
    return {{QStringLiteral("name"), QStringLiteral("Test Machine")},
            {QStringLiteral("model"), QStringLiteral("TestModel1,1")},
            {QStringLiteral("osVersion"), QStringLiteral("12.0.0")},
            {QStringLiteral("hwHash"), m_hwHash},
            {QStringLiteral("publicKey"), m_publicKey}};
}

QByteArray TestDeviceKey::sign(const QByteArray &method, const QByteArray &path, qint64 timestamp, const QByteArray &body) const
{
    // The body digest is base64url as well, so an empty body still contributes the hash of zero
    // bytes.
    const QByteArray digest = base64url(QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    const QByteArray message = method + '\n' + path + '\n' + QByteArray::number(timestamp) + '\n' + digest;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    QByteArray signature(64, Qt::Uninitialized);
    // Ed25519 signs with no separate digest, hence the null type in the one-shot EVP_DigestSign. A
    // failure gives an empty signature rather than an error.
    size_t length = size_t(signature.size());
    const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->key) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    return ok ? base64url(signature.left(int(length))) : QByteArray();
}

QList<QPair<QByteArray, QByteArray>> TestDeviceKey::signedHeaders(const QString &session, const QByteArray &method,
                                                                  const QByteArray &path, const QByteArray &body) const
{
    // The same second goes into the timestamp header and into the signed message, so the two
    // always agree.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + session.toUtf8()},
                                                 {"X-Corvane-Timestamp", QByteArray::number(now)},
                                                 {"X-Corvane-Signature", sign(method, path, now, body)}};
    // Content-Type is placed first, and only when there is a body, so a signed GET carries no
    // Content-Type.
    if (!body.isEmpty())
        headers.prepend({"Content-Type", "application/json"});
    return headers;
}
