// Hashes a large file in tmpfs with the hub's sha256OfFile and with `openssl dgst -sha256`, both
// as whole processes, alternating, and prints the time and throughput of each (min and median
// over the runs) with the throughput ratio.
// Goal: at least 0.9 times openssl's throughput.
// Usage: bench_hashing [size in MiB, default 1024] [runs each, default 5]
//        bench_hashing --digest FILE   (the hub's side: prints the file's digest)
#include "bench/support/sizeandruns.h"
#include "bench/support/spread.h"
#include "bench/support/timedrun.h"
#include "hub/install/filedigest.h"
#include "tests/support/largerelease.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--digest") {
        const HubResult<QString> digest = sha256OfFile(QFile::decodeName(argv[2]));
        if (!digest) {
            std::fprintf(stderr, "%s\n", qPrintable(digest.error().message()));
            return 1;
        }
        std::printf("%s\n", qPrintable(digest.value()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    const std::optional<SizeAndRuns> arguments = SizeAndRuns::fromArguments(argc, argv, 5);
    if (!arguments)
        return 2;
    const qint64 mebibytes = arguments->mebibytes;
    const int runs = arguments->runs;

    // In memory, so that both read at the same speed whatever the disk does.
    QTemporaryDir work(QStringLiteral("/dev/shm/corvane-bench-XXXXXX"));
    if (!work.isValid() || !publishLargeRelease(work.path(), mebibytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the file in /dev/shm\n");
        return 1;
    }
    const QString file = work.filePath(QStringLiteral("Large.dmg"));
    const QString self = QCoreApplication::applicationFilePath();

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), file});
    openssl.waitForFinished(-1);
    const HubResult<QString> digest = sha256OfFile(file);
    if (!digest || !openssl.readAllStandardOutput().trimmed().endsWith(digest.value().toLatin1())) {
        std::fprintf(stderr, "the digests differ\n");
        return 1;
    }

    QList<double> hubSeconds, opensslSeconds;
    for (int run = 0; run < runs; ++run) {
        const std::optional<TimedRun> hub = TimedRun::ofProgram(self, {QStringLiteral("--digest"), file});
        const std::optional<TimedRun> reference =
            TimedRun::ofProgram(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), file});
        if (!hub || !reference) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        hubSeconds << hub->seconds;
        opensslSeconds << reference->seconds;
    }
    const Spread hub = Spread::of(hubSeconds), reference = Spread::of(opensslSeconds);
    std::printf("SHA-256 of %lld MiB in tmpfs, whole processes, %d runs each, alternating\n", mebibytes, runs);
    std::printf("sha256OfFile:         min %.3f s, median %.3f s (%.0f MiB/s)\n", hub.min, hub.median, mebibytes / hub.median);
    std::printf("openssl dgst -sha256: min %.3f s, median %.3f s (%.0f MiB/s)\n", reference.min, reference.median,
                mebibytes / reference.median);
    std::printf("throughput ratio hub/openssl: min %.2fx, median %.2fx (goal >= 0.90x)\n", reference.min / hub.min,
                reference.median / hub.median);
    return 0;
}
