#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/signingidentity.h"

#include <QDateTime>
#include <QString>

/// Makes the certificates of a signing hierarchy: a root for tests and demos, and the maker's
/// leaf certificates for applications and installers (ECDSA P-256, signed with SHA-256).
namespace CertificateMaker {
enum class LeafKind { Application, Installer };

struct Validity {
    QDateTime notBefore;
    QDateTime notAfter;
};

struct LeafOptions {
    LeafKind kind = LeafKind::Application;
    QString team;
    QString company;
    bool marker = true; ///< carry the kind's marker extension
    Validity validity;
};

/// "Developer ID Application: <company> (<team>)" or "Developer ID Installer: …".
[[nodiscard]] QString leafCommonName(LeafKind kind, const QString &company, const QString &team);

/// A self-signed root certificate authority with a fresh key.
[[nodiscard]] Checked<SigningIdentity> makeRoot(const QString &commonName, const Validity &validity);
/// A leaf certificate with a fresh key, issued by `issuer`: subject CN, OU = team, O = company.
[[nodiscard]] Checked<SigningIdentity> makeLeaf(const SigningIdentity &issuer, const LeafOptions &options);
}
