#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

#include "platform/settingresult.h"

/**
 * @brief The hub's bundle settings (its Info.plist), read once per process.
 *
 * The file is `<executable folder>/../share/corvane-hub/Info.plist`, or the file named by
 * the environment variable CORVANE_INFO_PLIST. A missing default file reads as an empty
 * dictionary; a named file that is missing or unreadable is an error the hub stops on.
 */
class BundleSettings
{
public:
    BundleSettings() = default;
    explicit BundleSettings(QVariantMap values) : m_values(std::move(values)) {}

    /// Reads the settings file at `path`; `required` decides whether a missing file is an error.
    [[nodiscard]] static SettingResult<BundleSettings> load(const QString &path, bool required);
    /// Where the main settings live: the override when set, else the default next to the program.
    [[nodiscard]] static QString mainPath(bool *isOverride = nullptr);

    /// Loads the main settings once; later calls return the same result. Thread-safe.
    [[nodiscard]] static const SettingResult<BundleSettings> &loadMain();
    /// The main settings; the process stops with the load error when they cannot be read.
    [[nodiscard]] static const BundleSettings &main();

    [[nodiscard]] const QVariantMap &values() const { return m_values; }
    [[nodiscard]] QVariant value(QLatin1StringView key) const { return m_values.value(key); }
    /// The value when it is present and a string; any other type reads as absent.
    [[nodiscard]] std::optional<QString> string(QLatin1StringView key) const;
    /// A present, non-empty string, else none.
    [[nodiscard]] std::optional<QString> nonEmptyString(QLatin1StringView key) const;

private:
    QVariantMap m_values;
};
