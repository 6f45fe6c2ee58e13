/*
 * Makes and checks detached CMS SignedData signatures that have one signer. sign runs the content
 * through CMS_final and DER-encodes the result. verify decodes the signature and requires a
 * detached SignedData with exactly one SHA-2 signer. It then checks the signature over the content
 * without any chain check, and after that builds the signer's chain to the single anchor from
 * TrustSettings. Certificates embedded in the signature serve only as intermediates. The result
 * lists the chain with the leaf first and the anchor last.
 */
#include "cmssignature.h"

#include "tools/signing/opensslhandles.h"
#include "tools/signing/signingidentity.h"
#include "tools/signing/trustsettings.h"

#include <openssl/x509v3.h>

namespace {
bool isStrongDigest(CMS_SignerInfo *signerInfo)
{
    X509_ALGOR *digest = nullptr;
    CMS_SignerInfo_get0_algs(signerInfo, nullptr, nullptr, &digest, nullptr);
    if (!digest)
        return false;
    const ASN1_OBJECT *object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, digest);
    const int nid = OBJ_obj2nid(object);
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

Checked<SignerChain> chainToAnchor(X509 *leaf, STACK_OF(X509) *untrusted, const TrustSettings &trust)
{
    OpenSsl::Store store(X509_STORE_new());
    // The store holds only the anchor, so no system root can make the chain trusted.
    X509_STORE_add_cert(store.get(), trust.anchor().get());
    OpenSsl::StoreContext context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_CTX_init(context.get(), store.get(), leaf, untrusted) != 1)
        return Checked<SignerChain>::failure(OpenSsl::lastError("the certificate chain could not be checked"));
    // With any purpose, the leaf's key usages are not checked against a particular purpose.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    if (X509_verify_cert(context.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(context.get());
        ERR_clear_error();
        return Checked<SignerChain>::failure(QStringLiteral("the signing certificate is not trusted: %1")
                                                 .arg(QString::fromLatin1(X509_verify_cert_error_string(error))));
    }
    // The stack holds its own references; Certificate::share adds one for each wrapper, and the
    // stack's references are dropped when `chain` is freed.
    OpenSsl::Certificates chain(X509_STORE_CTX_get1_chain(context.get()));
    SignerChain result;
    for (int i = 0; i < sk_X509_num(chain.get()); ++i)
        result.certificates.append(Certificate::share(sk_X509_value(chain.get(), i)));
    // The last certificate must equal the anchor under X509_cmp; an empty chain is refused before
    // anchor() would read past it.
    if (result.certificates.isEmpty() || !(result.anchor() == trust.anchor()))
        return Checked<SignerChain>::failure(QStringLiteral("the signing certificate is not trusted: it does not chain to the anchor"));
    return result;
}
}

Checked<QByteArray> CmsSignature::sign(BIO *content, const SigningIdentity &identity)
{
    // CMS_PARTIAL defers signing until CMS_final, so the signer can be added first; CMS_DETACHED
    // leaves the content out; CMS_BINARY hashes the bytes without changing line endings;
    // CMS_NOSMIMECAP omits the capabilities attribute.
    constexpr unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    OpenSsl::Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms || !CMS_add1_signer(cms.get(), identity.certificate().get(), identity.key(), EVP_sha256(), flags)
        || CMS_final(cms.get(), content, nullptr, flags) != 1)
        return Checked<QByteArray>::failure(QStringLiteral("signing failed: %1").arg(OpenSsl::lastError("unknown error")));
    // The first call only measures; the second writes into `der` and moves `out` past what it
    // wrote.
    const int length = i2d_CMS_ContentInfo(cms.get(), nullptr);
    QByteArray der(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (length <= 0 || i2d_CMS_ContentInfo(cms.get(), &out) != length)
        return Checked<QByteArray>::failure(QStringLiteral("signing failed: the signature could not be encoded"));
    return der;
}

Checked<SignerChain> CmsSignature::verify(const QByteArray &der, BIO *content, const TrustSettings &trust)
{
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    OpenSsl::Cms cms(d2i_CMS_ContentInfo(nullptr, &in, long(der.size())));
    // The decoder must consume all of `der`, so trailing bytes make the signature count as
    // damaged.
    if (!cms || in != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()) {
        ERR_clear_error();
        return Checked<SignerChain>::failure(QStringLiteral("the signature is damaged"));
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        return Checked<SignerChain>::failure(QStringLiteral("the signature is not a detached signature"));
    STACK_OF(CMS_SignerInfo) *signerInfos = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signerInfos) != 1)
        return Checked<SignerChain>::failure(QStringLiteral("the signature must have exactly one signer"));
    if (!isStrongDigest(sk_CMS_SignerInfo_value(signerInfos, 0)))
        return Checked<SignerChain>::failure(QStringLiteral("the signature uses a digest weaker than SHA-256"));

    // The chain is checked below against the anchor alone; here only the signature itself.
    OpenSsl::Store noStore(X509_STORE_new());
    // CMS_BINARY must match the signing flags, or the content would be hashed differently. The
    // `content` BIO is read here.
    if (CMS_verify(cms.get(), nullptr, noStore.get(), content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        ERR_clear_error();
        return Checked<SignerChain>::failure(QStringLiteral("the signature does not match the signed content"));
    }
    // The signers stack is new, but its certificates are borrowed, so only the stack is freed
    // below, with sk_X509_free.
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    X509 *leaf = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    OpenSsl::Certificates untrusted(CMS_get1_certs(cms.get()));
    Checked<SignerChain> chain = leaf ? chainToAnchor(leaf, untrusted.get(), trust)
                                      : Checked<SignerChain>::failure(QStringLiteral("the signer's certificate is missing"));
    // The stack is freed after chainToAnchor has finished using `leaf`.
    sk_X509_free(signers);
    return chain;
}
