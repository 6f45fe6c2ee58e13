/*
 * Wraps an OpenSSL EVP_PKEY holding an Ed25519 key behind a shared, immutable handle. Keys come
 * either from generate or from 32 raw bytes through fromRaw, and both hand the pointer to Key,
 * whose destructor frees it once the last copy of Ed25519PrivateKey is gone. The raw exports and
 * the signature all read from that one pkey, and they report failure as an empty array or as none
 * rather than by throwing.
 */
#include "account/identity/ed25519privatekey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

// Owns exactly one EVP_PKEY, and copying is deleted, so only the shared_ptr shares it and the key
// is freed exactly once.
struct Ed25519PrivateKey::Key {
    explicit Key(EVP_PKEY *key) : pkey(key) {}
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { EVP_PKEY_free(pkey); }
    EVP_PKEY *pkey;
};

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Short-circuits, so keygen runs only when the context exists and its init succeeded; the
    // context is freed on every path because the generated pkey does not need it.
    const bool made = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &pkey) == 1;
    EVP_PKEY_CTX_free(context);
    // Only a broken crypto library fails here; an identity without a key cannot exist.
    if (!made || !pkey)
        std::abort();
    return Ed25519PrivateKey(std::make_shared<const Key>(pkey));
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::fromRaw(const QByteArray &raw)
{
    // Wrong lengths are rejected before OpenSSL sees them, so 31 or 33 bytes both give none.
    if (raw.size() != rawSize)
        return std::nullopt;
    EVP_PKEY *pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                  reinterpret_cast<const unsigned char *>(raw.constData()), size_t(raw.size()));
    if (!pkey)
        return std::nullopt;
    return Ed25519PrivateKey(std::make_shared<const Key>(pkey));
}

QByteArray Ed25519PrivateKey::rawRepresentation() const
{
    // The buffer starts at 32 bytes and is cut to the length OpenSSL reports; a failed export
    // gives an empty array, so callers must check the size.
    QByteArray raw(rawSize, '\0');
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_private_key(m_key->pkey, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
        return {};
    raw.truncate(qsizetype(length));
    return raw;
}

QByteArray Ed25519PrivateKey::publicKeyRaw() const
{
    QByteArray raw(rawSize, '\0');
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
        return {};
    raw.truncate(qsizetype(length));
    return raw;
}

std::optional<QByteArray> Ed25519PrivateKey::signature(const QByteArray &message) const
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context)
        return std::nullopt;
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    const bool signedOk = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    // Any written length other than 64 counts as failure, as does a failed init or sign.
    if (!signedOk || length != 64)
        return std::nullopt;
    return signature;
}
