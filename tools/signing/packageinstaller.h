#pragma once

#include "tools/signing/checked.h"

#include <QString>

#include <functional>

class TrustSettings;

/**
 * @brief Installs a signed installer package into a target folder; safe to run as root.
 *
 * The package is opened only as the regular file its path leads to with no symbolic link on
 * the way, and held (see HeldFile): under a read lease, or where none is granted as a private
 * copy only the running user can reach. The held bytes are verified (the maker's installer
 * certificate: installer marker, the trusted team and company), and only they are read. A
 * writer that opens the package while it is held stops the reading at once: the extraction is
 * killed and what it wrote removed before the package is let go, so that no byte written after
 * the check is ever read as root. A payload that would expand beyond a fixed bound or the
 * target's free space (with a margin) is refused before anything is written. The payload is
 * extracted into a stage inside the target, on its file system, and checked as a whole: only
 * folders, regular files that are not hard links, and links that resolve inside the target are
 * accepted. Then it is moved into place by renames, all of it or, on a failure, none. Nothing
 * in the target is followed through a symbolic link.
 */
namespace PackageInstaller {
/// Installs the package at `package` under the folder `target`. Gives what was refused.
/// `whileExtracting` runs once while the payload is being extracted (tests write to the
/// package there: nothing written must be installed).
[[nodiscard]] Refusal install(const QString &package, const QString &target, const TrustSettings &trust,
                              const std::function<void()> &whileExtracting = {});
}
