/*
 * Tests Keychain, which tries a data-protection store first and a legacy store second, by handing
 * it two ScriptedKeychainBackend objects. Before each call the tests set the stores' items, forced
 * statuses per operation, queued statuses, and hooks that run during calls. Each test then checks
 * Keychain's result and the exact call list each store recorded. Those lists show when the legacy
 * store is tried, the order of update, add and read, and how the legacy interaction setting is set
 * before each legacy call and restored after it. Data-driven tables map store answers to outcomes
 * for read, write, addIfAbsent and remove; other tests cover races, threads, locking and failure
 * text.
 */
#include "account/identity/keychain.h"
#include "scriptedkeychainbackend.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtTest>

using Op = ScriptedKeychainBackend::Op;
using Script = QMap<Op, qint32>;
using Bytes = std::optional<QByteArray>;

// Registering both aliases lets them be used as QTest column types.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Bytes)

namespace {
constexpr qint32 notFound = KeychainStatus::itemNotFound;
constexpr qint32 duplicate = KeychainStatus::duplicateItem;
constexpr qint32 noEntitlement = KeychainStatus::missingEntitlement;
constexpr qint32 interaction = KeychainStatus::interactionNotAllowed;
constexpr qint32 decode = KeychainStatus::unableToDecode;
// Zero is success; the tests compare each row's failure column with it to decide whether to check
// a value or an error.
constexpr qint32 ok = 0;
// Every recorded call string names this item, for example "read credentials.v1".
const QString item = QStringLiteral("credentials.v1");

struct Stores {
    Stores() = default;
    // What each store holds under the test's item, and the statuses it is scripted to answer.
    Stores(const Bytes &dpHolds, const Script &dpScript, const Bytes &legacyHolds, const Script &legacyScript)
    {
        // std::nullopt leaves that store without the item.
        if (dpHolds)
            dataProtection->items.insert(item, *dpHolds);
        if (legacyHolds)
            legacy->items.insert(item, *legacyHolds);
        dataProtection->forced = dpScript;
        legacy->forced = legacyScript;
    }
    std::shared_ptr<ScriptedKeychainBackend> dataProtection = std::make_shared<ScriptedKeychainBackend>();
    std::shared_ptr<ScriptedKeychainBackend> legacy = std::make_shared<ScriptedKeychainBackend>();
    // Declared after both pointers, because members are initialised in declaration order and the
    // Keychain needs both stores to exist first.
    Keychain keychain{dataProtection, legacy};
};

// The item calls a store received, without the interaction bookkeeping.
QStringList itemCalls(const ScriptedKeychainBackend &store)
{
    QStringList calls = store.calls();
    // Dropping the "set interaction" entries lets item-call comparisons ignore the guard; tests of
    // the guard read calls() directly.
    calls.removeIf([](const QString &call) { return call.startsWith(QLatin1String("set interaction")); });
    return calls;
}
} // namespace

