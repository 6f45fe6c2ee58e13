// Launch to first frame, launch to the first frame showing the sign-in form, and peak resident
// memory 3 s after the window maps: the hub (signed out) against a minimal Qt Quick window of the
// same size and title, on the software renderer (the hub's own where there is no GPU) and on
// Qt Quick's default one, the three launched in turn, after one launch of each that is not counted.
// Goals against the software-rendered window: first frame and memory at most 1.5×, the sign-in
// form at most 2× the window's first frame; against the default renderer's: first frame at most
// 1.1×, memory at most 0.8×.
// Usage (inside the test session): scripts/session build-release/bench/bench_startup [runs, default 7]
#include "launchbench.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>

namespace {

struct Series {
    QList<double> launch;
    QList<double> form;
    QList<double> peak;

    void add(const LaunchBench::Figures &figures)
    {
        launch << figures.launchMs;
        form << figures.formMs;
        peak << figures.peakKiB / 1024.0;
    }
};

// A goal of 0 means the row has none.
bool row(const char *what, const char *unit, const QList<double> &hub, const QList<double> &reference, double goal = 0)
{
    const Spread h = Spread::of(hub);
    const Spread r = Spread::of(reference);
    const double ratio = h.median / r.median;
    std::printf("  %-26s hub min %6.1f median %6.1f %s | reference min %6.1f median %6.1f %s | ratio %.2f", what, h.min,
                h.median, unit, r.min, r.median, unit, ratio);
    if (goal > 0)
        std::printf(" (goal <= %.2f) %s", goal, ratio <= goal ? "met" : "NOT MET");
    std::printf("\n");
    return goal <= 0 || ratio <= goal;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LaunchBench bench;
    const int runs = bench.prepare(argc, argv);
    if (runs == 0)
        return 1;

    const std::array programs{bench.hub(), bench.reference(LaunchBench::Renderer::Software),
                              bench.reference(LaunchBench::Renderer::Default)};
    std::array<Series, 3> series;
    for (int run = -1; run < runs; ++run) {
        std::array<LaunchBench::Figures, 3> figures;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto launched = bench.launch(programs[i]);
            if (!launched)
                return 1;
            figures[i] = *launched;
        }
        if (run < 0)
            continue;
        for (std::size_t i = 0; i < programs.size(); ++i)
            series[i].add(figures[i]);
        std::printf("run %d: hub %.0f ms (form %.0f ms) %.1f MiB | software window %.0f ms %.1f MiB | default window %.0f ms %.1f MiB\n",
                    run + 1, figures[0].launchMs, figures[0].formMs, figures[0].peakKiB / 1024.0, figures[1].launchMs,
                    figures[1].peakKiB / 1024.0, figures[2].launchMs, figures[2].peakKiB / 1024.0);
    }

    const Series &hub = series[0];
    std::printf("\nstart-up, signed out, %d launches each, alternating (ratio of the medians):\n", runs);
    std::printf("against the minimal window on the software renderer:\n");
    bool met = row("launch to first frame", "ms ", hub.launch, series[1].launch, 1.5);
    met = row("launch to sign-in form", "ms ", hub.form, series[1].launch, 2.0) && met;
    met = row("peak RSS 3 s after frame", "MiB", hub.peak, series[1].peak, 1.5) && met;
    std::printf("against the minimal window on the default renderer:\n");
    met = row("launch to first frame", "ms ", hub.launch, series[2].launch, 1.1) && met;
    row("launch to sign-in form", "ms ", hub.form, series[2].launch);
    met = row("peak RSS 3 s after frame", "MiB", hub.peak, series[2].peak, 0.8) && met;
    return met ? 0 : 3;
}
