/*
 * Decodes the release catalogue through JsonDecoder helpers that throw DecodingError, turns such
 * errors into user-facing sentences, and checks a decoded catalogue before use. decode runs
 * parsing and fromJson's strict lookups inside JsonDecoder::decode, which returns a Result.
 * validationFailure then parses the expiry and checks each product entry. entry looks up one
 * product by its raw identifier.
 */
#include "hub/model/manifest.h"

#include <QRegularExpression>

Manifest Manifest::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecoder::object(value);
    // Each top-level text key must be present and a string; the key name also serves as the error
    // path.
    auto text = [&object](const QString &key) {
        return JsonDecoder::string(JsonDecoder::required(object, key), key);
    };
    Manifest manifest;
    manifest.generated = text(QStringLiteral("generated"));
    manifest.expires = text(QStringLiteral("expires"));
    manifest.channel = text(QStringLiteral("channel"));
    manifest.kid = text(QStringLiteral("kid"));
    manifest.hub = Entry::fromJson(JsonDecoder::required(object, QStringLiteral("hub")), QStringLiteral("hub"));
    manifest.engine =
        Entry::fromJson(JsonDecoder::required(object, QStringLiteral("engine")), QStringLiteral("engine"));
    const QString productsKey = QStringLiteral("products");
    const QJsonObject products = JsonDecoder::object(JsonDecoder::required(object, productsKey), productsKey);
    // Every product key is kept, known or not, and each entry's errors are reported under
    // "products" joined with that key.
    for (auto it = products.constBegin(); it != products.constEnd(); ++it)
        manifest.products.insert(it.key(), Entry::fromJson(it.value(), JsonDecoder::join(productsKey, it.key())));
    return manifest;
}

JsonDecoder::Result<Manifest> Manifest::decode(const QByteArray &body)
{
    return JsonDecoder::decode<Manifest>([&body] { return fromJson(JsonDecoder::parse(body)); });
}

QString Manifest::decodingFailureText(const DecodingError &error)
{
    // An empty coding path adds nothing, so the sentence ends right after the reason.
    const QString where = error.codingPath.isEmpty() ? QString()
                                                     : QStringLiteral(" (“%1”)").arg(error.codingPath);
    switch (error.kind) {
    case DecodingError::Kind::KeyNotFound:
        return QStringLiteral("The release catalog could not be read because a value is missing%1.").arg(where);
    case DecodingError::Kind::ValueNotFound:
        return QStringLiteral("The release catalog could not be read because a required value is null%1.").arg(where);
    case DecodingError::Kind::TypeMismatch:
        return QStringLiteral("The release catalog could not be read because a value has the wrong type%1.")
            .arg(where);
    // Corrupted data falls through to the generic format sentence.
    case DecodingError::Kind::DataCorrupted:
        break;
    }
    return QStringLiteral("The release catalog could not be read because it isn’t in the correct format%1.")
        .arg(where);
}

std::optional<QDateTime> Manifest::parseExpiry(const QString &text)
{
    // The ^ and \z anchors make any trailing text, even a newline, fail. Group 7 captures "Z";
    // groups 8 to 10 capture the sign, hours and minutes of an offset.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))\z)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // QDate and QTime reject values the digit pattern lets through, such as month 13 or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Without "Z" the offset groups must have matched, because the pattern requires one of the
    // two.
    if (!match.hasCaptured(7)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+05:30" gives (5*60+30)*60 = 19800 seconds, and "-05:30" gives -19800.
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.captured(8) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    // The clock reading is taken as UTC and moved back by the offset, so 12:00:00+05:30 becomes
    // 06:30:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QString> Manifest::validationFailure(const QDateTime &now) const
{
    const std::optional<QDateTime> expiry = parseExpiry(expires);
    // An expiry that fails to parse counts as expired, and so does one equal to now.
    if (!expiry || !(*expiry > now))
        return expiredText;
    // Only product entries are checked for a package URL; hub and engine entries are not.
    for (const Entry &entry : products)
        if (entry.pkg.isEmpty())
            return incompleteText;
    return std::nullopt;
}

std::optional<Manifest::Entry> Manifest::entry(const CorvaneProduct &product) const
{
    const auto it = products.constFind(product.rawValue());
    if (it == products.cend())
        return std::nullopt;
    return *it;
}
