// The hub's command line: its own options, Qt's, and links, read before any window exists.
#include "buildconfig.h"
#include "hub/app/commandline.h"
#include "tests/support/testpaths.h"

#include <QProcess>
#include <QtTest>

using Action = CommandLine::Action;
// Declaring the enum as a metatype lets QTest::addColumn<Action> and QFETCH carry it through the
// data table.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// The program as a terminal with no display starts it: `environment` ("NAME=value") is all the
// display and platform it is given.
void runWithoutDisplay(QProcess &hub, const QStringList &arguments, const QStringList &environment = {})
{
    // The child starts from the test's own environment, so PATH and the rest still reach it.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Every display and platform variable and CORVANE_INFO_PLIST is removed, so nothing of the
    // machine running the tests reaches the child; only what `environment` adds does.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "CORVANE_INFO_PLIST"})
        variables.remove(QString::fromLatin1(name));
    // Each entry is split at its first '=': "DISPLAY=:4095" gives DISPLAY and ":4095", and a value
    // that holds '=' of its own stays whole, since section 1 runs to the end.
    for (const QString &entry : environment)
        variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // The environment has to be set before start(), because QProcess reads it when it launches the
    // program.
    hub.setProcessEnvironment(variables);
    // start() returns at once; each caller then waits with waitForFinished and reads both
    // channels.
    hub.start(TestPaths::program(u"corvane-hub"_qs), arguments);
}

}

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the words after the program's name, the action the parse must choose, and the
    // text it must produce; an empty text means nothing is printed.
    void readsOptionsQtOptionsAndLinks_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("output");
        const QString usage = QStringLiteral("Usage: corvane-hub [OPTION]... [LINK]...");
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString();
        QTest::newRow("a link") << QStringList{u"corvane://install/lumo"_qs} << Action::Run << QString();
        // Qt's options and their values are the application's to read, with one dash or two.
        QTest::newRow("Qt options") << QStringList{u"-platform"_qs, u"offscreen"_qs, u"--style"_qs, u"Basic"_qs,
                                                   u"-reverse"_qs, u"-qmljsdebugger=port:4000"_qs, u"corvane://install/lumo"_qs}
                                    << Action::Run << QString();
        // "--help" here is the value of -qwindowtitle, so it must not be read as a request for
        // help.
        QTest::newRow("an option's value is not an option") << QStringList{u"-qwindowtitle"_qs, u"--help"_qs}
                                                            << Action::Run << QString();
        QTest::newRow("--help") << QStringList{u"--help"_qs} << Action::PrintHelp << usage;
        QTest::newRow("-h after a link") << QStringList{u"corvane://install/lumo"_qs, u"-h"_qs} << Action::PrintHelp << usage;
        QTest::newRow("--version") << QStringList{u"--version"_qs} << Action::PrintVersion
                                   << QStringLiteral("corvane-hub %1 (build %2)\n").arg(BuildConfig::version, BuildConfig::buildNumber);
        // The message's second line points to --help, and Refuse carries the whole text, both
        // lines.
        QTest::newRow("unknown long option") << QStringList{u"--frobnicate"_qs} << Action::Refuse
                                             << u"corvane-hub: unknown option '--frobnicate'\nTry 'corvane-hub --help' for more information.\n"_qs;
        QTest::newRow("unknown short option after a link") << QStringList{u"corvane://install/lumo"_qs, u"-x"_qs} << Action::Refuse
                                                           << u"corvane-hub: unknown option '-x'\nTry 'corvane-hub --help' for more information.\n"_qs;
        // The first word that means something decides.
        QTest::newRow("unknown option before --help") << QStringList{u"--frobnicate"_qs, u"--help"_qs} << Action::Refuse
                                                      << u"corvane-hub: unknown option '--frobnicate'\nTry 'corvane-hub --help' for more information.\n"_qs;
    }
    void readsOptionsQtOptionsAndLinks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, output);
        // parse() is given only the arguments, never the program's own name, as the rows show.
        const CommandLine read = CommandLine::parse(arguments);
        QCOMPARE(read.action, action);
        // Help is checked by its first line only, so the rest of the help text can change without
        // this test.
        if (action == Action::PrintHelp)
            QVERIFY2(read.output.startsWith(output), qPrintable(read.output));
        else
            QCOMPARE(read.output, output);
    }

    // The program itself, on a machine with no display: a window could not even be tried.
    void theProgramPrintsAndExitsWithoutADisplay_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Help and version go to standard output with status 0, and nothing to standard error.
        QTest::newRow("--help") << u"--help"_qs << 0 << u"Usage: corvane-hub [OPTION]... [LINK]...\n"_qs << QString();
        QTest::newRow("--version") << u"--version"_qs << 0
                                   << QStringLiteral("corvane-hub %1 (build %2)\n").arg(BuildConfig::version, BuildConfig::buildNumber)
                                   << QString();
        // A refused option exits with status 2, writes nothing to standard output, and writes its
        // complaint to standard error.
        QTest::newRow("unknown option") << u"--frobnicate"_qs << 2 << QString()
                                        << u"corvane-hub: unknown option '--frobnicate'\n"_qs;
    }
    void theProgramPrintsAndExitsWithoutADisplay()
    {
        QFETCH(QString, argument);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess hub;
        runWithoutDisplay(hub, {argument});
        // Waits at most 20 seconds, so a hub that hangs fails the row instead of stalling the
        // suite.
        QVERIFY(hub.waitForFinished(20000));
        QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hub.exitCode(), status);
        const QString printed = QString::fromLocal8Bit(hub.readAllStandardOutput());
        const QString complained = QString::fromLocal8Bit(hub.readAllStandardError());
        // An empty expectation demands silence on that channel; otherwise only a prefix is
        // checked, so the second line of the unknown-option message may follow.
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QVERIFY2(err.isEmpty() ? complained.isEmpty() : complained.startsWith(err), qPrintable(complained));
    }

    // Where no display can be opened, the hub says so in one line and exits with status 1,
    // instead of Qt's abort (and its advice to reinstall).
    void theProgramSaysWhenNoDisplayCanBeOpened_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("reason");
        // No X server listens on display 4095 (Xvfb and desktops take the low numbers).
        QTest::newRow("no display set") << QStringList{} << u"neither DISPLAY nor WAYLAND_DISPLAY is set"_qs;
        QTest::newRow("an X display that is not there") << QStringList{u"DISPLAY=:4095"_qs} << u"DISPLAY=:4095 cannot be reached"_qs;
        QTest::newRow("a Wayland display that is not there") << QStringList{u"WAYLAND_DISPLAY=corvane-none"_qs}
                                                            << u"WAYLAND_DISPLAY=corvane-none cannot be reached"_qs;
        // With both displays set, the reason names Wayland's first, then X's.
        QTest::newRow("neither display there") << QStringList{u"DISPLAY=:4095"_qs, u"WAYLAND_DISPLAY=corvane-none"_qs}
                                               << u"neither WAYLAND_DISPLAY=corvane-none nor DISPLAY=:4095 can be reached"_qs;
        // A platform named outright is reported in place of the unreachable X display beside it.
        QTest::newRow("a platform that does not exist") << QStringList{u"DISPLAY=:4095"_qs, u"QT_QPA_PLATFORM=corvane-none"_qs}
                                                        << u"Qt's platform \"corvane-none\" could not be started"_qs;
    }
    void theProgramSaysWhenNoDisplayCanBeOpened()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, reason);
        QProcess hub;
        // Settings of the test's own, so that nothing after the display could stop the hub first.
        runWithoutDisplay(hub, {},
                          environment << u"CORVANE_INFO_PLIST=%1/tests/empty-Info.plist"_qs.arg(TestPaths::binaryDir()));
        QVERIFY(hub.waitForFinished(20000));
        const QString complained = QString::fromLocal8Bit(hub.readAllStandardError());
        // Standard error is the message, so a crash shows what the hub printed before it died.
        QVERIFY2(hub.exitStatus() == QProcess::NormalExit, qPrintable(complained));
        QCOMPARE(hub.exitCode(), 1);
        // Standard error is compared whole, so the hub must write exactly this one line and
        // nothing before or after it.
        QCOMPARE(complained, u"corvane-hub: cannot open a display (%1)\n"_qs.arg(reason));
        // A refused display writes nothing to standard output.
        QCOMPARE(hub.readAllStandardOutput(), QByteArray());
    }
};

// The test process itself needs no display; only the child program is run without one.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
