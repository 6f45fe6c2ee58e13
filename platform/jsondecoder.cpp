#include "jsondecoder.h"

#include <QJsonDocument>
#include <QJsonParseError>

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
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        fail(DecodingError::Kind::DataCorrupted, {},
             QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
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
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "\n]", &error);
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
    expect(value.isDouble(), value, path, "an integer");
    // Qt keeps integral numbers that fit 64 bits as integers, so no precision is lost here;
    // anything else (a fraction, or beyond 64 bits) arrives as a double.
    const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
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
    if (it == object.constEnd())
        fail(DecodingError::Kind::KeyNotFound, join(path, key), QStringLiteral("missing key"));
    if (it->isNull())
        fail(DecodingError::Kind::ValueNotFound, join(path, key), QStringLiteral("value is null"));
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

}
