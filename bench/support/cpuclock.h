#pragma once

struct rusage;

/// This process's CPU time so far (user and system, all threads), in seconds.
[[nodiscard]] double processCpuSeconds();
/// The calling thread's CPU time so far (user and system), in seconds.
[[nodiscard]] double threadCpuSeconds();
/// The user and system time a `getrusage` or `wait4` record holds, in seconds.
[[nodiscard]] double cpuSecondsOf(const rusage &usage);
