// The hub as a user meets it: the real corvane-hub on an X display of its own, driven with the
// keyboard through the e-mail sign-in, then asked by a "corvane:" link (a second launch) to
// install an application from the local account server's signed releases. Screenshots of each
// step and of each screen, in the light and the dark appearance (switched through a stand-in
// portal), and at a larger desktop font, go to build/tests/e2e-screenshots/.
#include "platform/linux/plistfile.h"
#include "tests/support/standinportal.h"
#include "tests/support/testaccountserver.h"
#include "tests/support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString email = QStringLiteral("ada@example.com");

}

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    TestAccountServer m_server;
    QProcess m_display;
    QString m_displayName;
    QProcess m_bus;
    StandInPortal m_portal;
    QProcess m_hub;
    QProcessEnvironment m_environment;
    QString m_root;
    QString m_screenshots;

    [[nodiscard]] QString path(const QString &relative) const { return m_work.filePath(relative); }

    /// Runs a helper program on the hub's display; its standard output, or none when it failed.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments, int timeoutMs = 20000, bool quiet = false)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            qWarning() << program << arguments << "did not finish";
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            if (!quiet)
                qWarning() << program << arguments << "failed:" << process.readAllStandardError();
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    /// Waits until the hub has a visible window of exactly this title; its X window id. Titles
    /// are compared here, not by xdotool's pattern, which reads "—" as bytes.
    QString waitForWindow(const QString &title)
    {
        QDeadlineTimer deadline(30000);
        QStringList shown;
        while (!deadline.hasExpired()) {
            shown.clear();
            const auto found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--name"), QStringLiteral(".")},
                                   5000, true);
            for (const QByteArray &id : found ? found->trimmed().split('\n') : QByteArrayList()) {
                const auto name = id.isEmpty() ? std::nullopt
                                               : run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id)},
                                                     5000, true);
                if (!name)
                    continue;
                shown << QString::fromUtf8(name->chopped(name->endsWith('\n') ? 1 : 0));
                if (shown.constLast() == title)
                    return QString::fromLatin1(id);
            }
            QTest::qWait(200);
        }
        qWarning() << "no window" << title << "among" << shown;
        return {};
    }

    /// A key of the hub's desktop entry.
    static QString desktopEntryKey(const QString &key)
    {
        QFile file(TestPaths::sourceDir() + QStringLiteral("/hub/app/com.corvane.hub.desktop"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
        return {};
    }

    bool screenshot(const QString &name)
    {
        // Let the last change finish drawing.
        QTest::qWait(700);
        return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              m_screenshots + QLatin1Char('/') + name + QStringLiteral(".png")})
            .has_value();
    }

    /// The screen as it is now, then again in the other appearance.
    bool screenshotBothAppearances(const QString &name)
    {
        const QString appearance = QStringLiteral("org.freedesktop.appearance");
        const QString scheme = QStringLiteral("color-scheme");
        const bool taken = screenshot(name);
        m_portal.setSetting(appearance, scheme, 1u);
        const bool dark = screenshot(name + QStringLiteral("-dark"));
        m_portal.setSetting(appearance, scheme, 2u);
        return taken && dark;
    }

    /// Clicks a row of the sidebar, then moves the focus on with Tab so that its ring shows.
    bool chooseScreen(const QString &window, int row)
    {
        // Below the menu bar (40) and the sidebar's top margin (12), rows of 32 two apart.
        const QString y = QString::number(40 + 12 + row * 34 + 16);
        return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("100"), y,
                                               QStringLiteral("click"), QStringLiteral("1")})
                   .has_value()
            && key(window, QStringLiteral("Tab"));
    }

    bool type(const QString &window, const QString &text)
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).has_value()
            && run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text})
                   .has_value();
    }

    bool key(const QString &window, const QString &keys)
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).has_value()
            && run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_screenshots = TestPaths::binaryDir() + QStringLiteral("/tests/e2e-screenshots");
        QDir(m_screenshots).removeRecursively();
        QVERIFY(QDir().mkpath(m_screenshots));

        // Signed releases made the way the demo makes them.
        QProcess releases;
        releases.start(TestPaths::sourceDir() + QStringLiteral("/scripts/make-demo-releases"), {TestPaths::binaryDir(), path(QStringLiteral("demo"))});
        QVERIFY(releases.waitForFinished(120000));
        QVERIFY2(releases.exitCode() == 0, releases.readAllStandardError().constData());
        QVERIFY2(m_server.start({.releasesDir = path(QStringLiteral("demo/releases")), .extraArguments = {}}),
                 qPrintable(m_server.errorString()));

        // A display of its own: nothing else draws on it or takes its keyboard focus.
        m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        QVERIFY2(m_display.waitForStarted(), "Xvfb is needed (package xvfb)");
        QVERIFY(m_display.waitForReadyRead(20000));
        m_displayName = QLatin1Char(':') + QString::fromLatin1(m_display.readLine().trimmed());
        QVERIFY(m_displayName.size() > 1);

        // The sandbox standing in for "/", and the hub's settings, as the demo writes them.
        m_root = path(QStringLiteral("root"));
        for (const QString &folder : {QStringLiteral("/Applications"), QStringLiteral("/Library/Audio/Plug-Ins/HAL")}) {
            QVERIFY(QDir().mkpath(m_root + folder));
            QVERIFY(QFile::setPermissions(m_root + folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        }
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Library/Preferences")));
        const QString reports = m_server.baseUrl().toString() + QStringLiteral("/v1/reports");
        QCOMPARE(PlistFile::write(path(QStringLiteral("Info.plist")),
                                  QVariantMap{{QStringLiteral("CorvaneAPIURL"), m_server.baseUrl().toString()},
                                              {QStringLiteral("CorvaneTrustedCAFile"), m_server.caFile()},
                                              {QStringLiteral("CorvaneSystemRoot"), m_root},
                                              {QStringLiteral("CorvaneCodeSigningTrustFile"), path(QStringLiteral("demo/signing/trust.conf"))},
                                              {QStringLiteral("CorvaneElevationCommand"), TestPaths::program(QStringLiteral("corvane-elevate"))},
                                              {QStringLiteral("CorvaneCrashReportDSN"), reports},
                                              {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")},
                                              {QStringLiteral("CFBundleVersion"), QStringLiteral("1")}}),
                 QString());
        QCOMPARE(PlistFile::write(path(QStringLiteral("Reporting-Info.plist")), QVariantMap{{QStringLiteral("ReportingURL"), reports}}),
                 QString());

        // A session bus of its own with the desktop's portal standing in and nothing else on it:
        // no Secret Service, so the account lives in the file store under this test's home and
        // no other test's keyring is touched.
        const QString busConfig = path(QStringLiteral("bus.conf"));
        QFile config(busConfig);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig>\n"
                                    "  <type>session</type>\n"
                                    "  <listen>unix:dir=%1</listen>\n"
                                    "  <auth>EXTERNAL</auth>\n"
                                    "  <policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy>\n"
                                    "</busconfig>\n")
                         .arg(m_work.path())
                         .toUtf8());
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed (package dbus)");
        QVERIFY(m_bus.waitForReadyRead(20000));
        const QString busAddress = QString::fromLatin1(m_bus.readLine().trimmed());
        QVERIFY(!busAddress.isEmpty());
        // Light at first; the screenshots switch it. No Background interface, and no tray on
        // this display: closing the window quits the hub.
        m_portal.setSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2u, false);
        QVERIFY(m_portal.start(false, busAddress));

        // A user of its own: home, folders and runtime folder.
        m_environment = QProcessEnvironment::systemEnvironment();
        const QString home = path(QStringLiteral("home"));
        const QString runtime = path(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        m_environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("CORVANE_INFO_PLIST"), path(QStringLiteral("Info.plist")));
    }

    void cleanupTestCase()
    {
        if (m_hub.state() != QProcess::NotRunning) {
            m_hub.kill();
            m_hub.waitForFinished();
        }
        if (m_display.state() != QProcess::NotRunning) {
            m_display.terminate();
            if (!m_display.waitForFinished(5000)) {
                m_display.kill();
                m_display.waitForFinished();
            }
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void signsInAndInstallsFromALink()
    {
        m_hub.setProcessEnvironment(m_environment);
        m_hub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_hub.start(TestPaths::program(QStringLiteral("corvane-hub")), {});
        QVERIFY(m_hub.waitForStarted());

        // First launch: no stored account, so the e-mail card, its field focused.
        QString window = waitForWindow(QStringLiteral("Corvane"));
        QVERIFY2(!window.isEmpty(), "the hub's window never appeared");
        // Docks match the window to its desktop entry by the window's class.
        const auto classed = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"),
                                                             QLatin1Char('^') + desktopEntryKey(QStringLiteral("StartupWMClass")) + QLatin1Char('$')});
        QVERIFY(classed && classed->split('\n').contains(window.toLatin1()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.reports(QStringLiteral("analytics")).isEmpty(), 20000);
        QVERIFY(screenshotBothAppearances(QStringLiteral("1-sign-in")));

        QVERIFY(type(window, email));
        QVERIFY(key(window, QStringLiteral("Return")));
        std::optional<QString> code;
        QTRY_VERIFY_WITH_TIMEOUT((code = m_server.latestCode(email)).has_value(), 20000);
        QVERIFY(screenshotBothAppearances(QStringLiteral("2-code")));

        // The code as an e-mail shows it, with a space in the middle: the field keeps the digits.
        QVERIFY(type(window, code->left(3) + QLatin1Char(' ') + code->mid(3)));
        QVERIFY(key(window, QStringLiteral("Return")));
        window = waitForWindow(QStringLiteral("Apps \u2014 Corvane"));
        QVERIFY2(!window.isEmpty(), "the hub never showed its apps after the code");
        QVERIFY(key(window, QStringLiteral("Tab")));
        QVERIFY(screenshotBothAppearances(QStringLiteral("3-apps")));

        // A "corvane:" link opens a second hub, which hands the link over and leaves.
        QProcess link;
        link.setProcessEnvironment(m_environment);
        link.start(TestPaths::program(QStringLiteral("corvane-hub")), {QStringLiteral("corvane://install/lumo")});
        QVERIFY(link.waitForFinished(30000));
        QVERIFY2(link.exitCode() == 0, link.readAllStandardError().constData());

        const QString installed = m_root + QStringLiteral("/Applications/Corvane Lumo.app/Contents/Info.plist");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installed), 90000);
        const PlistFile::ReadResult info = PlistFile::read(installed);
        QCOMPARE(info.value.toMap().value(QStringLiteral("CFBundleShortVersionString")).toString(), QStringLiteral("3.0.1"));
        QVERIFY(screenshot(QStringLiteral("4-installed")));

        // The session stays in the file store of this user only.
        QVERIFY(QFile::exists(path(QStringLiteral("home/.local/share/corvane/keychain"))));

        // Every other screen, with the keyboard's focus ring on its first control.
        QVERIFY(chooseScreen(window, 1));
        QVERIFY(!waitForWindow(QStringLiteral("Audio Engine \u2014 Corvane")).isEmpty());
        QVERIFY(screenshotBothAppearances(QStringLiteral("5-engine")));
        QVERIFY(chooseScreen(window, 2));
        QVERIFY(!waitForWindow(QStringLiteral("Activity \u2014 Corvane")).isEmpty());
        QVERIFY(screenshotBothAppearances(QStringLiteral("6-activity")));
        QVERIFY(chooseScreen(window, 3));
        QVERIFY(!waitForWindow(QStringLiteral("Settings \u2014 Corvane")).isEmpty());
        QVERIFY(key(window, QStringLiteral("Tab")));
        QVERIFY(screenshotBothAppearances(QStringLiteral("7-settings")));

        // The desktop's font grows while the hub runs: the sidebar, the menus and the screen follow
        // it. A menu opened and closed from the keyboard gives the focus ring back.
        m_portal.setSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("font-name"),
                            QStringLiteral("Cantarell 16"));
        QVERIFY(key(window, QStringLiteral("F10")));
        QVERIFY(key(window, QStringLiteral("Down")));
        QVERIFY(screenshotBothAppearances(QStringLiteral("8-larger-font-menu")));
        QVERIFY(key(window, QStringLiteral("Escape")));
        QVERIFY(screenshotBothAppearances(QStringLiteral("9-larger-font")));

        // Nothing would show a hub without its window here (no tray, no Background portal):
        // closing the window ends the hub, as asked and not by a crash.
        QVERIFY(key(window, QStringLiteral("ctrl+w")));
        QVERIFY(m_hub.waitForFinished(20000));
        QCOMPARE(m_hub.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_hub.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
