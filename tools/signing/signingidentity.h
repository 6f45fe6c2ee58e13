#pragma once

#include "tools/signing/certificate.h"
#include "tools/signing/checked.h"
#include "tools/signing/opensslhandles.h"

#include <QString>

#include <memory>

/// A private key with its certificate: what signs a bundle, an image or a package.
class SigningIdentity
{
public:
    SigningIdentity(OpenSsl::Key key, Certificate certificate);

    /// Reads a PEM private key and a PEM certificate and checks that they belong together.
    [[nodiscard]] static Checked<SigningIdentity> load(const QString &keyPath, const QString &certificatePath);

    [[nodiscard]] EVP_PKEY *key() const { return m_key.get(); }
    [[nodiscard]] const Certificate &certificate() const { return m_certificate; }
    /// The key as unencrypted PEM.
    [[nodiscard]] QByteArray keyPem() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
    Certificate m_certificate;
};
