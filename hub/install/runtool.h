#pragma once

#include "hub/install/hubresult.h"

#include <QString>
#include <QStringList>

class InstallTools;

/// What a failing tool that printed nothing is reported with.
inline const QString toolFailedText = QStringLiteral("The release could not be verified or installed.");

/**
 * @brief Runs `program` with `arguments` and the user's rights, and gives what it printed
 * (standard output and error together, trimmed) when it exits with status 0.
 *
 * Any other exit fails with that output, or with `toolFailedText` when it printed nothing;
 * a program that cannot be started fails with the system's reason. Blocking: run it in a
 * background task.
 */
[[nodiscard]] HubResult<QString> runTool(const QString &program, const QStringList &arguments);

/// Runs the tool that stands in for the system tool at `systemPath` ("/usr/bin/codesign") with
/// its fixed options followed by `arguments`, as `runTool` above.
[[nodiscard]] HubResult<QString> runTool(const InstallTools &tools, const QString &systemPath, const QStringList &arguments);
