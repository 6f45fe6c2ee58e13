#pragma once

#include "hub/install/hubresult.h"
#include "kit/corvaneproduct.h"

#include <QString>

class InstallTools;

/**
 * @brief A release's disk image, proved to carry the maker's signature for exactly one
 * product before anything of it is installed, attached read-only at a private folder.
 *
 * Every operation but `installScript` blocks on child processes and signature checks: run
 * each in a background task.
 */
namespace VerifiedDiskImage {

/// The start of a mount folder's name in the temporary folder.
inline constexpr QLatin1StringView mountDirectoryPrefix{"corvane-install-"};
/// The name of a staging folder beside the destination; mktemp fills in the X characters.
inline constexpr QLatin1StringView stageTemplate{".corvane-install.XXXXXX"};

/// An attached image.
struct Mounted {
    /// The private folder the image is attached at.
    QString directory;
    /// The product's application inside it.
    QString app;
};

/// The code requirement a release of `product` must meet: the maker's team, the product's
/// bundle identifier, the trust anchor and the application certificate's marker.
[[nodiscard]] QString signingRequirement(const CorvaneProduct &product);

/// The message of a bundle that is not the maker's signed release of `product`.
[[nodiscard]] QString productError(const CorvaneProduct &product);

/**
 * @brief Verifies the image at `image`, attaches it read-only at a fresh private folder in
 * `temporaryFolder` (the system's when empty) and verifies the product's application inside.
 *
 * A failure leaves nothing attached and no folder behind.
 */
[[nodiscard]] HubResult<Mounted> mount(const InstallTools &tools, const QString &image, const CorvaneProduct &product,
                                       const QString &temporaryFolder = {});

/// Checks that `app` is a real bundle (not a link) validly signed for `product` by the maker,
/// and accepted for running.
[[nodiscard]] HubFailure verifyApp(const InstallTools &tools, const QString &app, const CorvaneProduct &product);

/// Detaches the image at `directory` and removes the folder; never fails, and never touches
/// the image's files when the detach did not succeed.
void detach(const InstallTools &tools, const QString &directory);

/**
 * @brief The shell script that, run as root, copies `app` to `destinationFolder`, verifying
 * the copy first and keeping the previous copy until the new one is in place.
 *
 * Every outside value is quoted as one shell word. Pure: it only builds text.
 */
[[nodiscard]] QString installScript(const InstallTools &tools, const QString &app, const CorvaneProduct &product,
                                    const QString &destinationFolder);

/// The names of the staging folders in `destinationFolder` that the recovery may resolve:
/// marked stages of the folder's owner (or ones cut short before their mark was written), and
/// such folders the hub cannot look into. Blocking: it lists the folder.
/// What interrupted installs left, or what running ones use.
[[nodiscard]] QStringList staleStages(const QString &destinationFolder);

/**
 * @brief The command, run as root, that resolves the stages in `destinationFolder`: a
 * previous copy of a suite application goes back where its destination is missing or no
 * longer the product's whole code, and every marked stage is removed. Nothing changes while an
 * install into the folder runs.
 */
[[nodiscard]] QString recoveryCommand(const InstallTools &tools, const QString &destinationFolder);

/// The install script, after the recovery command when stages were left in the folder, so
/// that one administrator dialog does both. Blocking: it lists the folder.
[[nodiscard]] QString installCommand(const InstallTools &tools, const QString &app, const CorvaneProduct &product,
                                     const QString &destinationFolder);

}
