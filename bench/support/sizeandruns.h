#pragma once

#include <QtGlobal>

#include <optional>

/// The two arguments the large-release benchmarks share: the release's size and how many runs.
struct SizeAndRuns {
    qint64 mebibytes = 0;
    int runs = 0;

    /// Reads `[size in MiB] [runs]`, falling back to 1024 MiB and `defaultRuns`; none (after the
    /// usage line on standard error) when either is not a positive number.
    [[nodiscard]] static std::optional<SizeAndRuns> fromArguments(int argc, char *argv[], int defaultRuns);
};
