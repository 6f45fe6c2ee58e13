/*
 * Runs a program to completion under QProcess, optionally as nobody through setpriv, and packs
 * whether it started, its exit code and both output streams into a Result.
 */
#include "programrun.h"

#include <QProcess>

#include <unistd.h>

bool ProgramRun::canSwitchUser()
{
    return ::geteuid() == 0;
}

ProgramRun::Result ProgramRun::run(const QString &program, const QStringList &arguments, User user, const QStringList &environment)
{
    QProcess process;
    // Extra entries are appended after the system environment; an empty list leaves QProcess's
    // inherited environment untouched.
    if (!environment.isEmpty())
        process.setEnvironment(QProcess::systemEnvironment() + environment);
    if (user == User::Nobody) {
        process.setProgram(QStringLiteral("/usr/bin/setpriv"));
        process.setArguments(QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                         QStringLiteral("--clear-groups"), program}
                             + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    // A program that reads input sees end of file instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    Result result;
    process.start();
    if (!process.waitForStarted()) {
        result.error = process.errorString().toUtf8();
        return result;
    }
    result.started = true;
    process.waitForFinished(120000);
    result.output = process.readAllStandardOutput();
    result.error = process.readAllStandardError();
    // A crash gives -1, the same exit code as a Result that never started.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
