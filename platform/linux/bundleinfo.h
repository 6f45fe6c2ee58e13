#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

/**
 * @brief The information list of an application bundle: `<bundle>/Contents/Info.plist`.
 */
namespace BundleInfo {

[[nodiscard]] QString infoPlistPath(const QString &bundlePath);
/// The bundle's Info.plist as a dictionary; none when missing, unreadable or not a dictionary.
[[nodiscard]] std::optional<QVariantMap> read(const QString &bundlePath);
/// The value under `key` when it is text, else none.
[[nodiscard]] std::optional<QString> string(const QVariantMap &info, QLatin1StringView key);
/// The bundle's program, `Contents/MacOS/<CFBundleExecutable>`, when that name is a plain file
/// name; none otherwise (so that a bundle can never name a program outside its own folder).
[[nodiscard]] std::optional<QString> executablePath(const QString &bundlePath, const QVariantMap &info);

}
