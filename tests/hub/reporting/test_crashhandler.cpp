/*
 * Tests the fatal-signal crash handler and the crash report reader. The signal test relaunches
 * this same executable with --crash arguments, and main sends that child straight into crash().
 * The child installs the handler, records a release and user, then faults or aborts; the parent
 * waits for it and reads the report it left. The other cases write report files by hand to check
 * which texts CrashReport::parse accepts, how takeInventory trims and cleans a folder, and that
 * install fails for a folder it cannot create.
 */
#include "hub/reporting/crashhandler.h"
#include "hub/reporting/crashreport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// An invalid store that reaches the processor. An optimiser that sees the null pointer may drop the
// store or trap instead; in the instrumented build the sanitizers would stop it first, report it and
// exit: either way the crash handler would never see its signal.
__attribute__((noinline, no_sanitize("address", "undefined"))) void storeToNowhere()
{
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// The child half: installs the handler, then dies the way the first argument says.
[[noreturn]] void crash(const QString &how, const QString &folder, const QString &user)
{
    // Core dumps are switched off, so the deliberate crash leaves only the handler's report
    // behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Exit codes 3 and 4 are normal exits. A failed install or a crash that never happened
    // therefore shows up in the parent as a normal exit, not the expected crash.
    if (!CrashHandler::install(folder).isEmpty())
        std::exit(3);
    CrashHandler::setRelease(QStringLiteral("com.corvane.hub@1.0+7"));
    CrashHandler::setUser(user);
    if (how == QLatin1String("segv")) {
        storeToNowhere();
    } else if (how == QLatin1String("abort")) {
        std::abort();
    }
    std::exit(4);
}

// Builds a report in the file format: a header line, then signal, time, release and user lines in
// that order, then a backtrace marker and one frame per line.
QByteArray reportText(int signal, qint64 time, const QByteArray &user = "acct")
{
    return "corvane-crash 1\nsignal " + QByteArray::number(signal) + "\ntime " + QByteArray::number(time)
           + "\nrelease com.corvane.hub@1.0+7\nuser " + user + "\nbacktrace\nframe one\nframe two\n";
}

void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    file.flush();
    // Flushing first keeps buffered bytes from being written after the time is set, which would
    // move it again.
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

}

