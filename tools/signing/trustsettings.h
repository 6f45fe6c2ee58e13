#pragma once

#include "tools/signing/certificate.h"
#include "tools/signing/checked.h"

#include <QByteArray>
#include <QString>

/**
 * @brief Whom the code-signing checks trust: one anchor certificate and the maker's identity.
 *
 * It comes only from a trust file that root (or the user running the check) owns and nobody
 * else can change; never from the environment and never from the program itself. The file is
 * text: `team:` and `company:` lines, then the anchor as one PEM certificate.
 * ```
 * team: CRVN7A2Q9X
 * company: Corvane Audio
 * -----BEGIN CERTIFICATE-----
 * ...
 * ```
 */
class TrustSettings
{
public:
    /// Reads the trust file at `path` after checking who can change it.
    [[nodiscard]] static Checked<TrustSettings> load(const QString &path);
    /// Parses the text of a trust file.
    [[nodiscard]] static Checked<TrustSettings> parse(const QByteArray &text);
    /// The text of a trust file for these values.
    [[nodiscard]] static QByteArray format(const Certificate &anchor, const QString &team, const QString &company);

    /// Whether `team` has the form of a signing team identifier: ten upper-case letters or digits.
    [[nodiscard]] static bool isTeamIdentifier(const QString &team);

    [[nodiscard]] const Certificate &anchor() const { return m_anchor; }
    [[nodiscard]] const QString &team() const { return m_team; }
    [[nodiscard]] const QString &company() const { return m_company; }
    /// "Developer ID Installer: <company> (<team>)", the common name the maker's packages carry.
    [[nodiscard]] QString installerCertificateName() const;

private:
    Certificate m_anchor;
    QString m_team;
    QString m_company;
};
