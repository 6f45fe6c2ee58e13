/*
 * Tests for running helper tools and administrator commands: how an exit status and merged output
 * become a success value or a failure message, how values are shell-quoted, and how elevation
 * outcomes map to failures. Two scripted Elevation classes let the tests fix an elevation's answer
 * or hold every call open, so no real dialog is needed. Tests that need a real shell use /bin/sh,
 * either with -c through runTool or through the fixture's test elevation. The pool test checks
 * that commands started on their own thread do not take threads from the global QThreadPool.
 */
#include "hub/install/administratorprivileges.h"
#include "hub/install/installtools.h"
#include "hub/install/runtool.h"
#include "hub/install/shellquoted.h"

#include "installfixture.h"

#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

namespace {
// Every shell-based case runs its script as "sh -c script", so each case's exit status and output
// come from the script alone.
const QString sh = QStringLiteral("/bin/sh");

// An elevation that answers as told and records what it was asked to run.
class ScriptedElevation : public Elevation
{
public:
    // The result is fixed at construction, so every run call returns the same outcome, status and
    // output.
    explicit ScriptedElevation(ElevationResult result) : m_result(std::move(result)) {}
    ElevationResult run(const QString &commandLine) override
    {
        // Each command line is recorded as passed, so a test can check that
        // runWithAdministratorPrivileges hands its command on unchanged and calls the elevation
        // exactly once.
        commands << commandLine;
        return m_result;
    }
    QStringList commands;

private:
    ElevationResult m_result;
};

// An elevation whose dialog stays open until the test closes every one at once.
class BlockingElevation : public Elevation
{
public:
    // The counter goes up before the call blocks, so once started equals the number of commands,
    // every command is inside run and holding a thread.
    ElevationResult run(const QString &) override
    {
        ++started;
        // Blocks until closeDialogs releases a permit. Each release of n lets exactly n waiting
        // calls finish.
        m_gate.acquire();
        return ElevationResult{ElevationResult::Outcome::Succeeded, 0, {}, {}};
    }
    void closeDialogs(int count) { m_gate.release(count); }
    // Atomic because run is called from several threads at once while the test polls the value.
    std::atomic<int> started = 0;

private:
    QSemaphore m_gate;
};

// Builds a result from its four parts. The start error defaults to empty for outcomes that did
// start.
ElevationResult elevationResult(ElevationResult::Outcome outcome, int status, const QByteArray &errorOutput, const QString &startError = {})
{
    ElevationResult result;
    result.outcome = outcome;
    result.exitStatus = status;
    result.errorOutput = errorOutput;
    result.startError = startError;
    return result;
}
}

class TestRunTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is a shell script, whether it should succeed, and the expected text. That text is
    // the value on success and the error message on failure.
    void runToolTurnsStatusAndOutputIntoAResult_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");

        // Leading and trailing line breaks and spaces are trimmed, but inner spacing stays: "\n
        // signed by the maker \n\n" becomes "signed by the maker".
        QTest::newRow("success, trimmed") << "printf '\\n  signed by the maker \\n\\n'" << true << "signed by the maker";
        QTest::newRow("success, silent") << "exit 0" << true << "";
        // Standard output and standard error are merged in the order they were written. This is
        // why "two", sent to stderr, sits between "one" and "three".
        QTest::newRow("both outputs, in order") << "echo one; echo two >&2; echo three" << true << "one\ntwo\nthree";
        QTest::newRow("failure with output") << "echo 'rejected: no signature' >&2; exit 3" << false << "rejected: no signature";
        // A failure with no output gets the generic toolFailedText rather than an empty message.
        QTest::newRow("failure, silent") << "exit 1" << false << toolFailedText;
        // Output made only of whitespace counts as no output once it is trimmed, so the generic
        // text is used here too.
        QTest::newRow("failure, only blanks") << "printf ' \\n\\t\\n'; exit 1" << false << toolFailedText;
        // Valid UTF-8 bytes still decode, and the one invalid byte becomes U+FFFD, so the rest of
        // the message stays readable.
        QTest::newRow("invalid UTF-8 kept readable") << "printf 'caf\\303\\251 \\377 ok'; exit 1" << false
                                                     << QStringLiteral("caf\u00e9 \ufffd ok");
        // The shell kills itself, so there is no normal exit status. This still counts as a
        // failure and gets the generic text.
        QTest::newRow("killed by a signal") << "kill -9 $$" << false << toolFailedText;
    }
    void runToolTurnsStatusAndOutputIntoAResult()
    {
        QFETCH(QString, script);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        const HubResult<QString> result = runTool(sh, {QStringLiteral("-c"), script});
        QCOMPARE(bool(result), succeeds);
        // A failed result has no value and a successful one has no error, so only the side that
        // exists is read.
        QCOMPARE(succeeds ? result.value() : result.error().message(), text);
    }

    void runToolDrainsLargeOutput()
    {
        // More than any pipe holds: the tool must not block on a full pipe.
        const HubResult<QString> result = runTool(sh, {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; exit 2")});
        // Exit status 2 makes this a failure, and about 3 MB of output must still be read in full
        // rather than stall the run.
        QVERIFY(!result);
        // The failure message carries the tool's output, which here begins with the x characters.
        QVERIFY(result.error().message().startsWith(QStringLiteral("xxxx")));
    }

    void runToolReportsAProgramThatCannotStart()
    {
        QTemporaryDir folder;
        // A path inside a fresh temporary folder cannot exist, so the start must fail. The error
        // message must name the program.
        const HubResult<QString> result = runTool(folder.filePath(QStringLiteral("no-such-tool")), {});
        QVERIFY(!result);
        QVERIFY2(result.error().message().contains(QStringLiteral("no-such-tool")), qPrintable(result.error().message()));
    }

    void runToolLooksUpTheSystemPath()
    {
        QTemporaryDir folder;
        // The trust path points into a fresh temporary folder where no trust file exists.
        const InstallTools tools(ToolTable(InstallFixture::toolsFolder(), folder.filePath(QStringLiteral("trust")), QStringLiteral("/")),
                                 InstallFixture::testElevation(), false);
        // The stand-in gets its trust file first; a missing one is its own refusal.
        const HubResult<QString> result = runTool(tools, QStringLiteral("/usr/bin/codesign"), {QStringLiteral("--verify"), folder.path()});
        // runTool with a system path runs the tool the table maps it to. The refusal names the
        // missing trust file, which shows the mapped tool ran with that path.
        QVERIFY(!result);
        QVERIFY2(result.error().message().contains(folder.filePath(QStringLiteral("trust"))), qPrintable(result.error().message()));

        const HubResult<QString> unknown = runTool(tools, QStringLiteral("/usr/bin/true"), {});
        QVERIFY(!unknown);
        // A system path the table does not map fails before anything runs, with a fixed message
        // naming the path.
        QCOMPARE(unknown.error().message(), QStringLiteral("/usr/bin/true is not available on this system."));
    }

    // Each value must reach the shell as exactly one word, with no splitting, globbing, expansion
    // or command substitution.
    void shellQuotedValuesStayOneLiteralWord_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "/Applications";
        // The empty string must still produce one empty argument, so the expected output is just
        // "|0".
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "/Applications/Corvane Vestra.app";
        QTest::newRow("single quotes") << "it's 'quoted''";
        QTest::newRow("double quotes and backslashes") << "say \"hi\" \\n \\\\";
        // $HOME, $( ), backticks, ${ } and * must all print as written. If any of them expanded or
        // ran, the output would differ.
        QTest::newRow("expansions") << "$HOME $(touch /tmp/corvane-owned) `id` ${x:-y} *";
        QTest::newRow("line breaks") << "one\ntwo\n";
        QTest::newRow("requirement") << "=anchor apple generic and identifier \"com.corvane.vestra\"";
    }
    // printf '%s|' prints each argument followed by one "|". If quoting split the value into
    // several words, extra "|" marks would appear.
    void shellQuotedValuesStayOneLiteralWord()
    {
        QFETCH(QString, value);
        QProcess shell;
        shell.start(sh, {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + shellQuoted(value) + QStringLiteral("; printf '%s' $#"),
                         QStringLiteral("sh")});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), value + QStringLiteral("|0"));
    }

    void administratorCommandsMapTheElevationsOutcome_data()
    {
        using Outcome = ElevationResult::Outcome;
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");

        // A successful run gives no failure, even when the elevation wrote to standard error.
        QTest::newRow("success") << int(Outcome::Succeeded) << 0 << QByteArray("noise\n") << "" << false << "";
        // A dismissed dialog maps to cancelledText whatever its status or output, so the
        // elevation's own wording is never shown.
        QTest::newRow("dismissed") << int(Outcome::Dismissed) << 126 << QByteArray("Error executing command as another user: Request dismissed\n")
                                   << "" << true << cancelledText;
        QTest::newRow("failed, trimmed") << int(Outcome::Failed) << 1 << QByteArray("\n  mv: cannot move  \n") << "" << true
                                         << "mv: cannot move";
        // Unlike runTool, a silent administrator failure carries an empty message rather than a
        // generic one.
        QTest::newRow("failed, silent") << int(Outcome::Failed) << 4 << QByteArray() << "" << true << "";
        // Error output that is not valid UTF-8 gives an empty message here, not a decoded one.
        QTest::newRow("failed, invalid UTF-8") << int(Outcome::Failed) << 1 << QByteArray("Cancelled \xff\xfe") << "" << true << "";
        // When the command could not start, the start error becomes the message.
        QTest::newRow("not started") << int(Outcome::Failed) << -1 << QByteArray() << "execve: No such file or directory" << true
                                     << "execve: No such file or directory";
    }
    void administratorCommandsMapTheElevationsOutcome()
    {
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(QByteArray, errorOutput);
        QFETCH(QString, startError);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        ScriptedElevation elevation(elevationResult(ElevationResult::Outcome(outcome), status, errorOutput, startError));
        // The command line is passed to the elevation as given. The next check confirms exactly
        // one call with that string.
        const HubFailure failure = runWithAdministratorPrivileges(elevation, QStringLiteral("/bin/true"));
        QCOMPARE(elevation.commands, QStringList{QStringLiteral("/bin/true")});
        QCOMPARE(bool(failure), fails);
        if (failure)
            QCOMPARE(failure->message(), message);
    }

    void aSucceedingCommandsErrorOutputGoesToTheLog()
    {
        ScriptedElevation elevation(elevationResult(ElevationResult::Outcome::Succeeded, 0,
                                                    QByteArray("rm: cannot remove 'stage': Device or resource busy\n"), {}));
        // ignoreMessage requires this exact warning to be logged. Success with error output still
        // returns no failure, but the error text is logged as a warning with its trailing line
        // break trimmed.
        QTest::ignoreMessage(QtWarningMsg,
                             "An administrator command succeeded but reported: rm: cannot remove 'stage': Device or resource busy");
        QVERIFY(!runWithAdministratorPrivileges(elevation, QStringLiteral("/bin/true")));
    }

    void administratorCommandsReachTheShellUnchanged()
    {
        QTemporaryDir folder;
        // The output name holds an apostrophe, so the redirection target is quoted as well as the
        // printed text.
        const QString output = folder.filePath(QStringLiteral("it's out"));
        const QString text = QStringLiteral("a \"quoted\" back\\slash $HOME");
        const std::shared_ptr<Elevation> elevation = InstallFixture::testElevation();
        // The test elevation runs the command line through a shell. The file must then hold the
        // text byte for byte, with $HOME unexpanded and the quotes and backslash kept.
        const HubFailure failure =
            runWithAdministratorPrivileges(*elevation, QStringLiteral("printf '%s' ") + shellQuoted(text) + QStringLiteral(" > ")
                                                          + shellQuoted(output));
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }

    // Dialogs left open, more of them than the shared pool has threads: the pool's other work
    // (hashing, mounting, the keychain) still gets done.
    void administratorCommandsLeaveTheSharedPoolFree()
    {
        const auto elevation = std::make_shared<BlockingElevation>();
        const auto tools = std::make_shared<const InstallTools>(
            ToolTable(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent.trust"), QStringLiteral("/")), elevation, false);
        // One more command than the global pool has threads. If the commands used that pool, it
        // would be full and the work below could never start.
        const int dialogs = QThreadPool::globalInstance()->maxThreadCount() + 1;
        QList<QFuture<HubFailure>> commands;
        for (int i = 0; i < dialogs; ++i)
            commands << runWithAdministratorPrivilegesOnOwnThread(tools, QStringLiteral("true"), {});
        // Waits until every command is blocked inside run, so all of them are holding threads at
        // the same time.
        QTRY_COMPARE_WITH_TIMEOUT(elevation->started.load(), dialogs, 60000);

        // This job goes to the global pool, so it finishing shows a pool thread is still free.
        const QFuture<int> work = QtConcurrent::run([] { return 42; });
        QTRY_VERIFY_WITH_TIMEOUT(work.isFinished(), 60000);
        QCOMPARE(work.result(), 42);

        // Releases every blocked call. Each then returns Succeeded, so every future must end with
        // no failure.
        elevation->closeDialogs(dialogs);
        for (QFuture<HubFailure> &command : commands) {
            command.waitForFinished();
            QVERIFY(!command.result());
        }
    }

    void administratorCommandsCarryTheirErrorOutput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        // A command that fails with its own error output gets that output as the message.
        QTest::newRow("own message") << "echo 'The installation destination is a symbolic link.' >&2; exit 1"
                                     << "The installation destination is a symbolic link.";
        // A silent nonzero exit gives a failure with an empty message.
        QTest::newRow("silent") << "exit 5" << "";
        // The command's own 126 is a failure, never the dismissed dialog.
        QTest::newRow("exits 126") << "echo 'cannot execute' >&2; exit 126" << "cannot execute";
    }
    void administratorCommandsCarryTheirErrorOutput()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        const HubFailure failure = runWithAdministratorPrivileges(*InstallFixture::testElevation(), command);
        QVERIFY(failure);
        QCOMPARE(failure->message(), message);
    }

    void realElevationNeedsFoldersOnlyRootCanChange()
    {
        // An empty folder under a fresh temporary directory, whose permissions the test then opens
        // up.
        QTemporaryDir folder;
        const QString open = folder.filePath(QStringLiteral("Applications"));
        QVERIFY(QDir().mkpath(open));
        // In Qt's permission flags this sets every read, write and execute bit, so any user can
        // change the folder.
        QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        auto elevation = std::make_shared<ScriptedElevation>(elevationResult(ElevationResult::Outcome::Succeeded, 0, {}));
        // The final true enables the folder check before elevating, which must refuse because the
        // folder is writable by others.
        const InstallTools tools(ToolTable(InstallFixture::toolsFolder(), folder.filePath(QStringLiteral("trust")), QStringLiteral("/")),
                                 elevation, true);
        const HubFailure failure = runWithAdministratorPrivileges(tools, QStringLiteral("/bin/true"), {open});
        QVERIFY(failure);
        QVERIFY2(failure->message().startsWith(QStringLiteral("Administrator rights are not used: ")), qPrintable(failure->message()));
        // The refusal happens before elevation, so the scripted elevation was never asked to run
        // anything.
        QVERIFY(elevation->commands.isEmpty());

        // A stand-in elevation grants no rights, so nothing is checked.
        const InstallTools standIn(ToolTable(InstallFixture::toolsFolder(), folder.filePath(QStringLiteral("trust")), QStringLiteral("/")),
                                   elevation, false);
        // With the check disabled, the same call succeeds and the command reaches the elevation
        // unchanged.
        QVERIFY(!runWithAdministratorPrivileges(standIn, QStringLiteral("/bin/true"), {open}));
        QCOMPARE(elevation->commands, QStringList{QStringLiteral("/bin/true")});
    }

    void commandLinesQuoteTheirValues()
    {
        // Each configured path has a space or an apostrophe, so every value must be quoted for the
        // expected command lines to match.
        const InstallTools tools(ToolTable(QStringLiteral("/opt/corvane tools"), QStringLiteral("/etc/trust"), QStringLiteral("/srv/it's root")),
                                 InstallFixture::testElevation(), false);
        // Every path and flag value is wrapped in single quotes, and each apostrophe becomes '\''.
        // For example, "it's" becomes 'it'\''s'. The words -pkg, -target and / are left unquoted.
        QCOMPARE(installPackageCommand(tools, QStringLiteral("/home/u/.cache/Dalmir's 2.0.pkg")),
                 QStringLiteral("'/opt/corvane tools/corvane-installer' '--trust' '/etc/trust' '--system-root' '/srv/it'\\''s root' "
                                "-pkg '/home/u/.cache/Dalmir'\\''s 2.0.pkg' -target /"));
        // The tool path is quoted while the fixed word coreaudiod is not.
        QCOMPARE(restartAudioCommand(tools), QStringLiteral("'/opt/corvane tools/corvane-restart-audio' coreaudiod"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRunTool)
#include "test_runtool.moc"
