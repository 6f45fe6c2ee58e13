// Installs a large signed application package through the hub's real install road (local
// account server, test elevation, stand-in tools) while a 10 ms timer runs on the main thread,
// and prints the timer's longest gap (min and median over the runs) against the same timer
// with the main thread idle for as long, alternating, and the most CPU time the main thread spent
// within one gap (a gap's wall-clock length also holds the machine's scheduling delays).
// Goal: under 50 ms of the main thread's own work in a gap (median over the runs).
// Usage: bench_install_mainthread [size in MiB, default 1024] [runs each, default 3]
#include "bench/support/noisefile.h"
#include "bench/support/sizeandruns.h"
#include "bench/support/spread.h"
#include "bench/support/tickwatch.h"
#include "bench/support/timedrun.h"
#include "hub/model/hubmodel.h"
#include "platform/linux/linuxworkspace.h"
#include "tests/hub/install/installfixture.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/testaccountserver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const CorvaneProduct product = CorvaneProduct::Dalmir;

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<SizeAndRuns> arguments = SizeAndRuns::fromArguments(argc, argv, 3);
    if (!arguments)
        return 2;
    const qint64 mebibytes = arguments->mebibytes;
    const int runs = arguments->runs;

    InstallFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.error()));
        return 1;
    }
    TestAccountServer server;
    const QString releases = server.workDir() + QStringLiteral("/releases");
    const QString payload = fixture.uniqueFolder(QStringLiteral("payload"));
    const QString bundle = fixture.makeApp(payload + QStringLiteral("/Applications"), product, QStringLiteral("4.0"), QStringLiteral("40"));
    if (bundle.isEmpty() || !QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"))
        || !writeNoise(bundle + QStringLiteral("/Contents/Resources/content.bin"), mebibytes * 1024 * 1024)
        || !fixture.signing().signBundle(bundle, product.bundleIdentifier(), fixture.signing().application())
        || !QDir().mkpath(releases)
        || !fixture.signing().makePackage(payload, releases + QStringLiteral("/Dalmir.pkg"), fixture.signing().installer())) {
        std::fprintf(stderr, "cannot make the package: %s\n", qPrintable(fixture.error() + fixture.signing().error()));
        return 1;
    }
    QDir(payload).removeRecursively();
    const QJsonObject release{{QStringLiteral("version"), QStringLiteral("4.0")}, {QStringLiteral("build"), 40},
                              {QStringLiteral("file"), QStringLiteral("Dalmir.pkg")}};
    if (!InstallFixture::writeReleases(releases, release, {{product.rawValue(), release}}) || !server.start({releases, {}})) {
        std::fprintf(stderr, "cannot start the server: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    HubModel *current = nullptr;
    TickWatch watch([&current] {
        return current && !current->activity().isEmpty() ? QStringLiteral("after \"%1\"").arg(current->activity().constLast().message)
                                                         : QStringLiteral("idle");
    });
    QList<double> installGaps, installBusy, idleGaps, idleBusy, durations, mainCpu;
    QStringList phases;
    for (int run = 0; run < runs; ++run) {
        HubFixture sandbox;
        HubEnvironment environment = sandbox.environment(server.baseUrl(), server.trust());
        // The running-application check reads the real process table.
        environment.workspace = std::make_shared<LinuxWorkspace>(LinuxWorkspace::applicationFolders(sandbox.paths(), sandbox.home()));
        HubModel hub(environment);
        hub.setInstallTools(fixture.tools(sandbox.root()));
        QCoro::waitFor(hub.checkForUpdates());
        if (hub.states().value(product) != InstallState::notInstalled()) {
            std::fprintf(stderr, "the catalogue offers no release: %s\n", qPrintable(hub.manifestErrorText()));
            return 1;
        }

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        current = &hub;
        watch.start();
        QCoro::waitFor(hub.install(product));
        const TickWatch::Figures during = watch.stop();
        installGaps << during.longestMs;
        installBusy << during.longestBusyMs;
        current = nullptr;
        phases << during.longestPhase;
        mainCpu << threadCpuSeconds() - cpuBefore;
        durations << timer.nsecsElapsed() / 1e9;
        if (hub.states().value(product) != InstallState::installed(QStringLiteral("4.0"))) {
            std::fprintf(stderr, "the install failed: %s\n", qPrintable(hub.activity().constLast().message));
            return 1;
        }

        QEventLoop idle;
        QTimer::singleShot(int(durations.constLast() * 1000), &idle, &QEventLoop::quit);
        watch.start();
        idle.exec();
        const TickWatch::Figures idling = watch.stop();
        idleGaps << idling.longestMs;
        idleBusy << idling.longestBusyMs;
    }

    const Spread install = Spread::of(installGaps), reference = Spread::of(idleGaps), took = Spread::of(durations);
    std::printf("install of a %lld MiB package through the install road, %d runs each, alternating with idle (install median %.1f s)\n",
                mebibytes, runs, took.median);
    // Judged on the median over the runs: on a shared virtual machine even the thread's CPU clock
    // runs on while the host has taken the processor away, which the idle runs show.
    const Spread busy = Spread::of(installBusy), idleBusyness = Spread::of(idleBusy);
    std::printf("longest main-thread gap during the install: min %.0f ms, median %.0f ms, max %.0f ms\n", install.min,
                install.median, *std::max_element(installGaps.cbegin(), installGaps.cend()));
    std::printf("longest main-thread gap idle:               min %.0f ms, median %.0f ms; ratio of medians %.1fx\n", reference.min,
                reference.median, install.median / reference.median);
    std::printf("most main-thread work within one gap: install median %.1f ms, max %.1f ms | idle median %.1f ms, max %.1f ms"
                " (goal < 50 ms): %s\n",
                busy.median, *std::max_element(installBusy.cbegin(), installBusy.cend()), idleBusyness.median,
                *std::max_element(idleBusy.cbegin(), idleBusy.cend()), busy.median < 50 ? "met" : "NOT MET");
    std::printf("main thread's CPU time during the install: median %.2f s\n", Spread::of(mainCpu).median);
    for (int run = 0; run < runs; ++run)
        std::printf("run %d: longest gap %.0f ms %s; most work in one gap %.1f ms\n", run + 1, installGaps[run],
                    qPrintable(phases[run]), installBusy[run]);
    return 0;
}
