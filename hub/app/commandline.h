#pragma once

#include <QString>
#include <QStringList>

/**
 * @brief What the hub's command line asks for, read before the application (and its window)
 * exists, so that `--help` and `--version` work without a display.
 *
 * Besides its own two options the hub takes Qt's (`-platform`, `-style`, ...), which the
 * application reads later, and `corvane://` links, which it opens.
 */
struct CommandLine {
    enum class Action {
        Run,          ///< start the hub (or hand over to the running one)
        PrintHelp,    ///< print `output` on standard output, exit 0
        PrintVersion, ///< print `output` on standard output, exit 0
        Refuse,       ///< print `output` on standard error, exit 2
    };
    /// The exit status of a refused command line, as command-line tools use it for misuse.
    static constexpr int usageError = 2;

    Action action = Action::Run;
    QString output;

    /// Reads the arguments, program name excluded.
    [[nodiscard]] static CommandLine parse(const QStringList &arguments);
};
