/*
 * Strict JSON reading for decoders. parse and parseValue turn bytes into a QJsonValue, and the
 * typed readers and key lookups throw a DecodingError with a kind, a dotted path and a detail on
 * the first mismatch; decode in the header catches it. Before a document is handed out, numbers
 * just below -2^63 are rewritten so that Qt does not round them into the smallest 64-bit integer,
 * which lets int64 tell the two apart.
 */
#include "jsondecoder.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cctype>
#include <cmath>

QString DecodingError::description() const
{
    QString kindText;
    switch (kind) {
    case Kind::DataCorrupted: kindText = QStringLiteral("data corrupted"); break;
    case Kind::KeyNotFound: kindText = QStringLiteral("key not found"); break;
    case Kind::ValueNotFound: kindText = QStringLiteral("value not found"); break;
    case Kind::TypeMismatch: kindText = QStringLiteral("type mismatch"); break;
    }
    // An empty path means the failure was at the document's root, e.g. "key not found at top
    // level: missing key".
    const QString where = codingPath.isEmpty() ? QStringLiteral("top level") : codingPath;
    return QStringLiteral("%1 at %2: %3").arg(kindText, where, detail);
}

namespace JsonDecoder {

void fail(DecodingError::Kind kind, const QString &path, const QString &detail)
{
    throw DecodingError{kind, path, detail};
}

QString join(const QString &parent, const QString &key)
{
    // e.g. join("user", "id") gives "user.id".
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

namespace {

const QByteArray int64MinimumDigits = "9223372036854775808";

// Whether the JSON number `token` (known to be valid) is negative and below -2^63.
bool isBelowInt64(QByteArray token)
{
    if (!token.startsWith('-'))
        return false;
    // From here on only the magnitude is compared against the digits of 2^63.
    token.remove(0, 1);
    qsizetype end = 0;
    while (end < token.size() && token[end] != 'e' && token[end] != 'E')
        ++end;
    const QByteArray mantissa = token.left(end);
    const qint64 exponent = end < token.size() ? token.mid(end + 1).toLongLong() : 0;
    const qsizetype point = mantissa.indexOf('.');
    QByteArray digits = point < 0 ? mantissa : mantissa.left(point) + mantissa.mid(point + 1);
    // The value is 0.digits × 10^integerDigits once leading zeros are gone.
    qint64 integerDigits = (point < 0 ? mantissa.size() : point) + exponent;
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0')
        ++zeros;
    digits.remove(0, zeros);
    integerDigits -= zeros;
    // With leading zeros gone, more integer digits than the 19 of 2^63 means a larger magnitude;
    // fewer digits, or all zeros, means a smaller one.
    if (digits.isEmpty() || integerDigits != int64MinimumDigits.size())
        return !digits.isEmpty() && integerDigits > int64MinimumDigits.size();
    // At equal length, comparing the first 19 digits as bytes, padded with zeros, follows numeric
    // order.
    const QByteArray leading = digits.left(int64MinimumDigits.size()).leftJustified(int64MinimumDigits.size(), '0');
    if (leading != int64MinimumDigits)
        return leading > int64MinimumDigits;
    const QByteArray rest = digits.mid(int64MinimumDigits.size());
    // When the leading digits equal 2^63, the value is below -2^63 only if a later digit is
    // nonzero, e.g. "-9223372036854775808.5"; the exact minimum has nothing left and is kept.
    return rest.count('0') != rest.size();
}

// Qt turns every integral number it can into a 64-bit integer, and a number a little below
// -2^63 rounds to exactly -2^63 on the way: it would read as the smallest integer. Such
// numbers are written as the next double below, which no integer reader takes.
std::optional<QByteArray> separateBelowInt64(const QByteArray &bytes)
{
    QByteArray result;
    qsizetype copied = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // Skipping the escaped character keeps an escaped quote from ending the string, so
            // digits inside strings are never treated as numbers.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        // Outside strings only a minus or a digit can start a number; the letters of true, false
        // and null are passed over one by one.
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        qsizetype end = i + 1;
        // The token spans every character a number may contain; the document has already parsed,
        // so the token is a valid number.
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.' || bytes[end] == 'e'
                                      || bytes[end] == 'E' || bytes[end] == '+' || bytes[end] == '-'))
            ++end;
        const QByteArray token = bytes.mid(i, end - i);
        // e.g. "-9223372036854775809" is below -2^63 yet converts to exactly -2^63 as a double, so
        // it is replaced; numbers further below already read as other doubles and are left alone.
        if (isBelowInt64(token) && token.toDouble() == -9223372036854775808.0) {
            result += bytes.mid(copied, i - copied);
            result += "-9223372036854777856";
            copied = end;
        }
        // Resumes after the token, so an exponent's sign or digits are not scanned again as a new
        // number.
        i = end - 1;
    }
    // copied stays 0 only when nothing was replaced, and then the caller keeps the first parse.
    if (copied == 0)
        return std::nullopt;
    return result + bytes.mid(copied);
}

