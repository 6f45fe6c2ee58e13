#pragma once

#include "tools/signing/checked.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * @brief Resolves the staging folders that interrupted installs left in a destination folder.
 *
 * A stage is a folder named `.corvane-install.` plus mktemp's characters. One that holds a
 * `Previous.app` whose application's destination is missing gives that copy back; then every
 * stage goes. Nothing else in the folder is touched. Safe to run as root: nothing is followed
 * through a symbolic link.
 */
namespace StageRecovery {
inline constexpr const char *stagePrefix = ".corvane-install.";

/// Where the application with a bundle identifier is installed: its bundle name in the folder.
struct App {
    QString identifier;
    QString bundleName;
};

struct Report {
    QStringList restored; ///< bundle names given back
    QStringList removed;  ///< stage names removed
};

/**
 * @brief Whether an install script into `folder` is running, other than in this process's own
 * ancestors: its stages are alive, not stale. Seen in the command lines of /proc, which name
 * the folder's stage template.
 */
[[nodiscard]] bool installRunningInto(const QString &folder);

/// Recovers the stages in `folder`; fails with the first stage that could not be resolved,
/// after trying every other one.
[[nodiscard]] Checked<Report> recover(const QString &folder, const QList<App> &apps);
}
