#pragma once

#include "hub/install/hubresult.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>

class Elevation;
class InstallTools;

/// The message of a command whose administrator dialog the user dismissed.
inline const QString cancelledText = QStringLiteral("Cancelled.");

/**
 * @brief Runs one shell command line with administrator rights, after the system's dialog.
 *
 * Fails with "Cancelled." when the user dismissed the dialog, with the system's reason when
 * the elevation could not be started, and otherwise with the command's error output, trimmed
 * (empty when it wrote nothing, or nothing that is valid UTF-8). Blocking while the dialog is
 * open: run it in a background task.
 */
[[nodiscard]] HubFailure runWithAdministratorPrivileges(Elevation &elevation, const QString &commandLine);

/**
 * @brief The same, through the tools' elevation, after checking that root alone can change
 * what the command runs and `destinations`, where it writes (only when the elevation really
 * runs commands as root).
 */
[[nodiscard]] HubFailure runWithAdministratorPrivileges(const InstallTools &tools, const QString &commandLine,
                                                        const QStringList &destinations);

/**
 * @brief The same, on a thread of its own: the system's dialog may stay open indefinitely, and
 * a thread of the shared pool waiting on it would hold up other installs' hashing and mounting
 * and the account store's keychain work.
 */
[[nodiscard]] QFuture<HubFailure> runWithAdministratorPrivilegesOnOwnThread(std::shared_ptr<const InstallTools> tools,
                                                                           QString commandLine, QStringList destinations);

/// The command that installs the installer package at `packagePath` on the system volume.
[[nodiscard]] QString installPackageCommand(const InstallTools &tools, const QString &packagePath);

/// The command that restarts the system's audio service.
[[nodiscard]] QString restartAudioCommand(const InstallTools &tools);