class TestCrashHandler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFatalSignalLeavesAReportAndStillKillsTheProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("invalid memory access") << QStringLiteral("segv") << SIGSEGV;
        QTest::newRow("abort") << QStringLiteral("abort") << SIGABRT;
    }
    void aFatalSignalLeavesAReportAndStillKillsTheProcess()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        QTemporaryDir sandbox;
        const QString folder = sandbox.filePath(QStringLiteral("crash-reports"));
        QProcess child;
        // The child is this test binary itself. Its user value holds a newline followed by text
        // shaped like a field.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--crash"), how, folder, QStringLiteral("account-42\nsignal 99")});
        QVERIFY(child.waitForFinished(20000));
        // The process must still die from a signal after the handler ran, leaving exactly one
        // report.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QList<CrashReport> reports = CrashReport::takeInventory(folder);
        QCOMPARE(reports.size(), 1);
        const CrashReport &report = reports.first();
        QCOMPARE(report.signal, signal);
        QCOMPARE(report.release, QStringLiteral("com.corvane.hub@1.0+7"));
        // A value never starts a line of its own, so it cannot pose as another field.
        QCOMPARE(report.user, QStringLiteral("account-42 signal 99"));
        QVERIFY(qAbs(report.time.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QVERIFY(!report.backtrace.isEmpty());
        // The report file must be unreadable by group and others.
        QCOMPARE(QFileInfo(report.path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void readsOnlyWellFormedReports_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << reportText(11, 1700000000) << true;
        // Release and user may be empty and the backtrace may list no frames. Every other row
        // breaks one rule: missing fields, another format number, reordered fields, a non-numeric
        // or zero signal, a negative time, bytes that are not UTF-8, or no text.
        QTest::newRow("without user or frames") << QByteArray("corvane-crash 1\nsignal 6\ntime 5\nrelease \nuser\nbacktrace\n") << true;
        QTest::newRow("cut short") << QByteArray("corvane-crash 1\nsignal 11\ntime 1700000000\n") << false;
        QTest::newRow("other format") << reportText(11, 1700000000).replace("corvane-crash 1", "corvane-crash 2") << false;
        QTest::newRow("fields out of order") << QByteArray("corvane-crash 1\ntime 5\nsignal 6\nrelease r\nuser u\nbacktrace\n") << false;
        QTest::newRow("signal not a number") << reportText(11, 5).replace("signal 11", "signal eleven") << false;
        QTest::newRow("signal zero") << reportText(0, 5) << false;
        QTest::newRow("negative time") << reportText(11, -5) << false;
        QTest::newRow("invalid UTF-8") << reportText(11, 5, "\xff\xfe") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void readsOnlyWellFormedReports()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(CrashReport::parse(text).has_value(), valid);
    }

    void inventoryKeepsTheNewestReportsAndRemovesWhatIsNotOne()
    {
        QTemporaryDir folder;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        // Five more than the limit, each with later modification and report times, so the five
        // oldest, crash-0 to crash-4, are the ones to drop.
        const int written = CrashReport::maximumPending + 5;
        for (int i = 0; i < written; ++i)
            writeFile(folder.filePath(QStringLiteral("crash-%1.crash").arg(i)), reportText(11, 1700000000 + i),
                      base.addSecs(i));
        writeFile(folder.filePath(QStringLiteral("junk.crash")), "not a report", base.addSecs(written + 1));
        // Valid text padded past the size limit, so it is removed like the unreadable junk file.
        writeFile(folder.filePath(QStringLiteral("huge.crash")),
                  reportText(11, 1800000000) + QByteArray(CrashReport::maximumFileSize, 'x'), base.addSecs(written + 2));
        writeFile(folder.filePath(QStringLiteral("notes.txt")), "kept: not a report file");

        const QList<CrashReport> reports = CrashReport::takeInventory(folder.path());
        // Newest first: the first kept report is the last one written, and the last kept is number
        // 5, the oldest survivor.
        QCOMPARE(reports.size(), CrashReport::maximumPending);
        QCOMPARE(reports.first().time, QDateTime::fromSecsSinceEpoch(1700000000 + written - 1, Qt::UTC));
        QCOMPARE(reports.last().time, QDateTime::fromSecsSinceEpoch(1700000000 + 5, Qt::UTC));
        QCOMPARE(reports.first().backtrace, (QStringList{QStringLiteral("frame one"), QStringLiteral("frame two")}));
        QStringList left = QDir(folder.path()).entryList(QDir::Files);
        // Only the surviving reports and notes.txt remain; a file without the .crash suffix is
        // left alone.
        QCOMPARE(left.size(), CrashReport::maximumPending + 1);
        QVERIFY(left.contains(QStringLiteral("notes.txt")));
        QVERIFY(!left.contains(QStringLiteral("junk.crash")));
        QVERIFY(!left.contains(QStringLiteral("huge.crash")));
        QVERIFY(!left.contains(QStringLiteral("crash-0.crash")));
    }

    void installRefusesAFolderThatCannotBeMade()
    {
        QTemporaryDir sandbox;
        const QString file = sandbox.filePath(QStringLiteral("file"));
        writeFile(file, "a file where the folder should be");
        // A regular file sits where a parent folder must go, so the folder cannot be made and
        // install returns an error text.
        QVERIFY(!CrashHandler::install(file + QStringLiteral("/crash-reports")).isEmpty());
        QVERIFY(!CrashHandler::isInstalled());
    }
};

int main(int argc, char *argv[])
{
    // Checked before QCoreApplication exists, so the child never runs the test cases.
    if (argc == 5 && qstrcmp(argv[1], "--crash") == 0)
        crash(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    TestCrashHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crashhandler.moc"
