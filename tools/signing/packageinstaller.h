#pragma once

#include "tools/signing/checked.h"

#include <QString>

class TrustSettings;

/**
 * @brief Installs a signed installer package into a target folder; safe to run as root.
 *
 * The package is copied once into a private file that only the running user can reach, that
 * copy is verified (the maker's installer certificate: installer marker, the trusted team and
 * company), and only that copy is read. Its payload is extracted into the private folder and
 * checked as a whole before anything reaches the target: only folders, regular files that are
 * not hard links, and relative links that stay inside the target are accepted. Nothing in the
 * target is followed through a symbolic link.
 */
namespace PackageInstaller {
/// Installs the package at `package` under the folder `target`. Gives what was refused.
[[nodiscard]] Refusal install(const QString &package, const QString &target, const TrustSettings &trust);
}
