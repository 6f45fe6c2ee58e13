#pragma once

#include "hub/install/installtools.h"

#include <QString>
#include <QTemporaryDir>

/**
 * @brief A folder that root alone can change, as real elevation demands of what it runs and
 * where it writes: a copy of the project's stand-in tools in `bin/`, and a system root with the
 * folders the hub installs into, everything owned by root and mode 0755.
 *
 * The build's own tools may lie under a folder that others can write (a checkout in a home
 * folder), so they are copied. Meant for tests running as root.
 */
class RootSandbox
{
public:
    RootSandbox();

    /// False (with the reason in `error()`) when the sandbox could not be made.
    [[nodiscard]] bool isValid() const { return m_error.isEmpty(); }
    [[nodiscard]] const QString &error() const { return m_error; }

    [[nodiscard]] QString path(const QString &relative) const { return m_folder.filePath(relative); }
    [[nodiscard]] QString toolsFolder() const { return path(QStringLiteral("bin")); }
    /// Holds Applications and Library/Audio/Plug-Ins/HAL.
    [[nodiscard]] QString systemRoot() const { return path(QStringLiteral("root")); }

    /// The install tools the hub makes from bundle settings that name this system root and
    /// `trustFile` and no elevation command: so pkexec, with the ownership checks.
    [[nodiscard]] SettingResult<InstallTools> tools(const QString &trustFile) const;

private:
    QTemporaryDir m_folder;
    QString m_error;
};
