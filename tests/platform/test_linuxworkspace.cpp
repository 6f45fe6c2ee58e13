/*
 * Tests LinuxWorkspace, which looks up application bundles (folders holding Contents/Info.plist
 * with an identifier and a program in Contents/MacOS) by identifier, tells whether one is running,
 * and launches one. The helpers build bundles, files with set permissions, and a fake process
 * table of numbered folders, all under a QTemporaryDir. The workspace is given the folders to
 * search and, in most tests, the path of that fake table; the last test passes none and then finds
 * the process it really launched. openApplication reports its outcome as a Workspace::OpenResult.
 */
#include "platform/linux/linuxworkspace.h"

#include "platform/linux/plistfile.h"
#include "platform/systempaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Creates Contents/MacOS and writes Info.plist; PlistFile::write returns a non-empty text on
// failure, and then the whole run stops.
QString writeBundle(const QString &folder, const QString &name, const QVariantMap &info)
{
    const QString bundle = folder + QLatin1Char('/') + name;
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    if (!PlistFile::write(bundle + QStringLiteral("/Contents/Info.plist"), info).isEmpty())
        qFatal("cannot write %s", qPrintable(bundle));
    return bundle;
}

// The smallest Info.plist a bundle needs, with the program named run unless a name is given.
QVariantMap identified(const QString &identifier, const QString &executable = QStringLiteral("run"))
{
    return {{QStringLiteral("CFBundleIdentifier"), identifier}, {QStringLiteral("CFBundleExecutable"), executable}};
}

void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // Permissions are set after closing, and only when some are given; otherwise the file keeps
    // the default ones.
    if (permissions)
        file.setPermissions(permissions);
}

/// A fake process table entry: `exe` links to `program`, `cmdline` holds `arguments`.
void addProcess(const QString &proc, int pid, const QString &program, const QStringList &arguments)
{
    const QString folder = proc + QLatin1Char('/') + QString::number(pid);
    QDir().mkpath(folder);
    // A symbolic link may point at a path that does not exist, so the table can show a deleted
    // program.
    QFile::link(program, folder + QStringLiteral("/exe"));
    QByteArray cmdline;
    for (const QString &argument : arguments)
        cmdline += argument.toUtf8() + '\0';
    writeFile(folder + QStringLiteral("/cmdline"), cmdline);
}

}

