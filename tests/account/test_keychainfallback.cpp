// Where the system has no Secret Service, the account lives in the file store. The real
// libsecret calls run in a child process of this test, given a session bus address that
// leads nowhere, or a private bus on which no Secret Service runs or can be started.
#include "account/identity/cachedaccount.h"
#include "account/identity/keychain.h"
#include "platform/linux/filekeychain.h"
#include "platform/linux/secretservicekeychain.h"

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {
constexpr auto childVariable = "CORVANE_KEYCHAIN_FALLBACK_CHILD";

// The child's side: every call must reach the file store in the folder it is given.
int runChild(const QString &folder)
{
    auto fail = [](const char *what) {
        std::fprintf(stderr, "child: %s\n", what);
        return 1;
    };
    auto secretService = std::make_shared<SecretServiceKeychain>(QStringLiteral("com.corvane.account.fallback-test"));
    const auto direct = secretService->read(QStringLiteral("anything"), false);
    if (direct.status != KeychainStatus::missingEntitlement) {
        std::fprintf(stderr, "child: the Secret Service answered %d\n", direct.status);
        return 1;
    }
    const Keychain keychain(secretService, std::make_shared<FileKeychain>(folder));
    if (!keychain.write(QStringLiteral("left.behind"), "bytes"))
        return fail("write failed");
    if (keychain.read(QStringLiteral("left.behind"), false).value() != std::optional<QByteArray>("bytes"))
        return fail("read back wrong");
    if (keychain.addIfAbsent(QStringLiteral("left.behind"), "other", false).value() != QByteArray("bytes"))
        return fail("add-if-absent replaced the item");
    if (!QCoro::waitFor(saveCachedAccount({QStringLiteral("t"), QStringLiteral("e@x.io")}, keychain)))
        return fail("save failed");
    const auto loaded = loadCachedAccount(keychain, false);
    if (!loaded || loaded.value() != std::optional<CachedAccount>({QStringLiteral("t"), QStringLiteral("e@x.io")}))
        return fail("load failed");
    if (!QCoro::waitFor(clearCachedAccount(keychain)) || loadCachedAccount(keychain, false).value())
        return fail("clear failed");
    return 0;
}
} // namespace

class TestKeychainFallback : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_work;

    void runChildWith(const QString &busAddress, const QString &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), folder);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        // No X display: GLib would otherwise try to start a bus of its own.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());

        struct stat folderStat {}, fileStat {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &folderStat), 0);
        QCOMPARE(folderStat.st_mode & 07777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/left.behind")).constData(), &fileStat), 0);
        QCOMPARE(fileStat.st_mode & 07777, 0600u);
    }

private Q_SLOTS:
    void withoutASessionBus()
    {
        runChildWith(QStringLiteral("unix:path=") + m_work.path() + QStringLiteral("/no-bus-here"),
                     m_work.path() + QStringLiteral("/no-bus/corvane/keychain"));
    }

    void onABusWithoutSecretService()
    {
        // A bus of our own that knows no services to start.
        const QString config = m_work.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_work.path())
                       .toUtf8());
        file.close();
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForStarted(), "dbus-daemon is needed (package dbus)");
        QVERIFY(bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        runChildWith(address, m_work.path() + QStringLiteral("/no-service/keychain"));
        bus.kill();
        bus.waitForFinished();
    }

    void errorMapping_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint32>("status");
        QTest::newRow("no bus") << "io:not-found" << KeychainStatus::missingEntitlement;
        QTest::newRow("bus closed") << "io:closed" << KeychainStatus::missingEntitlement;
        QTest::newRow("call timed out") << "io:timed-out" << KeychainStatus::notAvailable;
        QTest::newRow("no Secret Service") << "dbus:service-unknown" << KeychainStatus::missingEntitlement;
        QTest::newRow("name without owner") << "dbus:name-has-no-owner" << KeychainStatus::missingEntitlement;
        QTest::newRow("daemon without keyring") << "dbus:unknown-object" << KeychainStatus::notAvailable;
        QTest::newRow("access denied") << "dbus:access-denied" << KeychainStatus::notAvailable;
        QTest::newRow("locked") << "secret:is-locked" << KeychainStatus::interactionNotAllowed;
        QTest::newRow("gone") << "secret:no-such-object" << KeychainStatus::itemNotFound;
        QTest::newRow("protocol") << "secret:protocol" << KeychainStatus::notAvailable;
    }
    void errorMapping()
    {
        QFETCH(QString, error);
        QFETCH(qint32, status);
        static const QMap<QString, std::pair<GQuark, int>> errors{
            {"io:not-found", {G_IO_ERROR, G_IO_ERROR_NOT_FOUND}},
            {"io:closed", {G_IO_ERROR, G_IO_ERROR_CLOSED}},
            {"io:timed-out", {G_IO_ERROR, G_IO_ERROR_TIMED_OUT}},
            {"dbus:service-unknown", {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN}},
            {"dbus:name-has-no-owner", {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER}},
            {"dbus:unknown-object", {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT}},
            {"dbus:access-denied", {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED}},
            {"secret:is-locked", {SECRET_ERROR, SECRET_ERROR_IS_LOCKED}},
            {"secret:no-such-object", {SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT}},
            {"secret:protocol", {SECRET_ERROR, SECRET_ERROR_PROTOCOL}},
        };
        const auto [domain, code] = errors.value(error);
        QCOMPARE(SecretServiceKeychain::statusForError(domain, code), status);
    }
};

int main(int argc, char *argv[])
{
    if (const QByteArray folder = qgetenv(childVariable); !folder.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(folder));
    }
    QCoreApplication app(argc, argv);
    TestKeychainFallback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainfallback.moc"
