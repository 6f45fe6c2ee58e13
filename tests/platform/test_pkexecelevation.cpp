/*
 * Tests PkexecElevation by running commands through the corvane-elevate program found through
 * TestPaths, which imitates pkexec, and comparing the outcome, exit status and captured standard
 * error. Outcomes that only the real dialog can produce are driven by small shell scripts written
 * into the shared temporary folder and passed in place of pkexec. Further cases check
 * fromSettings, the static rootOwnershipProblem check, and one full run of the installer tool
 * found through ToolTable. m_folder lives for the whole test case, so files written by one test
 * are still there for the ones after it.
 */
#include "platform/bundlesettings.h"
#include "platform/linux/pkexecelevation.h"
#include "platform/tooltable.h"
#include "tests/support/programrun.h"
#include "tests/support/signingfixtures.h"
#include "tests/support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Outcome = ElevationResult::Outcome;

// Running a command line as the administrator: through the test elevation, which imitates
// pkexec, and through stand-in pkexec programs for the outcomes only the dialog can give.
class TestPkexecElevation : public QObject
{
    Q_OBJECT
private:
    // Shared by every test. The scripts, the environment record, the link and the signing fixtures
    // all land here, so file names must not collide between tests.
    QTemporaryDir m_folder;

    // Each call builds a fresh PkexecElevation on the corvane-elevate program, so no state carries
    // over from one run to the next.
    static PkexecElevation testElevation() { return PkexecElevation(TestPaths::program(QStringLiteral("corvane-elevate"))); }

    // A stand-in pkexec that checks it got the wrapper's arguments, writes `message` to
    // standard error and exits with `status`, as pkexec does when it runs nothing.
    QString standIn(const QString &name, const QByteArray &message, int status)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // The script exits 99 unless $1 is /bin/sh, $2 is -c and $4 is sh. A wrapper that passes
        // the command any other way then shows up as an unexpected status rather than the scripted
        // one. $3, the command itself, is not checked. The message sits inside single quotes, so
        // it must not contain one.
        const QByteArray script = "#!/bin/sh\n[ \"$1\" = /bin/sh ] && [ \"$2\" = -c ] && [ \"$4\" = sh ] || exit 99\necho '" + message
            + "' >&2\nexit " + QByteArray::number(status) + "\n";
        // A failed open or a short write gives an empty path, which the caller checks with
        // QVERIFY.
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return {};
        file.close();
        // Mode 0755 makes the script executable. Without it the run would end in a start error
        // instead of the scripted outcome.
        return ::chmod(QFile::encodeName(path).constData(), 0755) == 0 ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // QTemporaryDir creates its folder as 0700. Setting 0755 lets accounts other than the
        // tester enter it and reach the files created inside.
        QCOMPARE(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    }

