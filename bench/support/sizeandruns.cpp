/*
 * Parses the size and run count from the command line, with defaults, and refuses values that are
 * not positive.
 */
#include "bench/support/sizeandruns.h"

#include <QByteArray>

#include <cstdio>

std::optional<SizeAndRuns> SizeAndRuns::fromArguments(int argc, char *argv[], int defaultRuns)
{
    // Text that is not a number parses as 0, so it is refused like a zero.
    const SizeAndRuns parsed{argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024, argc > 2 ? QByteArray(argv[2]).toInt() : defaultRuns};
    if (parsed.mebibytes <= 0 || parsed.runs <= 0) {
        std::fprintf(stderr, "usage: %s [size in MiB] [runs]\n", argv[0]);
        return std::nullopt;
    }
    return parsed;
}
