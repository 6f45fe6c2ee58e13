#pragma once

#include "tools/signing/certificate.h"
#include "tools/signing/checked.h"

#include <openssl/bio.h>

#include <QByteArray>

class SigningIdentity;
class TrustSettings;

/// Detached CMS signatures over a stream of bytes, made with SHA-256.
namespace CmsSignature {
/// The DER signature by `identity` over everything `content` yields.
[[nodiscard]] Checked<QByteArray> sign(BIO *content, const SigningIdentity &identity);
/// Checks that `der` is one signer's signature over everything `content` yields and that the
/// signer's certificate chains to the trust anchor, valid now. Gives the chain, leaf first.
[[nodiscard]] Checked<SignerChain> verify(const QByteArray &der, BIO *content, const TrustSettings &trust);
}