class TestLinuxWorkspace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsBundlesByIdentifierInOrder()
    {
        QTemporaryDir sandbox;
        const QString system = sandbox.path() + "/root/Applications";
        const QString user = sandbox.path() + "/home/Applications";
        writeBundle(system, "Notes.app", identified("com.example.notes"));
        // The bundle's name differs from the usual one, so it can only be found by its identifier.
        const QString systemLumo = writeBundle(system, "Renamed Lumo.app", identified("com.corvane.lumo"));
        const QString userLumo = writeBundle(user, "Corvane Lumo.app", identified("com.corvane.lumo"));
        const QString userOnly = writeBundle(user, "B.app", identified("com.corvane.dalmir"));
        writeBundle(user, "A.app", identified("com.corvane.dalmir"));
        writeBundle(user, "Broken.app", {});
        // Broken.app first gets a valid file, which is then overwritten with text that is no
        // property list; the search must skip it without failing.
        writeFile(user + "/Broken.app/Contents/Info.plist", "garbage");
        QDir().mkpath(user + "/NotABundle/Contents");

        // A system root and a home folder; applicationFolders turns them into the list to search,
        // with the system folder first, as the next check shows.
        LinuxWorkspace workspace(LinuxWorkspace::applicationFolders(SystemPaths(sandbox.path() + "/root"),
                                                                    sandbox.path() + "/home"));
        QCOMPARE(workspace.urlForApplication("com.corvane.lumo"), std::optional(systemLumo));
        // Within a folder, bundles are looked at by name.
        QCOMPARE(workspace.urlForApplication("com.corvane.dalmir"), std::optional(user + "/A.app"));
        QCOMPARE(workspace.urlForApplication("com.corvane.vestra"), std::nullopt);
        QCOMPARE(workspace.urlForApplication(""), std::nullopt);

        QVERIFY(QDir(systemLumo).removeRecursively());
        // Once the system copy is gone the user's copy is found, so the workspace does not keep
        // its first answer.
        QCOMPARE(workspace.urlForApplication("com.corvane.lumo"), std::optional(userLumo));
        Q_UNUSED(userOnly);
    }

    void bundleOfProgram_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bundle"); // empty: none
        QTest::newRow("program") << "/Applications/Corvane Lumo.app/Contents/MacOS/Lumo"
                                 << "/Applications/Corvane Lumo.app";
        QTest::newRow("nested helper") << "/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner"
                                       << "/A/Outer.app/Contents/Helpers/Inner.app";
        // The path is cleaned first: /A/./X.app becomes /A/X.app.
        QTest::newRow("not cleaned") << "/A/./X.app/Contents/MacOS/x" << "/A/X.app";
        // Only a program that sits directly inside Contents/MacOS counts.
        QTest::newRow("deeper than MacOS") << "/A/X.app/Contents/MacOS/lib/x" << "";
        QTest::newRow("resources") << "/A/X.app/Contents/Resources/x" << "";
        QTest::newRow("the folder itself") << "/A/X.app/Contents/MacOS/" << "";
        // A relative path gives no bundle, even with the right shape.
        QTest::newRow("relative") << "A/X.app/Contents/MacOS/x" << "";
        QTest::newRow("plain program") << "/usr/bin/sh" << "";
    }
    void bundleOfProgram()
    {
        QFETCH(QString, path);
        QFETCH(QString, bundle);
        QCOMPARE(LinuxWorkspace::bundleOfProgram(path), bundle.isEmpty() ? std::nullopt : std::optional(bundle));
    }

    void runningFromTheProcessTable()
    {
        QTemporaryDir sandbox;
        const QString apps = sandbox.path() + "/Applications";
        const QString lumo = writeBundle(apps, "Corvane Lumo.app", identified("com.corvane.lumo"));
        const QString vestra = writeBundle(apps, "Corvane Vestra.app", identified("com.corvane.vestra"));
        const QString pelko = writeBundle(apps, "Corvane Pelko.app", identified("com.corvane.pelko"));
        const QString ombrel = writeBundle(apps, "Corvane Ombrel.app", identified("com.corvane.ombrel"));
        const QString proc = sandbox.path() + "/proc";
        // The simple case: the program link points straight into the bundle.
        addProcess(proc, 100, lumo + "/Contents/MacOS/run", {lumo + "/Contents/MacOS/run"});
        // A script: the interpreter is the program, the script's path an argument.
        addProcess(proc, 200, "/usr/bin/dash", {"/bin/sh", vestra + "/Contents/MacOS/run", "--flag"});
        // Replaced on disk while running.
        addProcess(proc, 300, pelko + "/Contents/MacOS/run (deleted)", {"run"});
        // A file of the bundle that is no program of it.
        addProcess(proc, 400, "/usr/bin/dash", {"/bin/sh", ombrel + "/Contents/Resources/tool"});
        // Not a process folder.
        QDir().mkpath(proc + "/self");
        // self is not a number, so it is skipped even though its link points at Ombrel's program;
        // Ombrel must therefore read as not running.
        QFile::link(ombrel + "/Contents/MacOS/run", proc + "/self/exe");

        LinuxWorkspace workspace({apps}, proc);
        QVERIFY(workspace.isRunning("com.corvane.lumo"));
        QVERIFY(workspace.isRunning("com.corvane.vestra"));
        QVERIFY(workspace.isRunning("com.corvane.pelko"));
        QVERIFY(!workspace.isRunning("com.corvane.ombrel"));
        QVERIFY(!workspace.isRunning("com.corvane.dalmir"));
    }

    void refusesBundlesWithoutAUsableProgram_data()
    {
        // An invalid QVariant means the key is left out of Info.plist.
        QTest::addColumn<QVariant>("executable"); // invalid: key absent
        QTest::addColumn<bool>("writeInfo");
        QTest::newRow("no Info.plist") << QVariant("run") << false;
        QTest::newRow("no executable key") << QVariant() << true;
        QTest::newRow("executable not text") << QVariant(7) << true;
        QTest::newRow("empty name") << QVariant("") << true;
        QTest::newRow("path outside") << QVariant("../../../../bin/sh") << true;
        QTest::newRow("absolute path") << QVariant("/bin/sh") << true;
        QTest::newRow("dot dot") << QVariant("..") << true;
        QTest::newRow("missing program") << QVariant("absent") << true;
        QTest::newRow("not executable") << QVariant("data") << true;
    }
    void refusesBundlesWithoutAUsableProgram()
    {
        QFETCH(QVariant, executable);
        QFETCH(bool, writeInfo);
        QTemporaryDir sandbox;
        const QString bundle = sandbox.path() + "/X.app";
        QDir().mkpath(bundle + "/Contents/MacOS");
        // Readable and writable but not executable, for the "not executable" row; a row that names
        // an absent program finds nothing at all.
        writeFile(bundle + "/Contents/MacOS/data", "#!/bin/sh\nexit 0\n", QFile::ReadOwner | QFile::WriteOwner);
        if (writeInfo) {
            QVariantMap info{{"CFBundleIdentifier", "com.example.x"}};
            if (executable.isValid())
                info.insert("CFBundleExecutable", executable);
            QCOMPARE(PlistFile::write(bundle + "/Contents/Info.plist", info), QString());
        }
        // The process folder does not exist, so no process can make the bundle look as if it runs.
        LinuxWorkspace workspace({sandbox.path()}, sandbox.path() + "/no-proc");
        QCOMPARE(workspace.openApplication(bundle), Workspace::OpenResult::NotAnApplication);
    }

    void opensOneCopyWithoutAShell()
    {
        QTemporaryDir sandbox;
        // A name a shell would act on: it must reach the program as a plain file name.
        const QString bundle = writeBundle(sandbox.path(), "Odd $(touch pwned).app",
                                           identified("com.example.opened", "run; touch pwned"));
        const QString pidFile = sandbox.path() + "/pid";
        // The script writes its pid and then loops forever, so it keeps running while isRunning is
        // checked.
        writeFile(bundle + "/Contents/MacOS/run; touch pwned",
                  QStringLiteral("#!/bin/sh\necho $$ > '%1'\nwhile :; do sleep 1; done\n").arg(pidFile).toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        LinuxWorkspace workspace({sandbox.path()});
        QVERIFY(!workspace.isRunning("com.example.opened"));
        QCOMPARE(workspace.openApplication(bundle), Workspace::OpenResult::Launched);
        // Waits until the launched script has written its pid.
        QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        // Kills the script when the test ends, even if a check below fails.
        const auto cleanup = qScopeGuard([pid] { ::kill(pid, SIGKILL); });

        QTRY_VERIFY(workspace.isRunning("com.example.opened"));
        // A second open of a running bundle reports AlreadyRunning and starts no new copy.
        QCOMPARE(workspace.openApplication(bundle), Workspace::OpenResult::AlreadyRunning);
        QVERIFY(!QFileInfo::exists(sandbox.path() + "/pwned"));
        // The home folder is checked too, since the working folder of a child started by a shell
        // is not known.
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/pwned"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxWorkspace)
#include "test_linuxworkspace.moc"
