// The longest wait of a 10 ms main-thread timer during the 5 s after the hub's first frame at
// start-up, signed out and then signed in (the first catalogue check runs), launched alternately
// with a minimal Qt Quick window that shows what an idle main thread gives. Goal: under 50 ms.
// Usage (inside the test session): scripts/session build-release/bench/bench_startup_mainthread [runs, default 7]
#include "launchbench.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int watchSeconds = 5;

struct Series {
    QList<double> longest;
    int over50 = 0;
};

bool measure(LaunchBench &bench, int runs, Series &hub, Series &reference)
{
    for (int run = -1; run < runs; ++run) {
        const auto h = bench.launch(bench.hubProgram(), watchSeconds);
        const auto r = bench.launch(bench.referenceProgram(), watchSeconds);
        if (!h || !r)
            return false;
        if (run < 0)
            continue;
        hub.longest << h->longestGapMs;
        hub.over50 += h->gapsOver50;
        reference.longest << r->longestGapMs;
        reference.over50 += r->gapsOver50;
        std::printf("run %d: hub %.1f ms (%d waits over 50 ms), reference %.1f ms\n", run + 1, h->longestGapMs,
                    h->gapsOver50, r->longestGapMs);
    }
    return true;
}

bool report(const char *what, const Series &hub, const Series &reference)
{
    const Spread h = Spread::of(hub.longest);
    const Spread r = Spread::of(reference.longest);
    const double worst = *std::max_element(hub.longest.cbegin(), hub.longest.cend());
    std::printf("%-10s hub min %6.1f median %6.1f max %6.1f ms, %d waits over 50 ms | reference min %5.1f median %5.1f ms"
                " | goal < 50 ms: %s\n",
                what, h.min, h.median, worst, hub.over50, r.min, r.median, worst < 50 ? "met" : "NOT MET");
    return worst < 50;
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
