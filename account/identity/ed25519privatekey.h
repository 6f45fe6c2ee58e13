#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

/**
 * @brief An Ed25519 signing key (OpenSSL). Immutable; copies share the key.
 *
 * Deliberately has no way to print itself: the key is a secret.
 */
class Ed25519PrivateKey
{
public:
    static constexpr int rawSize = 32;

    /// A new random key.
    [[nodiscard]] static Ed25519PrivateKey generate();
    /// The key of 32 raw bytes; none for any other input.
    [[nodiscard]] static std::optional<Ed25519PrivateKey> fromRaw(const QByteArray &raw);

    /// The 32 raw bytes of the private key.
    [[nodiscard]] QByteArray rawRepresentation() const;
    /// The 32 raw bytes of the public key.
    [[nodiscard]] QByteArray publicKeyRaw() const;
    /// The 64-byte signature of `message`, or none when signing fails.
    [[nodiscard]] std::optional<QByteArray> signature(const QByteArray &message) const;

private:
    struct Key;
    explicit Ed25519PrivateKey(std::shared_ptr<const Key> key) : m_key(std::move(key)) {}
    std::shared_ptr<const Key> m_key;
};
