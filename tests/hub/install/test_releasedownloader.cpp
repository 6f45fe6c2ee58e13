/*
 * Runs the release downloader against a local TLS account server, a plain responder and hostile
 * servers. It checks where the file lands, the progress fractions reported, the one sentence each
 * failure kind gives, and that a failed or cut-off download leaves any earlier cached file
 * untouched with no partial files beside it. Each case builds a downloader over a fresh temporary
 * cache and goes through download(), which drives the coroutine to its end with QCoro::waitFor and
 * times it. Server switches a case sets are cleared before every case by init(). QtTest runs slots
 * in declaration order, so the library-loading check must stay the first case.
 */
#include "hub/install/releasedownloader.h"

#include "installfixture.h"
#include "tests/support/hostilehttpserver.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testtls.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Three MiB and 17 bytes of 'p' followed by "end", so the body spans many network reads and a
// truncated copy differs at its tail.
const QByteArray package = QByteArray(3 * 1024 * 1024 + 17, 'p') + "end";
const QString packagePath = QStringLiteral("/packages/App.dmg");

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file yields a marker that equals neither a package, an empty file
    // nor the earlier-release text, so such comparisons fail instead of matching.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString why(const HubResult<QString> &result)
{
    // Empty on success, so it can feed QVERIFY2 messages without a separate check.
    return result ? QString() : result.error().message();
}

bool libcurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Looks for the shared library among the process's memory mappings; where /proc cannot be
    // opened this reports false.
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
}

