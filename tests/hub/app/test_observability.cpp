#include "hub/reporting/analyticsclient.h"
#include "hub/reporting/crashreportingclient.h"
#include "hub/reporting/errorreporter.h"
#include "hub/app/observability.h"
#include "hub/reporting/reportingservice.h"
#include "platform/linux/plistfile.h"
#include "tests/support/testaccountserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const CorvaneProduct hub = CorvaneProduct::Hub;

QByteArray crashText(const QByteArray &user)
{
    return "corvane-crash 1\nsignal 11\ntime 1700000000\nrelease com.corvane.hub@0.9+3\nuser " + user
           + "\nbacktrace\ncorvane-hub(+0x1234)\n";
}

}

class TestObservability : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;
    QTemporaryDir m_folder;

    [[nodiscard]] QString dsn() const { return m_server.baseUrl().toString() + QStringLiteral("/v1/reports"); }
    [[nodiscard]] QString crashFolder() const { return m_folder.filePath(QStringLiteral("crash-reports")); }

    /// An environment with the given bundle settings and, when `withService`, the service's resource.
    Observability::Environment environment(const QVariantMap &settings, bool withService)
    {
        Observability::Environment environment;
        environment.settings = BundleSettings(settings);
        environment.serviceResource = m_folder.filePath(withService ? QStringLiteral("Reporting-Info.plist")
                                                                    : QStringLiteral("missing/Reporting-Info.plist"));
        environment.trust = m_server.trust();
        environment.crashFolder = crashFolder();
        return environment;
    }

    /// The reports of `kind` once there are at least `count` (or after ten seconds).
    QJsonArray waitForReports(const QString &kind, int count)
    {
        QJsonArray reports;
        QDeadlineTimer deadline(10000);
        while ((reports = m_server.reports(kind)).size() < count && !deadline.hasExpired())
            QTest::qWait(50);
        return reports;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        const QString error = PlistFile::write(m_folder.filePath(QStringLiteral("Reporting-Info.plist")),
                                               QVariantMap{{ReportingService::urlKey, dsn()}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        QDir(crashFolder()).removeRecursively();
        QVERIFY(m_server.clearSwitches());
    }

    void releaseNameJoinsIdentifierVersionAndBuild_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("expected");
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
        QVariantMap settings{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}};
        if (value.isValid())
            settings.insert(QStringLiteral("CorvaneCrashReportDSN"), value);
        Observability observability(environment(settings, false));
        observability.startReporters(hub, 57);
        QCOMPARE(observability.reporter().isStarted(), started);
        if (started) {
            const ErrorReporter::Options expected{.endpoint = QUrl(value.toString()),
                                                  .release = QStringLiteral("com.corvane.hub@2.1+57"),
                                                  .autoSessionTracking = true,
                                                  .tracesSampleRate = 0.1,
                                                  .sendDefaultPii = false};
            QVERIFY(observability.reporter().options() == expected);
        }
        // The user is handed over whether or not the reporter runs.
        observability.onAccountChange(QStringLiteral("acct-1"));
        QCOMPARE(observability.reporter().user(), std::optional<QString>(QStringLiteral("acct-1")));
    }

    void errorsGoOutWithReleaseAndTheCurrentUser()
    {
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()},
                                                 {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}},
                                                false));
        const int before = int(m_server.reports(QStringLiteral("error")).size());
        observability.startReporters(hub, 57);
        observability.onAccountChange(QStringLiteral("acct-1"));
        observability.reportError(QStringLiteral("The disk is full."));
        QJsonArray reports = waitForReports(QStringLiteral("error"), before + 1);
        QCOMPARE(reports.size(), before + 1);
        QJsonObject report = reports.last().toObject();
        QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("com.corvane.hub@2.1+57"));
        QCOMPARE(report.value(QStringLiteral("message")).toString(), QStringLiteral("The disk is full."));
        QCOMPARE(report.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("acct-1"));
        QVERIFY(!report.contains(QStringLiteral("host")));

        observability.onAccountChange(std::nullopt);
        observability.reportError(QStringLiteral("Second."));
        reports = waitForReports(QStringLiteral("error"), before + 2);
        QCOMPARE(reports.size(), before + 2);
        report = reports.last().toObject();
        QCOMPARE(report.value(QStringLiteral("message")).toString(), QStringLiteral("Second."));
        QVERIFY(report.value(QStringLiteral("user")).isNull());
    }

    void everyStartLogsAppOpenButConfiguresTheServiceOnce()
    {
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()}}, true));
        const int before = int(m_server.reports(QStringLiteral("analytics")).size());
        for (int i = 0; i < 2; ++i) {
            observability.startReporters(hub, 1);
            observability.logAppOpen(hub);
        }
        QVERIFY(observability.service().isConfigured());
        const CrashReportingClient *first = observability.service().crashReporting();
        observability.startReporters(hub, 1);
        QCOMPARE(observability.service().crashReporting(), first);
        QCOMPARE(observability.reporter().startCount(), 3);

        const QJsonArray reports = waitForReports(QStringLiteral("analytics"), before + 2);
        QCOMPARE(reports.size(), before + 2);
        const QJsonObject event = reports.last().toObject();
        QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("app_open"));
        QCOMPARE(event.value(QStringLiteral("params")).toObject(), (QJsonObject{{QStringLiteral("product"), QStringLiteral("hub")}}));
    }

    void withoutTheResourceOnlyTheReporterHearsOfAccounts()
    {
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()}}, false));
        const int before = int(m_server.reports(QStringLiteral("analytics")).size());
        observability.startReporters(hub, 1);
        observability.logAppOpen(hub);
        observability.logEvent(QStringLiteral("install"), {{QStringLiteral("product"), QStringLiteral("lumo")}});
        observability.onAccountChange(QStringLiteral("acct-2"));
        QVERIFY(!observability.service().isConfigured());
        QCOMPARE(observability.reporter().user(), std::optional<QString>(QStringLiteral("acct-2")));
        // Give a stray event time to arrive before concluding none was sent.
        QTest::qWait(300);
        QCOMPARE(int(m_server.reports(QStringLiteral("analytics")).size()), before);
    }

    void accountChangesReachTheServiceClients()
    {
        Observability observability(environment({}, true));
        observability.startReporters(hub, 1);
        QVERIFY(observability.service().isConfigured());
        observability.onAccountChange(QStringLiteral("acct-3"));
        QCOMPARE(observability.service().crashReporting()->userID(), QStringLiteral("acct-3"));
        QCOMPARE(observability.service().analytics()->userID(), std::optional<QString>(QStringLiteral("acct-3")));
        observability.onAccountChange(std::nullopt);
        QCOMPARE(observability.service().crashReporting()->userID(), QString());
        QCOMPARE(observability.service().analytics()->userID(), std::nullopt);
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
        Observability observability(environment({{QStringLiteral("CorvaneCrashReportDSN"), dsn()}}, true));
        QVERIFY(m_server.setOverride(QStringLiteral("/v1/reports/crash"), 503, R"({"error":"unavailable"})"));
        QSignalSpy handled(&observability, &Observability::pendingCrashesHandled);
        const int before = int(m_server.reports(QStringLiteral("crash")).size());
        observability.startReporters(hub, 1);
        QVERIFY(handled.wait(10000));
        QVERIFY(QFile::exists(path));

        QVERIFY(m_server.clearSwitches());
        observability.startReporters(hub, 1);
        QVERIFY(handled.wait(10000));
        QVERIFY(!QFile::exists(path));
        // Both crash clients got it, each with what the crashed run knew.
        const QJsonArray reports = m_server.reports(QStringLiteral("crash"));
        QCOMPARE(reports.size(), before + 2);
        QStringList clients;
        for (qsizetype i = before; i < reports.size(); ++i) {
            const QJsonObject report = reports.at(i).toObject();
            clients.append(report.value(QStringLiteral("client")).toString());
            QCOMPARE(report.value(QStringLiteral("signal")).toInt(), 11);
            QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("com.corvane.hub@0.9+3"));
            const QJsonValue user = report.contains(QStringLiteral("userId")) ? report.value(QStringLiteral("userId"))
                                                                               : report.value(QStringLiteral("user"))[QStringLiteral("id")];
            QCOMPARE(user.toString(), QStringLiteral("acct-crashed"));
        }
        clients.sort();
        QCOMPARE(clients, (QStringList{QStringLiteral("quality"), QStringLiteral("reporter")}));
    }
};

QTEST_MAIN(TestObservability)
#include "test_observability.moc"
