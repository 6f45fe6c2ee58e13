#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

/**
 * @brief The user's defaults: small named values that survive restarts.
 *
 * Stored as an INI file, by default `$XDG_CONFIG_HOME/corvane/com.corvane.hub.ini`. Keys keep
 * their names as given (dots included). Main thread only, like the stores that use it.
 */
class UserDefaults
{
public:
    /// The user's own defaults file.
    UserDefaults();
    /// A defaults file at `path` (tests, other products).
    explicit UserDefaults(const QString &path);

    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] QString path() const;

    [[nodiscard]] bool contains(const QString &key) const;
    /// False when missing or not a boolean-like value.
    [[nodiscard]] bool boolValue(const QString &key) const;
    /// The stored flag, or none when the key is missing.
    [[nodiscard]] std::optional<bool> optionalBool(const QString &key) const;
    /// The stored text, or none when the key is missing.
    [[nodiscard]] std::optional<QString> string(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);
    /// Writes pending changes to disk now.
    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};
