#include "tools/signing/childprocess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

// Helper programs run by the signing tools: their status and output, and a child stopped
// while it runs, which must be gone (killed and reaped) when the run returns.
class TestChildProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void givesTheStatusAndOutput()
    {
        const Checked<ChildProcess::Result> result =
            ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo; echo out; echo err >&2; exit 3")}, {},
                              [] { return true; });
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->exitStatus, 3);
        QCOMPARE(result->output, QByteArray("\nout\nerr\n"));
        QCOMPARE(result->firstLine(), QStringLiteral("out"));
    }

    // Stopped before it ends, the child has not run to its end, and nothing of it is left.
    void stopsTheChildWhenAsked_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("child that writes nothing") << QStringLiteral("echo $$ > \"$0\"; exec sleep 600");
        QTest::newRow("child that closed its output") << QStringLiteral("echo $$ > \"$0\"; exec sleep 600 >/dev/null 2>&1");
        QTest::newRow("child that writes on and on") << QStringLiteral("echo $$ > \"$0\"; exec yes");
    }
    void stopsTheChildWhenAsked()
    {
        QFETCH(QString, script);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        const Checked<ChildProcess::Result> result =
            ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, pidFile}, {}, [&] {
                return !QFileInfo(pidFile).size();
            });
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("/bin/sh was stopped"));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(pid.readAll().trimmed().toInt());
        QVERIFY(child > 0);
        // Reaped: not even a zombie is left to signal.
        QCOMPARE(::kill(child, 0), -1);
        QCOMPARE(errno, ESRCH);
    }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "test_childprocess.moc"
