// Logs activity lines with progress updates, as downloads do, into a hub model with the
// Activity screen's list model attached, and into the model alone (the reference), alternating,
// and prints the time of each (min and median over the runs) per change and in all.
// Goal: linear in what changes: the cost per change stays the same as the log grows.
// Usage: bench_activity [lines, default 10000] [updates per line, default 10] [runs each, default 5]
#include "bench/support/spread.h"
#include "hub/model/hubmodel.h"
#include "hub/views/activitylistmodel.h"
#include "tests/hub/model/hubfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Seconds to log `lines` lines with `updates` progress steps each.
double logLines(const HubFixture &sandbox, int lines, int updates, bool attached)
{
    HubModel model(sandbox.environment());
    ActivityListModel list;
    if (attached)
        list.setModel(&model);
    QElapsedTimer timer;
    timer.start();
    for (int line = 0; line < lines; ++line) {
        const QUuid entry = model.log(QStringLiteral("Downloading Vestra 2.%1…").arg(line), 0.0);
        for (int step = 1; step <= updates; ++step)
            model.setProgress(entry, double(step) / updates);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (attached && list.rowCount() != std::min<int>(lines, int(HubModel::activityLimit)))
        qFatal("the list does not follow the log");
    return seconds;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int updates = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 5;
    if (lines <= 0 || updates < 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [lines] [updates per line] [runs]\n", argv[0]);
        return 2;
    }
    const HubFixture sandbox;
    const double changes = double(lines) * (updates + 1);
    std::printf("%d activity lines with %d progress updates each (%.0f changes), %d runs each, alternating\n", lines, updates,
                changes, runs);
    // A tenth of the lines too: the same cost per change means the work follows the changes only.
    for (const int count : {lines / 10, lines}) {
        if (count <= 0)
            continue;
        QList<double> withList, alone;
        for (int run = 0; run < runs; ++run) {
            withList << logLines(sandbox, count, updates, true);
            alone << logLines(sandbox, count, updates, false);
        }
        const Spread hub = Spread::of(withList), reference = Spread::of(alone);
        const double perChange = 1e6 / (double(count) * (updates + 1));
        std::printf("%6d lines: with the Activity list model min %.3f s, median %.3f s (%.2f us per change); "
                    "model alone min %.3f s, median %.3f s (%.2f us per change); ratio %.1fx\n",
                    count, hub.min, hub.median, hub.median * perChange, reference.min, reference.median,
                    reference.median * perChange, hub.median / reference.median);
    }
    return 0;
}
