#pragma once

#include <QString>

class SystemPaths;

#include <optional>

/**
 * @brief What the settings screen shows of the account, and whether its form can be used.
 */
struct SettingsScreenContent {
    /// The value after "Signed in as": the account's e-mail address, or an em dash.
    QString signedInAs;
    /// The whole form is disabled while the account store is busy.
    bool enabled = true;

    friend bool operator==(const SettingsScreenContent &, const SettingsScreenContent &) = default;

    [[nodiscard]] static SettingsScreenContent make(bool accountBusy, const std::optional<QString> &email);

    /// How to remove the suite from this system: the folders the hub installs into, under the
    /// system root when it is not "/".
    [[nodiscard]] static QString uninstallNote(const SystemPaths &paths);
};
