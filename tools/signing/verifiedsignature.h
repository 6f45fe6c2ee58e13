#pragma once

#include "tools/signing/certificate.h"

#include <QString>

/// What a valid signature establishes: who signed (the chain to the anchor) and, for bundles,
/// the identifier the signer sealed.
struct VerifiedSignature {
    QString identifier; ///< empty for images and packages
    SignerChain chain;
};
