/*
 * Reads CPU time with getrusage, for the whole process or for the calling thread, as user plus
 * system seconds.
 */
#include "bench/support/cpuclock.h"

#include <sys/resource.h>

namespace {

double secondsOf(const timeval &value)
{
    // Microseconds become a fraction of a second: 1 s and 250000 µs give 1.25.
    return double(value.tv_sec) + double(value.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return cpuSecondsOf(usage);
}

}

double cpuSecondsOf(const rusage &usage)
{
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double processCpuSeconds()
{
    return cpuOf(RUSAGE_SELF);
}

double threadCpuSeconds()
{
    return cpuOf(RUSAGE_THREAD);
}
