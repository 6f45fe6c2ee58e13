// Downloads a large release from the local account server into tmpfs with the hub's downloader
// and with `curl` over the same TLS, alternating, and prints wall time, throughput and CPU time
// per GiB of each (min and median over the runs) with their ratios.
// Goals: at least 0.8 times curl's throughput, at most 1.5 times its CPU time per GiB.
// Usage: bench_download [size in MiB, default 1024] [runs each, default 5]
#include "bench/support/sizeandruns.h"
#include "bench/support/spread.h"
#include "bench/support/timedrun.h"
#include "hub/install/releasedownloader.h"
#include "tests/support/largerelease.h"
#include "tests/support/testaccountserver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/vfs.h>
#include <linux/magic.h>

namespace {

// Wraps the download in a Task<> so main can wait on it with QCoro::waitFor and read the outcome
// through `result` afterwards; progress updates are discarded.
QCoro::Task<> fetch(ReleaseDownloader *downloader, QUrl url, qint64 size, HubResult<QString> *result)
{
    QCoro::Task<HubResult<QString>> download = downloader->download(url, size, [](double) {});
    *result = co_await download;
}

// True only when statfs succeeds and reports the tmpfs type; a failed call counts as not tmpfs.
bool isTmpfs(const QString &path)
{
    struct statfs info {};
    return statfs(QFile::encodeName(path).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<SizeAndRuns> arguments = SizeAndRuns::fromArguments(argc, argv, 5);
    if (!arguments)
        return 2;
    const qint64 mebibytes = arguments->mebibytes;
    const int runs = arguments->runs;
    const qint64 size = mebibytes * 1024 * 1024;
    // Divisor for the CPU-per-GiB figures: 1024 MiB gives 1.0.
    const double gibibytes = double(size) / (1024.0 * 1024 * 1024);

    // Both write into memory, so that the disk hides nothing the network path costs.
    QTemporaryDir work(QStringLiteral("/dev/shm/corvane-bench-XXXXXX"));
    if (!work.isValid() || !isTmpfs(work.path())) {
        std::fprintf(stderr, "no tmpfs at /dev/shm\n");
        return 1;
    }
    TestAccountServer server;
    const QString releases = work.filePath(QStringLiteral("releases"));
    if (const QString error = serveLargeRelease(server, releases, size); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QUrl url = server.baseUrl();
    // Both the hub's downloader and curl fetch this same URL over the server's TLS.
    url.setPath(QStringLiteral("/packages/Large.dmg"));

    const QString cache = work.filePath(QStringLiteral("cache"));
    const QString curlFile = work.filePath(QStringLiteral("curl/Large.dmg"));
    QDir().mkpath(QFileInfo(curlFile).absolutePath());
    ReleaseDownloader downloader(server.trust(), cache);

    // The window's own timer: how late it fires shows how long the main thread was held.
    QElapsedTimer sinceTick;
    // Never reset between runs, so the printed gap is the longest seen over all the hub runs.
    double longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });

    QList<double> hubSeconds, hubCpu, hubMainCpu, curlSeconds, curlCpu;
    for (int run = 0; run < runs; ++run) {
        // Removed first so that no earlier run's file is left in the cache when this run
        // downloads.
        QFile::remove(cache + QStringLiteral("/Large.dmg"));
        // Starts as an error, so if the coroutine never assigns a value the check below reports a
        // failure.
        HubResult<QString> downloaded = HubError(QStringLiteral("not run"));
        const double cpuBefore = processCpuSeconds();
        // Process CPU and main-thread CPU are taken separately; the gap between them is work done
        // on other threads.
        const double mainBefore = threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        QCoro::waitFor(fetch(&downloader, url, size, &downloaded));
        // Stopped before curl runs, so curl's time never shows up as a main-thread gap.
        ticker.stop();
        hubSeconds << timer.nsecsElapsed() / 1e9;
        // CPU seconds per GiB: for example 2.0 s of CPU for 1024 MiB is 2.0 s per GiB.
        hubCpu << (processCpuSeconds() - cpuBefore) / gibibytes;
        hubMainCpu << (threadCpuSeconds() - mainBefore) / gibibytes;
        if (!downloaded || QFileInfo(downloaded.value()).size() != size) {
            std::fprintf(stderr, "hub download failed: %s\n", downloaded ? "wrong size" : qPrintable(downloaded.error().message()));
            return 1;
        }
        // Freed before curl writes its own copy, so the two files never sit in memory together.
        QFile::remove(downloaded.value());

        // --fail makes HTTP errors a failed run and --cacert trusts the server's CA; an empty
        // result or a file of the wrong size ends the benchmark.
        const std::optional<TimedRun> curl = TimedRun::ofProgram(
            QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                                     QStringLiteral("--cacert"), server.caFile(), QStringLiteral("--output"), curlFile, url.toString()});
        if (!curl || QFileInfo(curlFile).size() != size) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curlSeconds << curl->seconds;
        curlCpu << curl->cpuSeconds / gibibytes;
        QFile::remove(curlFile);
    }

    const Spread hub = Spread::of(hubSeconds), reference = Spread::of(curlSeconds);
    const Spread hubCpuPerGiB = Spread::of(hubCpu), curlCpuPerGiB = Spread::of(curlCpu);
    const Spread hubMain = Spread::of(hubMainCpu);
    std::printf("download of %lld MiB into tmpfs, %d runs each, alternating hub and curl\n", mebibytes, runs);
    // Throughput comes from the median time: 1024 MiB in 2.0 s prints 512 MiB/s.
    std::printf("hub downloader: min %.2f s, median %.2f s (%.0f MiB/s); CPU per GiB min %.2f s, median %.2f s "
                "(main thread %.2f s); longest main-thread gap %.0f ms\n",
                hub.min, hub.median, mebibytes / hub.median, hubCpuPerGiB.min, hubCpuPerGiB.median, hubMain.median, longestGapMs);
    std::printf("curl:           min %.2f s, median %.2f s (%.0f MiB/s); CPU per GiB min %.2f s, median %.2f s\n", reference.min,
                reference.median, mebibytes / reference.median, curlCpuPerGiB.min, curlCpuPerGiB.median);
    // Time ratios curl/hub stand for throughput hub/curl, since throughput is the inverse of time.
    // The min ratio pairs the two fastest runs, which need not be runs from the same round.
    std::printf("throughput ratio hub/curl: min %.2fx, median %.2fx (goal >= 0.80x)\n", reference.min / hub.min,
                reference.median / hub.median);
    // Above 1.0 the hub used more CPU per GiB than curl; like the throughput goal, this one is
    // printed only and the exit code stays 0.
    std::printf("CPU per GiB ratio hub/curl: min %.2fx, median %.2fx (goal <= 1.50x)\n", hubCpuPerGiB.min / curlCpuPerGiB.min,
                hubCpuPerGiB.median / curlCpuPerGiB.median);
    return 0;
}