    void runsCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::newRow("success") << "true" << Outcome::Succeeded << 0 << QByteArray();
        QTest::newRow("failure with its error output") << "echo 'cp: disk full' >&2; exit 3" << Outcome::Failed << 3
                                                       << QByteArray("cp: disk full\n");
        // The command's own 126 must come back as Failed with status 1, not as Dismissed.
        // Dismissed is kept for pkexec's own 126, which tellsDismissalFromRefusal checks.
        QTest::newRow("command's own 126 is a failure, not a dismissal")
            << "echo 'cannot execute' >&2; exit 126" << Outcome::Failed << 1 << QByteArray("cannot execute\n");
        QTest::newRow("command's own 127 is a failure") << "exit 127" << Outcome::Failed << 1 << QByteArray();
        // Once the C++ escapes are removed, the shell sees [ "a\\b" = 'a\b' ] && printf '%s'
        // "x\"y". This test passes only if the text arrives unaltered, and standard error then
        // holds exactly x"y.
        QTest::newRow("quotes and backslashes reach the shell unchanged")
            << "[ \"a\\\\b\" = 'a\\b' ] && printf '%s' \"x\\\"y\" >&2" << Outcome::Succeeded << 0 << QByteArray("x\"y");
        // Only standard error is captured. "visible" goes to the caller's standard output and must
        // not show up in errorOutput.
        QTest::newRow("standard output stays the caller's") << "echo visible; echo error >&2" << Outcome::Succeeded << 0
                                                            << QByteArray("error\n");
    }
    void runsCommands()
    {
        QFETCH(QString, command);
        QFETCH(Outcome, outcome);
        QFETCH(int, status);
        QFETCH(QByteArray, errorOutput);
        const ElevationResult result = testElevation().run(command);
        // A non-empty startError means the program never ran, so the checks below would mean
        // nothing. Printing it shows the cause.
        QVERIFY2(result.startError.isEmpty(), qPrintable(result.startError));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.exitStatus, status);
        QCOMPARE(result.errorOutput, errorOutput);
    }

    void reportsAMissingCommand()
    {
        const ElevationResult result = testElevation().run(QStringLiteral("/usr/bin/no-such-tool --now"));
        QCOMPARE(result.outcome, Outcome::Failed);
        // Here the expected status is 1, as in the 126 and 127 rows, not the shell's own not-found
        // status.
        QCOMPARE(result.exitStatus, 1);
        QVERIFY2(result.errorOutput.contains("/usr/bin/no-such-tool: not found"), result.errorOutput.constData());
    }

    // A command that writes more than a pipe holds must not block while the caller waits.
    void drainsLargeErrorOutput()
    {
        // This writes 1048576 'e' bytes (NULs turned into e) to standard error, far more than a
        // pipe buffer holds. If errorOutput were read only after the child exits, the child would
        // block on the full pipe and the run would never end.
        const ElevationResult result = testElevation().run(QStringLiteral("head -c 1048576 /dev/zero | tr '\\000' e >&2; exit 5"));
        QCOMPARE(result.outcome, Outcome::Failed);
        QCOMPARE(result.exitStatus, 5);
        QCOMPARE(result.errorOutput.size(), 1048576);
        QCOMPARE(result.errorOutput.count('e'), 1048576);
    }

    // The command meets what root meets under pkexec, not the caller's session.
    void commandGetsAnEmptyEnvironment()
    {
        // The variable is set just before the run and removed right after, so it reaches no later
        // test. The exact name check below fails if it shows up in the command's environment.
        qputenv("CORVANE_SECRET_OF_THE_CALLER", "leak");
        const QString record = m_folder.filePath(QStringLiteral("environment"));
        const ElevationResult result = testElevation().run(
            QStringLiteral("{ pwd; echo \"HOME=$HOME\"; env; } > '%1'; [ -d \"$HOME\" ]").arg(record));
        qunsetenv("CORVANE_SECRET_OF_THE_CALLER");
        QCOMPARE(result.outcome, Outcome::Succeeded);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("/"));
        // mid(5) strips "HOME=" from the second line.
        const QByteArray home = lines.value(1).mid(5);
        QVERIFY(!home.isEmpty());
        QVERIFY(home != qgetenv("HOME"));
        // HOME existed during the run, so the elevation both creates it and removes it afterwards.
        QVERIFY2(!QFileInfo::exists(QString::fromUtf8(home)), "the command's home folder is left behind");
        QByteArrayList names;
        // lines.mid(2) skips the pwd and HOME lines. Each remaining line up to its first '=' is a
        // variable name.
        for (const QByteArray &line : lines.mid(2)) {
            if (!line.isEmpty())
                names.append(line.left(line.indexOf('=')));
        }
        // Sorting makes the comparison ignore order. The list must match exactly, so any extra
        // variable, such as the one set above, fails the test.
        std::sort(names.begin(), names.end());
        names.removeAll("PWD"); // set by the shell itself
        names.removeAll("SHLVL");
        names.removeAll("_");
        QCOMPARE(names, (QByteArrayList{"HOME", "LOGNAME", "PATH", "PKEXEC_UID", "SHELL", "USER"}));
    }

    void tellsDismissalFromRefusal_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<Outcome>("outcome");
        // pkexec's 126 with its dismissal message must map to Dismissed, while 127 with the
        // refusal message stays Failed. In both rows the script's status and message come back
        // unchanged.
        QTest::newRow("dialog dismissed") << QByteArray("Error executing command as another user: Request dismissed") << 126
                                          << Outcome::Dismissed;
        QTest::newRow("not authorised") << QByteArray("Error executing command as another user: Not authorized") << 127 << Outcome::Failed;
    }
    void tellsDismissalFromRefusal()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, status);
        QFETCH(Outcome, outcome);
        // The status is part of the script's name, so each row writes its own file.
        const QString program = standIn(QStringLiteral("pkexec-%1").arg(status), message, status);
        QVERIFY(!program.isEmpty());
        // Even with spaces and single quotes, the command must arrive as the single third
        // argument. Otherwise $4 would not be sh and the script would exit 99.
        const ElevationResult result = PkexecElevation(program).run(QStringLiteral("/usr/sbin/installer -pkg '/tmp/a b.pkg' -target /"));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.exitStatus, status);
        QCOMPARE(result.errorOutput, message + '\n');
    }

    void reportsAProgramThatCannotStart()
    {
        // No file exists at this path, so the program cannot start: startError is set and the
        // outcome is Failed.
        const ElevationResult result = PkexecElevation(m_folder.filePath(QStringLiteral("missing-pkexec"))).run(QStringLiteral("true"));
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY(!result.startError.isEmpty());
    }

    void readsTheElevationSetting_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("system");
        // With the key absent, /usr/bin/pkexec is used and counts as the system pkexec. A named
        // absolute path is used as given and does not count as the system pkexec.
        QTest::newRow("absent: pkexec") << QVariantMap{} << "/usr/bin/pkexec" << true;
        QTest::newRow("named program") << QVariantMap{{QStringLiteral("CorvaneElevationCommand"), QStringLiteral("/opt/demo/elevate")}}
                                       << "/opt/demo/elevate" << false;
        QTest::newRow("relative is refused") << QVariantMap{{QStringLiteral("CorvaneElevationCommand"), QStringLiteral("elevate")}} << ""
                                             << false;
        QTest::newRow("not a string is refused") << QVariantMap{{QStringLiteral("CorvaneElevationCommand"), 3}} << "" << false;
    }
    void readsTheElevationSetting()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QString, program);
        QFETCH(bool, system);
        const SettingResult<PkexecElevation> elevation = PkexecElevation::fromSettings(BundleSettings(values));
        // An empty expected program marks a refused row, and the error must name the setting key.
        if (program.isEmpty()) {
            QVERIFY(!elevation);
            QVERIFY(elevation.error.contains(QLatin1String("CorvaneElevationCommand")));
            return;
        }
        QVERIFY(elevation);
        QCOMPARE(elevation.value->program(), program);
        QCOMPARE(elevation.value->isSystemPkexec(), system);
    }

    void checksRootOwnershipBeforeRealElevation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // empty: no problem
        QTest::newRow("system folders and programs") << "system" << "";
        // /tmp is world-writable, and its sticky bit does not exempt it.
        QTest::newRow("world-writable sticky folder as destination") << "tmp" << "/tmp can be changed by users other than root.";
        // A tester other than root owns its temporary folder, which is found first.
        QTest::newRow("file writable by others") << "writable"
                                                 << (ProgramRun::canSwitchUser() ? QStringLiteral("can be changed by users other than root.")
                                                                                 : QStringLiteral("is owned by a user other than root."));
        QTest::newRow("file of another user") << "foreign" << "is owned by a user other than root.";
        QTest::newRow("link into a folder of another user") << "link" << "is owned by a user other than root.";
    }
    void checksRootOwnershipBeforeRealElevation()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        // /bin/sh and /usr/bin are the baseline that the "system" row expects to pass. Every other
        // row adds one path that must fail.
        QStringList paths{QStringLiteral("/bin/sh"), QStringLiteral("/usr/bin")};
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("corvane-installer"));
        QFile created(file);
        QVERIFY(created.open(QIODevice::WriteOnly));
        created.close();
        if (kind == QLatin1String("tmp")) {
            paths << QStringLiteral("/tmp");
        } else if (kind == QLatin1String("writable")) {
            // Mode 0666 makes the file writable by group and others.
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
            paths << file;
        } else if (kind == QLatin1String("foreign")) {
            // chown works only for a tester who can switch user. The file then gets an owner other
            // than both root and the tester.
            if (ProgramRun::canSwitchUser())
                QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
            paths << file; // a non-root tester's own file is another user's than root's
        } else if (kind == QLatin1String("link")) {
            // Giving the temporary folder another owner puts the link's target inside a folder not
            // owned by root. The link itself sits in m_folder, so the check has to follow it to
            // find the problem.
            if (ProgramRun::canSwitchUser())
                QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534), 0);
            const QString link = m_folder.filePath(QStringLiteral("tools-link"));
            QVERIFY(QFile::link(file, link));
            paths << link;
        }
        // Empty when every path passes; otherwise it holds a message describing the problem.
        const std::optional<QString> found = PkexecElevation::rootOwnershipProblem(paths);
        if (problem.isEmpty()) {
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
            return;
        }
        QVERIFY(found);
        // Every message shares a fixed prefix and ends with the specific problem, so only the
        // ending varies from row to row.
        QVERIFY2(found->startsWith(QLatin1String("Administrator rights are not used: ")), qPrintable(*found));
        QVERIFY2(found->endsWith(problem), qPrintable(*found));
    }

    // The package command of the install road, run through the tool table and the elevation as
    // the hub runs it: the installer sees an empty environment and "/" as working folder.
    void runsThePackageCommandThroughTheToolTable()
    {
        // The fixtures supply the trust file and the installer identity used to build a signed
        // package in m_folder.
        SigningFixtures fixtures(m_folder.path());
        QVERIFY2(fixtures.isValid(), qPrintable(fixtures.error()));
        const QString payload = m_folder.filePath(QStringLiteral("payload"));
        QVERIFY(QDir().mkpath(payload + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver/Contents")));
        QFile plist(payload + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver/Contents/Info.plist"));
        QVERIFY(plist.open(QIODevice::WriteOnly) && plist.write("engine") == 6);
        plist.close();
        // The package name holds spaces and an apostrophe, which exercises the quoting below.
        const QString package = m_folder.filePath(QStringLiteral("Corvane Audio Engine's.pkg"));
        QVERIFY2(fixtures.makePackage(payload, package, fixtures.installer()), qPrintable(fixtures.error()));
        const QString root = m_folder.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root));

        // The table gives the installer --trust with the fixtures' trust file and --system-root
        // with root, so the install lands under root instead of /.
        const ToolTable table(TestPaths::binaryDir() + QStringLiteral("/bin"), fixtures.trustFile(), root);
        const std::optional<ToolInvocation> installer = table.lookup(QStringLiteral("/usr/sbin/installer"));
        QVERIFY(installer);
        // The lambda wraps a word in single quotes and writes each inner quote as '\'' (close,
        // escaped quote, reopen), so any text reaches sh as one word.
        const auto quoted = [](QString text) { return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\''); };
        QStringList words;
        for (const QString &word : QStringList{installer->program} + installer->leadingArguments)
            words << quoted(word);
        const QString command = words.join(QLatin1Char(' ')) + QStringLiteral(" -pkg ") + quoted(package) + QStringLiteral(" -target /");

        const ElevationResult result = testElevation().run(command);
        QVERIFY2(result.outcome == Outcome::Succeeded, result.errorOutput.constData());
        // Info.plist showing up under root proves the installer ran with its arguments intact.
        QVERIFY(QFile::exists(root + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver/Contents/Info.plist")));
    }
};

QTEST_GUILESS_MAIN(TestPkexecElevation)
#include "test_pkexecelevation.moc"
