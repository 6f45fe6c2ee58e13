/*
 * Turns a trust file into TrustSettings, and builds such text back. load refuses a file whose
 * ownership PathOwnership::unsafeReason objects to for the effective user, reads at most 64 KiB,
 * then hands the bytes to parse. parse reads "key: value" lines up to the first PEM marker, and
 * the single certificate from there on. format emits the layout parse expects.
 */
#include "trustsettings.h"

#include "platform/linux/pathownership.h"

#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace {
constexpr qint64 maximumSize = 64 * 1024;
}

Checked<TrustSettings> TrustSettings::load(const QString &path)
{
    const auto fail = [&](const QString &reason) {
        // Every failure, including those passed up from parse, is prefixed with the path.
        return Checked<TrustSettings>::failure(QStringLiteral("trust file %1: %2").arg(path, reason));
    };
    if (const std::optional<QString> unsafe = PathOwnership::unsafeReason(path, ::geteuid()))
        return fail(*unsafe);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Reading one byte past the cap separates an oversized file from one that fits exactly: 65,536
    // bytes pass, 65,537 are refused.
    const QByteArray text = file.read(maximumSize + 1);
    if (text.size() > maximumSize)
        return fail(QStringLiteral("the file is too large."));
    Checked<TrustSettings> settings = parse(text);
    if (!settings)
        return fail(settings.error());
    return settings;
}

Checked<TrustSettings> TrustSettings::parse(const QByteArray &text)
{
    const qsizetype pemStart = text.indexOf("-----BEGIN CERTIFICATE-----");
    if (pemStart < 0)
        return Checked<TrustSettings>::failure(QStringLiteral("it holds no anchor certificate."));
    TrustSettings settings;
    bool haveTeam = false;
    bool haveCompany = false;
    // Only the text before the certificate is split into key lines.
    for (const QByteArray &rawLine : text.left(pemStart).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        // key and value are computed before this check, but a line without a colon is refused
        // here. "team CRVN7A2Q9X" and "company:" both fail.
        if (colon < 0 || value.isEmpty())
            return Checked<TrustSettings>::failure(QStringLiteral("the line \"%1\" is not \"key: value\".").arg(line));
        // A second team line, or any unknown key, falls through to the refusal below.
        if (key == QLatin1String("team") && !haveTeam) {
            if (!isTeamIdentifier(value))
                return Checked<TrustSettings>::failure(
                    QStringLiteral("the team \"%1\" is not ten upper-case letters or digits.").arg(value));
            settings.m_team = value;
            haveTeam = true;
        } else if (key == QLatin1String("company") && !haveCompany) {
            settings.m_company = value;
            haveCompany = true;
        } else {
            return Checked<TrustSettings>::failure(QStringLiteral("the key \"%1\" is unknown or repeated.").arg(key));
        }
    }
    if (!haveTeam || !haveCompany)
        return Checked<TrustSettings>::failure(QStringLiteral("it must name both the team and the company."));
    const QByteArray pem = text.mid(pemStart);
    // Counted from the first marker, so a pasted chain of two certificates is refused.
    if (pem.count("-----BEGIN") != 1)
        return Checked<TrustSettings>::failure(QStringLiteral("it must hold exactly one anchor certificate."));
    Checked<Certificate> anchor = Certificate::fromPem(pem);
    if (!anchor)
        return Checked<TrustSettings>::failure(anchor.error());
    settings.m_anchor = anchor.value();
    return settings;
}

QByteArray TrustSettings::format(const Certificate &anchor, const QString &team, const QString &company)
{
    return "team: " + team.toUtf8() + "\ncompany: " + company.toUtf8() + '\n' + anchor.toPem();
}

bool TrustSettings::isTeamIdentifier(const QString &team)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{10}$"));
    return pattern.match(team).hasMatch();
}

QString TrustSettings::installerCertificateName() const
{
    // Team CRVN7A2Q9X with company Corvane Audio gives "Developer ID Installer: Corvane Audio
    // (CRVN7A2Q9X)".
    return QStringLiteral("Developer ID Installer: %1 (%2)").arg(m_company, m_team);
}
