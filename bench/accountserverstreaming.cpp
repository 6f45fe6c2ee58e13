// Streams a large package from the local account server and prints the server's peak memory.
// Usage: bench_accountserverstreaming [size in MiB, default 1024]
#include "tests/support/largerelease.h"
#include "tests/support/processstatus.h"
#include "tests/support/testaccountserver.h"

#include "platform/trustednetworkmanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QNetworkReply>

#include <cstdio>

namespace {


}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // QByteArray::toLongLong yields 0 for text that is not a number, so such an argument ends in
    // the usage message just as zero or a negative size does.
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: %s [size in MiB]\n", argv[0]);
        return 2;
    }
    // qint64 holds the byte count past 2 GiB: the default 1024 MiB gives 1073741824 bytes, which
    // the received count and the digest are later checked against.
    const qint64 size = mebibytes * 1024 * 1024;

    TestAccountServer server;
    const QString releases = server.workDir() + QStringLiteral("/releases");
    if (const QString error = serveLargeRelease(server, releases, size); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The server's resident size is read by its field label before any request, so the figures
    // printed after streaming have a baseline.
    const qint64 pid = server.processId();
    const qint64 rssAtStart = processStatusKiB("VmRSS:", pid);

    QElapsedTimer timer;
    timer.start();
    // Timed with a ten-minute timeout and printed as the first catalogue digest time; the
    // catalogue's "hub" object supplies the package URL and its expected sha256 below.
    const TestAccountServer::Response catalogue = server.send("GET", QStringLiteral("/v1/releases"), {}, {}, 600000);
    const qint64 hashMs = timer.elapsed();
    const QJsonObject published = catalogue.json().value(QStringLiteral("hub")).toObject();

    TrustedNetworkManager network(server.trust());
    QNetworkRequest request(QUrl(published.value(QStringLiteral("pkg")).toString()));
    QNetworkReply *reply = network.get(request);
    // With at most 1 MiB buffered in the reply, the client never holds the whole package in memory
    // while it streams.
    reply->setReadBufferSize(1024 * 1024);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        // Drains whatever is buffered in chunk-sized reads until read returns 0 or -1, hashing and
        // counting each piece as it arrives.
        for (qint64 n; (n = reply->read(chunk.data(), chunk.size())) > 0;) {
            digest.addData(QByteArrayView(chunk.constData(), n));
            received += n;
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.restart();
    loop.exec();
    // The floor of 1 ms keeps the MiB/s figure from dividing by zero on a very short run.
    const qint64 streamMs = qMax<qint64>(1, timer.elapsed());
    const QByteArray length = reply->rawHeader("Content-Length");
    // toHex gives lowercase hex and QString comparison is case-sensitive, so the catalogue's
    // sha256 must be lowercase to match.
    const bool ok = reply->error() == QNetworkReply::NoError && received == size
        && QString::fromLatin1(digest.result().toHex()) == published.value(QStringLiteral("sha256")).toString();

    std::printf("package size:              %lld MiB\n", mebibytes);
    std::printf("catalogue digest (first):  %lld ms\n", hashMs);
    std::printf("Content-Length header:     %s\n", length.isEmpty() ? "missing" : length.constData());
    std::printf("streamed:                  %lld bytes in %lld ms (%.0f MiB/s), digest %s\n", received, streamMs,
                double(received) / 1048576.0 / (double(streamMs) / 1000.0), ok ? "matches" : "DOES NOT MATCH");
    std::printf("server RSS at start:       %lld KiB\n", rssAtStart);
    std::printf("server RSS after:          %lld KiB\n", processStatusKiB("VmRSS:", pid));
    // VmHWM is the server's peak resident size over its life, so it covers the whole stream, not
    // only the state after it.
    std::printf("server peak RSS (VmHWM):   %lld KiB\n", processStatusKiB("VmHWM:", pid));
    delete reply;
    // The exit code reflects only the transfer check; the memory figures are printed but not
    // judged.
    return ok ? 0 : 1;
}
