/*
 * Builds X.509 v3 certificates, each with a fresh P-256 key: makeRoot makes a self-signed
 * authority, and makeLeaf makes a code-signing certificate issued under a given SigningIdentity.
 * Both fill the certificate through the same helpers: setBasics sets version, serial, validity and
 * public key, addName adds subject fields, addExtension adds standard extensions, and addMarker
 * adds the kind's marker. The steps are chained with ||, so the first failure stops the build and
 * its OpenSSL error becomes the reason. finish then signs with SHA-256 and pairs the new key with
 * the certificate. A root signs with its own key; a leaf is signed with the issuer's key but
 * carries its own.
 */
#include "certificatemaker.h"

#include "tools/signing/codesigningmarkers.h"
#include "tools/signing/opensslhandles.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace {
using Failure = Checked<SigningIdentity>;

bool addName(X509_NAME *name, const char *field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // A location of -1 appends the entry and a set of 0 starts a new RDN, so each field becomes
    // its own RDN in call order.
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                      int(utf8.size()), -1, 0)
        == 1;
}

bool addExtension(X509 *certificate, X509V3_CTX *context, int nid, const char *value)
{
    // The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE"; the context
    // supplies the subject and issuer certificates that "hash" and "keyid:always" read.
    OpenSsl::Extension extension(X509V3_EXT_conf_nid(nullptr, context, nid, value));
    // X509_add_ext stores a copy, so the handle still frees its own extension.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A marker is an extension whose value is an ASN.1 NULL; it is not critical, so that standard
// chain checks accept the certificate.
bool addMarker(X509 *certificate, const char *oid)
{
    static const unsigned char null[] = {0x05, 0x00};
    OpenSsl::Object object(OBJ_txt2obj(oid, 1));
    OpenSsl::OctetString value(ASN1_OCTET_STRING_new());
    if (!object || !value || ASN1_OCTET_STRING_set(value.get(), null, sizeof null) != 1)
        return false;
    // The extension copies the octet string, so `value` can be freed when this returns.
    OpenSsl::Extension extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 0, value.get()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool setBasics(X509 *certificate, EVP_PKEY *key, const CertificateMaker::Validity &validity)
{
    std::unique_ptr<BIGNUM, OpenSsl::Deleter<BN_free>> serial(BN_new());
    // A 127-bit random serial stays positive and at most 16 bytes long; the validity bounds are
    // converted to seconds since the epoch.
    return X509_set_version(certificate, X509_VERSION_3) == 1 && serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate))
        && ASN1_TIME_set(X509_getm_notBefore(certificate), time_t(validity.notBefore.toSecsSinceEpoch()))
        && ASN1_TIME_set(X509_getm_notAfter(certificate), time_t(validity.notAfter.toSecsSinceEpoch()))
        && X509_set_pubkey(certificate, key) == 1;
}

Failure finish(const Certificate &certificate, OpenSsl::Key key, EVP_PKEY *signingKey)
{
    // X509_sign returns the signature length, or 0 or less when it fails.
    if (X509_sign(certificate.get(), signingKey, EVP_sha256()) <= 0)
        return Failure::failure(QStringLiteral("the certificate cannot be signed: %1").arg(OpenSsl::lastError("unknown error")));
    return SigningIdentity(std::move(key), certificate);
}
}

QString CertificateMaker::leafCommonName(LeafKind kind, const QString &company, const QString &team)
{
    return QStringLiteral("Developer ID %1: %2 (%3)")
        .arg(kind == LeafKind::Installer ? QStringLiteral("Installer") : QStringLiteral("Application"), company, team);
}

Checked<SigningIdentity> CertificateMaker::makeRoot(const QString &commonName, const Validity &validity)
{
    // A failed key generation leaves `key` null, and the check below turns that into the common
    // failure.
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    X509 *raw = certificate.get();
    OpenSsl::Name name(X509_NAME_new());
    X509V3_CTX context;
    // The new certificate is its own issuer, so "hash" derives the subject key identifier from its
    // own key.
    X509V3_set_ctx(&context, raw, raw, nullptr, nullptr, 0);
    // Using the same name as subject and issuer makes it self-signed, and CA:TRUE with keyCertSign
    // lets it issue leaves.
    if (!key || !raw || !setBasics(raw, key.get(), validity) || !addName(name.get(), "CN", commonName)
        || X509_set_subject_name(raw, name.get()) != 1 || X509_set_issuer_name(raw, name.get()) != 1
        || !addExtension(raw, &context, NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(raw, &context, NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(raw, &context, NID_subject_key_identifier, "hash"))
        return Failure::failure(QStringLiteral("the root certificate cannot be made: %1").arg(OpenSsl::lastError("unknown error")));
    // The raw pointer is taken before the call because the order of argument evaluation is
    // unspecified; key.get() could otherwise run after the key was moved into the parameter and
    // return null.
    EVP_PKEY *signingKey = key.get();
    return finish(certificate, std::move(key), signingKey);
}

Checked<SigningIdentity> CertificateMaker::makeLeaf(const SigningIdentity &issuer, const LeafOptions &options)
{
    OpenSsl::Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    X509 *raw = certificate.get();
    OpenSsl::Name name(X509_NAME_new());
    X509V3_CTX context;
    // With the issuer's certificate in the context, "keyid:always" copies the issuer's key
    // identifier into the leaf.
    X509V3_set_ctx(&context, issuer.certificate().get(), raw, nullptr, nullptr, 0);
    // The marker is picked for either setting, but it is added only when options.marker is true.
    const char *marker = options.kind == LeafKind::Installer ? CodeSigningMarkers::installer : CodeSigningMarkers::application;
    if (!key || !raw || !setBasics(raw, key.get(), options.validity)
        || !addName(name.get(), "CN", leafCommonName(options.kind, options.company, options.team))
        || !addName(name.get(), "OU", options.team) || !addName(name.get(), "O", options.company)
        || X509_set_subject_name(raw, name.get()) != 1
        || X509_set_issuer_name(raw, X509_get_subject_name(issuer.certificate().get())) != 1
        || !addExtension(raw, &context, NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(raw, &context, NID_key_usage, "critical,digitalSignature")
        || !addExtension(raw, &context, NID_ext_key_usage, "codeSigning")
        || !addExtension(raw, &context, NID_subject_key_identifier, "hash")
        || !addExtension(raw, &context, NID_authority_key_identifier, "keyid:always")
        || (options.marker && !addMarker(raw, marker)))
        return Failure::failure(QStringLiteral("the leaf certificate cannot be made: %1").arg(OpenSsl::lastError("unknown error")));
    // Signed with the issuer's key, the leaf verifies only under the issuer's public key, while
    // the returned identity holds the leaf's new key.
    return finish(certificate, std::move(key), issuer.key());
}
