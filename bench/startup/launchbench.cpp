/*
 * Times how quickly a probed program starts and how busy its main thread is. prepare builds a
 * scratch world: a local server serving a release, an Info.plist naming that server, its CA, a
 * sandbox root and the reports address, and a private home and runtime folder. It also records the
 * environment that every later launch starts from, so it has to run first. signIn copies that
 * environment into this process to read the hub's device identity from the keyring and store a
 * signed-in account for it. hub and reference describe programs to start, and launch starts one
 * and collects the "probe" lines it writes on standard output.
 */
#include "launchbench.h"

#include "account/identity/cachedaccount.h"
#include "account/store/accountenvironment.h"
#include "hub/reporting/reportingservice.h"
#include "platform/linux/plistfile.h"
#include "tests/support/largerelease.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

// Returns the number of launches, or 0 for any failure, including bad usage. For example, no
// argument gives 7 and "3" gives 3, while "0", a non-number (toInt yields 0) or a second argument
// prints the usage and gives 0.
int LaunchBench::prepare(int argc, char *argv[])
{
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 7;
    if (runs <= 0 || argc > 2) {
        std::fprintf(stderr, "usage: %s [launches of each, default 7]\n", argv[0]);
        return 0;
    }
    // The launched programs need the X display and the session bus, and scripts/session provides
    // both.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "Run this inside the test session: scripts/session %s\n",
                     qPrintable(QCoreApplication::applicationFilePath()));
        return 0;
    }
    if (!m_work.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 0;
    }
    const QString releases = m_work.filePath(QStringLiteral("releases"));
    // Publishes a 1 MiB release (1024 * 1024 bytes) and starts the server; an empty string means
    // success.
    if (const QString error = serveLargeRelease(m_server, releases, 1024 * 1024); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 0;
    }

    // The demo's settings: its server, the server's CA, a sandbox root, reports to the server.
    const QString root = m_work.filePath(QStringLiteral("root"));
    // Any folder that cannot be made returns 0 without a message.
    for (const QString &folder : {QStringLiteral("/Applications"), QStringLiteral("/Library/Audio/Plug-Ins/HAL"),
                                  QStringLiteral("/Library/Preferences")}) {
        if (!QDir().mkpath(root + folder))
            return 0;
    }
    const QString reports = m_server.baseUrl().toString() + QStringLiteral("/v1/reports");
    const QString info = m_work.filePath(QStringLiteral("bundle/Info.plist"));
    QDir().mkpath(m_work.filePath(QStringLiteral("bundle")));
    // The reporting resource file is written only when the Info.plist succeeded, so the first
    // error is the one printed.
    QString error = PlistFile::write(info, QVariantMap{{QStringLiteral("CorvaneAPIURL"), m_server.baseUrl().toString()},
                                                       {QStringLiteral("CorvaneTrustedCAFile"), m_server.caFile()},
                                                       {QStringLiteral("CorvaneSystemRoot"), root},
                                                       {QStringLiteral("CorvaneCrashReportDSN"), reports},
                                                       {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")},
                                                       {QStringLiteral("CFBundleVersion"), QStringLiteral("1")}});
    if (error.isEmpty())
        error = PlistFile::write(m_work.filePath(QStringLiteral("bundle/")) + ReportingService::resourceName,
                                 QVariantMap{{ReportingService::urlKey, reports}});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 0;
    }

    // A user of its own, in the session's bus and keyring.
    m_environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_work.filePath(QStringLiteral("home"));
    // A desktop's runtime folder is a tmpfs (logind's /run/user/UID), where the single-instance
    // lock's sync to disk costs nothing; the scratch folder may be on a disk, where it costs tens
    // of milliseconds that no user's start pays.
    const QString runtime = m_runtime.isValid() ? m_runtime.path() : m_work.filePath(QStringLiteral("runtime"));
    // The runtime folder is restricted to its owner, as the XDG base directory rules require of a
    // runtime folder.
    if (!QDir().mkpath(home) || !QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 0;
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Without WAYLAND_DISPLAY and with xcb forced, every launch draws on the X server named by
    // DISPLAY.
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Points each launched program at the settings plist written above.
    m_environment.insert(QStringLiteral("CORVANE_INFO_PLIST"), info);
    return runs;
}

