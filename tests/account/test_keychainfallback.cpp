// The account falls back to the file store only where the system has no Secret Service at
// all; a Secret Service that is there but fails leaves the file store alone and fails the
// operation. The real libsecret calls run in a child process of this test, given a session
// bus address that leads nowhere, no address at all, a private bus on which no Secret
// Service runs or can be started, or a private bus on which a stand-in service answers every
// call with one error.
#include "account/identity/cachedaccount.h"
#include "account/identity/keychain.h"
#include "account/store/accountenvironment.h"
#include "platform/linux/filekeychain.h"
#include "platform/linux/secretservicekeychain.h"

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

using Stage = SecretServiceKeychain::Stage;
// Registering the enum as a metatype lets QTest::addColumn<Stage> and QFETCH carry it in the
// errorMapping data rows.
Q_DECLARE_METATYPE(SecretServiceKeychain::Stage)

namespace {
// When this variable is set and not empty, main runs the child path instead of the tests, and its
// value is the file store's folder.
constexpr auto childVariable = "CORVANE_KEYCHAIN_FALLBACK_CHILD";
// The status the child's direct Secret Service read must answer, passed as decimal text; main
// parses it with toInt, so a missing value reads as 0.
constexpr auto expectedVariable = "CORVANE_KEYCHAIN_FALLBACK_EXPECT";
// Only the presence of this variable matters, and main checks it before childVariable, so it takes
// precedence when both are set.
constexpr auto restartVariable = "CORVANE_KEYCHAIN_RESTART_CHILD";

// Writes to stderr, which the parent merges into the output it shows when the child fails; the 1
// it returns becomes the child's exit code.
int childFailure(const char *what)
{
    std::fprintf(stderr, "child: %s\n", what);
    return 1;
}

// The child's side where the Secret Service is missing: every call must reach the file store.
int runFallingBackChild(const Keychain &keychain)
{
    // The item is written through the combined keychain, and the checks below only pass if it
    // landed in the file store, since the Secret Service is absent here.
    if (!keychain.write(QStringLiteral("left.behind"), "bytes"))
        return childFailure("write failed");
    if (keychain.read(QStringLiteral("left.behind"), false).value() != std::optional<QByteArray>("bytes"))
        return childFailure("read back wrong");
    // addIfAbsent hands back the value already stored, so a result of "bytes" rather than "other"
    // shows the existing item was kept.
    if (keychain.addIfAbsent(QStringLiteral("left.behind"), "other", false).value() != QByteArray("bytes"))
        return childFailure("add-if-absent replaced the item");
    // saveCachedAccount is a coroutine; QCoro::waitFor blocks this child until it has finished and
    // yields its result.
    if (!QCoro::waitFor(saveCachedAccount({QStringLiteral("t"), QStringLiteral("e@x.io")}, keychain)))
        return childFailure("save failed");
    const auto loaded = loadCachedAccount(keychain, false);
    if (!loaded || loaded.value() != std::optional<CachedAccount>({QStringLiteral("t"), QStringLiteral("e@x.io")}))
        return childFailure("load failed");
    // Clear must succeed, and a load afterwards must succeed with an empty optional; a load that
    // still finds the account fails the child.
    if (!QCoro::waitFor(clearCachedAccount(keychain)) || loadCachedAccount(keychain, false).value())
        return childFailure("clear failed");
    return 0;
}

// True only when the result holds an error carrying this exact status; a successful result never
// counts, whatever its contents.
template<typename Result>
bool failsWith(const Result &result, qint32 status)
{
    return !result && result.error().status == status;
}

// The child's side where the Secret Service is there but fails: every call fails with the
// status, and the start-up would show the keychain message with it.
int runRefusedChild(const Keychain &keychain, qint32 status)
{
    // Each keychain operation is tried once, including both the interactive and the
    // non-interactive read, so no path can quietly reach the file store's "old" item.
    if (!failsWith(keychain.read(QStringLiteral("left.behind"), false), status))
        return childFailure("read did not fail with the status");
    if (!failsWith(keychain.read(QStringLiteral("left.behind"), true), status))
        return childFailure("interactive read did not fail with the status");
    if (!failsWith(keychain.write(QStringLiteral("left.behind"), "new"), status))
        return childFailure("write did not fail with the status");
    if (!failsWith(keychain.addIfAbsent(QStringLiteral("device.key"), "key", false), status))
        return childFailure("add-if-absent did not fail with the status");
    if (!failsWith(keychain.remove(QStringLiteral("left.behind")), status))
        return childFailure("remove did not fail with the status");
    if (!failsWith(QCoro::waitFor(saveCachedAccount({QStringLiteral("t"), QStringLiteral("e@x.io")}, keychain)), status))
        return childFailure("save did not fail with the status");
    if (!failsWith(QCoro::waitFor(clearCachedAccount(keychain)), status))
        return childFailure("clear did not fail with the status");
    // This is the start-up's load; the child compares error descriptions so that the user-facing
    // keychain message for this status is what comes out.
    const auto loaded = AccountEnvironment::loadFromKeychain(keychain, false, false);
    if (loaded || loaded.error().errorDescription() != KeychainFailure{status}.errorDescription())
        return childFailure("the start-up's load did not fail with the keychain message");
    return 0;
}

// Reads the Secret Service directly first, so an environment that accidentally reaches a real
// service fails here, before the fallback checks can pass for the wrong reason.
int runChild(const QString &folder, qint32 expected)
{
    auto secretService = std::make_shared<SecretServiceKeychain>(QStringLiteral("com.corvane.account.fallback-test"));
    const auto direct = secretService->read(QStringLiteral("anything"), false);
    if (direct.status != expected) {
        std::fprintf(stderr, "child: the Secret Service answered %d, not %d\n", direct.status, expected);
        return 1;
    }
    // The Secret Service comes first and the file store second; missingEntitlement picks the
    // fallback checks and any other expected status picks the refused checks.
    const Keychain keychain(secretService, std::make_shared<FileKeychain>(folder));
    return expected == KeychainStatus::missingEntitlement ? runFallingBackChild(keychain) : runRefusedChild(keychain, expected);
}

// Asks the bus daemon whether anyone owns org.freedesktop.secrets, with a 5000 ms timeout.
bool secretServiceOwned(GDBusConnection *bus)
{
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // If the call fails, reply is null and owned stays false, so an unreachable bus reads as "not
    // owned".
    gboolean owned = false;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// A keyring daemon of the child's own, on the child's private bus; false when it never came up
// or never went away.
bool startKeyring(QProcess &daemon, GDBusConnection *bus)
{
    // --foreground keeps the daemon as this QProcess's child so that terminate reaches it;
    // --unlock makes it read a password from standard input, which the write supplies and
    // closeWriteChannel ends.
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted())
        return false;
    daemon.write("restart-test");
    daemon.closeWriteChannel();
    // qWaitFor keeps processing events and polls for up to 20 s until the daemon has claimed the
    // Secret Service name on the private bus.
    return QTest::qWaitFor([bus] { return secretServiceOwned(bus); }, 20000);
}

// Asks the daemon to terminate and kills it after 10 s if needed, then waits up to 10 s for the
// name to lose its owner and returns whether it did.
bool stopKeyring(QProcess &daemon, GDBusConnection *bus)
{
    daemon.terminate();
    if (!daemon.waitForFinished(10000))
        daemon.kill();
    return QTest::qWaitFor([bus] { return !secretServiceOwned(bus); }, 10000);
}

// The child's side where the keyring daemon goes away and comes back between calls: each call
// answers as one on a freshly opened service would, never from the session of a daemon gone.
int runRestartChild()
{
    // The parent set DBUS_SESSION_BUS_ADDRESS to the private bus, so this connection only watches
    // the name there; g_object_unref releases it on every return.
    const std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), &g_object_unref);
    if (!bus)
        return childFailure("no private bus");
    SecretServiceKeychain keychain(QStringLiteral("com.corvane.account.restart-test"));
    const QString item = QStringLiteral("device.key");
    // Before any daemon runs, the keychain must report the service as missing.
    if (keychain.read(item, false).status != KeychainStatus::missingEntitlement)
        return childFailure("a bus without the service did not answer missingEntitlement");

    QProcess daemon;
    if (!startKeyring(daemon, bus.get()))
        return childFailure("the keyring daemon did not start");
    // itemNotFound, rather than a second missingEntitlement, shows the earlier "missing" answer
    // was not remembered once the service appeared.
    if (keychain.read(item, false).status != KeychainStatus::itemNotFound)
        return childFailure("the service that appeared later was not used");
    if (keychain.add(item, "key", false) != KeychainStatus::success)
        return childFailure("add failed");
    if (keychain.read(item, false).data != std::optional<QByteArray>("key"))
        return childFailure("read back wrong");

    // The restarted daemon uses the same HOME and data directory, so the item added above should
    // still be on disk for it.
    if (!stopKeyring(daemon, bus.get()) || !startKeyring(daemon, bus.get()))
        return childFailure("the keyring daemon did not restart");
    // A successful read here shows the keychain opened a new session instead of reusing one from
    // the daemon that was stopped.
    if (const auto read = keychain.read(item, false); read.status != KeychainStatus::success || read.data != std::optional<QByteArray>("key"))
        return childFailure("the read after a restart did not read the item");
    if (keychain.update(item, "new key") != KeychainStatus::success)
        return childFailure("the update after the read failed");

    if (!stopKeyring(daemon, bus.get()))
        return childFailure("the keyring daemon did not stop");
    // Both reads must answer missingEntitlement, which checks that the second call does not return
    // a different answer than the first once the daemon is gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const qint32 status = keychain.read(item, false).status; status != KeychainStatus::missingEntitlement) {
            std::fprintf(stderr, "child: with the daemon gone, read %d answered %d\n", attempt, status);
            return 1;
        }
    }
    if (keychain.remove(item) != KeychainStatus::missingEntitlement)
        return childFailure("with the daemon gone, remove did not answer missingEntitlement");

    // After the daemon comes back, "new key" must be readable; a kept failure or stale session
    // would answer otherwise.
    if (!startKeyring(daemon, bus.get()))
        return childFailure("the keyring daemon did not start again");
    if (keychain.read(item, false).data != std::optional<QByteArray>("new key"))
        return childFailure("a failure was kept: the daemon back was not read");
    // The remove result is captured before the daemon is stopped, so the daemon is stopped whether
    // the remove passed or not.
    const bool removed = keychain.remove(item) == KeychainStatus::success;
    stopKeyring(daemon, bus.get());
    return removed ? 0 : childFailure("remove failed");
}

