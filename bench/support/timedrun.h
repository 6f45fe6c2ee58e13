#pragma once

#include "bench/support/cpuclock.h"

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
