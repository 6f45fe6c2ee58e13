// Downloads a large release from the local account server into the cache and hashes it, as the
// install road does, and prints how long each step took and how much the hub's memory grew.
// Goals: neither step holds the file in memory (growth stays a few MiB whatever the size), and
// hashing keeps up with `openssl dgst -sha256` over the same file (within 1.3 times its time).
// Usage: bench_release_download [size in MiB, default 512]
#include "hub/install/filedigest.h"
#include "hub/install/releasedownloader.h"
#include "tests/support/largerelease.h"
#include "tests/support/testaccountserver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// This process's peak resident memory since the last reset, in KiB.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak from the memory in use now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QCoro::Task<> fetch(ReleaseDownloader *downloader, QUrl url, HubResult<QString> *result)
{
    QCoro::Task<HubResult<QString>> download = downloader->download(url, {});
    *result = co_await download;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [size in MiB]\n", argv[0]);
        return 2;
    }
    const qint64 size = mebibytes * 1024 * 1024;

    TestAccountServer server;
    const QString releases = server.workDir() + QStringLiteral("/releases");
    if (!publishLargeRelease(releases, size)) {
        std::fprintf(stderr, "cannot publish the release\n");
        return 1;
    }
    if (!server.start({releases, {}})) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }

    const QString cache = server.workDir() + QStringLiteral("/cache");
    ReleaseDownloader downloader(server.trust(), cache);
    QUrl url = server.baseUrl();
    url.setPath(QStringLiteral("/packages/Large.dmg"));

    resetPeak();
    qint64 before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    HubResult<QString> downloaded = HubError(QStringLiteral("not run"));
    QCoro::waitFor(fetch(&downloader, url, &downloaded));
    const double downloadSeconds = timer.nsecsElapsed() / 1e9;
    const qint64 downloadGrowth = peakKiB() - before;
    if (!downloaded) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(downloaded.error().message()));
        return 1;
    }

    // Hashing is timed with the file in the page cache for both: the best of three runs each.
    resetPeak();
    before = residentKiB();
    double hashSeconds = 1e30;
    HubResult<QString> digest = HubError(QStringLiteral("not run"));
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        digest = sha256OfFile(downloaded.value());
        hashSeconds = std::min(hashSeconds, timer.nsecsElapsed() / 1e9);
    }
    const qint64 hashGrowth = peakKiB() - before;
    if (!digest) {
        std::fprintf(stderr, "hashing failed: %s\n", qPrintable(digest.error().message()));
        return 1;
    }

    double opensslSeconds = 1e30;
    bool same = false;
    for (int run = 0; run < 3; ++run) {
        QProcess openssl;
        timer.restart();
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), downloaded.value()});
        openssl.waitForFinished(-1);
        opensslSeconds = std::min(opensslSeconds, timer.nsecsElapsed() / 1e9);
        same = openssl.readAllStandardOutput().trimmed().endsWith(digest.value().toLatin1());
    }

    std::printf("release size: %lld MiB\n", mebibytes);
    std::printf("download: %.2f s (%.0f MiB/s), peak memory growth %lld KiB\n", downloadSeconds, mebibytes / downloadSeconds,
                downloadGrowth);
    std::printf("sha256OfFile: %.2f s (%.0f MiB/s), peak memory growth %lld KiB\n", hashSeconds, mebibytes / hashSeconds, hashGrowth);
    std::printf("openssl dgst -sha256: %.2f s; ratio %.2f (goal: at most 1.30); same digest: %s\n", opensslSeconds,
                hashSeconds / opensslSeconds, same ? "yes" : "NO");
    return same ? 0 : 1;
}