class TestReleaseDownloader : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;
    QString m_releases;

    // One run's outcome. result starts as an error, so a run whose coroutine never assigns it
    // reads as failed. fractions collects every progress callback value, and elapsedMs is the wall
    // time around the whole wait.
    struct Download {
        HubResult<QString> result = HubError(QStringLiteral("not run"));
        QList<double> fractions;
        qint64 elapsedMs = 0;
    };

    /// Downloads `path` of the account server, published with `size` bytes.
    Download download(ReleaseDownloader &downloader, const QString &path, qint64 size = package.size())
    {
        QUrl url = m_server.baseUrl();
        url.setPath(path);
        return download(downloader, url, size);
    }

    // Static overload taking a full URL, for servers other than the account server.
    static Download download(ReleaseDownloader &downloader, const QUrl &url, qint64 size)
    {
        Download outcome;
        QElapsedTimer timer;
        timer.start();
        // waitFor spins an event loop until the task ends, so network and timer events are
        // processed meanwhile, including a singleShot that deletes the downloader.
        QCoro::waitFor(run(&downloader, url, size, &outcome));
        outcome.elapsedMs = timer.elapsed();
        return outcome;
    }

    // url and size are copied into the coroutine frame; outcome is a pointer the caller keeps
    // alive, because download() waits here until the task completes.
    static QCoro::Task<> run(ReleaseDownloader *downloader, QUrl url, qint64 size, Download *outcome)
    {
        // Every fraction the downloader reports is appended in arrival order.
        QCoro::Task<HubResult<QString>> download = downloader->download(url, size, [outcome](double f) { outcome->fractions << f; });
        outcome->result = co_await download;
    }

    /// The cache folder's entries other than `expected`.
    static QStringList leftovers(const QString &cache, const QStringList &expected)
    {
        // Hidden entries are listed too, so dot-named partial files count as leftovers.
        QStringList names = QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : expected)
            names.removeAll(name);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Publishes version 1.0 with file App.dmg through the fixture's release writer, stores the
        // package bytes under that name, and only then starts the server on that folder.
        m_releases = m_server.workDir() + QStringLiteral("/releases");
        QVERIFY(QDir().mkpath(m_releases));
        const QJsonObject entry{{QStringLiteral("version"), QStringLiteral("1.0")}, {QStringLiteral("file"), QStringLiteral("App.dmg")}};
        QVERIFY(InstallFixture::writeReleases(m_releases, entry, {{QStringLiteral("lumo"), entry}}));
        QVERIFY(writeFile(m_releases + QStringLiteral("/App.dmg"), package));
        QVERIFY2(m_server.start({m_releases, {}}), qPrintable(m_server.errorString()));
    }
    // Resets any delay, drop, override or omitted length set by the previous case; a failure here
    // fails the case before it runs.
    void init() { QVERIFY(m_server.clearSwitches()); }

    // First, while no download has run in this process: libcurl and what it brings load with
    // the first download, not with every program that links the hub.
    void theTransferLibraryLoadsWithTheFirstDownload()
    {
        // Checked before the downloader exists and again after it is built, so neither linking nor
        // construction may load the library; only the download may.
        QVERIFY(!libcurlMapped());
        QTemporaryDir home;
        ReleaseDownloader downloader(m_server.trust(), home.filePath(QStringLiteral("downloads")));
        QVERIFY(!libcurlMapped());
        const Download outcome = download(downloader, packagePath);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QVERIFY(libcurlMapped());
    }

    void storesTheFileUnderItsNameAndReportsProgress()
    {
        QTemporaryDir home;
        const QString cache = home.filePath(QStringLiteral("caches/com.corvane.hub/downloads"));
        ReleaseDownloader downloader(m_server.trust(), cache);
        const Download outcome = download(downloader, packagePath);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QCOMPARE(outcome.result.value(), cache + QStringLiteral("/App.dmg"));
        QCOMPARE(contentOf(outcome.result.value()), package);
        // Only App.dmg remains, with no temporary or partial file beside it.
        QCOMPARE(leftovers(cache, {QStringLiteral("App.dmg")}), QStringList());

        // There is at least one fraction, the last is exactly 1.0, and each lies in (0, 1] and is
        // never below the one before. The count bound below allows, for a 600 ms run, 600/33 + 2 =
        // 20 fractions, the 2 covering the first and the last.
        QVERIFY(!outcome.fractions.isEmpty());
        QCOMPARE(outcome.fractions.last(), 1.0);
        for (qsizetype i = 0; i < outcome.fractions.size(); ++i) {
            QVERIFY(outcome.fractions[i] > 0 && outcome.fractions[i] <= 1);
            QVERIFY(i == 0 || outcome.fractions[i] >= outcome.fractions[i - 1]);
        }
        // Thinned to about 30 a second (the body arrives in a couple of hundred pieces), the
        // first and the last always included.
        QVERIFY2(outcome.fractions.size() <= outcome.elapsedMs / 33 + 2,
                 qPrintable(QStringLiteral("%1 fractions in %2 ms").arg(outcome.fractions.size()).arg(outcome.elapsedMs)));
    }

    // Each kind of network failure reads as one short sentence; the library's own words go to
    // the log. The earlier file stays and nothing of the failed download is left.
    void networkFailuresGiveTheirSentence_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logged"); // what the library's words must contain
        QTest::newRow("cannot connect") << "refused" << "Could not connect to the server." << "connect";
        QTest::newRow("unknown host") << "unknown host" << "The server's host name is unknown." << "resolve";
        QTest::newRow("untrusted certificate") << "untrusted" << "The server's certificate is not trusted." << "certificate";
        QTest::newRow("not TLS") << "plain" << "A secure connection to the server could not be made." << "SSL";
        QTest::newRow("connection lost") << "dropped" << "The connection to the server was lost." << "closed";
        QTest::newRow("timed out") << "stalled" << "The request timed out." << "";
        // Refused before anything is sent: no network words to log.
        QTest::newRow("CA file without a certificate") << "unusable trust" << "The trusted CA file %1 holds no PEM certificate." << "";
    }
    void networkFailuresGiveTheirSentence()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        QFETCH(QString, logged);
        QTemporaryDir cache;
        QVERIFY(writeFile(cache.filePath(QStringLiteral("App.dmg")), "the earlier release"));
        QUrl url = m_server.baseUrl();
        url.setPath(packagePath);
        NetworkTrust trust = m_server.trust();
        // A non-TLS responder, so the downloader's TLS handshake meets plain HTTP and fails.
        QTcpServer plain; // answers in plain HTTP, then closes
        connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
            while (QTcpSocket *socket = plain.nextPendingConnection()) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
        if (kind == QLatin1String("refused")) {
            // gone exists only inside this block; when it is destroyed its port closes, so
            // connecting to it is refused.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            url.setPort(gone.serverPort());
        } else if (kind == QLatin1String("unknown host")) {
            url.setHost(QStringLiteral("corvane-release.invalid")); // a name no resolver knows
        } else if (kind == QLatin1String("untrusted")) {
            trust = NetworkTrust(); // the system's anchors only
        } else if (kind == QLatin1String("unusable trust")) {
            // Framed as a certificate, but the DER inside is none.
            const QString caFile = cache.filePath(QStringLiteral("ca.pem"));
            QVERIFY(writeFile(caFile, "-----BEGIN CERTIFICATE-----\nMAIwAA==\n-----END CERTIFICATE-----\n"));
            const SettingResult<NetworkTrust> loaded = NetworkTrust::fromCAFile(caFile);
            QVERIFY2(loaded, qPrintable(loaded.error));
            trust = *loaded.value;
            // The expected sentence names the CA file's path through its %1.
            sentence = sentence.arg(caFile);
        } else if (kind == QLatin1String("plain")) {
            QVERIFY(plain.listen(QHostAddress::LocalHost));
            url.setPort(plain.serverPort());
        } else if (kind == QLatin1String("dropped")) {
            QVERIFY(m_server.setDropMidBody(packagePath));
        } else {
            // The remaining kind, "stalled": the server waits 5000 ms, longer than the 1000 ms
            // inactivity timeout set below, so the request times out.
            QVERIFY(m_server.setDelay(5000, packagePath));
        }
        ReleaseDownloader downloader(trust, cache.path());
        // A short timeout ends the stalled case in about a second instead of the downloader's
        // default.
        downloader.setInactivityTimeout(std::chrono::milliseconds(1000));
        // Only kinds that reach the network log the library's words. ignoreMessage both keeps the
        // expected warning from failing the case and fails it if no such warning arrives. The
        // match ignores case, so "SSL" or "ssl" both pass.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Download of https://.*/packages/App\\.dmg failed: .*")
                                                                  + logged, QRegularExpression::CaseInsensitiveOption));
        const Download outcome = download(downloader, url, package.size());
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.result.error().message(), sentence);
        QCOMPARE(contentOf(cache.filePath(QStringLiteral("App.dmg"))), QByteArray("the earlier release"));
        // ca.pem is the case's own trust file from the unusable-trust row, not something the
        // downloader left.
        QCOMPARE(leftovers(cache.path(), {QStringLiteral("App.dmg"), QStringLiteral("ca.pem")}), QStringList());
    }

    void goingAwayStopsTheDownload()
    {
        QVERIFY(m_server.setDelay(5000, packagePath));
        QTemporaryDir cache;
        // Heap-allocated so the timer can delete it mid-download; since the timer's context is the
        // downloader itself, it is cancelled if the downloader goes first.
        auto *downloader = new ReleaseDownloader(m_server.trust(), cache.path());
        // 200 ms falls well inside the 5000 ms delay, so the deletion lands while the download is
        // still waiting for its answer.
        QTimer::singleShot(200, downloader, [downloader] { delete downloader; });
        const Download outcome = download(*downloader, packagePath);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.result.error().message(), QStringLiteral("The download was stopped."));
        // A download that ran on to its end would have stored the file.
        QCOMPARE(leftovers(cache.path(), {}), QStringList());
    }

    void withoutALengthNoProgressIsReported()
    {
        // Without a Content-Length there is no total to divide by, so no fraction is reported at
        // all.
        QVERIFY(m_server.setOmitContentLength(packagePath));
        QTemporaryDir cache;
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        const Download outcome = download(downloader, packagePath);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QCOMPARE(contentOf(outcome.result.value()), package);
        QCOMPARE(outcome.fractions, QList<double>());
    }

    void aSecondDownloadReplacesTheFirst()
    {
        QTemporaryDir cache;
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        QVERIFY(writeFile(cache.filePath(QStringLiteral("App.dmg")), "an older release"));
        const Download outcome = download(downloader, packagePath);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QCOMPARE(contentOf(cache.filePath(QStringLiteral("App.dmg"))), package);
    }

    void anEmptyBodyGivesAnEmptyFile()
    {
        QVERIFY(m_server.setOverride(packagePath, 200, QByteArray(), "application/octet-stream"));
        QTemporaryDir cache;
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        // Published size 0 matches the empty override body, so the empty answer stays within its
        // bound.
        const Download outcome = download(downloader, packagePath, 0);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QCOMPARE(contentOf(outcome.result.value()), QByteArray());
    }

    void failuresKeepTheEarlierFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("overrideStatus"); // 0: none
        QTest::addColumn<bool>("dropMidBody");
        QTest::addColumn<QString>("message");    // empty: any transport error

        QTest::newRow("unknown package") << "/packages/Missing.dmg" << 0 << false << "Download failed (HTTP 404).";
        QTest::newRow("server error") << "/packages/App.dmg" << 500 << false << "Download failed (HTTP 500).";
        QTest::newRow("no content") << "/packages/App.dmg" << 204 << false << "Download failed (HTTP 204).";
        QTest::newRow("dropped mid-body") << "/packages/App.dmg" << 0 << true << "";
    }
    void failuresKeepTheEarlierFile()
    {
        QFETCH(QString, path);
        QFETCH(int, overrideStatus);
        QFETCH(bool, dropMidBody);
        QFETCH(QString, message);
        if (overrideStatus)
            QVERIFY(m_server.setOverride(path, overrideStatus, overrideStatus == 204 ? QByteArray() : QByteArray("{}")));
        if (dropMidBody)
            QVERIFY(m_server.setDropMidBody(path));

        QTemporaryDir cache;
        // The cached name follows the URL path: App.dmg or Missing.dmg.
        const QString name = QUrl(path).fileName();
        QVERIFY(writeFile(cache.filePath(name), "the earlier release"));
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        const Download outcome = download(downloader, path);
        QVERIFY(!outcome.result);
        // A mid-body drop is a transport error, never an HTTP-status sentence, so only that prefix
        // is ruled out.
        if (message.isEmpty())
            QVERIFY(!outcome.result.error().message().startsWith(QStringLiteral("Download failed")));
        else
            QCOMPARE(outcome.result.error().message(), message);
        QCOMPARE(contentOf(cache.filePath(name)), QByteArray("the earlier release"));
        QCOMPARE(leftovers(cache.path(), {name}), QStringList());
    }

    // A server that sends more than the catalogue published is cut off as soon as the bytes
    // pass the size; nothing of it stays.
    void anAnswerPastItsSizeIsCutOff_data()
    {
        QTest::addColumn<HostileHttpServer::Mode>("mode");
        QTest::newRow("length announced") << HostileHttpServer::Mode::AnnouncedFlood;
        QTest::newRow("chunked") << HostileHttpServer::Mode::ChunkedFlood;
    }
    void anAnswerPastItsSizeIsCutOff()
    {
        QFETCH(HostileHttpServer::Mode, mode);
        HostileHttpServer server(mode);
        QVERIFY(server.start());
        QTemporaryDir cache;
        ReleaseDownloader downloader(TestTls::trust(), cache.path());
        QUrl url = server.url();
        url.setPath(QStringLiteral("/packages/App.dmg"));
        // The published size is 4965 bytes while both modes keep sending far past it.
        const qint64 size = 4965;
        const Download outcome = download(downloader, url, size);
        QVERIFY(!outcome.result);
        // Bytes past the published size read as the checksum-mismatch text, not as a network
        // failure.
        QCOMPARE(outcome.result.error().message(), ReleaseDownloader::checksumMismatchText);
        QCOMPARE(leftovers(cache.path(), {}), QStringList());
        // What was on its way when the download stopped: the server's and the sockets' buffers.
        qInfo("answer bytes sent: %lld of %lld", server.bodyBytesSent(), server.floodBytes);
        // 16 MiB is the bound on what may have been sent before the cut-off, leaving room for the
        // server's and the sockets' buffers.
        QVERIFY2(server.bodyBytesSent() < 16 * 1024 * 1024, "the download went on far past its size");
    }

    // The size is a bound, not a check: a whole answer shorter than the published size is
    // stored as it came, with or without a length, and its digest decides.
    void aWholeAnswerShortOfItsSizeIsStored_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("with a content length") << true;
        QTest::newRow("without a content length") << false;
    }
    void aWholeAnswerShortOfItsSizeIsStored()
    {
        QFETCH(bool, withLength);
        if (!withLength)
            QVERIFY(m_server.setOmitContentLength(packagePath));
        QTemporaryDir cache;
        QVERIFY(writeFile(cache.filePath(QStringLiteral("App.dmg")), "the earlier release"));
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        // The published size is 4096 bytes above the real body, yet the whole answer is stored and
        // replaces the earlier file.
        const Download outcome = download(downloader, packagePath, package.size() + 4096);
        QVERIFY2(outcome.result, qPrintable(why(outcome.result)));
        QCOMPARE(contentOf(cache.filePath(QStringLiteral("App.dmg"))), package);
        QCOMPARE(leftovers(cache.path(), {QStringLiteral("App.dmg")}), QStringList());
    }

    // Bytes that keep coming, one at a time, never stretch a download past its deadline.
    void aDripFeedEndsAtItsDeadline()
    {
        // The dripping server keeps sending, so the inactivity timeout never fires and only the
        // overall deadline can end the download.
        const auto server = HostileHttpServer::dripping(std::chrono::milliseconds(200));
        QVERIFY(server);
        QTemporaryDir cache;
        ReleaseDownloader downloader(TestTls::trust(), cache.path());
        const qint64 size = 1000000; // the drip's announced length: no size check ends it
        qint64 ruledSize = -1;
        // The rule receives the published size and returns the whole-download deadline. Recording
        // the size shows the rule is asked with it, and 1.5 s replaces the 600 s that a
        // 1,000,000-byte release would otherwise get.
        downloader.setDeadlineRule([&ruledSize](qint64 size) {
            ruledSize = size;
            return std::chrono::milliseconds(1500);
        });
        QUrl url = server->url();
        url.setPath(QStringLiteral("/packages/App.dmg"));
        const Download outcome = download(downloader, url, size);
        QCOMPARE(ruledSize, size);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.result.error().message(), QStringLiteral("The request timed out."));
        // The download ends no earlier than the 1500 ms deadline, and the server was still
        // dripping when it did.
        QVERIFY(outcome.elapsedMs >= 1500);
        QVERIFY(server->keptDripping());
        QCOMPARE(leftovers(cache.path(), {}), QStringList());
    }

    void theDeadlineGrowsWithTheSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("seconds");
        // One second per 64 KiB, never below 600 s. 600 × 65536 = 39,321,600 bytes maps to 600 s,
        // one more 64 KiB to 601 s, and 2^30 / 2^16 = 16384 s.
        const qint64 tenMinutesOfBytes = 600LL * 64 * 1024;
        QTest::newRow("a small release") << qint64(4965) << qint64(600);
        QTest::newRow("ten minutes' worth") << tenMinutesOfBytes << qint64(600);
        QTest::newRow("a second more") << tenMinutesOfBytes + 64 * 1024 << qint64(601);
        QTest::newRow("1 GiB") << (qint64(1) << 30) << qint64(16384);
        QTest::newRow("1 TiB") << (qint64(1) << 40) << (qint64(1) << 24);
    }
    void theDeadlineGrowsWithTheSize()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, seconds);
        QCOMPARE(ReleaseDownloader::deadlineFor(size), std::chrono::milliseconds(seconds * 1000));
    }

    void refusesWhatCannotBeStored_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file name") << "/packages/" << "The release's download address names no file.";
        // A last segment of ".." names no file either, so it is refused like an empty name.
        QTest::newRow("parent folder") << "/packages/.." << "The release's download address names no file.";
    }
    void refusesWhatCannotBeStored()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QTemporaryDir cache;
        ReleaseDownloader downloader(m_server.trust(), cache.path());
        const Download outcome = download(downloader, path);
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.result.error().message(), message);
        QCOMPARE(leftovers(cache.path(), {}), QStringList());
    }

    void aFileWhereTheCacheFolderGoesFails()
    {
        QTemporaryDir home;
        // A file named caches sits where the cache folder's first component must be created, so
        // creating the folder fails.
        QVERIFY(writeFile(home.filePath(QStringLiteral("caches")), "not a folder"));
        const QString cache = home.filePath(QStringLiteral("caches/com.corvane.hub/downloads"));
        ReleaseDownloader downloader(m_server.trust(), cache);
        const Download outcome = download(downloader, packagePath);
        QVERIFY(!outcome.result);
        // Only the prefix is compared because the system's own error text follows it.
        QVERIFY2(outcome.result.error().message().startsWith(QStringLiteral("The download folder ") + cache + QStringLiteral(" could not be created: ")),
                 qPrintable(why(outcome.result)));
    }
};

// A QCoreApplication without GUI is enough for the event loop that networking, timers and waitFor
// need.
QTEST_GUILESS_MAIN(TestReleaseDownloader)
#include "test_releasedownloader.moc"
