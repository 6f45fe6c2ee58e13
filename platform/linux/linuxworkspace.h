#pragma once

#include "platform/workspace.h"

#include <QStringList>

class SystemPaths;

/**
 * @brief Applications on Linux: bundle folders in the applications folders, processes in /proc.
 *
 * Finding looks at the bundles directly inside each folder, in order, and the first whose
 * identifier matches wins. A process belongs to a bundle when its program (`/proc/<pid>/exe`),
 * or for a script its path on the command line, lies in that bundle's `Contents/MacOS`.
 */
class LinuxWorkspace : public Workspace
{
public:
    /// `applicationFolders` in search order; `procRoot` is the process table (tests use a copy).
    explicit LinuxWorkspace(QStringList applicationFolders, QString procRoot = QStringLiteral("/proc"));

    /// `<root>/Applications`, then `~/Applications`.
    [[nodiscard]] static QStringList applicationFolders(const SystemPaths &paths, const QString &home);

    [[nodiscard]] std::optional<QString> urlForApplication(const QString &bundleIdentifier) const override;
    [[nodiscard]] bool isRunning(const QString &bundleIdentifier) const override;
    OpenResult openApplication(const QString &bundlePath) override;

    /// The bundle folder whose `Contents/MacOS` holds `filePath`, or none.
    [[nodiscard]] static std::optional<QString> bundleOfProgram(const QString &filePath);

private:
    QStringList m_applicationFolders;
    QString m_procRoot;
};
