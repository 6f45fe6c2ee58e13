#pragma once

#include "hub/install/hubresult.h"

#include <QString>

class InstallTools;

/// The common name of the maker's installer signing certificate.
[[nodiscard]] QString installerCertificateName();

/**
 * @brief Checks that the installer package at `packagePath` is signed with the maker's
 * installer certificate and accepted for installing; fails with the failing check's reason.
 *
 * Blocking: run it in a background task.
 */
[[nodiscard]] HubFailure checkInstallerSignature(const InstallTools &tools, const QString &packagePath);