// A stand-in Secret Service that answers every call with one D-Bus error.
class FailingSecretService : public QDBusVirtualObject
{
public:
    // Each reply uses this one error name, whatever the call was.
    explicit FailingSecretService(QString errorName) : m_errorName(std::move(errorName)) {}

    QString introspect(const QString &) const override { return {}; }
    // Every message, for any path or method, is counted and answered with the error; returning
    // true marks it as handled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++m_calls;
        connection.send(message.createErrorReply(m_errorName, QStringLiteral("the stand-in refuses")));
        return true;
    }
    // The counter is read on the test thread after the child exits; relaxed loading is enough for
    // a count that is only compared with zero.
    [[nodiscard]] int calls() const { return m_calls.loadRelaxed(); }

private:
    QString m_errorName;
    QAtomicInt m_calls;
};

// How GDBus names a GError of a domain it has no D-Bus name for, so that the caller gets
// the same domain and code back.
QString encodedError(GQuark domain, int code)
{
    // Encodes a GError of this domain and code as a D-Bus error name; the "x" message plays no
    // part in the name that is compared. Both the error and the returned string are freed here.
    GError *error = g_error_new_literal(domain, code, "x");
    gchar *name = g_dbus_error_encode_gerror(error);
    const QString encoded = QString::fromUtf8(name);
    g_free(name);
    g_error_free(error);
    return encoded;
}

