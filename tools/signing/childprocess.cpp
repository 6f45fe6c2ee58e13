/*
 * Starts a program with posix_spawn and reads its standard output and error through one
 * close-on-exec pipe, keeping at most outputLimit bytes, then reaps it and reports its exit
 * status. When keepGoing is given, both the read loop and the wait loop ask it every few
 * milliseconds. Once it says no, the child gets SIGKILL, the pipe is read to its end, the child is
 * reaped with a blocking wait, and the result is a failure. Without keepGoing, both loops block
 * until the child ends.
 */
#include "childprocess.h"

#include "tools/signing/filetree.h"
#include "tools/signing/uniquefd.h"

#include <QFile>

#include <cerrno>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<QByteArray> encoded(const QStringList &list)
{
    std::vector<QByteArray> bytes;
    for (const QString &item : list)
        bytes.push_back(QFile::encodeName(item));
    return bytes;
}

std::vector<char *> pointers(std::vector<QByteArray> &bytes)
{
    // These pointers stay valid only while `bytes` lives and is not resized; the trailing null
    // ends argv and envp.
    std::vector<char *> result;
    for (QByteArray &item : bytes)
        result.push_back(item.data());
    result.push_back(nullptr);
    return result;
}

// How often a running child's `keepGoing` is asked.
constexpr int watchMilliseconds = 5;
}

QString ChildProcess::Result::firstLine() const
{
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

Checked<ChildProcess::Result> ChildProcess::run(const QString &program, const QStringList &arguments,
                                                const QStringList &extraEnvironment, const KeepGoing &keepGoing)
{
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends out of other children; dup2 into descriptors 1 and 2 clears
    // the flag on those copies, so the child keeps them.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Checked<Result>::failure(FileTree::lastErrorText());
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    std::vector<QByteArray> argumentBytes = encoded(QStringList{program} + arguments);
    std::vector<QByteArray> environmentBytes =
        encoded(QStringList{QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), QStringLiteral("LC_ALL=C.UTF-8")}
                + extraEnvironment);
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<char *> envp = pointers(environmentBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a child waiting for input sees end-of-file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a full path; the PATH set above
    // matters only to the child.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return Checked<Result>::failure(QStringLiteral("%1 cannot be started: %2").arg(program, FileTree::lastErrorText()));
    }
    // The parent's copy of the write end must be closed, or read would never see end-of-file.
    writeEnd.reset();

    Result result;
    bool stopped = false;
    const auto stopIfAsked = [&] {
        if (!stopped && keepGoing && !keepGoing()) {
            ::kill(pid, SIGKILL);
            stopped = true;
        }
    };
    char buffer[65536];
    pollfd output{readEnd.get(), POLLIN, 0};
    for (;;) {
        stopIfAsked();
        // poll waits at most 5 ms, so keepGoing is asked regularly; a timeout or poll error loops
        // back. Without keepGoing, read simply blocks.
        if (keepGoing && ::poll(&output, 1, watchMilliseconds) <= 0)
            continue;
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means end-of-file, which comes once every holder of the write end has closed
        // it; other errors also end the loop.
        if (got <= 0)
            break;
        // Output past the limit is still read and dropped, so the child never blocks on a full
        // pipe; with 1,048,000 bytes kept and 1,000 read, only 576 are appended.
        if (result.output.size() < outputLimit)
            result.output.append(buffer, qsizetype(std::min<ssize_t>(got, outputLimit - result.output.size())));
    }
    int status = 0;
    for (;;) {
        // WNOHANG applies while keepGoing may still stop the child; after a stop or without
        // keepGoing, the wait blocks.
        const pid_t reaped = ::waitpid(pid, &status, keepGoing && !stopped ? WNOHANG : 0);
        if (reaped == pid || (reaped < 0 && errno != EINTR))
            break;
        if (reaped == 0) {
            // keepGoing is asked here as well, so a child that closed its output but keeps running
            // can still be stopped.
            stopIfAsked();
            ::usleep(watchMilliseconds * 1000);
        }
    }
    if (stopped)
        return Checked<Result>::failure(QStringLiteral("%1 was stopped").arg(program));
    // A child ended by a signal reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
