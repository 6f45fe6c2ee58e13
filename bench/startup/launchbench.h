#pragma once

#include "bench/support/spread.h"
#include "tests/support/testaccountserver.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

/**
 * @brief Launches the probed hub and the reference window the same way, one launch at a time.
 *
 * Both programs carry the first-frame probe. The hub runs as the demo runs it: against the local
 * account server (its catalogue and reports), trusting the server's CA, in a sandbox of its own;
 * the account is signed out unless `signIn` succeeded. Run inside `scripts/session` so that both
 * find the display, the session bus and the keyring the tests use.
 */
class LaunchBench
{
public:
    struct Figures {
        double launchMs = 0;   ///< from starting the process to its first frame on screen
        double formMs = 0;     ///< from starting the process to the first frame showing the sign-in form
        double longestGapMs = 0; ///< of the 10 ms main-thread timer, after the first frame
        int gapsOver50 = 0;
        double longestBusyMs = 0; ///< the most CPU time the main thread used within one wait
        qint64 peakKiB = 0;    ///< peak resident memory when the watch ends
    };

    LaunchBench() = default;

    /// Starts the server and writes the hub's settings. Returns how many launches of each the
    /// command line asks for (default 7), or 0 after a message on standard error.
    [[nodiscard]] int prepare(int argc, char *argv[]);
    /// Signs the hub's account in (in the keyring the hub will read); false with a message.
    bool signIn();

    /// A program to launch and what its environment adds to the hub's.
    struct Program {
        QString path;
        QList<std::pair<QString, QString>> environment;
        /// The item whose first frame is reported as the form's, or none.
        QString form;
    };
    enum class Renderer { Default, Software };

    /// The probed hub; its form is the sign-in card's e-mail field.
    [[nodiscard]] Program hub() const;
    /// The minimal window on Qt Quick's default renderer or on its software one; its form is its first frame.
    [[nodiscard]] Program reference(Renderer renderer = Renderer::Default) const;
    /// One launch of `program`, watched for `watchSeconds` after its first frame; none when it failed.
    [[nodiscard]] std::optional<Figures> launch(const Program &program, int watchSeconds = 3);

private:
    QTemporaryDir m_work;
    QTemporaryDir m_runtime{QStringLiteral("/dev/shm/corvane-bench-XXXXXX")};
    TestAccountServer m_server;
    QProcessEnvironment m_environment;
};