// Lists each entry as name=content, including hidden files and sorted by name, with "?" for
// anything that cannot be opened; comparing two listings detects any added, removed or rewritten
// file.
QStringList listing(const QString &folder)
{
    QStringList entries;
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(dir.filePath(name));
        entries << name + QLatin1Char('=') + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return entries;
}
} // namespace

class TestKeychainFallback : public QObject
{
    Q_OBJECT
private:
    // Holds every bus socket, bus config, keyring home and file store folder; QTemporaryDir
    // removes it when the test object is destroyed.
    QTemporaryDir m_work;

    /// Runs the child with these changes to the environment; it must end well.
    void runChildWith(const QMap<QString, QString> &changes, const QString &folder, qint32 expected)
    {
        // The child inherits this process's environment, except for the child markers and the
        // changes given by the caller.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), folder);
        environment.insert(QString::fromLatin1(expectedVariable), QString::number(expected));
        // No X display: GLib would otherwise try to start a bus of its own.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A null value in changes removes that variable; an empty but non-null string would
        // instead set it to empty.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isNull())
                environment.remove(it.key());
            else
                environment.insert(it.key(), it.value());
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        // Merged channels make the child's stderr part of readAll, so its childFailure message
        // ends up in the QVERIFY2 text.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same executable; main sees childVariable and takes the child path.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // The stand-in service answers on this thread's event loop while the child runs.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        // A crash or a non-zero exit code fails the test, with the child's output as the message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
    }

