#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

/**
 * @brief Strict JSON decoding: a value of the wrong type is an error, never a default.
 *
 * Decoders are written with the throwing readers below and run through `decode`, which
 * turns the first failure into a `DecodingError`. Nothing throws past `decode`.
 */
struct DecodingError {
    enum class Kind { DataCorrupted, KeyNotFound, ValueNotFound, TypeMismatch };
    Kind kind = Kind::DataCorrupted;
    QString codingPath;    ///< dotted path of the failing value, empty at the top level
    QString detail;

    /// One line naming what failed and where, for logs and tests (never shown as a user message).
    [[nodiscard]] QString description() const;
};

namespace JsonDecoder {

/// Parses `bytes` as one JSON document; invalid JSON is DataCorrupted.
[[nodiscard]] QJsonValue parse(const QByteArray &bytes);
/// Like `parse`, but also takes a lone value at the top level ("null", "true", "3", "\"x\"").
[[nodiscard]] QJsonValue parseValue(const QByteArray &bytes);

// Readers: each throws DecodingError. `path` names the containing value for messages.
[[nodiscard]] QJsonObject object(const QJsonValue &value, const QString &path = {});
[[nodiscard]] QJsonArray array(const QJsonValue &value, const QString &path = {});
[[nodiscard]] QString string(const QJsonValue &value, const QString &path = {});
[[nodiscard]] bool boolean(const QJsonValue &value, const QString &path = {});
/// An integral JSON number that fits 64 signed bits exactly.
[[nodiscard]] qint64 int64(const QJsonValue &value, const QString &path = {});
[[nodiscard]] double number(const QJsonValue &value, const QString &path = {});

/// The value under `key`; a missing key is KeyNotFound and null is ValueNotFound.
[[nodiscard]] QJsonValue required(const QJsonObject &object, const QString &key, const QString &path = {});
/// The value under `key`, or none when the key is missing or null.
[[nodiscard]] std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key);

[[noreturn]] void fail(DecodingError::Kind kind, const QString &path, const QString &detail);
/// `parent` + "." + `key` (or `key` alone at the top).
[[nodiscard]] QString join(const QString &parent, const QString &key);

/// Runs `decoder` and catches its DecodingError; the result holds the value or the error.
template<typename T>
struct Result {
    std::optional<T> value;
    DecodingError error;
    explicit operator bool() const { return value.has_value(); }
};

template<typename T, typename F>
[[nodiscard]] Result<T> decode(F &&decoder)
{
    try {
        return {decoder(), {}};
    } catch (const DecodingError &e) {
        return {std::nullopt, e};
    }
}

}
