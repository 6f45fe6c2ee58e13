/*
 * Tests ReportingClients and the clients it drives against a local test account server that
 * records what each client posts. Configuration starts the error reporter and, from a property
 * list written in initTestCase, the reporting service. Errors and account changes then reach a
 * client named reporter and one named quality, and crash files from an earlier run are sent by
 * both and removed once accepted. The last two cases check that a crash goes out only while its
 * ReportSender exists, and that a flood of response body is not read into memory.
 */
#include "hub/reporting/analyticsclient.h"
#include "hub/reporting/crashreport.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/errorreporter.h"
#include "hub/reporting/reportingclients.h"
#include "hub/reporting/reportingservice.h"
#include "hub/reporting/reportsender.h"
#include "platform/linux/plistfile.h"
#include "tests/support/hostilehttpserver.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testtls.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

namespace {

const QString release = QStringLiteral("com.corvane.hub@2.1+57");

// A complete crash report whose release differs from the current one, so the tests can tell which
// release a sent crash carries.
QByteArray crashText(const QByteArray &user)
{
    return "corvane-crash 1\nsignal 11\ntime 1700000000\nrelease com.corvane.hub@0.9+3\nuser " + user
           + "\nbacktrace\ncorvane-hub(+0x1234)\n";
}

}

class TestReportingClients : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;
    QTemporaryDir m_folder;

    // Reports are posted under this path; the service's property list points at the same URL.
    [[nodiscard]] QUrl endpoint() const { return QUrl(m_server.baseUrl().toString() + QStringLiteral("/v1/reports")); }
    [[nodiscard]] QString crashFolder() const { return m_folder.filePath(QStringLiteral("crash-reports")); }
    [[nodiscard]] QString serviceResource() const { return m_folder.filePath(QStringLiteral("Reporting-Info.plist")); }

    [[nodiscard]] ErrorReporter::Options reporterOptions() const
    {
        return {.endpoint = endpoint(), .release = release, .autoSessionTracking = true, .tracesSampleRate = 0.1};
    }
    /// The reporter started and, when `withService`, the service configured from its resource.
    [[nodiscard]] ReportingClients::Configuration configuration(bool withReporter, bool withService) const
    {
        // Without the service, the resource path names a file that initTestCase never writes.
        return {.release = release,
                .reporter = withReporter ? std::optional(reporterOptions()) : std::nullopt,
                .serviceResource = withService ? serviceResource() : m_folder.filePath(QStringLiteral("missing.plist"))};
    }

    /// The `count` error reports after the first `skip`, by the client that sent them.
    QMap<QString, QJsonObject> errorsByClient(int skip, int count)
    {
        // Waits until at least skip plus count error reports exist, then keys those after skip by
        // their client field. A second report from the same client replaces the first.
        const QJsonArray reports = m_server.waitForReports(QStringLiteral("error"), skip + count);
        QMap<QString, QJsonObject> byClient;
        for (qsizetype i = skip; i < reports.size(); ++i)
            byClient.insert(reports.at(i)[QStringLiteral("client")].toString(), reports.at(i).toObject());
        return byClient;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The property list tells the service where to post. It is written once for all tests.
        const QString error =
            PlistFile::write(serviceResource(), QVariantMap{{ReportingService::urlKey, endpoint().toString()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // The server and folder outlive each test, so crash files and response overrides from an
        // earlier test are cleared.
        QDir(crashFolder()).removeRecursively();
        QVERIFY(m_server.clearSwitches());
    }

    void errorsGoToBothCrashClientsWithReleaseAndTheCurrentUser()
    {
        ReportingClients clients(m_server.trust(), crashFolder());
        // The server keeps reports across tests, so counting first lets the checks look only at
        // this test's reports.
        const int before = int(m_server.reports(QStringLiteral("error")).size());
        clients.configure(configuration(true, true));
        clients.setUser(QStringLiteral("acct-1"));
        clients.reportError(QStringLiteral("The disk is full."));
        QMap<QString, QJsonObject> byClient = errorsByClient(before, 2);
        // One error must reach both clients. QMap keeps its keys sorted, so they must be exactly
        // quality then reporter.
        QCOMPARE(byClient.keys(), (QStringList{QStringLiteral("quality"), QStringLiteral("reporter")}));
        for (const QJsonObject &report : byClient) {
            QCOMPARE(report.value(QStringLiteral("release")).toString(), release);
            QCOMPARE(report.value(QStringLiteral("message")).toString(), QStringLiteral("The disk is full."));
        }
        // Each client spells the user differently. The reporter nests it as user.id and sends no
        // host field. The quality client uses a flat userId, and its fatal flag must be present
        // and false, since toBool(true) reads a missing flag as true.
        QCOMPARE(byClient[QStringLiteral("reporter")].value(QStringLiteral("user"))[QStringLiteral("id")].toString(),
                 QStringLiteral("acct-1"));
        QVERIFY(!byClient[QStringLiteral("reporter")].contains(QStringLiteral("host")));
        QCOMPARE(byClient[QStringLiteral("quality")].value(QStringLiteral("userId")).toString(), QStringLiteral("acct-1"));
        QCOMPARE(byClient[QStringLiteral("quality")].value(QStringLiteral("fatal")).toBool(true), false);

        // Clearing the user affects later reports: the reporter's user becomes null and the
        // quality client's userId empty.
        clients.setUser(std::nullopt);
        clients.reportError(QStringLiteral("Second."));
        byClient = errorsByClient(before + 2, 2);
        QCOMPARE(byClient.keys(), (QStringList{QStringLiteral("quality"), QStringLiteral("reporter")}));
        QCOMPARE(byClient[QStringLiteral("reporter")].value(QStringLiteral("message")).toString(), QStringLiteral("Second."));
        QVERIFY(byClient[QStringLiteral("reporter")].value(QStringLiteral("user")).isNull());
        QCOMPARE(byClient[QStringLiteral("quality")].value(QStringLiteral("userId")).toString(), QString());
    }

    void accountChangesReachTheServiceClients()
    {
        ReportingClients clients(m_server.trust(), crashFolder());
        // Only the service is configured here. Its crash and analytics clients hold the user in
        // different types: an empty string or std::nullopt once cleared.
        clients.configure(configuration(false, true));
        QVERIFY(clients.service().isConfigured());
        clients.setUser(QStringLiteral("acct-3"));
        QCOMPARE(clients.service().crashReporting()->userID(), QStringLiteral("acct-3"));
        QCOMPARE(clients.service().analytics()->userID(), std::optional<QString>(QStringLiteral("acct-3")));
        clients.setUser(std::nullopt);
        QCOMPARE(clients.service().crashReporting()->userID(), QString());
        QCOMPARE(clients.service().analytics()->userID(), std::nullopt);
    }

    void crashReportsOfAnEarlierRunAreSentAndRemovedOnceTaken()
    {
        QVERIFY(QDir().mkpath(crashFolder()));
        const QString path = crashFolder() + QStringLiteral("/crash-1700000000-77.crash");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(crashText("acct-crashed"));
        file.close();

        // Refused: the report waits for the next start.
        ReportingClients clients(m_server.trust(), crashFolder());
        // The crash route refuses with 503, so the first pass must leave the file for a later
        // start.
        QVERIFY(m_server.setOverride(QStringLiteral("/v1/reports/crash"), 503, R"({"error":"unavailable"})"));
        QSignalSpy handled(&clients, &ReportingClients::pendingCrashesHandled);
        const int before = int(m_server.reports(QStringLiteral("crash")).size());
        clients.configure(configuration(true, true));
        // Waiting for pendingCrashesHandled lets the folder be checked only after the pending file
        // was dealt with.
        QVERIFY(handled.wait(10000));
        QVERIFY(QFile::exists(path));

        QVERIFY(m_server.clearSwitches());
        // A second configure runs another pass. With the override cleared, both clients accept and
        // the file is deleted.
        clients.configure(configuration(true, true));
        QVERIFY(handled.wait(10000));
        QVERIFY(!QFile::exists(path));
        // Both crash clients got it, each with what the crashed run knew.
        const QJsonArray reports = m_server.reports(QStringLiteral("crash"));
        QCOMPARE(reports.size(), before + 2);
        QStringList names;
        for (qsizetype i = before; i < reports.size(); ++i) {
            const QJsonObject report = reports.at(i).toObject();
            names.append(report.value(QStringLiteral("client")).toString());
            QCOMPARE(report.value(QStringLiteral("signal")).toInt(), 11);
            // Each sent crash carries the release and user read from the file, not the running
            // release or current account, and no session.
            QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("com.corvane.hub@0.9+3"));
            QVERIFY(!report.contains(QStringLiteral("session")));
            // The quality client sends userId and the reporter a nested user.id, so the user is
            // read from whichever the report has.
            const QJsonValue user = report.contains(QStringLiteral("userId")) ? report.value(QStringLiteral("userId"))
                                                                               : report.value(QStringLiteral("user"))[QStringLiteral("id")];
            QCOMPARE(user.toString(), QStringLiteral("acct-crashed"));
        }
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("quality"), QStringLiteral("reporter")}));
    }

    void aCrashGoesOutOnlyThroughALiveSender_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("senderAlive");
        QTest::addColumn<bool>("taken");
        QTest::newRow("reporter") << QStringLiteral("reporter") << true << true;
        QTest::newRow("reporter, sender gone") << QStringLiteral("reporter") << false << false;
        QTest::newRow("service") << QStringLiteral("quality") << true << true;
        QTest::newRow("service, sender gone") << QStringLiteral("quality") << false << false;
    }
    void aCrashGoesOutOnlyThroughALiveSender()
    {
        QFETCH(QString, client);
        QFETCH(bool, senderAlive);
        QFETCH(bool, taken);
        const std::optional<CrashReport> crash = CrashReport::parse(crashText("acct-crashed"));
        QVERIFY(crash);
        // Heap-allocated so the test can delete it before sending. Both clients get the raw
        // pointer, and the row decides whether it still exists when sendCrash runs.
        auto *sender = new ReportSender(m_server.trust());
        ErrorReporter reporter(sender);
        reporter.start(reporterOptions());
        CrashReportingClient service(sender, endpoint(), release);
        if (!senderAlive)
            delete sender;
        const bool sent = client == QLatin1String("reporter") ? QCoro::waitFor(reporter.sendCrash(*crash))
                                                              : QCoro::waitFor(service.sendCrash(*crash));
        // A crash counts as taken only when a live sender delivered it; with the sender deleted,
        // both clients must return false.
        QCOMPARE(sent, taken);
        // The test owns the sender, so it is deleted here unless it was already deleted above.
        if (senderAlive)
            delete sender;
    }

    // A report needs only the answer's status: however large the answer, it is not read.
    void aHugeAnswerIsNotRead_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<HostileHttpServer::Mode>("mode");
        const QStringList clients{QStringLiteral("reporter error"), QStringLiteral("reporter crash"),
                                  QStringLiteral("quality error"), QStringLiteral("quality crash"), QStringLiteral("analytics")};
        for (const QString &client : clients) {
            QTest::addRow("%s, length announced", qPrintable(client)) << client << HostileHttpServer::Mode::AnnouncedFlood;
            QTest::addRow("%s, chunked", qPrintable(client)) << client << HostileHttpServer::Mode::ChunkedFlood;
        }
    }
    void aHugeAnswerIsNotRead()
    {
        QFETCH(QString, client);
        QFETCH(HostileHttpServer::Mode, mode);
#ifdef CORVANE_SANITIZE
        // Qt's network thread reads a chunked answer as fast as loopback carries it until the abort
        // reaches it, and an instrumented main thread gets there many megabytes later: there the
        // figure measures the instrumentation, not the client. The other builds hold this row.
        if (mode == HostileHttpServer::Mode::ChunkedFlood)
            QSKIP("a chunked flood's figure means nothing with an instrumented main thread; the other builds check it");
#endif
        // The server answers each request with a body far larger than any report answer, either
        // announced by length or sent in chunks, and counts what it sent.
        HostileHttpServer server(mode);
        QVERIFY(server.start());
        const std::optional<CrashReport> crash = CrashReport::parse(crashText("acct-crashed"));
        QVERIFY(crash);
        ReportSender sender(TestTls::trust());
        ErrorReporter reporter(&sender);
        reporter.start({.endpoint = server.url(), .release = release});
        CrashReportingClient quality(&sender, server.url(), release);
        AnalyticsClient analytics(&sender, server.url(), release);

        // Peak memory is reset and resident memory sampled just before sending, so the growth
        // covers only this request.
        QVERIFY(PeakMemory::reset());
        const qint64 before = PeakMemory::residentKiB().value_or(0);
        if (client == QLatin1String("reporter error")) {
            reporter.captureError(QStringLiteral("Boom."));
        } else if (client == QLatin1String("quality error")) {
            quality.recordError(QStringLiteral("Boom."));
        } else if (client == QLatin1String("analytics")) {
            analytics.logEvent(QStringLiteral("launch"), {});
        } else {
            // The server answered 200: the report was taken, whatever followed the status.
            QVERIFY(QCoro::waitFor(client == QLatin1String("reporter crash") ? reporter.sendCrash(*crash) : quality.sendCrash(*crash)));
        }
        // The wait ends when the client closes the connection, bounded at 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(server.closedConnections(), 1, 20000);
        // Growth is the peak minus the earlier resident figure; the limit below, 32 * 1024 KiB, is
        // 32 MiB.
        const qint64 growth = PeakMemory::peakKiB().value_or(0) - before;
        qInfo("peak memory growth: %lld KiB, answer bytes sent: %lld", growth, server.bodyBytesSent());
        // The instrumented build runs this test with AddressSanitizer's quarantine off (tests/CMakeLists.txt):
        // the freed memory it holds back would count here as growth.
        QVERIFY2(growth <= 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growth)));
        // Sending stopped before the whole flood went out, so the client dropped the connection
        // instead of reading to the end.
        QVERIFY2(server.bodyBytesSent() < server.floodBytes, "the whole answer was read");
    }
};

QTEST_MAIN(TestReportingClients)
#include "test_reportingclients.moc"
