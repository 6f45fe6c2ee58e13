/*
 * Tests how Observability derives release names, starts its error reporter, configures its
 * reporting service and sends app-open analytics. The test account server stands in as the reports
 * endpoint. The temporary folder holds the service's Reporting-Info.plist, which points at that
 * server, and the crash-reports folder. initTestCase starts the server and writes the plist once
 * for the whole run. init then resets the crash folder and the server's switches before each test.
 * Each test builds its Observability from environment(), choosing whether the service resource
 * exists.
 */
#include "hub/app/observability.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/errorreporter.h"
#include "hub/reporting/reportingclients.h"
#include "hub/reporting/reportingservice.h"
#include "platform/linux/plistfile.h"
#include "tests/support/testaccountserver.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The one product every test starts and logs for.
const CorvaneProduct hub = CorvaneProduct::Hub;

}

class TestObservability : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;
    QTemporaryDir m_folder;

    // The test server's reports URL, used both as the service URL in the plist and as the
    // reporter's DSN setting.
    [[nodiscard]] QString dsn() const { return m_server.baseUrl().toString() + QStringLiteral("/v1/reports"); }
    [[nodiscard]] QString crashFolder() const { return m_folder.filePath(QStringLiteral("crash-reports")); }

    /// An environment with the given bundle settings and, when `withService`, the service's resource.
    Observability::Environment environment(const QVariantMap &settings, bool withService)
    {
        Observability::Environment environment;
        environment.settings = BundleSettings(settings);
        // With `withService` false the path lies under a `missing` folder that is never created,
        // so the service finds no resource.
        environment.serviceResource = m_folder.filePath(withService ? QStringLiteral("Reporting-Info.plist")
                                                                    : QStringLiteral("missing/Reporting-Info.plist"));
        environment.trust = m_server.trust();
        environment.crashFolder = crashFolder();
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server must run before the plist is written, because dsn() reads its base URL.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // Written once for all tests: the plist maps the service's URL key to the test server.
        const QString error = PlistFile::write(m_folder.filePath(QStringLiteral("Reporting-Info.plist")),
                                               QVariantMap{{ReportingService::urlKey, dsn()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        QDir(crashFolder()).removeRecursively();
        // Reports the server has received are not cleared here, so tests count analytics relative
        // to a `before` value.
        QVERIFY(m_server.clearSwitches());
    }

    void releaseNameJoinsIdentifierVersionAndBuild_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("expected");
        // The release is "<identifier>@<version>+<build>": version "2.1" and build 57 give
        // "…@2.1+57", a missing version reads as "0", and a numeric version 2 reads as "2".
        QTest::newRow("version and build") << QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}}
                                           << qint64(57) << QStringLiteral("com.corvane.hub@2.1+57");
        QTest::newRow("no version") << QVariantMap() << qint64(3) << QStringLiteral("com.corvane.hub@0+3");
        QTest::newRow("version as a number") << QVariantMap{{QStringLiteral("CFBundleShortVersionString"), 2}} << qint64(0)
                                             << QStringLiteral("com.corvane.hub@2+0");
    }
    void releaseNameJoinsIdentifierVersionAndBuild()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(qint64, build);
        QFETCH(QString, expected);
        QCOMPARE(Observability::releaseName(hub, BundleSettings(settings), build), expected);
    }

    void reporterStartsOnlyWithAnHttpsEndpoint_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("started");
        // Only a text value that is an https URL starts the reporter; absent, empty, non-text,
        // plain http and address-less values all leave it stopped.
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("not text") << QVariant(42) << false;
        QTest::newRow("plain http") << QVariant(QStringLiteral("http://127.0.0.1:9/v1/reports")) << false;
        QTest::newRow("no address") << QVariant(QStringLiteral("reports")) << false;
        QTest::newRow("https") << QVariant(QStringLiteral("https://reports.corvane.invalid/v1")) << true;
    }
    void reporterStartsOnlyWithAnHttpsEndpoint()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, started);
        // Version 2.1 with build 57 fixes the release the started reporter must carry.
        QVariantMap settings{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}};
        if (value.isValid())
            settings.insert(QStringLiteral("CorvaneCrashReportDSN"), value);
        Observability observability(environment(settings, false));
        observability.startReporters(hub, 57);
        QCOMPARE(observability.clients().reporter().isStarted(), started);
        if (started) {
            // The whole options value is compared: DSN as endpoint, the derived release, session
            // tracking on, a tenth of traces sampled, no default personal data.
            const ErrorReporter::Options expected{.endpoint = QUrl(value.toString()),
                                                  .release = QStringLiteral("com.corvane.hub@2.1+57"),
                                                  .autoSessionTracking = true,
                                                  .tracesSampleRate = 0.1,
                                                  .sendDefaultPii = false};
            QVERIFY(observability.clients().reporter().options() == expected);
        }
        // The user is handed over whether or not the reporter runs.
        observability.clients().setUser(QStringLiteral("acct-1"));
        // Checked in the rows where the reporter stays stopped too.
        QCOMPARE(observability.clients().reporter().user(), std::optional<QString>(QStringLiteral("acct-1")));
    }

    void everyStartLogsAppOpenButConfiguresTheServiceOnce()
    {
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()}}, true));
        // Reports from earlier tests stay on the server, so only the increase is checked.
        const int before = int(m_server.reports(QStringLiteral("analytics")).size());
        // Two rounds of start and app-open should leave two analytics events.
        for (int i = 0; i < 2; ++i) {
            observability.startReporters(hub, 1);
            observability.logAppOpen(hub);
        }
        QVERIFY(observability.clients().service().isConfigured());
        const CrashReportingClient *first = observability.clients().service().crashReporting();
        observability.startReporters(hub, 1);
        // The service keeps its first crash-reporting client across a third start, while the
        // reporter counts all three starts.
        QCOMPARE(observability.clients().service().crashReporting(), first);
        QCOMPARE(observability.clients().reporter().startCount(), 3);

        // waitForReports returns once `before + 2` have arrived; the exact size check then rules
        // out extra events.
        const QJsonArray reports = m_server.waitForReports(QStringLiteral("analytics"), before + 2);
        QCOMPARE(reports.size(), before + 2);
        const QJsonObject event = reports.last().toObject();
        QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("app_open"));
        QCOMPARE(event.value(QStringLiteral("params")).toObject(), (QJsonObject{{QStringLiteral("product"), QStringLiteral("hub")}}));
    }

    void withoutTheResourceOnlyTheReporterHearsOfAccounts()
    {
        // No service resource here, so the service stays unconfigured and analytics have nowhere
        // to go.
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()}}, false));
        const int before = int(m_server.reports(QStringLiteral("analytics")).size());
        observability.startReporters(hub, 1);
        observability.logAppOpen(hub);
        observability.clients().logEvent(QStringLiteral("install"), {{QStringLiteral("product"), QStringLiteral("lumo")}});
        observability.clients().setUser(QStringLiteral("acct-2"));
        QVERIFY(!observability.clients().service().isConfigured());
        QCOMPARE(observability.clients().reporter().user(), std::optional<QString>(QStringLiteral("acct-2")));
        // Give a stray event time to arrive before concluding none was sent.
        QTest::qWait(300);
        // Neither the app_open nor the install event reached the server.
        QCOMPARE(int(m_server.reports(QStringLiteral("analytics")).size()), before);
    }

};

QTEST_MAIN(TestObservability)
#include "test_observability.moc"
