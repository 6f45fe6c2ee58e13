#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// What one run of a piece of work cost: wall-clock time and the CPU time of every thread it used.
struct TimedRun {
    double seconds = 0;
    double cpuSeconds = 0;

    /// Runs `program` with `arguments` to its end, its output thrown away; none when it could
    /// not start or did not exit with 0.
    [[nodiscard]] static std::optional<TimedRun> ofProgram(const QString &program, const QStringList &arguments);
};

/// This process's CPU time so far (user and system, all threads), in seconds.
[[nodiscard]] double processCpuSeconds();
/// The calling thread's CPU time so far, in seconds.
[[nodiscard]] double threadCpuSeconds();