    /// A private session bus that knows no services to start; its address, or empty.
    QString startBus(QProcess &bus, const QString &name)
    {
        // Each bus gets its own socket directory, so buses started by different tests or data rows
        // never share one.
        const QString socketDir = m_work.filePath(name);
        QDir().mkpath(socketDir);
        const QString config = m_work.filePath(name + QStringLiteral(".conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(socketDir)
                       .toUtf8());
        file.close();
        // --print-address=1 makes dbus-daemon write its address to its standard output; the first
        // line read is that address.
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        // Returns an empty string if the daemon did not start or printed nothing within 10 s.
        if (!bus.waitForStarted() || !bus.waitForReadyRead(10000))
            return {};
        return QString::fromUtf8(bus.readLine()).trimmed();
    }

    // Checks that the file store created its folder with mode 0700 and the item with mode 0600;
    // the 07777 mask drops the file-type bits from st_mode.
    static void checkFileStoreWasUsed(const QString &folder)
    {
        struct stat folderStat {}, fileStat {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &folderStat), 0);
        QCOMPARE(folderStat.st_mode & 07777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/left.behind")).constData(), &fileStat), 0);
        QCOMPARE(fileStat.st_mode & 07777, 0600u);
    }

private Q_SLOTS:
    // The address names a socket path that does not exist, so connecting to the bus fails the way
    // errorMapping's "socket missing" row expects.
    void withoutASessionBus()
    {
        const QString folder = m_work.filePath(QStringLiteral("no-bus/corvane/keychain"));
        runChildWith({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_work.filePath(QStringLiteral("no-bus-here"))}},
                     folder, KeychainStatus::missingEntitlement);
        checkFileStoreWasUsed(folder);
    }

