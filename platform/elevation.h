#pragma once

#include <QByteArray>
#include <QString>

/// What came of running one shell command line as the administrator.
struct ElevationResult {
    enum class Outcome {
        Succeeded,
        Dismissed, ///< the user dismissed the system's authentication dialog
        Failed,    ///< the command failed, or the system refused or could not ask
    };
    Outcome outcome = Outcome::Failed;
    int exitStatus = -1;    ///< the command's exit status; -1 when it crashed or never ran
    QByteArray errorOutput; ///< everything written to standard error, drained while it ran
    QString startError;     ///< set when the elevation program itself could not be started
};

/**
 * @brief Runs one shell command line as the administrator after the user's consent.
 *
 * The command runs in an empty environment with root's home, in a working folder it must not
 * rely on (root's home under pkexec, "/" under the stand-in), so it must depend on nothing of
 * the user's environment. Its standard output stays the caller's.
 * Blocking while the system's dialog is open: never call it on the main thread.
 */
class Elevation
{
public:
    virtual ~Elevation() = default;

    [[nodiscard]] virtual ElevationResult run(const QString &commandLine) = 0;
};
