#pragma once

#include <QString>
#include <QVariant>

/**
 * @brief Property-list files (XML or binary) as Qt values.
 *
 * Strings become QString, integers qint64 (or quint64 above its range), reals double,
 * booleans bool, dates QDateTime (UTC), data QByteArray, arrays QVariantList and
 * dictionaries QVariantMap.
 */
namespace PlistFile {

struct ReadResult {
    QVariant value;   ///< invalid when `error` is set
    QString error;    ///< empty on success
};

[[nodiscard]] ReadResult parse(const QByteArray &bytes);
[[nodiscard]] ReadResult read(const QString &path);

enum class Format { Xml, Binary };
/// Writes the value atomically; returns an empty string or the reason it failed.
[[nodiscard]] QString write(const QString &path, const QVariant &value, Format format = Format::Xml);

}