    // A null value removes DBUS_SESSION_BUS_ADDRESS, and the empty runtime directory holds no bus
    // socket to fall back on.
    void withoutASessionBusAddress()
    {
        // Nothing names a bus and none can be found or started.
        const QString runtime = m_work.filePath(QStringLiteral("empty-runtime"));
        QVERIFY(QDir().mkpath(runtime));
        const QString folder = m_work.filePath(QStringLiteral("no-address/keychain"));
        runChildWith({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}, {QStringLiteral("XDG_RUNTIME_DIR"), runtime}},
                     folder, KeychainStatus::missingEntitlement);
        checkFileStoreWasUsed(folder);
    }

    // The bus is reachable but nobody owns the Secret Service name and nothing can be activated
    // for it.
    void onABusWithoutSecretService()
    {
        QProcess bus;
        const QString address = startBus(bus, QStringLiteral("no-service-bus"));
        QVERIFY2(!address.isEmpty(), "dbus-daemon is needed (package dbus)");
        const QString folder = m_work.filePath(QStringLiteral("no-service/keychain"));
        runChildWith({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address}}, folder, KeychainStatus::missingEntitlement);
        // The bus is killed only after the child has exited, so it stays up for every call the
        // child makes.
        bus.kill();
        bus.waitForFinished();
        checkFileStoreWasUsed(folder);
    }

    // The scope guard stops the bus on every exit, including the early returns of a failing
    // QVERIFY.
    void aKeyringDaemonThatComesAndGoesIsFollowed()
    {
        QProcess bus;
        const QString address = startBus(bus, QStringLiteral("restart-bus"));
        QVERIFY2(!address.isEmpty(), "dbus-daemon is needed (package dbus)");
        const auto stopBus = qScopeGuard([&bus] {
            bus.kill();
            bus.waitForFinished();
        });
        // The child's keyring lives in a home of its own, apart from the session's.
        const QString home = m_work.filePath(QStringLiteral("restart-home"));
        const QString runtime = m_work.filePath(QStringLiteral("restart-runtime"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.local/share")));
        QVERIFY(QDir().mkpath(runtime));
        // The runtime directory is restricted to its owner, mode 0700.
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A null GNOME_KEYRING_CONTROL removes the variable, like the other changes that keep the
        // child's keyring apart from the session's. main checks restartVariable first, so the
        // folder and expected status passed here go unused.
        runChildWith({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address},
                      {QString::fromLatin1(restartVariable), QStringLiteral("1")},
                      {QStringLiteral("HOME"), home},
                      {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
                      {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
                      {QStringLiteral("GNOME_KEYRING_CONTROL"), QString()}},
                     m_work.filePath(QStringLiteral("restart-files")), KeychainStatus::success);
    }

    // Every row expects notAvailable; the encoded names decode back in the child to the GIO error
    // domain and code they were built from.
    void aFailingSecretServiceLeavesTheFileStoreAlone_data()
    {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<qint32>("status");
        QTest::newRow("unknown remote error") << QStringLiteral("org.freedesktop.Secret.Error.SomethingNew") << KeychainStatus::notAvailable;
        QTest::newRow("permission denied") << encodedError(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) << KeychainStatus::notAvailable;
        QTest::newRow("failed") << encodedError(G_IO_ERROR, G_IO_ERROR_FAILED) << KeychainStatus::notAvailable;
        QTest::newRow("closed connection") << encodedError(G_IO_ERROR, G_IO_ERROR_CLOSED) << KeychainStatus::notAvailable;
        QTest::newRow("not found") << encodedError(G_IO_ERROR, G_IO_ERROR_NOT_FOUND) << KeychainStatus::notAvailable;
        QTest::newRow("D-Bus failure") << QStringLiteral("org.freedesktop.DBus.Error.Failed") << KeychainStatus::notAvailable;
    }
    void aFailingSecretServiceLeavesTheFileStoreAlone()
    {
        QFETCH(QString, errorName);
        QFETCH(qint32, status);
        QProcess bus;
        // The data tag, with spaces turned into dashes, gives each row its own socket directory
        // and config name.
        const QString address = startBus(bus, QStringLiteral("failing-bus-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY2(!address.isEmpty(), "dbus-daemon is needed (package dbus)");
        const auto stopBus = qScopeGuard([&bus] {
            bus.kill();
            bus.waitForFinished();
        });
        // connectToBus reuses an existing connection with the same name, so each row gets its own
        // name.
        const QString connectionName = QStringLiteral("stand-in ") + QString::fromLatin1(QTest::currentDataTag());
        FailingSecretService service(errorName);
        {
            QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
            QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
            QVERIFY(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                                     QDBusConnection::SubPath));
        }
        const auto disconnect = qScopeGuard([&connectionName] { QDBusConnection::disconnectFromBus(connectionName); });

        // An account the file store already holds: nothing may read, replace or remove it.
        const QString folder = m_work.filePath(QStringLiteral("refused-") + QString::number(qHash(errorName)));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile item(folder + QStringLiteral("/left.behind"));
        QVERIFY(item.open(QIODevice::WriteOnly));
        item.write("old");
        item.close();
        QVERIFY(item.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // This listing is compared after the child has run; any change in names or bytes fails the
        // row.
        const QStringList before = listing(folder);

        runChildWith({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address}}, folder, status);
        QVERIFY(service.calls() > 0);
        QCOMPARE(listing(folder), before);
    }

    // For the same error, the answer depends on the stage. For example, dbus:service-unknown maps
    // to missingEntitlement while opening the service but to notAvailable while using it.
    void errorMapping_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint32>("status");
        const qint32 missing = KeychainStatus::missingEntitlement;
        const qint32 failure = KeychainStatus::notAvailable;
        // Reaching the bus: only a bus that is not there lets the file store stand in.
        QTest::newRow("bus: socket missing") << Stage::ConnectingToBus << "io:not-found" << missing;
        QTest::newRow("bus: nobody listening") << Stage::ConnectingToBus << "io:connection-refused" << missing;
        QTest::newRow("bus: permission denied") << Stage::ConnectingToBus << "io:permission-denied" << failure;
        QTest::newRow("bus: refused us") << Stage::ConnectingToBus << "io:failed" << failure;
        QTest::newRow("bus: timed out") << Stage::ConnectingToBus << "io:timed-out" << failure;
        // Opening a session with the service: only a name nobody owns or can start is "no service".
        QTest::newRow("open: no Secret Service") << Stage::OpeningService << "dbus:service-unknown" << missing;
        QTest::newRow("open: name without owner") << Stage::OpeningService << "dbus:name-has-no-owner" << missing;
        QTest::newRow("open: unknown remote error") << Stage::OpeningService << "io:dbus-error" << failure;
        QTest::newRow("open: permission denied") << Stage::OpeningService << "io:permission-denied" << failure;
        QTest::newRow("open: failed") << Stage::OpeningService << "io:failed" << failure;
        QTest::newRow("open: closed connection") << Stage::OpeningService << "io:closed" << failure;
        QTest::newRow("open: daemon without keyring") << Stage::OpeningService << "dbus:unknown-object" << failure;
        // A service that went away in the middle of a conversation is a passing failure.
        QTest::newRow("use: service gone") << Stage::UsingService << "dbus:service-unknown" << failure;
        QTest::newRow("use: name without owner") << Stage::UsingService << "dbus:name-has-no-owner" << failure;
        QTest::newRow("use: closed connection") << Stage::UsingService << "io:closed" << failure;
        QTest::newRow("use: unknown remote error") << Stage::UsingService << "io:dbus-error" << failure;
        QTest::newRow("use: call timed out") << Stage::UsingService << "io:timed-out" << failure;
        QTest::newRow("use: access denied") << Stage::UsingService << "dbus:access-denied" << failure;
        QTest::newRow("use: locked") << Stage::UsingService << "secret:is-locked" << KeychainStatus::interactionNotAllowed;
        QTest::newRow("use: gone") << Stage::UsingService << "secret:no-such-object" << KeychainStatus::itemNotFound;
        QTest::newRow("use: protocol") << Stage::UsingService << "secret:protocol" << failure;
    }
    void errorMapping()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, error);
        QFETCH(qint32, status);
        // The rows carry readable keys; this map turns each into the GError domain and code passed
        // to statusForError.
        static const QMap<QString, std::pair<GQuark, int>> errors{
            {"io:not-found", {G_IO_ERROR, G_IO_ERROR_NOT_FOUND}},
            {"io:connection-refused", {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED}},
            {"io:permission-denied", {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED}},
            {"io:failed", {G_IO_ERROR, G_IO_ERROR_FAILED}},
            {"io:closed", {G_IO_ERROR, G_IO_ERROR_CLOSED}},
            {"io:timed-out", {G_IO_ERROR, G_IO_ERROR_TIMED_OUT}},
            {"io:dbus-error", {G_IO_ERROR, G_IO_ERROR_DBUS_ERROR}},
            {"dbus:service-unknown", {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN}},
            {"dbus:name-has-no-owner", {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER}},
            {"dbus:unknown-object", {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT}},
            {"dbus:access-denied", {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED}},
            {"secret:is-locked", {SECRET_ERROR, SECRET_ERROR_IS_LOCKED}},
            {"secret:no-such-object", {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT}},
            {"secret:protocol", {SECRET_ERROR, SECRET_ERROR_PROTOCOL}},
        };
        // This check fails a misspelled key, which would otherwise turn into a default pair
        // through value().
        QVERIFY(errors.contains(error));
        const auto [domain, code] = errors.value(error);
        // statusForError is called directly, with no bus or child process involved.
        QCOMPARE(SecretServiceKeychain::statusForError(stage, domain, code), status);
    }
};

// The environment variables choose between the restart child, the fallback child and the test run,
// in that order; QCoreApplication exists for each of them.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(restartVariable))
        return runRestartChild();
    // An empty or unset folder value means this is not a child run.
    if (const QByteArray folder = qgetenv(childVariable); !folder.isEmpty())
        return runChild(QString::fromLocal8Bit(folder), qgetenv(expectedVariable).toInt());
    TestKeychainFallback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainfallback.moc"
