#include "tlsmaterial.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter, so each object below is released when
// its owner goes out of scope, including on every early return of make.
template<auto Free>
struct Deleter {
    template<typename T>
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// One year: 60 × 60 × 24 × 365 = 31,536,000 seconds counted from the moment of creation.
constexpr long validitySeconds = 60L * 60 * 24 * 365;

// Builds one extension from OpenSSL's config-string form and appends it. The context names both
// issuer and subject, so values such as "hash" and "keyid:always" can be worked out from the
// certificates' keys. The temporary extension is freed whether or not adding it succeeded.
bool addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    // No config database: each value string given to this helper is complete in itself.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // Position -1 appends the extension after any already present.
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// Fills only the fields the CA and the server certificate have in common; make sets the issuer,
// the extensions and the signature later.
Certificate newCertificate(EVP_PKEY *key, const char *commonName)
{
    Certificate certificate(X509_new());
    // The version field counts from zero, so the value 2 means X.509 v3, the version that can
    // carry extensions.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1)
        return nullptr;
    std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
    // 120 random bits with no bit forced at either end fit within the 20-octet limit on serial
    // numbers, and make a repeat between runs unlikely.
    if (!serial || BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return nullptr;
    // An hour back so a clock a little behind still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validitySeconds))
        return nullptr;
    if (X509_set_pubkey(certificate.get(), key) != 1)
        return nullptr;
    X509_NAME *name = X509_get_subject_name(certificate.get());
    // Length -1 lets OpenSSL take each string's own length, and position -1 appends, so O comes
    // before CN in the subject.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Corvane local account server"), -1, -1, 0) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0) != 1)
        return nullptr;
    return certificate;
}

// Runs one PEM writer into a memory BIO and returns what it wrote. A failed allocation or writer
// gives an empty array, which make treats as an error.
QByteArray pem(const std::function<int(BIO *)> &write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // QByteArray copies the bytes, so the result stays valid after the BIO is freed on return.
    return QByteArray(data, int(size));
}

// QSaveFile replaces the target only when commit succeeds after a complete write. No value means
// success; otherwise the message names the path and Qt's error text.
std::optional<QString> writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

}

std::variant<TlsMaterial, QString> TlsMaterial::make(const QString &dir)
{
    // The folder must exist as a directory before any key is generated.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        return QStringLiteral("Cannot create the TLS folder %1.").arg(dir);

    // The two keys are separate: the CA key only signs, and only the server key is written out.
    const Key caKey(EVP_EC_gen("P-256"));
    const Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return QStringLiteral("Cannot generate TLS keys.");

    const Certificate ca = newCertificate(caKey.get(), "Corvane Local Account Server CA");
    const Certificate server = newCertificate(serverKey.get(), "127.0.0.1");
    if (!ca || !server)
        return QStringLiteral("Cannot build the TLS certificates.");
    // The CA is self-issued, so its issuer is its own subject, while the server certificate names
    // the CA's subject as its issuer.
    if (X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1
        || X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) != 1)
        return QStringLiteral("Cannot build the TLS certificates.");

    const bool extensionsAdded = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
        && addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        && addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash")
        && addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE")
        && addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature")
        && addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth")
        && addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        && addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash")
        && addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!extensionsAdded)
        return QStringLiteral("Cannot add the TLS certificate extensions.");
    // Both certificates are signed with the CA key, so a client that trusts ca.pem accepts
    // server.pem. X509_sign returns the signature's size, so zero or less means failure.
    if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0 || X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0)
        return QStringLiteral("Cannot sign the TLS certificates.");

    // Each lambda plugs one PEM writer into pem. The private key is written without a cipher or
    // passphrase.
    const QByteArray caPem = pem([&](BIO *bio) { return PEM_write_bio_X509(bio, ca.get()); });
    const QByteArray serverPem = pem([&](BIO *bio) { return PEM_write_bio_X509(bio, server.get()); });
    const QByteArray keyPem = pem([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (caPem.isEmpty() || serverPem.isEmpty() || keyPem.isEmpty())
        return QStringLiteral("Cannot encode the TLS material.");

    const QDir folder(dir);
    TlsMaterial material{folder.absoluteFilePath(QStringLiteral("ca.pem")), folder.absoluteFilePath(QStringLiteral("server.pem")),
                         folder.absoluteFilePath(QStringLiteral("server-key.pem"))};
    // 0644 for the two certificates; the key file gets 0600, readable and writable by its owner
    // only.
    const auto publicFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The first write that fails ends make with its message.
    if (auto error = writeFile(material.keyFile, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return *error;
    if (auto error = writeFile(material.certificateFile, serverPem, publicFile))
        return *error;
    if (auto error = writeFile(material.caFile, caPem, publicFile))
        return *error;
    return material;
}
