#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Runs a program of the project (or the system) and collects what it printed.
namespace ProgramRun {
struct Result {
    bool started = false;
    int exitCode = -1;   ///< -1 when it crashed or was killed
    QByteArray output;   ///< standard output
    QByteArray error;    ///< standard error
};

enum class User {
    Self,
    /// The unprivileged user "nobody", through setpriv; only root can do this (see canSwitchUser).
    Nobody,
};

/// Whether this process may run programs as another user (it runs as root, as CI does).
[[nodiscard]] bool canSwitchUser();

/// Runs `program` with `arguments` and no input, in this process's environment plus
/// `environment` ("NAME=value" entries); waits at most two minutes.
[[nodiscard]] Result run(const QString &program, const QStringList &arguments, User user = User::Self,
                         const QStringList &environment = {});
}
