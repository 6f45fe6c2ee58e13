#pragma once

#include "tools/signing/checked.h"

#include <QString>

class TrustSettings;

/**
 * @brief Installs a signed installer package into a target folder; safe to run as root.
 *
 * The package is opened only as the regular file its path leads to with no symbolic link on
 * the way, copied once into a private file that only the running user can reach, that copy is
 * verified (the maker's installer certificate: installer marker, the trusted team and
 * company), and only that copy is read. A payload that would expand beyond a fixed bound or
 * the target's free space (with a margin) is refused before anything is written. The payload
 * is extracted into a stage inside the target, on its file system, and checked as a whole:
 * only folders, regular files that are not hard links, and links that resolve inside the
 * target are accepted. Then it is moved into place by renames, all of it or, on a failure,
 * none. Nothing in the target is followed through a symbolic link.
 */
namespace PackageInstaller {
/// Installs the package at `package` under the folder `target`. Gives what was refused.
[[nodiscard]] Refusal install(const QString &package, const QString &target, const TrustSettings &trust);
}
