#pragma once

#include <QString>

#include <optional>

#include "platform/settingresult.h"

class BundleSettings;

/**
 * @brief The system folders the hub installs into, under one system root.
 *
 * The root is "/" unless the bundle setting CorvaneSystemRoot names another absolute
 * folder, so that tests and the demo install into a sandbox.
 */
class SystemPaths
{
public:
    /// Paths under "/".
    SystemPaths();
    /// Paths under `root`, which must be absolute.
    explicit SystemPaths(const QString &root);

    /// The root named by the bundle settings; a relative or empty root is refused.
    [[nodiscard]] static SettingResult<SystemPaths> fromSettings(const BundleSettings &settings);

    [[nodiscard]] const QString &root() const { return m_root; }
    /// `<root>/Applications`
    [[nodiscard]] QString applicationsFolder() const;
    /// `<root>/Library/Audio/Plug-Ins/HAL`
    [[nodiscard]] QString driverFolder() const;
    /// `<root>/Library/Preferences/com.corvane.hub.preselect`
    [[nodiscard]] QString preselectFile() const;
    /// `relative` (no leading slash) under the root.
    [[nodiscard]] QString under(const QString &relative) const;

private:
    QString m_root;
};
