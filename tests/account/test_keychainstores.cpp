// The keychain's main paths against the real stores: the session's gnome-keyring (scripts/test
// runs every test inside a private D-Bus session with an unlocked keyring) and the file store.
#include "account/identity/cachedaccount.h"
#include "account/identity/deviceidentity.h"
#include "account/identity/keychain.h"
#include "account/views/accountgatepresenter.h"
#include "platform/linux/filekeychain.h"
#include "platform/linux/privategroup.h"
#include "platform/linux/secretservicekeychain.h"
#include "platform/systeminfo.h"
#include "scriptedkeychainbackend.h"
#include "tests/account/store/storefixture.h"

#include <QCoroTask>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Items of this run carry a service name of their own, so that tests running at the same
// time in the same keyring never see each other's items.
QString testService()
{
    static const QString service = QStringLiteral("com.corvane.account.test-") + QUuid::createUuid().toString(QUuid::Id128);
    return service;
}

// Stands for a system without a Secret Service.
std::shared_ptr<KeychainBackend> noSecretService()
{
    auto store = std::make_shared<ScriptedKeychainBackend>();
    using Op = ScriptedKeychainBackend::Op;
    for (Op op : {Op::Read, Op::Update, Op::Add, Op::Remove})
        store->forced[op] = KeychainStatus::missingEntitlement;
    return store;
}

// Every Secret Service call answering `status`.
std::shared_ptr<KeychainBackend> secretServiceAnswering(qint32 status)
{
    auto store = std::make_shared<ScriptedKeychainBackend>();
    using Op = ScriptedKeychainBackend::Op;
    for (Op op : {Op::Read, Op::Update, Op::Add, Op::Remove})
        store->forced[op] = status;
    return store;
}

// The file store's refusals said in the log, from any thread; everything else goes on as before.
class RefusalLog
{
public:
    RefusalLog()
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&RefusalLog::handle);
    }
    ~RefusalLog()
    {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    [[nodiscard]] QStringList lines() const
    {
        QMutexLocker locker(&s_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(QLatin1String("The keychain's file store refuses"))) {
            QMutexLocker locker(&s_lock);
            s_lines->append(message);
            return;
        }
        s_previous(type, context, message);
    }

    QStringList m_lines;
    static inline QMutex s_lock;
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

QString userName()
{
    const passwd *user = ::getpwuid(::geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}
} // namespace

class TestKeychainStores : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    int m_run = 0;

    // A keychain over the kind of store the row names, with its own file-store folder and
    // its own item names (a prefix per use).
    Keychain keychain(const QString &kind)
    {
        const QString folder = m_folder.path() + QStringLiteral("/keychain-%1").arg(++m_run);
        if (kind == QLatin1String("secret service"))
            return Keychain(std::make_shared<SecretServiceKeychain>(testService()), std::make_shared<FileKeychain>(folder));
        return Keychain(noSecretService(), std::make_shared<FileKeychain>(folder));
    }

    static void addStoreRows()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("secret service") << QStringLiteral("secret service");
        QTest::newRow("file store") << QStringLiteral("file store");
    }

    QString uniqueItem(const QString &name) { return QStringLiteral("%1.%2").arg(name).arg(++m_run); }

