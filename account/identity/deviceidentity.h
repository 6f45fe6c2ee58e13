#pragma once

#include "account/identity/ed25519privatekey.h"
#include "account/identity/keychainresult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct SystemInfo;

/**
 * @brief This computer's identity towards the account server.
 *
 * A per-device Ed25519 key kept in the keychain ("device.key"), a hash of the machine's
 * identifier, and the description the sign-in sends. Immutable; safe to share between threads.
 */
class DeviceIdentity
{
public:
    /// Fixed for the whole suite: every product of the suite hashes the machine the same way.
    static constexpr const char *hardwarePrefix = "corvane:";

    static constexpr const char *keyItem = "device.key";
    static constexpr const char *uuidItem = "device.uuid";

    /// Reads an item: its bytes, or none when there is no such item.
    using ReadItem = std::function<KeychainResult<std::optional<QByteArray>>(const QString &item)>;
    /// Stores an item unless it exists; returns the bytes the item holds afterwards.
    using AddItemIfAbsent = std::function<KeychainResult<QByteArray>(const QString &item, const QByteArray &bytes)>;

    /**
     * The stored identity, made and stored on first use. Touches storage only through `read`
     * and `addIfAbsent`. A stored key that is not 32 bytes, or a stored identifier that is not
     * UTF-8, fails with -26275 and is left as it is. Blocks: call it off the main thread.
     */
    [[nodiscard]] static KeychainResult<DeviceIdentity> loadOrCreate(const ReadItem &read, const AddItemIfAbsent &addIfAbsent);
    /// The same with the machine's facts given (tests).
    [[nodiscard]] static KeychainResult<DeviceIdentity> loadOrCreate(const ReadItem &read, const AddItemIfAbsent &addIfAbsent,
                                                                     const SystemInfo &system);

    /// An identity for `privateKey` and the machine identifier `hardwareIdentifier`.
    DeviceIdentity(Ed25519PrivateKey privateKey, const QString &hardwareIdentifier);
    DeviceIdentity(Ed25519PrivateKey privateKey, const QString &hardwareIdentifier, const SystemInfo &system);

    /// A stand-in from a fresh random key and identifier, never stored.
    [[nodiscard]] static DeviceIdentity placeholder();

    /// The machine's own identifier, or none when the system has none.
    [[nodiscard]] static std::optional<QString> hardwareUUID();

    /// base64url (no padding) of SHA-256 of the prefix and the machine identifier: 43 characters.
    [[nodiscard]] const QString &hwHash() const { return m_hwHash; }
    /// base64url (no padding) of the raw public key: 43 characters.
    [[nodiscard]] const QString &publicKey() const { return m_publicKey; }
    /// The computer's name, else "Mac".
    [[nodiscard]] const QString &name() const { return m_name; }
    /// The hardware model, else "Mac".
    [[nodiscard]] const QString &model() const { return m_model; }
    /// Three dot-separated numbers.
    [[nodiscard]] const QString &osVersion() const { return m_osVersion; }
    [[nodiscard]] const Ed25519PrivateKey &privateKey() const { return m_privateKey; }

    /**
     * The signature of one request: base64url (no padding) of the Ed25519 signature of
     * "METHOD\nPATH\nTIMESTAMP\nDIGEST", DIGEST being base64url of SHA-256 of the body
     * (of zero bytes without a body). 86 characters; empty when signing fails.
     */
    [[nodiscard]] QString sign(const QString &method, const QString &path, qint64 timestamp, const QByteArray &body) const;
    /// The exact bytes `sign` signs.
    [[nodiscard]] static QByteArray signedMessage(const QString &method, const QString &path, qint64 timestamp,
                                                  const QByteArray &body);

    /// RFC 4648 base64url without padding.
    [[nodiscard]] static QString base64url(const QByteArray &bytes);

private:
    QString m_hwHash;
    QString m_publicKey;
    QString m_name;
    QString m_model;
    QString m_osVersion;
    Ed25519PrivateKey m_privateKey;
};
