#include "hub/install/installpipeline.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"
#include "platform/linux/linuxworkspace.h"
#include "platform/linux/pkexecelevation.h"

#include "tests/hub/model/hubfixture.h"
#include "tests/support/privatesystembus.h"
#include "tests/support/rootsandbox.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testpaths.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {
const QString ellipsis = QString(QChar(0x2026));

QStringList installedEntries(const QString &name, const QString &version)
{
    return {QStringLiteral("Downloading %1 %2").arg(name, version) + ellipsis, QStringLiteral("Verifying %1").arg(name) + ellipsis,
            QStringLiteral("Installing %1 %2 (administrator password)").arg(name, version) + ellipsis,
            QStringLiteral("Installed %1 %2").arg(name, version)};
}

/// Why `path` is not owned by root or can be written by others; empty when it is root's alone.
QString notRootsAlone(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return path + QStringLiteral(" is missing");
    if (st.st_uid != 0)
        return path + QStringLiteral(" is owned by uid %1").arg(st.st_uid);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)))
        return path + QStringLiteral(" has mode %1").arg(st.st_mode & 07777, 0, 8);
    return {};
}
}

// A signed demo release installed the way the hub installs on a real system: the system's
// pkexec (asking a polkitd of the test's own, see tests/support/with-private-system-bus) runs the
// engine's package and then the application's install script as root, into a sandbox system
// root whose tools, trust file and destination folders root alone can change.
class TestRealPkexecInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    std::unique_ptr<RootSandbox> m_sandbox;
    TestAccountServer m_server;
    QString m_trust;

private Q_SLOTS:
    void initTestCase()
    {
        if (const std::optional<QString> reason = PrivateSystemBus::unavailableReason())
            QSKIP(qPrintable(*reason));
        QVERIFY(m_work.isValid());
        m_sandbox = std::make_unique<RootSandbox>();
        QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->error()));

        // Signed releases and their trust file, made the way the demo makes them.
        const QString demo = m_work.filePath(QStringLiteral("demo"));
        QProcess releases;
        releases.start(TestPaths::sourceDir() + QStringLiteral("/scripts/make-demo-releases"), {TestPaths::binaryDir(), demo});
        QVERIFY(releases.waitForFinished(120000));
        QVERIFY2(releases.exitStatus() == QProcess::NormalExit && releases.exitCode() == 0, releases.readAllStandardError().constData());
        m_trust = demo + QStringLiteral("/signing/trust.conf");
        QVERIFY2(m_server.start({.releasesDir = demo + QStringLiteral("/releases"), .extraArguments = {}}),
                 qPrintable(m_server.errorString()));
    }

    void installsAnApplicationAndItsEngineAsRoot()
    {
        SettingResult<InstallTools> tools = m_sandbox->tools(m_trust);
        QVERIFY2(tools, qPrintable(tools.error));
        const auto *elevation = dynamic_cast<const PkexecElevation *>(&tools.value->elevation());
        QVERIFY(elevation && elevation->isSystemPkexec());
        const InstallTools verifier = *tools.value;

        HubFixture user;
        HubEnvironment environment = user.environment(m_server.baseUrl(), m_server.trust());
        environment.paths = SystemPaths(m_sandbox->systemRoot());
        environment.workspace = std::make_shared<LinuxWorkspace>(LinuxWorkspace::applicationFolders(environment.paths, user.home()),
                                                                 m_work.filePath(QStringLiteral("no-proc")));
        HubModel hub(environment);
        hub.setInstallTools(std::move(*tools.value));
        QCoro::waitFor(hub.checkForUpdates());
        QVERIFY(hub.manifest());
        const CorvaneProduct pelko = CorvaneProduct::Pelko;
        QCOMPARE(hub.states().value(pelko), InstallState::notInstalled());
        const qsizetype before = hub.activity().size();

        // Pelko needs the audio engine, which is not installed yet: its package goes first.
        QCoro::waitFor(hub.install(pelko));

        QStringList messages;
        for (qsizetype i = before; i < hub.activity().size(); ++i)
            messages << hub.activity().at(i).message;
        QCOMPARE(messages, installedEntries(InstallPipeline::engineReleaseName, QStringLiteral("2.0.0"))
                               + installedEntries(QStringLiteral("Pelko"), QStringLiteral("2.1.0")));
        QCOMPARE(hub.states().value(pelko), InstallState::installed(QStringLiteral("2.1.0")));
        QCOMPARE(hub.installed().value(pelko).build, 210);
        QCOMPARE(hub.engineVersions().value(QStringLiteral("CorvaneAudioEngine.driver")), QStringLiteral("2.0.0"));

        // What root put in place is root's alone, and the application still carries the maker's
        // signature for exactly this product.
        const QString app = m_sandbox->systemRoot() + QStringLiteral("/Applications/") + pelko.appBundleName();
        const QString driver = m_sandbox->systemRoot() + QStringLiteral("/Library/Audio/Plug-Ins/HAL/CorvaneAudioEngine.driver");
        for (const QString &path : {app, app + QStringLiteral("/Contents/MacOS/pelko"), driver + QStringLiteral("/Contents/Info.plist")}) {
            const QString problem = notRootsAlone(path);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        const HubFailure verified = VerifiedDiskImage::verifyApp(verifier, app, pelko);
        QVERIFY2(!verified, qPrintable(verified ? verified->localizedDescription() : QString()));
        // Nothing of the install is left beside the application.
        QCOMPARE(QDir(m_sandbox->systemRoot() + QStringLiteral("/Applications")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{pelko.appBundleName()});
    }
};

QTEST_GUILESS_MAIN(TestRealPkexecInstall)
#include "test_realpkexecinstall.moc"