class TestKeychain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Columns shared by the status tables: what each store holds and answers, and the outcome.
    void read_data()
    {
        // withoutData sets both stores' readWithoutData flag; failure is the expected error
        // status, or ok; legacyTried says whether the legacy store received any item call.
        QTest::addColumn<Bytes>("dpHolds");
        QTest::addColumn<Script>("dpScript");
        QTest::addColumn<Bytes>("legacyHolds");
        QTest::addColumn<Script>("legacyScript");
        QTest::addColumn<bool>("withoutData");
        QTest::addColumn<Bytes>("expected");
        QTest::addColumn<qint32>("failure");
        QTest::addColumn<bool>("legacyTried");

        const Bytes none;
        const Bytes dp = QByteArray("dp"), old = QByteArray("legacy");
        // A hit in data-protection returns its bytes without consulting legacy, even when legacy
        // holds different bytes.
        QTest::newRow("found in data-protection") << dp << Script{} << old << Script{} << false << dp << ok << false;
        // An item found nowhere is a success with no bytes, not an error, after both stores were
        // asked.
        QTest::newRow("nowhere") << none << Script{} << none << Script{} << false << none << ok << true;
        QTest::newRow("only in legacy") << none << Script{} << old << Script{} << false << old << ok << true;
        // missingEntitlement from data-protection sends the read to legacy; the same status from
        // legacy is then reported as the failure.
        QTest::newRow("no entitlement, legacy has it")
            << none << Script{{Op::Read, noEntitlement}} << old << Script{} << false << old << ok << true;
        QTest::newRow("no entitlement, legacy has none")
            << none << Script{{Op::Read, noEntitlement}} << none << Script{} << false << none << ok << true;
        QTest::newRow("no entitlement in legacy is a failure")
            << none << Script{{Op::Read, noEntitlement}} << none << Script{{Op::Read, noEntitlement}} << false << none
            << noEntitlement << true;
        // interactionNotAllowed, duplicateItem and a positive status each end the read with that
        // status, and legacy is never asked.
        QTest::newRow("locked data-protection never falls back")
            << none << Script{{Op::Read, interaction}} << old << Script{} << false << none << interaction << false;
        QTest::newRow("duplicate status is a failure")
            << none << Script{{Op::Read, duplicate}} << old << Script{} << false << none << duplicate << false;
        // A store that reports success but returns no bytes becomes unableToDecode.
        QTest::newRow("success without data") << dp << Script{} << old << Script{} << true << none << decode << false;
        QTest::newRow("positive status passes through")
            << none << Script{{Op::Read, 7}} << old << Script{} << false << none << 7 << false;
    }
    void read()
    {
        QFETCH(Bytes, dpHolds);
        QFETCH(Script, dpScript);
        QFETCH(Bytes, legacyHolds);
        QFETCH(Script, legacyScript);
        QFETCH(bool, withoutData);
        QFETCH(Bytes, expected);
        QFETCH(qint32, failure);
        QFETCH(bool, legacyTried);

        Stores s(dpHolds, dpScript, legacyHolds, legacyScript);
        // The chained assignment sets the flag on both stores.
        s.dataProtection->readWithoutData = s.legacy->readWithoutData = withoutData;

        const auto result = s.keychain.read(item, false);
        if (failure != ok) {
            QVERIFY(!result);
            QCOMPARE(result.error().status, failure);
        } else {
            QVERIFY(result);
            QCOMPARE(result.value(), expected);
        }
        QCOMPARE(!itemCalls(*s.legacy).isEmpty(), legacyTried);
        // In every row data-protection gets exactly one read, and nothing else.
        QCOMPARE(itemCalls(*s.dataProtection), QStringList{QStringLiteral("read credentials.v1")});
    }

    void readPassesTheInteractiveFlagToBothStores()
    {
        Stores s;
        // Both stores are empty, so data-protection misses and the read moves on to legacy.
        QVERIFY(s.keychain.read(item, true));
        QCOMPARE(itemCalls(*s.dataProtection), QStringList{QStringLiteral("read credentials.v1 interactive")});
        // With interactive true the legacy store is set to allowed, read, then set to allowed
        // again as the restore; with false it is first set to not allowed.
        QCOMPARE(s.legacy->calls(), (QStringList{QStringLiteral("set interaction allowed"),
                                                  QStringLiteral("read credentials.v1 interactive"),
                                                  QStringLiteral("set interaction allowed")}));
        Stores t;
        QVERIFY(t.keychain.read(item, false));
        QCOMPARE(t.legacy->calls(), (QStringList{QStringLiteral("set interaction not allowed"),
                                                  QStringLiteral("read credentials.v1"),
                                                  QStringLiteral("set interaction allowed")}));
    }

    void write_data()
    {
        QTest::addColumn<bool>("dpHas");
        QTest::addColumn<QList<qint32>>("dpQueue");   // update, add, update… answers in call order
        QTest::addColumn<QList<qint32>>("legacyQueue");
        QTest::addColumn<qint32>("failure");
        QTest::addColumn<QStringList>("dpCalls");
        QTest::addColumn<QStringList>("legacyCalls");

        const QString u = QStringLiteral("update credentials.v1"), a = QStringLiteral("add credentials.v1");
        // An existing item needs one update. A missing one needs update, then add.
        QTest::newRow("updates an existing item") << true << QList<qint32>{} << QList<qint32>{} << ok << QStringList{u}
                                                  << QStringList{};
        QTest::newRow("adds a missing item") << false << QList<qint32>{} << QList<qint32>{} << ok << QStringList{u, a}
                                             << QStringList{};
        // The add finds a duplicate because another writer added the item in between, so the write
        // updates again, and that third call's status becomes the result.
        QTest::newRow("added meanwhile: updates again")
            << false << QList<qint32>{notFound, duplicate, ok} << QList<qint32>{} << ok << QStringList{u, a, u} << QStringList{};
        QTest::newRow("the last update's status counts")
            << false << QList<qint32>{notFound, duplicate, interaction} << QList<qint32>{} << interaction
            << QStringList{u, a, u} << QStringList{};
        // missingEntitlement on update or add sends the write to legacy, which runs its own
        // update-then-add sequence.
        QTest::newRow("no entitlement: legacy update")
            << false << QList<qint32>{noEntitlement} << QList<qint32>{ok} << ok << QStringList{u} << QStringList{u};
        QTest::newRow("no entitlement on add: legacy")
            << false << QList<qint32>{notFound, noEntitlement} << QList<qint32>{} << ok << QStringList{u, a}
            << QStringList{u, a};
        QTest::newRow("legacy add finds a duplicate: updates")
            << false << QList<qint32>{noEntitlement} << QList<qint32>{notFound, duplicate, ok} << ok << QStringList{u}
            << QStringList{u, a, u};
        // Any other failure from data-protection, such as interactionNotAllowed, -61 or
        // notAvailable, ends the write with that status and never reaches legacy.
        QTest::newRow("legacy without entitlement fails")
            << false << QList<qint32>{noEntitlement} << QList<qint32>{noEntitlement} << noEntitlement << QStringList{u}
            << QStringList{u};
        QTest::newRow("locked data-protection fails without fallback")
            << true << QList<qint32>{interaction} << QList<qint32>{} << interaction << QStringList{u} << QStringList{};
        QTest::newRow("add failure") << false << QList<qint32>{notFound, -61} << QList<qint32>{} << -61
                                     << QStringList{u, a} << QStringList{};
        QTest::newRow("a store that fails otherwise stops the write")
            << true << QList<qint32>{KeychainStatus::notAvailable} << QList<qint32>{} << KeychainStatus::notAvailable
            << QStringList{u} << QStringList{};
        QTest::newRow("so does its add") << false << QList<qint32>{notFound, KeychainStatus::notAvailable} << QList<qint32>{}
                                         << KeychainStatus::notAvailable << QStringList{u, a} << QStringList{};
    }
    void write()
    {
        QFETCH(bool, dpHas);
        QFETCH(QList<qint32>, dpQueue);
        QFETCH(QList<qint32>, legacyQueue);
        QFETCH(qint32, failure);
        QFETCH(QStringList, dpCalls);
        QFETCH(QStringList, legacyCalls);

        Stores s;
        if (dpHas)
            s.dataProtection->items.insert(item, "old");
        // Queued answers go to the operations in the order the calls are made.
        auto queue = [](ScriptedKeychainBackend &store, const QList<qint32> &answers) {
            // next is captured by value and mutable, so the count persists across every call of
            // this one closure.
            store.duringCall = [&store, answers, next = 0]() mutable {
                if (next < answers.size())
                    store.queued[next == 1 ? Op::Add : Op::Update].push_back(answers.at(next));
                ++next;
            };
        };
        queue(*s.dataProtection, dpQueue);
        queue(*s.legacy, legacyQueue);

        const auto result = s.keychain.write(item, "new");
        QCOMPARE(result.ok(), failure == ok);
        if (!result)
            QCOMPARE(result.error().status, failure);
        QCOMPARE(itemCalls(*s.dataProtection), dpCalls);
        QCOMPARE(itemCalls(*s.legacy), legacyCalls);
        // Only rows without queued answers let the store act on its own items, so only they are
        // checked for the new bytes.
        if (failure == ok && dpQueue.isEmpty())
            QCOMPARE(s.dataProtection->items.value(item), QByteArray("new"));
    }

    void writeNeverAsksTheUser()
    {
        Stores s;
        // Forcing both update and add to fail pushes the whole write through legacy.
        s.dataProtection->forced = {{Op::Update, noEntitlement}, {Op::Add, noEntitlement}};
        QVERIFY(s.keychain.write(item, "x"));
        // The legacy add runs with interaction not allowed, and the setting is restored after each call.
        QCOMPARE(s.legacy->calls(),
                 (QStringList{QStringLiteral("set interaction not allowed"), QStringLiteral("update credentials.v1"),
                              QStringLiteral("set interaction allowed"), QStringLiteral("set interaction not allowed"),
                              QStringLiteral("add credentials.v1"), QStringLiteral("set interaction allowed")}));
        // After the last restore, the legacy store's setting is back to allowed.
        QVERIFY(s.legacy->interactionSetting());
    }

    // A write of an item held only in legacy lands in data-protection and leaves the legacy copy
    // alone. Reads then see the new bytes, and remove clears both stores.
    void writeOfALegacyOnlyItemAddsToDataProtection()
    {
        Stores s;
        s.legacy->items.insert(item, "legacy copy");
        QVERIFY(s.keychain.write(item, "new"));
        QCOMPARE(s.dataProtection->items.value(item), QByteArray("new"));
        QCOMPARE(s.legacy->items.value(item), QByteArray("legacy copy"));
        QCOMPARE(s.keychain.read(item, false).value(), Bytes(QByteArray("new")));
        QVERIFY(s.keychain.remove(item));
        QVERIFY(s.dataProtection->items.isEmpty());
        QVERIFY(s.legacy->items.isEmpty());
    }

    void addIfAbsent_data()
    {
        QTest::addColumn<Bytes>("dpHolds");
        QTest::addColumn<Script>("dpScript");
        QTest::addColumn<Bytes>("legacyHolds");
        QTest::addColumn<Script>("legacyScript");
        // expected is the bytes addIfAbsent returns, which are whatever the stores hold
        // afterwards, not necessarily the bytes passed in.
        QTest::addColumn<Bytes>("expected");
        QTest::addColumn<qint32>("failure");

        const Bytes none, mine = QByteArray("mine"), theirs = QByteArray("theirs");
        QTest::newRow("added") << none << Script{} << none << Script{} << mine << ok;
        QTest::newRow("exists: the stored bytes win") << theirs << Script{} << none << Script{} << theirs << ok;
        // After a duplicate from add, the item is read back; if that read finds nothing, the
        // result is notFound, and a failing read-back reports its own status.
        QTest::newRow("duplicate that reads as absent")
            << none << Script{{Op::Add, duplicate}} << none << Script{} << none << notFound;
        QTest::newRow("duplicate whose read fails")
            << none << Script{{Op::Add, duplicate}, {Op::Read, interaction}} << none << Script{} << none << interaction;
        // missingEntitlement on both add and read sends the add to legacy; when legacy already
        // holds bytes, those are returned.
        QTest::newRow("no entitlement: added to legacy")
            << none << Script{{Op::Add, noEntitlement}, {Op::Read, noEntitlement}} << none << Script{} << mine << ok;
        QTest::newRow("no entitlement: legacy's bytes win")
            << none << Script{{Op::Add, noEntitlement}, {Op::Read, noEntitlement}} << theirs << Script{} << theirs << ok;
        // notFound or interactionNotAllowed from the add is a failure with no fallback.
        QTest::newRow("not found is a failure") << none << Script{{Op::Add, notFound}} << none << Script{} << none << notFound;
        QTest::newRow("locked") << none << Script{{Op::Add, interaction}} << none << Script{} << none << interaction;
        QTest::newRow("legacy without entitlement")
            << none << Script{{Op::Add, noEntitlement}} << none << Script{{Op::Add, noEntitlement}} << none << noEntitlement;
    }
    void addIfAbsent()
    {
        QFETCH(Bytes, dpHolds);
        QFETCH(Script, dpScript);
        QFETCH(Bytes, legacyHolds);
        QFETCH(Script, legacyScript);
        QFETCH(Bytes, expected);
        QFETCH(qint32, failure);

        Stores s(dpHolds, dpScript, legacyHolds, legacyScript);
        // The offered bytes are "mine", with interaction allowed.
        const auto result = s.keychain.addIfAbsent(item, "mine", true);
        if (failure != ok) {
            QVERIFY(!result);
            QCOMPARE(result.error().status, failure);
        } else {
            QVERIFY(result);
            QCOMPARE(Bytes(result.value()), expected);
        }
    }

    void addIfAbsentRacingAnotherProcess()
    {
        Stores s;
        // Between this process's look and its add, another one stores the item.
        s.dataProtection->beforeAdd = [&](const QString &name) { s.dataProtection->items.insert(name, "first"); };
        const auto result = s.keychain.addIfAbsent(item, "second", false);
        QVERIFY(result);
        // The bytes already stored win; "second" is never written.
        QCOMPARE(result.value(), QByteArray("first"));
        QCOMPARE(s.dataProtection->items.value(item), QByteArray("first"));
        // The read-back walks the stores with the same flag.
        QCOMPARE(itemCalls(*s.dataProtection),
                 (QStringList{QStringLiteral("add credentials.v1"), QStringLiteral("read credentials.v1")}));
    }

    void addIfAbsentInLegacyReleasesTheGuardBeforeReadingBack()
    {
        Stores s;
        s.dataProtection->forced = {{Op::Add, noEntitlement}, {Op::Read, noEntitlement}};
        s.legacy->items.insert(item, "stored");
        QCOMPARE(s.keychain.addIfAbsent(item, "mine", true).value(), QByteArray("stored"));
        // Each legacy call gets its own set-and-restore pair, so the add's setting is restored
        // before the read-back sets it again. With interactive true, every set is to allowed.
        QCOMPARE(s.legacy->calls(),
                 (QStringList{QStringLiteral("set interaction allowed"), QStringLiteral("add credentials.v1 interactive"),
                              QStringLiteral("set interaction allowed"), QStringLiteral("set interaction allowed"),
                              QStringLiteral("read credentials.v1 interactive"), QStringLiteral("set interaction allowed")}));
    }

    // A file store that others can change: beside the Secret Service it holds nothing (and says
    // so in the log); where it is the only store, its refusal stands.
    void anUnsafeFileStore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("secretService");
        QTest::addColumn<qint32>("failure");
        QTest::newRow("read beside the Secret Service") << "read" << true << ok;
        QTest::newRow("read as the only store") << "read" << false << KeychainStatus::unsafeStorage;
        QTest::newRow("remove beside the Secret Service") << "remove" << true << ok;
        QTest::newRow("remove as the only store") << "remove" << false << KeychainStatus::unsafeStorage;
    }
    void anUnsafeFileStore()
    {
        QFETCH(QString, operation);
        QFETCH(bool, secretService);
        QFETCH(qint32, failure);
        const Op op = operation == QLatin1String("read") ? Op::Read : Op::Remove;
        // In the Secret Service rows data-protection answers notFound; in the only-store rows it
        // answers missingEntitlement. Legacy holds bytes but refuses with unsafeStorage either
        // way.
        Stores s(std::nullopt, secretService ? Script{{op, notFound}} : Script{{op, noEntitlement}}, QByteArray("legacy"),
                 Script{{op, KeychainStatus::unsafeStorage}});
        if (secretService)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("file store is open to other users")));
        if (op == Op::Read) {
            const auto result = s.keychain.read(item, false);
            QCOMPARE(result.ok(), failure == ok);
            if (result)
                QCOMPARE(result.value(), Bytes());
            else
                QCOMPARE(result.error().status, failure);
        } else {
            const auto result = s.keychain.remove(item);
            QCOMPARE(result.ok(), failure == ok);
            if (!result)
                QCOMPARE(result.error().status, failure);
        }
    }

    void remove_data()
    {
        QTest::addColumn<Script>("dpScript");
        QTest::addColumn<Script>("legacyScript");
        QTest::addColumn<qint32>("failure");
        QTest::addColumn<bool>("legacyTried");

        // notFound and missingEntitlement from data-protection still go on to legacy; the same
        // status from legacy, or duplicateItem, is reported; interactionNotAllowed from
        // data-protection stops before legacy.
        QTest::newRow("removed from both") << Script{} << Script{} << ok << true;
        QTest::newRow("absent in both") << Script{{Op::Remove, notFound}} << Script{{Op::Remove, notFound}} << ok << true;
        QTest::newRow("no entitlement in data-protection") << Script{{Op::Remove, noEntitlement}} << Script{} << ok << true;
        QTest::newRow("no entitlement in legacy")
            << Script{} << Script{{Op::Remove, noEntitlement}} << noEntitlement << true;
        QTest::newRow("locked stops before legacy") << Script{{Op::Remove, interaction}} << Script{} << interaction << false;
        QTest::newRow("duplicate is a failure") << Script{} << Script{{Op::Remove, duplicate}} << duplicate << true;
    }
    void remove()
    {
        QFETCH(Script, dpScript);
        QFETCH(Script, legacyScript);
        QFETCH(qint32, failure);
        QFETCH(bool, legacyTried);

        Stores s;
        // Both stores hold the item, so an unscripted remove succeeds in each.
        s.dataProtection->items.insert(item, "a");
        s.legacy->items.insert(item, "b");
        s.dataProtection->forced = dpScript;
        s.legacy->forced = legacyScript;
        const auto result = s.keychain.remove(item);
        QCOMPARE(result.ok(), failure == ok);
        if (!result)
            QCOMPARE(result.error().status, failure);
        QCOMPARE(!itemCalls(*s.legacy).isEmpty(), legacyTried);
        QCOMPARE(itemCalls(*s.dataProtection), QStringList{QStringLiteral("remove credentials.v1")});
        // The first guard call before a legacy remove sets interaction to not allowed.
        if (legacyTried)
            QCOMPARE(s.legacy->calls().filter(QStringLiteral("set interaction")).first(),
                     QStringLiteral("set interaction not allowed"));
    }

    void legacyGuardStatuses_data()
    {
        QTest::addColumn<Script>("legacyScript");
        QTest::addColumn<qint32>("failure");
        QTest::addColumn<QStringList>("legacyCalls");

        QTest::newRow("reading the setting fails: no call")
            << Script{{Op::GetInteraction, -25291}} << -25291 << QStringList{};
        QTest::newRow("setting it fails: no call, nothing restored")
            << Script{{Op::SetInteraction, -25291}} << -25291 << QStringList{QStringLiteral("set interaction not allowed")};
        QTest::newRow("a failing restore is ignored") << Script{} << ok
                                                      << QStringList{QStringLiteral("set interaction not allowed"),
                                                                     QStringLiteral("read credentials.v1"),
                                                                     QStringLiteral("set interaction allowed")};
    }
    void legacyGuardStatuses()
    {
        QFETCH(Script, legacyScript);
        QFETCH(qint32, failure);
        QFETCH(QStringList, legacyCalls);

        Stores s;
        // Forces the read through to legacy, where the guard runs.
        s.dataProtection->forced = {{Op::Read, noEntitlement}};
        s.legacy->forced = legacyScript;
        s.legacy->items.insert(item, "x");
        if (failure == ok)
            s.legacy->queued[Op::SetInteraction] = {ok, -25291}; // the restore fails
        const auto result = s.keychain.read(item, false);
        QCOMPARE(result.ok(), failure == ok);
        if (!result)
            QCOMPARE(result.error().status, failure);
        QCOMPARE(s.legacy->calls(), legacyCalls);
    }

    void legacyCallsNeverInterleave()
    {
        // Two keychains over one legacy store, used from many threads: between setting the
        // interaction and restoring it, no other legacy call may start.
        auto legacy = std::make_shared<ScriptedKeychainBackend>();
        auto unavailable = std::make_shared<ScriptedKeychainBackend>();
        unavailable->forced = {{Op::Read, noEntitlement}, {Op::Update, noEntitlement}, {Op::Add, noEntitlement},
                               {Op::Remove, noEntitlement}};
        // Every operation reaches the shared legacy store, because the data-protection store
        // refuses all four with missingEntitlement. The test expects no overlap even between the
        // two Keychain objects.
        const Keychain first(unavailable, legacy), second(unavailable, legacy);
        QAtomicInt inside = 0, overlaps = 0;
        // fetchAndAddOrdered returns the count before adding, so a nonzero value means another
        // call was already inside the store. The 200 µs sleep widens that window.
        legacy->duringCall = [&] {
            if (inside.fetchAndAddOrdered(1) != 0)
                overlaps.ref();
            QThread::usleep(200);
            inside.deref();
        };
        QList<QFuture<void>> runs;
        // Eight threads each run twenty rounds of read, write and remove. Odd threads use first
        // and even ones second, and threads 0, 3 and 6 read interactively.
        for (int i = 0; i < 8; ++i) {
            runs << QtConcurrent::run([&, i] {
                const Keychain &keychain = i % 2 ? first : second;
                for (int n = 0; n < 20; ++n) {
                    (void)keychain.read(item, i % 3 == 0);
                    (void)keychain.write(item, "x");
                    (void)keychain.remove(item);
                }
            });
        }
        for (QFuture<void> &run : runs)
            run.waitForFinished();
        QCOMPARE(overlaps.loadRelaxed(), 0);
        QVERIFY(legacy->interactionSetting());
    }

    void legacyLockIsRecursive()
    {
        // A legacy call that itself uses the keychain on the same thread must not deadlock.
        Stores s;
        s.dataProtection->forced = {{Op::Read, noEntitlement}, {Op::Remove, noEntitlement}};
        bool nested = false;
        // The flag limits nesting to one level, so the nested remove does not recurse again.
        s.legacy->duringCall = [&] {
            if (nested)
                return;
            nested = true;
            (void)s.keychain.remove(QStringLiteral("other"));
        };
        // The read reaches legacy, and during that call the hook calls remove on the same Keychain
        // from the same thread, which reaches legacy again.
        QVERIFY(QtConcurrent::run([&] { return s.keychain.read(item, false).ok(); }).result());
        QVERIFY(nested);
    }

    void failureDescription_data()
    {
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QString>("text");
        // The status appears in parentheses as given, whether negative or positive.
        QTest::newRow("negative") << -25300
                                  << "Corvane could not access its saved account in the keyring (-25300). Unlock your login "
                                     "keyring, then continue to allow access. Your saved credentials have been preserved.";
        QTest::newRow("positive") << 42
                                  << "Corvane could not access its saved account in the keyring (42). Unlock your login "
                                     "keyring, then continue to allow access. Your saved credentials have been preserved.";
        // Only a file store that others can change refuses this way: no keyring is involved.
        QTest::newRow("a file store open to others")
            << KeychainStatus::unsafeStorage
            << "Corvane could not access its saved account in its saved-account folder (-61): other users can change or "
               "read that folder. Make the folder private to you, then continue to allow access. Your saved credentials "
               "have been preserved.";
    }
    void failureDescription()
    {
        QFETCH(qint32, status);
        // QTEST compares the description with the row's "text" column.
        QTEST(KeychainFailure{status}.errorDescription(), "text");
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