private Q_SLOTS:
    void writesReadsAndRemoves_data() { addStoreRows(); }
    void writesReadsAndRemoves()
    {
        QFETCH(QString, kind);
        const Keychain k = keychain(kind);
        const QString item = uniqueItem(QStringLiteral("bytes"));

        QCOMPARE(k.read(item, false).value(), std::nullopt);
        for (const QByteArray &bytes : {everyByte(), QByteArray("second value"), QByteArray("")}) {
            QVERIFY(k.write(item, bytes));
            const auto read = k.read(item, false);
            QVERIFY2(read, qPrintable(read ? QString() : read.error().errorDescription()));
            QCOMPARE(read.value(), std::optional<QByteArray>(bytes));
        }
        QVERIFY(k.remove(item));
        QCOMPARE(k.read(item, false).value(), std::nullopt);
        QVERIFY(k.remove(item)); // already gone: no failure
    }

    void addIfAbsentKeepsTheFirstValue_data() { addStoreRows(); }
    void addIfAbsentKeepsTheFirstValue()
    {
        QFETCH(QString, kind);
        const Keychain k = keychain(kind);
        const QString item = uniqueItem(QStringLiteral("first"));
        QCOMPARE(k.addIfAbsent(item, "one", false).value(), QByteArray("one"));
        QCOMPARE(k.addIfAbsent(item, "two", true).value(), QByteArray("one"));
        QCOMPARE(k.read(item, false).value(), std::optional<QByteArray>("one"));
        QVERIFY(k.remove(item));
    }

    void racingAddsAgreeOnOneValue_data() { addStoreRows(); }
    void racingAddsAgreeOnOneValue()
    {
        QFETCH(QString, kind);
        const Keychain k = keychain(kind);
        for (int round = 0; round < 3; ++round) {
            const QString item = uniqueItem(QStringLiteral("race"));
            QList<QFuture<QByteArray>> adds;
            for (int i = 0; i < 6; ++i) {
                adds << QtConcurrent::run([k, item, i] {
                    const auto added = k.addIfAbsent(item, QByteArray::number(i), false);
                    return added ? added.value() : QByteArray("failed ") + QByteArray::number(added.error().status);
                });
            }
            const QByteArray winner = adds.first().result();
            QVERIFY2(!winner.startsWith("failed"), winner.constData());
            for (QFuture<QByteArray> &add : adds)
                QCOMPARE(add.result(), winner);
            QCOMPARE(k.read(item, false).value(), std::optional<QByteArray>(winner));
            QVERIFY(k.remove(item));
            QCOMPARE(k.read(item, false).value(), std::nullopt);
        }
    }

    void cachedAccountLifecycle_data() { addStoreRows(); }
    void cachedAccountLifecycle()
    {
        QFETCH(QString, kind);
        const Keychain k = keychain(kind);
        // The item names are the real ones; this keychain's service (or folder) is the test's own.
        QCOMPARE(loadCachedAccount(k, false).value(), std::nullopt);

        QVERIFY(k.write(QStringLiteral("session"), "older-token"));
        QCOMPARE(loadCachedAccount(k, false).value(), (std::optional<CachedAccount>({"older-token", ""})));

        const CachedAccount account{QStringLiteral("token-1"), QStringLiteral("ana@example.com")};
        QVERIFY(QCoro::waitFor(saveCachedAccount(account, k)));
        QCOMPARE(loadCachedAccount(k, true).value(), std::optional<CachedAccount>(account));

        QVERIFY(QCoro::waitFor(clearCachedAccount(k)));
        QCOMPARE(loadCachedAccount(k, false).value(), std::nullopt);
    }

    void deviceIdentitySurvivesARestart_data() { addStoreRows(); }
    void deviceIdentitySurvivesARestart()
    {
        QFETCH(QString, kind);
        const Keychain k = keychain(kind);
        SystemInfo system;
        system.hostName = QStringLiteral("desk");
        system.osVersion = QStringLiteral("12.0.0"); // no platform UUID: the fallback item is used
        auto start = [&] {
            return DeviceIdentity::loadOrCreate([&](const QString &item) { return k.read(item, false); },
                                                [&](const QString &item, const QByteArray &bytes) {
                                                    return k.addIfAbsent(item, bytes, false);
                                                },
                                                system);
        };
        const auto first = start();
        QVERIFY(first);
        const auto second = start();
        QVERIFY(second);
        QCOMPARE(second.value().publicKey(), first.value().publicKey());
        QCOMPARE(second.value().hwHash(), first.value().hwHash());
        QCOMPARE(k.read(QStringLiteral("device.key"), false).value()->size(), 32);
        QCOMPARE(k.read(QStringLiteral("device.uuid"), false).value()->size(), 36);
        QVERIFY(k.remove(QStringLiteral("device.key")));
        QVERIFY(k.remove(QStringLiteral("device.uuid")));
    }

    void accessGroupSeparatesItems()
    {
        const QString folder = m_folder.path() + QStringLiteral("/groups");
        auto files = std::make_shared<FileKeychain>(folder);
        const Keychain groupA(std::make_shared<SecretServiceKeychain>(testService(), QStringLiteral("team.a")), files);
        const Keychain groupB(std::make_shared<SecretServiceKeychain>(testService(), QStringLiteral("team.b")), files);
        const Keychain anyGroup(std::make_shared<SecretServiceKeychain>(testService()), files);
        const QString item = uniqueItem(QStringLiteral("grouped"));

        QVERIFY(groupA.write(item, "for a"));
        QCOMPARE(groupB.read(item, false).value(), std::nullopt);
        QCOMPARE(anyGroup.read(item, false).value(), std::optional<QByteArray>("for a"));
        QCOMPARE(groupB.addIfAbsent(item, "for b", false).value(), QByteArray("for b"));
        QCOMPARE(groupA.read(item, false).value(), std::optional<QByteArray>("for a"));
        QVERIFY(anyGroup.remove(item));
        QCOMPARE(groupA.read(item, false).value(), std::nullopt);
        QCOMPARE(groupB.read(item, false).value(), std::nullopt);
        QVERIFY(!QDir(folder).exists()); // the file store was never needed
    }

    // Per-user groups and umask 002 give a data folder of mode 0775 in the user's own group:
    // the session is kept there and restored. A group that others share is still refused.
    void aDataFolderOfTheUsersOwnGroupKeepsTheSession_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the user's private group") << "private" << true;
        QTest::newRow("a group with another member") << "shared" << false;
        // What the system's databases say of this process's own group (root's on CI).
        QTest::newRow("the process's group, as the system knows it") << "system" << true;
    }
    void aDataFolderOfTheUsersOwnGroupKeepsTheSession()
    {
        QFETCH(QString, group);
        QFETCH(bool, kept);
        if (group == QLatin1String("system") && !PrivateGroup::isPrivateToThisUser(::getegid()))
            QSKIP("This process's primary group is shared with others here, so the system's answer cannot be private");
        const QString data = m_folder.path() + QStringLiteral("/data-%1").arg(++m_run);
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0775), 0);
        FileKeychain::GroupCheck check;
        if (group != QLatin1String("system"))
            check = [shared = group == QLatin1String("shared")](gid_t gid) { return !shared && gid == ::getegid(); };
        const auto fileStore = [&] {
            return Keychain(noSecretService(), std::make_shared<FileKeychain>(data + QStringLiteral("/corvane/keychain"), data, check));
        };
        const CachedAccount account{QStringLiteral("token-1"), QStringLiteral("ana@example.com")};
        const auto saved = QCoro::waitFor(saveCachedAccount(account, fileStore()));
        // A later start, with a keychain of its own, finds the session.
        const auto restored = loadCachedAccount(fileStore(), false);
        if (kept) {
            QVERIFY(saved);
            QCOMPARE(restored.value(), std::optional<CachedAccount>(account));
        } else {
            QVERIFY(!saved);
            QVERIFY(restored.error().keychainFailure());
            QCOMPARE(restored.error().keychainFailure()->status, KeychainStatus::unsafeStorage);
        }
    }

    // Beside a working Secret Service, a file store that others can change neither blocks the
    // sign-in nor is read: an account lying in it is not taken, and nothing is written to it.
    void besideTheSecretServiceAnOpenFileStoreIsIgnored()
    {
        const QString data = m_folder.path() + QStringLiteral("/open-data-%1").arg(++m_run);
        const QString folder = data + QStringLiteral("/corvane/keychain");
        const CachedAccount planted{QStringLiteral("planted-token"), QStringLiteral("mallory@example.com")};
        QVERIFY(Keychain(noSecretService(), std::make_shared<FileKeychain>(folder, data))
                    .write(QStringLiteral("credentials.v1"), planted.toJson()));
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0777), 0);
        const Keychain k(std::make_shared<SecretServiceKeychain>(testService()), std::make_shared<FileKeychain>(folder, data));
        // Said in the log each time the file store is passed over: here for both items a load
        // or a clear looks for ("credentials.v1", then the older "session").
        const auto expectWarnings = [] {
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("file store is open to other users")));
        };

        expectWarnings();
        QCOMPARE(loadCachedAccount(k, false).value(), std::nullopt);
        const CachedAccount account{QStringLiteral("token-2"), QStringLiteral("ana@example.com")};
        QVERIFY(QCoro::waitFor(saveCachedAccount(account, k)));
        QCOMPARE(loadCachedAccount(k, false).value(), std::optional<CachedAccount>(account));
        expectWarnings();
        QVERIFY(QCoro::waitFor(clearCachedAccount(k)));
        expectWarnings();
        QCOMPARE(loadCachedAccount(k, false).value(), std::nullopt);

        QFile stale(folder + QStringLiteral("/credentials.v1"));
        QVERIFY(stale.open(QIODevice::ReadOnly));
        QCOMPARE(stale.readAll(), planted.toJson());
    }

    // The account gate's card where the stored account cannot be loaded: a file store refused for
    // a mode that lets others in says so and names the fix, and the log names the folder, its
    // owner and its mode once, however often the store is tried; a locked or failing Secret
    // Service keeps the keyring's words. Modes are refused for root too, so this holds on CI.
    void aRefusedStoreSaysWhyOnTheCardAndInTheLog_data()
    {
        QTest::addColumn<qint32>("secretService"); // what every call of it answers
        QTest::addColumn<QString>("opened");       // the folder given the mode, relative to the data folder
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("logged"); // what the log line says after the folder's owner and mode
        const QString folderCard = QStringLiteral(
            "Corvane could not access its saved account in its saved-account folder (-61): other users can change or read "
            "that folder. Make the folder private to you, then continue to allow access. Your saved credentials have been "
            "preserved.");
        const auto keyringCard = [](qint32 status) {
            return QStringLiteral("Corvane could not access its saved account in the keyring (%1). Unlock your login keyring, "
                                  "then continue to allow access. Your saved credentials have been preserved.")
                .arg(status);
        };
        QTest::newRow("no Secret Service, the data folder open to all")
            << KeychainStatus::missingEntitlement << "." << 0777 << folderCard
            << "other users can change it; make it writable by you alone (chmod go-w).";
        QTest::newRow("no Secret Service, the store's folder readable by all")
            << KeychainStatus::missingEntitlement << "corvane/keychain" << 0755 << folderCard
            << "other users can read it; make it private to you (chmod 700).";
        QTest::newRow("a locked Secret Service") << KeychainStatus::interactionNotAllowed << "." << 0777
                                                 << keyringCard(KeychainStatus::interactionNotAllowed) << "";
        QTest::newRow("a failing Secret Service") << KeychainStatus::notAvailable << "." << 0777
                                                  << keyringCard(KeychainStatus::notAvailable) << "";
    }
    void aRefusedStoreSaysWhyOnTheCardAndInTheLog()
    {
        QFETCH(qint32, secretService);
        QFETCH(QString, opened);
        QFETCH(int, mode);
        QFETCH(QString, card);
        QFETCH(QString, logged);
        const QString data = m_folder.path() + QStringLiteral("/refused-%1").arg(++m_run);
        const QString folder = data + QStringLiteral("/corvane/keychain");
        const QString openedPath = QDir::cleanPath(QDir(data).filePath(opened));
        // A device identity kept from an earlier start, which the refusal must leave alone.
        QVERIFY(FileKeychain(folder, data).add(QStringLiteral("kept"), "kept", false) == KeychainStatus::success);
        QCOMPARE(::chmod(QFile::encodeName(openedPath).constData(), mode_t(mode)), 0);

        RefusalLog log;
        StoreFixture fixture;
        AccountEnvironment environment = fixture.environment();
        environment.keychain = Keychain(secretServiceAnswering(secretService), std::make_shared<FileKeychain>(folder, data));
        AccountStore store(CorvaneProduct::Hub, 7, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);
        AccountGatePresenter gate(nullptr, nullptr);
        gate.setStore(&store);
        QVERIFY(startAndWait(store));
        QCOMPARE(gate.screen(), AccountGatePresenter::Screen::Storage);
        QCOMPARE(gate.storageSubtitle(), card);
        // "Continue" meets the same refusal: the log does not say it again.
        gate.continueToKeychain();
        QVERIFY(QTest::qWaitFor([&] { return !store.starting(); }, 20000));
        QCOMPARE(gate.storageSubtitle(), card);

        const QStringList lines = log.lines();
        if (logged.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
            return;
        }
        QCOMPARE(lines,
                 QStringList{QStringLiteral("The keychain's file store refuses the folder %1 (owner %2, uid %3, mode %4): %5")
                                 .arg(openedPath, userName())
                                 .arg(::geteuid())
                                 .arg(QStringLiteral("0%1").arg(mode, 3, 8), logged)});
        // The fix the card names lets the account load, with what was stored kept.
        QCOMPARE(::chmod(QFile::encodeName(openedPath).constData(), 0700), 0);
        gate.continueToKeychain();
        QVERIFY(QTest::qWaitFor([&] { return !store.starting(); }, 20000));
        QCOMPARE(gate.screen(), AccountGatePresenter::Screen::SignIn);
        QCOMPARE(FileKeychain(folder, data).read(QStringLiteral("kept"), false).data, std::optional<QByteArray>("kept"));
    }

    void secretServiceStoresNothingInTheFileStore()
    {
        const QString folder = m_folder.path() + QStringLiteral("/unused");
        const Keychain k(std::make_shared<SecretServiceKeychain>(testService()), std::make_shared<FileKeychain>(folder));
        const QString item = uniqueItem(QStringLiteral("kept"));
        QVERIFY(k.write(item, "secret"));
        QVERIFY(k.addIfAbsent(uniqueItem(QStringLiteral("added")), "secret", false));
        QVERIFY(!QDir(folder).exists());
    }
};

QTEST_GUILESS_MAIN(TestKeychainStores)
#include "test_keychainstores.moc"
