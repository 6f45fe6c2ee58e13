#pragma once

#include <QString>

/**
 * @brief Writes a crash report into a folder when the hub dies of a fatal signal; the
 * reporters send what it wrote at the next start (see CrashReport).
 *
 * The handler uses only async-signal-safe calls: everything it writes besides the signal, the
 * time and the stack is prepared beforehand. After writing it lets the signal take its
 * default course, so the process still dies as it would have.
 */
namespace CrashHandler {

/// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, writing into `folder`
/// (created when missing). Later calls only change the folder. Returns why it could not, or
/// an empty string.
[[nodiscard]] QString install(const QString &folder);
/// Whether the handler is installed in this process.
[[nodiscard]] bool isInstalled();
/// The release and the account identifier recorded with a crash from now on; empty for none.
void setRelease(const QString &release);
void setUser(const QString &accountId);

}
