// The longest wait of a 10 ms main-thread timer during the 5 s after the hub's first frame at
// start-up, signed out and then signed in (the first catalogue check runs), launched alternately
// with a minimal Qt Quick window that shows what an idle main thread gives, and the most CPU time
// the main thread spent within one wait. Goal: under 50 ms of the hub's own work in a wait.
// Usage (inside the test session): scripts/session build-release/bench/bench_startup_mainthread [runs, default 7]
#include "launchbench.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int watchSeconds = 5;

struct Series {
    QList<double> longest;
    QList<double> busy;
    int over50 = 0;
};

bool measure(LaunchBench &bench, int runs, Series &hub, Series &reference)
{
    // Signed in, no sign-in form ever shows: the watch starts at the first frame.
    LaunchBench::Program hubProgram = bench.hub();
    hubProgram.form.clear();
    for (int run = -1; run < runs; ++run) {
        const auto h = bench.launch(hubProgram, watchSeconds);
        const auto r = bench.launch(bench.reference(), watchSeconds);
        if (!h || !r)
            return false;
        if (run < 0)
            continue;
        hub.longest << h->longestGapMs;
        hub.busy << h->longestBusyMs;
        hub.over50 += h->gapsOver50;
        reference.longest << r->longestGapMs;
        reference.busy << r->longestBusyMs;
        reference.over50 += r->gapsOver50;
        std::printf("run %d: hub %.1f ms (%d waits over 50 ms, at most %.1f ms of work in one), reference %.1f ms"
                    " (%d over 50 ms, %.1f ms of work)\n",
                    run + 1, h->longestGapMs, h->gapsOver50, h->longestBusyMs, r->longestGapMs, r->gapsOver50,
                    r->longestBusyMs);
    }
    return true;
}

// The goal is judged on the main thread's own work within a wait, the median over the launches
// of each launch's most: a wait's wall-clock length also holds the machine's scheduling delays,
// and on a shared virtual machine even the thread's CPU clock runs on while the host has taken
// the processor away, which the idle reference shows in both figures.
bool report(const char *what, const Series &hub, const Series &reference)
{
    const Spread h = Spread::of(hub.longest);
    const Spread r = Spread::of(reference.longest);
    const Spread hb = Spread::of(hub.busy);
    const Spread rb = Spread::of(reference.busy);
    const double worst = *std::max_element(hub.longest.cbegin(), hub.longest.cend());
    std::printf("%-10s longest wait: hub min %5.1f median %5.1f max %5.1f ms, %d over 50 ms | reference min %5.1f median %5.1f ms, %d over 50 ms\n",
                what, h.min, h.median, worst, hub.over50, r.min, r.median, reference.over50);
    std::printf("%-10s most work within one wait: hub median %5.1f max %5.1f ms | reference median %5.1f max %5.1f ms | goal < 50 ms: %s\n",
                what, hb.median, *std::max_element(hub.busy.cbegin(), hub.busy.cend()), rb.median,
                *std::max_element(reference.busy.cbegin(), reference.busy.cend()), hb.median < 50 ? "met" : "NOT MET");
    return hb.median < 50;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LaunchBench bench;
    const int runs = bench.prepare(argc, argv);
    if (runs == 0)
        return 1;

    Series signedOutHub, signedOutReference, signedInHub, signedInReference;
    std::printf("signed out\n");
    if (!measure(bench, runs, signedOutHub, signedOutReference))
        return 1;
    if (!bench.signIn())
        return 1;
    std::printf("signed in\n");
    if (!measure(bench, runs, signedInHub, signedInReference))
        return 1;

    std::printf("\nlongest main-thread wait in the %d s after the first frame, %d launches each, alternating:\n",
                watchSeconds, runs);
    const bool signedOut = report("signed out", signedOutHub, signedOutReference);
    const bool signedIn = report("signed in", signedInHub, signedInReference);
    return signedOut && signedIn ? 0 : 3;
}
