// Launch to first frame, and peak resident memory 3 s after the window maps: the hub (signed out)
// against a minimal Qt Quick window of the same size and title, launched alternately, after one
// launch of each that is not counted. Goals: both ratios at most 1.5.
// Usage (inside the test session): scripts/session build-release/bench/bench_startup [runs, default 7]
#include "launchbench.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LaunchBench bench;
    const int runs = bench.prepare(argc, argv);
    if (runs == 0)
        return 1;

    QList<double> hubLaunch, hubPeak, referenceLaunch, referencePeak;
    for (int run = -1; run < runs; ++run) {
        const auto hub = bench.launch(bench.hubProgram());
        const auto reference = bench.launch(bench.referenceProgram());
        if (!hub || !reference)
            return 1;
        if (run < 0)
            continue;
        hubLaunch << hub->launchMs;
        hubPeak << hub->peakKiB / 1024.0;
        referenceLaunch << reference->launchMs;
        referencePeak << reference->peakKiB / 1024.0;
        std::printf("run %d: hub %.0f ms %.1f MiB, reference %.0f ms %.1f MiB\n", run + 1, hub->launchMs,
                    hub->peakKiB / 1024.0, reference->launchMs, reference->peakKiB / 1024.0);
    }

    const auto row = [](const char *what, const char *unit, const QList<double> &hub, const QList<double> &reference) {
        const Spread h = Spread::of(hub);
        const Spread r = Spread::of(reference);
        const double ratio = h.median / r.median;
        std::printf("%-34s hub min %6.1f median %6.1f %s | reference min %6.1f median %6.1f %s | ratio %.2f (goal <= 1.50) %s\n",
                    what, h.min, h.median, unit, r.min, r.median, unit, ratio, ratio <= 1.5 ? "met" : "NOT MET");
        return ratio <= 1.5;
    };
    std::printf("\nstart-up, signed out, %d launches each, alternating (ratio of the medians):\n", runs);
    const bool launch = row("launch to first frame", "ms ", hubLaunch, referenceLaunch);
    const bool peak = row("peak RSS 3 s after the first frame", "MiB", hubPeak, referencePeak);
    return launch && peak ? 0 : 3;
}