// Must follow prepare, because it reads m_environment, and the hub must already have launched once
// so that its device identity exists in the keyring.
bool LaunchBench::signIn()
{
    // This process reads the keyring as the hub does: with the hub's settings and folders.
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
                                QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("CORVANE_INFO_PLIST")})
        qputenv(name.toLatin1().constData(), m_environment.value(name).toUtf8());
    const Keychain &keychain = Keychain::main();
    // The device identity is the one the hub made at its first launch.
    const auto stored = AccountEnvironment::loadFromKeychain(keychain, false, true);
    if (!stored) {
        std::fprintf(stderr, "the hub's device identity cannot be read: %s\n", qPrintable(stored.error().errorDescription()));
        return false;
    }
    const DeviceIdentity &identity = stored.value().identity;
    const QString email = QStringLiteral("bench@example.com");
    // The server signs in the device by email, public key and hardware hash; an empty result
    // aborts with false.
    const auto session = m_server.signIn(email, identity.publicKey(), identity.hwHash());
    if (!session) {
        std::fprintf(stderr, "the server did not sign the device in\n");
        return false;
    }
    // Waits here for the keychain write, so the account is stored before any later launch reads
    // it.
    const KeychainResult<void> saved = QCoro::waitFor(saveCachedAccount(CachedAccount{session->session, email}, keychain));
    if (!saved) {
        std::fprintf(stderr, "the account cannot be stored\n");
        return false;
    }
    return true;
}

LaunchBench::Program LaunchBench::hub() const
{
    // The hub's probe reports "form" only once an item named emailField is visible in a frame.
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/bench_probed_hub"), {}, QStringLiteral("emailField")};
}

LaunchBench::Program LaunchBench::reference(Renderer renderer) const
{
    Program program{QCoreApplication::applicationDirPath() + QStringLiteral("/bench_reference_window"), {}, {}};
    // Only the software renderer adds an environment pair; the default renderer leaves the list
    // empty.
    if (renderer == Renderer::Software)
        program.environment.append({QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")});
    return program;
}

// Builds the environment in layers: first the prepared base, then the watch length, then the
// program's own pairs, which override earlier values, and finally the form name.
std::optional<LaunchBench::Figures> LaunchBench::launch(const Program &program, int watchSeconds)
{
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("CORVANE_PROBE_SECONDS"), QString::number(watchSeconds));
    for (const auto &[name, value] : program.environment)
        environment.insert(name, value);
    if (!program.form.isEmpty())
        environment.insert(QStringLiteral("CORVANE_PROBE_FORM"), program.form);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    Figures figures;
    bool framed = false;
    bool gaps = false;
    bool peak = false;
    // A program without a form shows it with its first frame.
    bool formed = program.form.isEmpty();
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, {});
    // Allows 60 s to start plus the watch, so a 3 s watch gets a 63000 ms deadline.
    const QDeadlineTimer deadline(60000 + watchSeconds * 1000);
    while (!(framed && formed && gaps && peak) && !deadline.hasExpired()) {
        // Waits only when no whole line is buffered yet; a timeout or the process ending stops the
        // loop with whatever figures have arrived.
        if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        // One timestamp per batch of output, counted from just before the process was started, so
        // lines read together share a time.
        const qint64 now = clock.nsecsElapsed();
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.value(0) != "probe")
                continue;
            // With no form to wait for, the form time equals the first frame's time.
            if (words.value(1) == "frame") {
                figures.launchMs = now / 1e6;
                framed = true;
                if (program.form.isEmpty())
                    figures.formMs = figures.launchMs;
            } else if (words.value(1) == "form") {
                figures.formMs = now / 1e6;
                formed = true;
            } else if (words.value(1) == "gaps") {
                figures.longestGapMs = words.value(2).toDouble();
                figures.gapsOver50 = words.value(3).toInt();
                figures.longestBusyMs = words.value(5).toDouble();
                gaps = true;
            } else if (words.value(1) == "peak") {
                figures.peakKiB = words.value(2).toLongLong();
                peak = true;
            }
        }
    }
    // The process is killed in every case, including once all figures are in, and is reaped before
    // returning.
    process.kill();
    process.waitForFinished();
    // Missing any one of frame, form, gaps or peak makes the whole launch count as failed.
    if (!(framed && formed && gaps && peak)) {
        std::fprintf(stderr, "%s did not report its figures\n", qPrintable(program.path));
        return std::nullopt;
    }
    return figures;
}
