#pragma once

#include "tools/signing/checked.h"

#include <openssl/x509.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

/// A shared, immutable X.509 certificate.
class Certificate
{
public:
    Certificate() = default;
    /// Takes ownership of `x509`.
    explicit Certificate(X509 *x509);
    /// Shares `x509` without taking the caller's reference.
    [[nodiscard]] static Certificate share(X509 *x509);

    /// The first certificate of a PEM text.
    [[nodiscard]] static Checked<Certificate> fromPem(const QByteArray &pem);
    [[nodiscard]] static Checked<Certificate> readPemFile(const QString &path);

    [[nodiscard]] X509 *get() const { return m_x509.get(); }
    [[nodiscard]] bool isNull() const { return !m_x509; }

    /// The subject's common name; empty when there is none.
    [[nodiscard]] QString commonName() const;
    /// Every organisational-unit value of the subject, in order.
    [[nodiscard]] QList<QString> organizationalUnits() const;
    /// Whether an extension with this dotted object identifier is present.
    [[nodiscard]] bool hasExtension(const char *oid) const;
    [[nodiscard]] QDateTime notAfter() const;
    /// SHA-256 of the DER form, as upper-case hex bytes separated by spaces.
    [[nodiscard]] QString sha256Fingerprint() const;
    [[nodiscard]] QByteArray toPem() const;

    friend bool operator==(const Certificate &a, const Certificate &b);

private:
    std::shared_ptr<X509> m_x509;
};

/// A verified signer's certificates: the leaf first, the trust anchor last.
struct SignerChain {
    QList<Certificate> certificates;

    [[nodiscard]] const Certificate &leaf() const { return certificates.front(); }
    [[nodiscard]] const Certificate &anchor() const { return certificates.back(); }
};
