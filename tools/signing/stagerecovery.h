#pragma once

#include "tools/signing/checked.h"
#include "tools/signing/requirement.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TrustSettings;

/**
 * @brief Resolves the staging folders that interrupted installs left in a destination folder.
 *
 * A stage is a folder named `.corvane-install.` plus mktemp's characters that the install
 * script marked when it made it: a regular file `markName` holding `markText`, owned (as the
 * folder is) by the user the script ran as. One that holds a `Previous.app` gives that copy
 * back when its application's destination is missing, or damaged while the previous copy is
 * whole; then the stage goes. Nothing else in the folder is touched, and nothing at all while
 * an install holds the folder's lock. Safe to run as root: nothing is followed through a
 * symbolic link.
 */
namespace StageRecovery {
inline constexpr const char *stagePrefix = ".corvane-install.";
/// The mark an install script leaves in each stage it makes, as it writes it with `echo`.
inline constexpr const char *markName = ".mark";
inline constexpr const char *markText = "Corvane install stage";

/// Where an application is installed (its bundle name in the folder), and the requirement its
/// code meets, which names its bundle identifier.
struct App {
    QString bundleName;
    Requirement requirement;
};

struct Report {
    bool folderBusy = false; ///< an install held the folder's lock: nothing was looked at
    QStringList restored;    ///< bundle names given back
    QStringList removed;     ///< stage names removed
};

/// What an entry named like a stage is, seen by a user who may not look inside.
enum class Kind {
    Other,   ///< not a stage: left alone
    Marked,  ///< a stage with its mark
    Empty,   ///< a stage cut short before its mark was written whole, or after it was removed
    Unknown, ///< a folder of `owner`'s that the caller cannot look into
};
/// Classifies the entry `name` of the open folder `folderFd` for stages made by `owner`.
[[nodiscard]] Kind classify(int folderFd, const QByteArray &name, uid_t owner);

/**
 * @brief Recovers the stages in `folder` made by this process's user, holding the folder's
 * lock (an install script's `flock` on the folder) meanwhile; when an install holds it,
 * changes nothing and says so. Fails with the first stage that could not be resolved, after
 * trying every other one.
 */
[[nodiscard]] Checked<Report> recover(const QString &folder, const QList<App> &apps, const TrustSettings &trust);
}
