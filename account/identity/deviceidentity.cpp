/*
 * Builds the device's identity: an Ed25519 key, a hashed hardware identifier, and the host name,
 * model and OS version sent to the account server. `loadOrCreate` reads the key, and when the
 * platform gives no hardware UUID a stored random UUID, from the keychain, creating each once
 * through an add-if-absent step. `sign` signs a canonical text of method, path, timestamp and body
 * hash with the private key.
 */
#include "account/identity/deviceidentity.h"

#include "account/identity/strictutf8.h"
#include "platform/keychainstatus.h"
#include "platform/systeminfo.h"

#include <QUuid>

#include <openssl/evp.h>

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    // Returns empty bytes when the digest fails, instead of a zero-filled buffer.
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                   EVP_sha256(), nullptr)
            != 1
        || length != 32)
        return {};
    return digest;
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The item's stored bytes, or, when there is none, what it holds after adding new bytes:
// when another process stored the item meanwhile, its bytes win.
template<typename MakeBytes>
KeychainResult<QByteArray> readOrAdd(const DeviceIdentity::ReadItem &read, const DeviceIdentity::AddItemIfAbsent &addIfAbsent,
                                     const QString &item, MakeBytes makeBytes)
{
    auto stored = read(item);
    if (!stored)
        return stored.error();
    if (stored.value())
        return *stored.value();
    // The freshly made bytes are only a proposal; `addIfAbsent` returns whatever the item holds
    // afterwards.
    return addIfAbsent(item, makeBytes());
}

QString orMac(const QString &text)
{
    // An empty host name or model is sent as "Mac".
    return text.isEmpty() ? QStringLiteral("Mac") : text;
}

} // namespace

QString DeviceIdentity::base64url(const QByteArray &bytes)
{
    // A 32-byte digest becomes 43 characters: URL-safe alphabet, no padding.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

DeviceIdentity::DeviceIdentity(Ed25519PrivateKey privateKey, const QString &hardwareIdentifier)
    : DeviceIdentity(std::move(privateKey), hardwareIdentifier, SystemInfo::current())
{
}

DeviceIdentity::DeviceIdentity(Ed25519PrivateKey privateKey, const QString &hardwareIdentifier, const SystemInfo &system)
    : m_hwHash(base64url(sha256((QString::fromLatin1(hardwarePrefix) + hardwareIdentifier).toUtf8()))),
      m_publicKey(base64url(privateKey.publicKeyRaw())),
      m_name(orMac(system.hostName)),
      m_model(orMac(system.model)),
      m_osVersion(system.osVersion),
      m_privateKey(std::move(privateKey))
{
}

DeviceIdentity DeviceIdentity::placeholder()
{
    // A new key and a random identifier on every call; nothing is stored.
    return DeviceIdentity(Ed25519PrivateKey::generate(), newUuidText());
}

std::optional<QString> DeviceIdentity::hardwareUUID()
{
    return SystemInfo::current().platformUUID;
}

KeychainResult<DeviceIdentity> DeviceIdentity::loadOrCreate(const ReadItem &read, const AddItemIfAbsent &addIfAbsent)
{
    return loadOrCreate(read, addIfAbsent, SystemInfo::current());
}

KeychainResult<DeviceIdentity> DeviceIdentity::loadOrCreate(const ReadItem &read, const AddItemIfAbsent &addIfAbsent,
                                                            const SystemInfo &system)
{
    // The key is created only when no key item exists, so an identity stays stable across
    // launches.
    const auto keyBytes = readOrAdd(read, addIfAbsent, QString::fromLatin1(keyItem),
                                    [] { return Ed25519PrivateKey::generate().rawRepresentation(); });
    if (!keyBytes)
        return keyBytes.error();
    // Stored bytes that are not a valid raw key are a decode failure; the item is not replaced.
    std::optional<Ed25519PrivateKey> key = Ed25519PrivateKey::fromRaw(keyBytes.value());
    if (!key)
        return KeychainFailure{KeychainStatus::unableToDecode};

    QString hardwareIdentifier;
    // The platform UUID takes precedence, and no UUID item is read or created when it is present.
    if (system.platformUUID) {
        hardwareIdentifier = *system.platformUUID;
    } else {
        const auto uuidBytes =
            readOrAdd(read, addIfAbsent, QString::fromLatin1(uuidItem), [] { return newUuidText().toUtf8(); });
        if (!uuidBytes)
            return uuidBytes.error();
        // A stored UUID that is not valid UTF-8 fails rather than yielding a different identifier.
        const std::optional<QString> text = strictUtf8(uuidBytes.value());
        if (!text)
            return KeychainFailure{KeychainStatus::unableToDecode};
        hardwareIdentifier = *text;
    }
    return DeviceIdentity(*std::move(key), hardwareIdentifier, system);
}

QByteArray DeviceIdentity::signedMessage(const QString &method, const QString &path, qint64 timestamp, const QByteArray &body)
{
    // Four lines joined by "\n": method, path, decimal timestamp and the base64url SHA-256 of the
    // body, so POST "/v1/x" at 1234 gives "POST\n/v1/x\n1234\n" and the hash; an empty body hashes
    // empty bytes.
    const QString message = method + QLatin1Char('\n') + path + QLatin1Char('\n') + QString::number(timestamp)
        + QLatin1Char('\n') + base64url(sha256(body));
    return message.toUtf8();
}

QString DeviceIdentity::sign(const QString &method, const QString &path, qint64 timestamp, const QByteArray &body) const
{
    const std::optional<QByteArray> signature = m_privateKey.signature(signedMessage(method, path, timestamp, body));
    // A failed signature gives an empty string, which is then sent as an empty signature header.
    return signature ? base64url(*signature) : QString();
}