QJsonDocument parseDocument(const QByteArray &bytes, QJsonParseError &error)
{
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // On error the first parse's result is returned unchanged, so its offset refers to the
    // caller's bytes.
    if (error.error != QJsonParseError::NoError)
        return document;
    const std::optional<QByteArray> separated = separateBelowInt64(bytes);
    // The rewritten text is parsed again and that parse's document and error replace the first
    // ones.
    return separated ? QJsonDocument::fromJson(*separated, &error) : document;
}

}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = parseDocument(bytes, error);
    if (error.error != QJsonParseError::NoError)
        fail(DecodingError::Kind::DataCorrupted, {},
             QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    // fail never returns, so only a document that parsed without error reaches this point.
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    fail(DecodingError::Kind::DataCorrupted, {}, QStringLiteral("empty document"));
}

QJsonValue parseValue(const QByteArray &bytes)
{
    // Qt's parser takes only an object or an array at the top: wrap the text in an array and
    // require exactly one element, so the text must be exactly one value.
    QJsonParseError error{};
    // e.g. "3" becomes "[3\n]" and one element; empty input gives no elements, and "1,2" gives
    // two, so both are refused below.
    const QJsonDocument document = parseDocument("[" + bytes + "\n]", error);
    if (error.error != QJsonParseError::NoError)
        fail(DecodingError::Kind::DataCorrupted, {},
             QStringLiteral("invalid JSON at offset %1: %2").arg(qMax(0, error.offset - 1)).arg(error.errorString()));
    const QJsonArray values = document.array();
    if (values.size() != 1)
        fail(DecodingError::Kind::DataCorrupted, {},
             values.isEmpty() ? QStringLiteral("empty document") : QStringLiteral("more than one value"));
    return values.first();
}

static void expect(bool ok, const QJsonValue &value, const QString &path, const char *type)
{
    if (ok)
        return;
    // A null or an undefined value is reported as ValueNotFound instead of a type mismatch.
    if (value.isNull() || value.isUndefined())
        fail(DecodingError::Kind::ValueNotFound, path, QStringLiteral("expected %1, found null").arg(QLatin1String(type)));
    fail(DecodingError::Kind::TypeMismatch, path, QStringLiteral("expected %1").arg(QLatin1String(type)));
}

QJsonObject object(const QJsonValue &value, const QString &path)
{
    expect(value.isObject(), value, path, "an object");
    return value.toObject();
}

QJsonArray array(const QJsonValue &value, const QString &path)
{
    expect(value.isArray(), value, path, "an array");
    return value.toArray();
}

QString string(const QJsonValue &value, const QString &path)
{
    expect(value.isString(), value, path, "a string");
    return value.toString();
}

bool boolean(const QJsonValue &value, const QString &path)
{
    expect(value.isBool(), value, path, "a boolean");
    return value.toBool();
}

qint64 int64(const QJsonValue &value, const QString &path)
{
    // QJsonValue reports every JSON number as a double, so this only refuses values that are not
    // numbers.
    expect(value.isDouble(), value, path, "an integer");
    // Qt keeps integral numbers that fit 64 bits as integers, so no precision is lost here;
    // anything else (a fraction, or beyond 64 bits) arrives as a double.
    const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
    // The smallest integer is both the fallback and a real value, so the double decides: 1.5 or
    // 1e300 come back as the fallback with a different double and fail, while a literal
    // -9223372036854775808 passes.
    if (integer == std::numeric_limits<qint64>::min()) {
        const double d = value.toDouble();
        if (d != -9223372036854775808.0)
            fail(DecodingError::Kind::DataCorrupted, path, QStringLiteral("number is not a 64-bit integer"));
    }
    return integer;
}

double number(const QJsonValue &value, const QString &path)
{
    expect(value.isDouble(), value, path, "a number");
    return value.toDouble();
}

QJsonValue required(const QJsonObject &object, const QString &key, const QString &path)
{
    const auto it = object.constFind(key);
    // A missing key and a null value are told apart, and both report the key's own path.
    if (it == object.constEnd())
        fail(DecodingError::Kind::KeyNotFound, join(path, key), QStringLiteral("missing key"));
    if (it->isNull())
        fail(DecodingError::Kind::ValueNotFound, join(path, key), QStringLiteral("value is null"));
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    // A missing key and null are both none; a value of the wrong type is still returned, and the
    // reader applied to it then checks the type.
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

}
