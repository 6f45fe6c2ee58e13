/*
 * Runs the audio-restart helper against a generated shell script that plays the part of systemctl,
 * then checks what the helper asked of that script and how the helper exited. Each data row writes
 * a new script into the shared temporary folder, with its own list of active units and its own
 * exit status for restart. The script appends every call's arguments and its XDG_RUNTIME_DIR to a
 * log, and the test reads that log back one line per call. The helper runs with PKEXEC_UID=65534
 * so that it acts for that user, and one last case checks that a call of the wrong shape gets a
 * usage error.
 */
#include "tests/support/programrun.h"
#include "tests/support/signingfixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The audio restart: the asking user's PipeWire or PulseAudio services, through a stand-in
// systemctl that records its calls (no service manager runs here).
class TestRestartAudio : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    int m_count = 0;

    // A systemctl that says which services are active and how a restart ends, and logs its calls.
    QString systemctl(const QStringList &active, int restartStatus, const QString &log)
    {
        // The pre-increment gives each row a script name of its own, such as systemctl3 for the
        // third row, so no row runs another row's script.
        const QString path = m_folder.filePath(QStringLiteral("systemctl%1").arg(++m_count));
        // The script logs first, so every call is recorded. The empty for-loop leaves the last
        // argument in $last. For is-active it exits 0 only if $last is one of the active names,
        // and 3 otherwise. The spaces padded around both lists make the match a whole word, so
        // "pipewire.service" is not found inside "pipewire-pulse.service". For restart it exits
        // with restartStatus and, when that is not 0, also prints a failure line on stderr. Any
        // other call exits 1.
        QByteArray script = "#!/bin/sh\necho \"$* runtime=$XDG_RUNTIME_DIR\" >> '" + QFile::encodeName(log) + "'\n"
                            "for last; do :; done\n"
                            "case \" $* \" in\n"
                            "*\" is-active \"*) case \" " + active.join(QLatin1Char(' ')).toUtf8() + " \" in *\" $last \"*) exit 0;; esac; exit 3;;\n"
                            "*\" restart \"*) [ " + QByteArray::number(restartStatus) + " = 0 ] || echo 'Job failed. See journal.' >&2; exit "
                            + QByteArray::number(restartStatus) + ";;\n"
                            "esac\nexit 1\n";
        QFile file(path);
        // An empty path tells the caller that the script could not be written in full; the
        // caller's QVERIFY then stops the row.
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return {};
        file.close();
        // The helper runs the script by its path, so the script needs its execute bits.
        return ::chmod(QFile::encodeName(path).constData(), 0755) == 0 ? path : QString();
    }

private Q_SLOTS:
    void restartsTheAskingUsersSoundServer_data()
    {
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<int>("restartStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("restarted"); // the restart call's services, or the error
        QTest::newRow("PipeWire") << QStringList{QStringLiteral("pipewire.service"), QStringLiteral("pipewire-pulse.service"),
                                                 QStringLiteral("wireplumber.service")}
                                  << 0 << 0 << "restart pipewire.service pipewire-pulse.service wireplumber.service";
        QTest::newRow("PulseAudio") << QStringList{QStringLiteral("pulseaudio.service")} << 0 << 0 << "restart pulseaudio.service";
        // 65534 resolves to the user name "nobody", and the helper's message names that user.
        QTest::newRow("no sound server") << QStringList{QStringLiteral("gnome-shell.service")} << 0 << 1
                                         << "killall: no sound server (PipeWire or PulseAudio) is running for nobody";
        QTest::newRow("restart fails") << QStringList{QStringLiteral("pipewire.service")} << 1 << 1
                                       << "killall: the sound server could not be restarted: Job failed. See journal.";
    }
    void restartsTheAskingUsersSoundServer()
    {
        QFETCH(QStringList, active);
        QFETCH(int, restartStatus);
        QFETCH(int, status);
        QFETCH(QString, restarted);
        // This is read before systemctl() increments m_count, so the log gets the same number as
        // the script, for example log3 next to systemctl3.
        const QString log = m_folder.filePath(QStringLiteral("log%1").arg(m_count + 1));
        const QString program = systemctl(active, restartStatus, log);
        QVERIFY(!program.isEmpty());
        // pkexec names the user who asked; here it is "nobody", whoever runs the test.
        const ProgramRun::Result result = ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-restart-audio")),
                                                          {QStringLiteral("--systemctl"), program, QStringLiteral("coreaudiod")},
                                                          ProgramRun::User::Self, {QStringLiteral("PKEXEC_UID=65534")});
        QCOMPARE(result.exitCode, status);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // As root it reaches the user's service manager by name; otherwise through the user's
        // runtime folder.
        const QString manager = ::geteuid() == 0 ? QStringLiteral("--machine=nobody@.host --user ") : QStringLiteral("--user ");
        // The script logs XDG_RUNTIME_DIR after "runtime=", so an empty value in the root case
        // shows that the helper did not set it there.
        const QString runtime = ::geteuid() == 0 ? QStringLiteral(" runtime=") : QStringLiteral(" runtime=/run/user/65534");
        // When no sound server runs, nothing is restarted, so the log holds one line fewer than in
        // the rows that reach the restart call, whether that call succeeds or fails.
        QCOMPARE(calls.size(), status == 0 || restartStatus != 0 ? 5 : 4);
        // Whatever units a row marks active, the first probe is always pipewire.service.
        QCOMPARE(calls.first(), manager + QStringLiteral("is-active --quiet pipewire.service") + runtime);
        // On failure the helper's stderr is compared instead; in the "restart fails" row it
        // carries the script's "Job failed" text after the helper's own prefix.
        if (status == 0)
            QCOMPARE(calls.last(), manager + restarted + runtime);
        else
            QCOMPARE(QString::fromUtf8(result.error).trimmed(), restarted);
    }

    // No --systemctl and no PKEXEC_UID are given here; a lone unknown argument must end with exit
    // status 2 and a usage message.
    void refusesOtherCalls()
    {
        const ProgramRun::Result result =
            ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-restart-audio")), {QStringLiteral("Finder")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.error.startsWith("killall: usage"));
    }
};

QTEST_GUILESS_MAIN(TestRestartAudio)
#include "test_restartaudio.moc"
