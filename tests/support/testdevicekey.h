#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

/**
 * @brief A device key for tests: a fresh Ed25519 key pair and a random hardware hash.
 *
 * Signs requests the way a device does, from the wire format alone (method, path, decimal
 * timestamp and base64url SHA-256 of the body, joined by line feeds), so tests can check the
 * server and the hub's own signing against a third implementation.
 */
class TestDeviceKey
{
public:
    TestDeviceKey();
    ~TestDeviceKey();
    TestDeviceKey(const TestDeviceKey &) = delete;
    TestDeviceKey &operator=(const TestDeviceKey &) = delete;

    /// Base64url (no padding) of the 32-byte public key.
    [[nodiscard]] QString publicKey() const { return m_publicKey; }
    /// Base64url (no padding) of 32 random bytes.
    [[nodiscard]] QString hwHash() const { return m_hwHash; }
    /// The "device" object of the code verification.
    [[nodiscard]] QJsonObject device() const;
    /// Base64url (no padding) of the 64-byte signature of the request.
    [[nodiscard]] QByteArray sign(const QByteArray &method, const QByteArray &path, qint64 timestamp, const QByteArray &body) const;
    /// The headers of a session call signed now: Authorization, X-Corvane-Timestamp, X-Corvane-Signature
    /// (and Content-Type when there is a body).
    [[nodiscard]] QList<QPair<QByteArray, QByteArray>> signedHeaders(const QString &session, const QByteArray &method,
                                                                     const QByteArray &path, const QByteArray &body = {}) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    QString m_publicKey;
    QString m_hwHash;
};
