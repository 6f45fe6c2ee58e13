#pragma once

#include <QProcessEnvironment>
#include <QString>

/**
 * @brief The current user's own folders (home, configuration, caches).
 *
 * The functions taking an environment are the rules; the others apply them to this process.
 */
namespace UserFolders {

/// `$HOME` when it is an absolute path, else the account's home folder.
[[nodiscard]] QString home(const QProcessEnvironment &environment);
[[nodiscard]] QString home();

/// `$XDG_CONFIG_HOME` when it is an absolute path, else `<home>/.config`.
[[nodiscard]] QString config(const QProcessEnvironment &environment);
[[nodiscard]] QString config();

/// `$XDG_CACHE_HOME` when it is an absolute path, else `<home>/.cache`.
[[nodiscard]] QString caches(const QProcessEnvironment &environment);
[[nodiscard]] QString caches();

}
