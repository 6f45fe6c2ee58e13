/*
 * Decodes one catalogue entry strictly, checks that it can be downloaded and verified, and judges
 * whether it runs on a system. Required keys go through requiredString. Optional keys leave their
 * field unset when optional yields none; a value that is present is still type-checked. Every
 * error path is the entry path joined with the key.
 */
#include "hub/model/manifestentry.h"

#include "platform/decimalinteger.h"
#include "platform/jsondecoder.h"
#include "platform/systeminfo.h"

#include <QUrl>

namespace {

std::optional<QString> optionalString(const QJsonObject &object, const QString &key, const QString &path)
{
    const std::optional<QJsonValue> value = JsonDecoder::optional(object, key);
    if (!value)
        return std::nullopt;
    return JsonDecoder::string(*value, JsonDecoder::join(path, key));
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key, const QString &path)
{
    const std::optional<QJsonValue> value = JsonDecoder::optional(object, key);
    if (!value)
        return std::nullopt;
    return JsonDecoder::int64(*value, JsonDecoder::join(path, key));
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &path)
{
    // Passing path to required lets a missing-key error name the entry it belongs to.
    return JsonDecoder::string(JsonDecoder::required(object, key, path), JsonDecoder::join(path, key));
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

}

ManifestEntry ManifestEntry::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = JsonDecoder::object(value, path);
    ManifestEntry entry;
    entry.version = requiredString(object, QStringLiteral("version"), path);
    entry.build = optionalInteger(object, QStringLiteral("build"), path);
    entry.minMacOS = optionalString(object, QStringLiteral("minMacOS"), path);
    // Each architecture must be a string; its error path ends in its index, so the third element
    // is reported under "archs" joined with "2".
    if (const std::optional<QJsonValue> archs = JsonDecoder::optional(object, QStringLiteral("archs"))) {
        const QString archsPath = JsonDecoder::join(path, QStringLiteral("archs"));
        const QJsonArray array = JsonDecoder::array(*archs, archsPath);
        QStringList list;
        for (qsizetype i = 0; i < array.size(); ++i)
            list << JsonDecoder::string(array.at(i), JsonDecoder::join(archsPath, QString::number(i)));
        entry.archs = list;
    }
    entry.pkg = requiredString(object, QStringLiteral("pkg"), path);
    entry.sha256 = requiredString(object, QStringLiteral("sha256"), path);
    entry.size = optionalInteger(object, QStringLiteral("size"), path);
    entry.minEngineProtocol = optionalInteger(object, QStringLiteral("minEngineProtocol"), path);
    entry.notes = optionalString(object, QStringLiteral("notes"), path);
    entry.protocolVersion = optionalInteger(object, QStringLiteral("protocol"), path);
    entry.format = optionalString(object, QStringLiteral("format"), path);
    return entry;
}

bool ManifestEntry::isValid() const
{
    // Exactly 64 characters, each 0-9, a-f or A-F, so mixed case passes.
    if (sha256.size() != 64 || !std::all_of(sha256.cbegin(), sha256.cend(), isHexDigit))
        return false;
    // A missing size fails, as do zero and negative sizes.
    if (!size || *size <= 0)
        return false;
    const QUrl url(pkg, QUrl::StrictMode);
    // The "https:" prefix test is case-sensitive, so "HTTPS:" and "http:" fail, and an empty pkg
    // fails however QUrl judges it.
    return url.isValid() && !pkg.isEmpty() && pkg.startsWith(QLatin1String("https:"));
}

QList<qint64> dottedVersionNumbers(const QString &text)
{
    QList<qint64> numbers;
    // Empty pieces are skipped and pieces parseDecimalInteger rejects are dropped, so "14.beta.3"
    // gives 14, 3.
    for (const QStringView piece : QStringView(text).split(QLatin1Char('.'), Qt::SkipEmptyParts))
        if (const std::optional<qint64> n = parseDecimalInteger(piece))
            numbers << *n;
    return numbers;
}

bool isOlder(const QList<qint64> &current, const QList<qint64> &required)
{
    // Worked cases: {14, 2} against {14, 2, 1} agrees on both positions, so the shorter current is
    // older. {14, 3} against {14, 2, 9} stops at 3 > 2 and is not older.
    const qsizetype common = std::min(current.size(), required.size());
    for (qsizetype i = 0; i < common; ++i)
        if (current.at(i) != required.at(i))
            return current.at(i) < required.at(i);
    return current.size() < required.size();
}

std::optional<QString> ManifestEntry::incompatibilityReason(qint64 major, qint64 minor, qint64 patch,
                                                            bool appleSilicon) const
{
    if (minMacOS) {
        // Only the first three numbers count and missing ones become 0, so "13.1" requires 13.1.0
        // and a 13.0.5 system is refused.
        QList<qint64> requiredVersion = dottedVersionNumbers(*minMacOS).mid(0, 3);
        while (requiredVersion.size() < 3)
            requiredVersion << 0;
        if (isOlder({major, minor, patch}, requiredVersion))
            return QStringLiteral("This release requires macOS ") + *minMacOS + QStringLiteral(" or later.");
    }
    // An absent or empty list sets no limit. Otherwise a machine without Apple silicon needs
    // "x86_64" listed, while Apple silicon passes whatever the list holds.
    if (archs && !archs->isEmpty() && !appleSilicon && !archs->contains(QStringLiteral("x86_64")))
        return QStringLiteral("This release requires a Mac with Apple silicon.");
    return std::nullopt;
}

std::optional<QString> ManifestEntry::incompatibilityReason(const SystemInfo &system) const
{
    // The running version is padded the same way, so "14" becomes 14.0.0.
    QList<qint64> version = dottedVersionNumbers(system.osVersion).mid(0, 3);
    while (version.size() < 3)
        version << 0;
    return incompatibilityReason(version.at(0), version.at(1), version.at(2), system.arm64);
}
