// What `cmake --install` puts under a prefix is a hub that runs from there: the program, what it
// reads beside itself, its desktop entry and icon, and the stand-ins of the system tools that
// its install road calls through the tool table.
#include "platform/bundlesettings.h"
#include "platform/tooltable.h"
#include "tests/support/testpaths.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestInstallation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anInstalledHubHasWhatItRunsWith()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CORVANE_CMAKE_COMMAND), {QStringLiteral("--install"), TestPaths::binaryDir(),
                                                            QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(cmake.waitForFinished(120000));
        QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll().constData());

        // An installed hub finds its tools in its own folder; a missing one fails every install.
        const SettingResult<ToolTable> tools = ToolTable::fromSettings(BundleSettings(), prefix.filePath(QStringLiteral("bin")));
        QVERIFY2(tools, qPrintable(tools.error));
        for (const QString &program : tools.value->programs())
            QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        for (const char *path : {"share/corvane-hub/Info.plist", "lib/corvane-hub/libcorvane-transfer.so",
                                 "share/applications/com.corvane.hub.desktop",
                                 "share/icons/hicolor/scalable/apps/com.corvane.hub.svg",
                                 "share/icons/hicolor/48x48/apps/com.corvane.hub.png"})
            QVERIFY2(QFileInfo::exists(prefix.filePath(QString::fromLatin1(path))), path);

        QProcess hub;
        hub.start(prefix.filePath(QStringLiteral("bin/corvane-hub")), {QStringLiteral("--version")});
        QVERIFY(hub.waitForFinished(20000));
        QCOMPARE(hub.exitCode(), 0);
        QVERIFY(hub.readAllStandardOutput().startsWith("corvane-hub "));
    }
};

QTEST_GUILESS_MAIN(TestInstallation)
#include "test_installation.moc"
