/*
 * Runs a program to its end with posix_spawnp, its standard output sent to /dev/null, timing it by
 * wall clock and reading the child's own CPU time from wait4.
 */
#include "bench/support/timedrun.h"

#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

std::optional<TimedRun> TimedRun::ofProgram(const QString &program, const QStringList &arguments)
{
    // The arguments are kept as byte arrays so that the pointers collected into argv stay valid
    // until the spawn.
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // wait4 gives the child's own CPU time, whatever else this process runs meanwhile.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH when the name has no slash; the timer already runs, so the
    // spawn's own cost is counted.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    // A child killed by a signal, a nonzero exit status or a failing wait all give none.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return TimedRun{timer.nsecsElapsed() / 1e9, cpuSecondsOf(usage)};
}
