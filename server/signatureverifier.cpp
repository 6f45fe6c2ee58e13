/*
 * Builds the bytes a device signs for a request and checks Ed25519 signatures over them with
 * OpenSSL. OpenSSL key and digest-context handles are held in unique_ptrs, so each early return
 * frees them.
 */
#include "signatureverifier.h"

#include "base64url.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Anything but 32 bytes is refused before OpenSSL sees it; a null Key also covers bytes that
// OpenSSL rejects.
Key ed25519Key(const QByteArray &raw)
{
    if (raw.size() != 32)
        return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char *>(raw.constData()), raw.size()));
}

}

namespace SignatureVerifier {

QByteArray bodyDigest(const QByteArray &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), digest);
    return Base64Url::encode(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest));
}

QByteArray message(const QByteArray &method, const QByteArray &path, qint64 timestamp, const QByteArray &body)
{
    // E.g. POST, /v1/x, timestamp 42 and an empty body give "POST\n/v1/x\n42\n" followed by the
    // 43-character digest of no bytes.
    return method + '\n' + path + '\n' + QByteArray::number(timestamp) + '\n' + bodyDigest(body);
}

bool isPublicKey(const QByteArray &publicKey)
{
    return ed25519Key(publicKey) != nullptr;
}

bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (signature.size() != 64)
        return false;
    const Key key = ed25519Key(publicKey);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // Ed25519 is a one-shot scheme, so no digest is named and the whole message goes to
    // EVP_DigestVerify in a single call rather than through update steps.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()), signature.size(),
                            reinterpret_cast<const unsigned char *>(message.constData()), message.size())
        == 1;
}

}
