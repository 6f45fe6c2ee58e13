// The account store's state: its phases and their notifications, the build number, the
// start-up load from the keychain, and the refresh timer and wake and activation observers.
#include "tests/account/rawhttpserver.h"
#include "tests/account/store/storefixture.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QTimer>
#include <QtTest>

using Phase = AccountStore::Phase;
using Message = std::optional<QString>;
// The Phase data columns and QFETCH below need Phase registered as a metatype; without this line
// the data-driven tests do not compile.
Q_DECLARE_METATYPE(AccountStore::Phase)

namespace {

// The only body the test server sends in aStoredSessionSignsInThenRefreshes, returned with status
// 200 to every request it gets.
constexpr auto sessionAnswer = R"({"ok":true,"accountId":"a1"})";

// Records the order in which a store's observable changes happen.
QStringList &recordChanges(AccountStore &store, QStringList &log)
{
    // The store is the context object of each connection, so the lambdas are dropped when the
    // store is destroyed; the log must outlive the store. The phase is logged as the integer of
    // its kind: the expected logs below read "phase 1" after a signed-out start and "phase 4"
    // after a signed-in one.
    QObject::connect(&store, &AccountStore::phaseChanged, &store, [&log, &store] {
        log << QStringLiteral("phase %1").arg(int(store.phaseKind()));
    });
    QObject::connect(&store, &AccountStore::identityReadyChanged, &store, [&log] { log << QStringLiteral("identityReady"); });
    QObject::connect(&store, &AccountStore::timerChanged, &store, [&log] { log << QStringLiteral("timer"); });
    QObject::connect(&store, &AccountStore::observersChanged, &store, [&log] { log << QStringLiteral("observers"); });
    QObject::connect(&store, &AccountStore::lastRefreshChanged, &store, [&log] { log << QStringLiteral("lastRefresh"); });
    // The flag is formatted through %1, so the entries read "starting 1" when a start begins and
    // "starting 0" when it ends.
    QObject::connect(&store, &AccountStore::startingChanged, &store, [&log, &store] {
        log << QStringLiteral("starting %1").arg(store.starting());
    });
    // The log is returned only for convenience; the tests ignore the result and read their own
    // list.
    return log;
}

} // namespace

class TestAccountStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows cover each way two phases can differ: an absent message against an empty one, letter
    // case ("Bye" against "bye"), another address or text under the same kind, the same text under
    // different kinds, and two different payload-free kinds.
    void phasesCompareByCaseAndPayload_data()
    {
        QTest::addColumn<Phase>("a");
        QTest::addColumn<Phase>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("no message vs empty message") << Phase::signedOut() << Phase::signedOut(QString()) << false;
        QTest::newRow("same message") << Phase::signedOut(QStringLiteral("Bye")) << Phase::signedOut(QStringLiteral("Bye")) << true;
        QTest::newRow("other message") << Phase::signedOut(QStringLiteral("Bye")) << Phase::signedOut(QStringLiteral("bye")) << false;
        QTest::newRow("code sent, same address") << Phase::codeSent(QStringLiteral("a@b.c")) << Phase::codeSent(QStringLiteral("a@b.c"))
                                                 << true;
        QTest::newRow("code sent, other address") << Phase::codeSent(QStringLiteral("a@b.c"))
                                                  << Phase::codeSent(QStringLiteral("x@b.c")) << false;
        QTest::newRow("storage, other text") << Phase::storageUnavailable(QStringLiteral("A"))
                                             << Phase::storageUnavailable(QStringLiteral("B")) << false;
        QTest::newRow("storage vs signed out, same text") << Phase::storageUnavailable(QStringLiteral("A"))
                                                          << Phase::signedOut(QStringLiteral("A")) << false;
        QTest::newRow("loading vs signed in") << Phase::loading() << Phase::signedIn() << false;
        QTest::newRow("signed in") << Phase::signedIn() << Phase::signedIn() << true;
    }
    void phasesCompareByCaseAndPayload()
    {
        QFETCH(Phase, a);
        QFETCH(Phase, b);
        QFETCH(bool, equal);
        // First the operator itself is checked; the rest of the test checks that setPhase uses the
        // same equality to decide whether to notify.
        QCOMPARE(a == b, equal);

        // Writing an equal phase stores it and notifies nobody; another one notifies once.
        StoreFixture fixture;
        auto store = fixture.store();
        // Writing a first means the spy, created only afterwards, counts just the write of b.
        store->setPhase(a);
        QSignalSpy changed(store.get(), &AccountStore::phaseChanged);
        store->setPhase(b);
        // Equal rows expect no notification and unequal rows exactly one, yet the phase read back
        // is b either way.
        QCOMPARE(changed.count(), equal ? 0 : 1);
        QCOMPARE(store->phase(), b);
        // isSignedIn depends only on the kind, so every payload-free row and every signed-out row
        // is checked against it too.
        QCOMPARE(store->isSignedIn(), b.kind == AccountStore::PhaseKind::SignedIn);
    }

    void writesNotifyOnlyWhereTheyShould()
    {
        StoreFixture fixture;
        auto store = fixture.store();

        // An absent address and an empty one differ.
        QSignalSpy email(store.get(), &AccountStore::emailChanged);
        // A new store has no address, so the first empty write notifies, the second writes the
        // same value and stays silent, and the std::nullopt write notifies again: 2 in all.
        store->setEmail(QString());
        store->setEmail(QString());
        store->setEmail(std::nullopt);
        QCOMPARE(email.count(), 2);

        // The identity and the callback notify on every write, even of the same value.
        QSignalSpy identity(store.get(), &AccountStore::identityChanged);
        // Writing the identity the store already holds still notifies, so the count is 2 after two
        // writes.
        store->setIdentity(store->identity());
        store->setIdentity(store->identity());
        QCOMPARE(identity.count(), 2);
        QSignalSpy callback(store.get(), &AccountStore::onAccountChangeChanged);
        store->setOnAccountChange({});
        store->setOnAccountChange({});
        QCOMPARE(callback.count(), 2);

        // The client notifies only when another client is written.
        QSignalSpy api(store.get(), &AccountStore::apiChanged);
        // Writing back the same client object is silent, but a freshly created client notifies
        // even with the same base URL and identity.
        store->setApi(store->api());
        QCOMPARE(api.count(), 0);
        store->setApi(APIClient::create(store->api()->baseURL(), store->identity(), NetworkTrust()));
        QCOMPARE(api.count(), 1);
    }

    // The fixture gives product "hub" and build 7 (checked below). Before start, every field is
    // empty or false, and the empty call logs of both keychain backends show that construction
    // reads nothing from them.
    void createsALoadingStoreWithoutTouchingTheKeychain()
    {
        StoreFixture fixture;
        auto store = fixture.store(QUrl(QStringLiteral("https://account.example")));
        QCOMPARE(store->phase(), Phase::loading());
        QCOMPARE(store->productIdentifier(), QStringLiteral("hub"));
        QCOMPARE(store->build(), qint64(7));
        QVERIFY(!store->identityReady());
        QVERIFY(!store->starting());
        QVERIFY(!store->busy());
        QVERIFY(!store->offline());
        QVERIFY(!store->email());
        QVERIFY(!store->sessionToken());
        QVERIFY(!store->lastRefresh());
        QVERIFY(!store->timer());
        QVERIFY(store->observers().isEmpty());
        QCOMPARE(store->api()->baseURL(), QUrl(QStringLiteral("https://account.example")));
        // Before any load, the client is built with the store's own placeholder identity.
        QCOMPARE(store->api()->identity().publicKey(), store->identity().publicKey());
        QVERIFY(fixture.dataProtection->calls().isEmpty());
        QVERIFY(fixture.legacy->calls().isEmpty());

        // Each store makes its own placeholder.
        auto other = fixture.store();
        // Placeholders are made per store: two stores from the same fixture differ in both public
        // key and hardware hash.
        QVERIFY(other->identity().publicKey() != store->identity().publicKey());
        QVERIFY(other->identity().hwHash() != store->identity().hwHash());
    }

    // The tests' stores all wait less; one whose environment leaves the timeout alone, as the
    // application's does, gives up on a request after 20 seconds without progress: with its
    // first client and with the one it makes for the identity it loads.
    void requestsGiveUpAfterTwentySecondsUnlessToldOtherwise()
    {
        StoreFixture fixture;
        AccountEnvironment environment;
        // Only trust, keychain and defaults are copied from the fixture; every other environment
        // field keeps its default, which is what leaves the timeout alone.
        environment.trust = fixture.trust;
        environment.keychain = Keychain(fixture.dataProtection, fixture.legacy);
        environment.defaults = fixture.defaults;
        // The false third argument keeps the build passed in (7) rather than reading it from the
        // bundle, as readsTheBuildNumberFromTheBundle shows.
        AccountStore store(CorvaneProduct::Hub, 7, false, QUrl(QStringLiteral("https://account.example")), environment);
        // Prepares a signed GET of /v1/entitlement with a token and reads the timeout, in
        // milliseconds, from the prepared request; std::get throws if prepare returned anything
        // but Prepared.
        const auto timeout = [&store] {
            const auto prepared = store.api()->prepare(QStringLiteral("GET"), QStringLiteral("/v1/entitlement"), std::nullopt,
                                                       QStringLiteral("tok-1"), true);
            return std::get<APIClient::Prepared>(prepared).request.transferTimeout();
        };
        QCOMPARE(timeout(), 20000);
        // The first client is kept to prove that start replaces it; the second check then reads
        // the timeout from the replacement.
        const std::shared_ptr<APIClient> first = store.api();
        QVERIFY(startAndWait(store));
        QVERIFY(store.api() != first);
        QCOMPARE(timeout(), 20000);
    }

    void readsTheBuildNumberFromTheBundle_data()
    {
        // A missing key is represented by an invalid QVariant, which the test turns into an empty
        // map rather than an inserted value.
        QTest::addColumn<QVariant>("value"); // invalid: no key
        QTest::addColumn<qint64>("build");
        // Only text holding a signed 64-bit integer with an optional leading sign is read, from
        // the largest to the smallest qint64. Anything else falls back to 1: one past the maximum,
        // a decimal, empty text, a leading space, a lone sign, a non-text value or no key.
        QTest::newRow("57") << QVariant(QStringLiteral("57")) << qint64(57);
        QTest::newRow("+5") << QVariant(QStringLiteral("+5")) << qint64(5);
        QTest::newRow("-3") << QVariant(QStringLiteral("-3")) << qint64(-3);
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << qint64(0);
        QTest::newRow("largest") << QVariant(QStringLiteral("9223372036854775807")) << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QVariant(QStringLiteral("-9223372036854775808")) << std::numeric_limits<qint64>::min();
        QTest::newRow("overflow") << QVariant(QStringLiteral("9223372036854775808")) << qint64(1);
        QTest::newRow("dotted") << QVariant(QStringLiteral("1.2")) << qint64(1);
        QTest::newRow("empty") << QVariant(QString()) << qint64(1);
        QTest::newRow("spaces") << QVariant(QStringLiteral(" 5")) << qint64(1);
        QTest::newRow("lone sign") << QVariant(QStringLiteral("-")) << qint64(1);
        QTest::newRow("not text") << QVariant(qint64(42)) << qint64(1);
        QTest::newRow("missing") << QVariant() << qint64(1);
    }
    void readsTheBuildNumberFromTheBundle()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, build);
        QVariantMap values;
        if (value.isValid())
            values.insert(QStringLiteral("CFBundleVersion"), value);
        // The static reader is checked on its own first; the two stores below then show when the
        // constructor uses it.
        QCOMPARE(AccountStore::bundleBuildNumber(BundleSettings(values)), build);

        StoreFixture fixture;
        AccountEnvironment environment = fixture.environment();
        environment.bundle = BundleSettings(values);
        // With true the store takes its build from the bundle. With false the 99 passed in is kept
        // whatever the bundle holds.
        QCOMPARE(AccountStore(CorvaneProduct::Hub, 99, true, QUrl(), environment).build(), build);
        QCOMPARE(AccountStore(CorvaneProduct::Hub, 99, false, QUrl(), environment).build(), qint64(99));
    }

    void firstLaunchCreatesTheIdentityAndSignsOut()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;
        // The server has no answer set; a signed-out start must send it nothing, as checked below.
        auto store = fixture.store(server.url());
        // The placeholder key is kept to prove that start replaces it with the created identity.
        const QString placeholderKey = store->identity().publicKey();
        QStringList log;
        recordChanges(*store, log);

        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedOut());
        QVERIFY(store->identityReady());
        QVERIFY(!store->email());
        QVERIFY(!store->sessionToken());
        // The created device key is written to the data-protection keychain under "device.key";
        // the second launch below reads it back.
        QVERIFY(fixture.dataProtection->items.contains(QStringLiteral("device.key")));
        QVERIFY(store->identity().publicKey() != placeholderKey);
        QCOMPARE(store->api()->identity().publicKey(), store->identity().publicKey());
        QCOMPARE(store->api()->baseURL(), server.url());
        QVERIFY(store->timer());
        QVERIFY(store->timer()->isActive());
        // The default refresh interval is 21600 s, six hours, held in milliseconds: 21,600,000.
        QCOMPARE(store->timer()->interval(), 21600 * 1000);
        // Two observers are installed, and the later tests drive them through didWake and
        // didBecomeActive.
        QCOMPARE(store->observers().size(), 2);
        QVERIFY(server.requests.isEmpty());
        // starting is raised first and cleared last. identityReady comes before the phase, and the
        // timer and observers are installed after it.
        QCOMPARE(log, (QStringList{QStringLiteral("starting 1"), QStringLiteral("identityReady"), QStringLiteral("phase 1"),
                                   QStringLiteral("timer"), QStringLiteral("observers"), QStringLiteral("starting 0")}));

        // A second launch finds the same identity.
        auto again = fixture.store(server.url());
        QVERIFY(startAndWait(*again));
        QCOMPARE(again->identity().publicKey(), store->identity().publicKey());
        QCOMPARE(again->identity().hwHash(), store->identity().hwHash());
    }

    void aStoredSessionSignsInThenRefreshes()
    {
        RawHttpServer server;
        server.respond = [](const RawHttpServer::Request &) { return RawHttpServer::answer(200, sessionAnswer); };
        QVERIFY(server.start());
        StoreFixture fixture;
        // storeAccount writes a token and an address to the keychain, as a previous sign-in would
        // have.
        fixture.storeAccount(QStringLiteral("tok-1"), QStringLiteral("ann@example.com"));
        auto store = fixture.store(server.url());
        QStringList log;
        recordChanges(*store, log);
        QList<std::optional<QString>> told;
        // The callback receives an optional account identifier; each call is recorded and logged,
        // so its place among the signals can be checked.
        store->setOnAccountChange([&](const std::optional<QString> &id) {
            told << id;
            log << QStringLiteral("callback");
        });

        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedIn());
        QCOMPARE(store->sessionToken(), Message(QStringLiteral("tok-1")));
        QCOMPARE(store->email(), Message(QStringLiteral("ann@example.com")));
        // The callback is called exactly once, with accountIdentifier of the stored address.
        QCOMPARE(told, (QList<std::optional<QString>>{AccountStore::accountIdentifier(QStringLiteral("ann@example.com"))}));
        QVERIFY(told.first().has_value());
        // The identifier does not contain the address's local part, so the raw address is not
        // handed to the callback.
        QVERIFY(!told.first()->contains(QStringLiteral("ann")));
        // The first refresh ran before the start-up ended.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().method, QByteArray("GET"));
        QCOMPARE(server.requests.first().target, QByteArray("/v1/entitlement"));
        // The refresh carries the stored token as a bearer token and a signature header.
        QCOMPARE(server.requests.first().header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
        QVERIFY(server.requests.first().header("x-corvane-signature"));
        // The refresh time is taken from the fixture's clock, fixture.now, which later tests move
        // to simulate gaps.
        QCOMPARE(store->lastRefresh(), std::optional<QDateTime>(fixture.now));
        // The callback fires right after the signed-in phase and before the timer. lastRefresh
        // arrives before "starting 0", because the start waits for its first refresh.
        QCOMPARE(log, (QStringList{QStringLiteral("starting 1"), QStringLiteral("identityReady"), QStringLiteral("phase 4"),
                                   QStringLiteral("callback"), QStringLiteral("timer"), QStringLiteral("observers"),
                                   QStringLiteral("lastRefresh"), QStringLiteral("starting 0")}));
    }

    void aSignedOutUserStaysSignedOut()
    {
        StoreFixture fixture;
        fixture.storeAccount(QStringLiteral("tok-1"), QStringLiteral("ann@example.com"));
        // With the signed-out flag set in the defaults, a stored account is ignored even though
        // the keychain holds one.
        fixture.defaults->setBool(AccountStore::signedOutKey, true);
        auto store = fixture.store();
        int calls = 0;
        store->setOnAccountChange([&](const std::optional<QString> &) { ++calls; });

        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedOut());
        QVERIFY(!store->sessionToken());
        QVERIFY(!store->email());
        QCOMPARE(calls, 0);
        // No keychain call names "credentials", so the stored account is not even read.
        QVERIFY(!fixture.dataProtection->calls().join(QLatin1Char('\n')).contains(QStringLiteral("credentials")));
    }

    void anOlderAccountWithoutAddressHasAnEmptyOne()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;
        // Only the older "session" item exists, with no "credentials.v1" record and so no address.
        fixture.dataProtection->items.insert(QStringLiteral("session"), "tok-old");
        auto store = fixture.store(server.url());
        QList<std::optional<QString>> told;
        store->setOnAccountChange([&](const std::optional<QString> &id) { told << id; });

        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedIn());
        QCOMPARE(store->sessionToken(), Message(QStringLiteral("tok-old")));
        // The address is an empty string, not absent, so hasEmail is true; the callback still gets
        // no identifier.
        QCOMPARE(store->email(), Message(QString()));
        QVERIFY(store->hasEmail());
        // Signed in, but nothing identifies the account.
        QCOMPARE(told, (QList<std::optional<QString>>{std::nullopt}));
    }

    void aFailedLoadIsRetriedWithInteraction_data()
    {
        // One row forces every keychain read to fail with interactionNotAllowed. The other stores
        // unparsable text as the account. Each expects the description of its own error as the
        // phase's message.
        QTest::addColumn<bool>("corruptAccount");
        QTest::addColumn<QString>("message");
        QTest::newRow("keychain refuses") << false << KeychainFailure{KeychainStatus::interactionNotAllowed}.errorDescription();
        QTest::newRow("stored account is not JSON")
            << true << CachedAccountError{DecodingError{}}.errorDescription();
    }
    void aFailedLoadIsRetriedWithInteraction()
    {
        QFETCH(bool, corruptAccount);
        QFETCH(QString, message);
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;
        if (corruptAccount)
            fixture.dataProtection->items.insert(QStringLiteral("credentials.v1"), "{not json");
        else
            fixture.dataProtection->forced.insert(ScriptedKeychainBackend::Read, KeychainStatus::interactionNotAllowed);
        auto store = fixture.store(server.url());
        const QString placeholderKey = store->identity().publicKey();

        QVERIFY(startAndWait(*store));
        // A failed load sets storageUnavailable with the error's description. It leaves the
        // identity unready, no timer or observers, the placeholder key, and no requests.
        QCOMPARE(store->phase(), Phase::storageUnavailable(message));
        QVERIFY(!store->identityReady());
        QVERIFY(!store->timer());
        QVERIFY(store->observers().isEmpty());
        QCOMPARE(store->identity().publicKey(), placeholderKey);
        QVERIFY(server.requests.isEmpty());

        // "Continue to Keyring": loads again, asking the user this time.
        fixture.dataProtection->forced.clear();
        fixture.storeAccount(QStringLiteral("tok-2"), QStringLiteral("bo@example.com"));
        // The second argument makes this start interactive, and the keychain backend logs its read
        // with "interactive".
        QVERIFY(startAndWait(*store, true));
        QCOMPARE(store->phase(), Phase::signedIn());
        QVERIFY(store->identityReady());
        QVERIFY(fixture.dataProtection->calls().contains(QStringLiteral("read credentials.v1 interactive")));
        QVERIFY(store->timer());
        QCOMPARE(store->observers().size(), 2);
        // The retry completes the full start, including one refresh request.
        QCOMPARE(server.requests.size(), 1);
    }

    void startRunsOnlyFromLoadingOrStorageUnavailable()
    {
        StoreFixture fixture;
        // The load blocks on this semaphore until the test releases it. The test would deadlock if
        // the load ran on the test's own thread, so this also shows that the load runs on another
        // thread. The counter is atomic for the same reason.
        QSemaphore release;
        QAtomicInt loads = 0;
        AccountEnvironment environment = fixture.environment();
        const Keychain keychain(fixture.dataProtection, fixture.legacy);
        environment.loadStoredAccount = [&](bool interactive, bool signedOut) {
            loads.fetchAndAddOrdered(1);
            release.acquire();
            return AccountEnvironment::loadFromKeychain(keychain, interactive, signedOut);
        };
        AccountStore store(CorvaneProduct::Hub, 1, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);

        store.start(false);
        QVERIFY(store.starting());
        QCOMPARE(store.phase(), Phase::loading());
        store.start(true); // already starting: dropped
        release.release();
        // QTRY_VERIFY runs the event loop until the background load's result has been applied.
        QTRY_VERIFY(!store.starting());
        // The dropped second start made no load of its own.
        QCOMPARE(loads.loadAcquire(), 1);
        QCOMPARE(store.phase(), Phase::signedOut());

        // Past loading, a start changes nothing.
        const Phase phases[] = {Phase::signedOut(), Phase::codeSent(QStringLiteral("a@b.c")), Phase::signedIn()};
        // From each phase past loading, start emits no startingChanged, keeps the phase and loads
        // nothing.
        for (const Phase &phase : phases) {
            store.setPhase(phase);
            QSignalSpy starting(&store, &AccountStore::startingChanged);
            store.start(false);
            QCOMPARE(starting.count(), 0);
            QCOMPARE(store.phase(), phase);
        }
        QCOMPARE(loads.loadAcquire(), 1);
    }

    void aReadAheadServesOnlyTheFirstNonInteractiveStart_data()
    {
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<int>("reads");
        // A non-interactive start takes the read made ahead, making one load. An interactive start
        // ignores it and reads again, making two.
        QTest::newRow("the gate's start takes it") << false << 1;
        QTest::newRow("an interactive start reads afresh") << true << 2;
    }
    void aReadAheadServesOnlyTheFirstNonInteractiveStart()
    {
        QFETCH(bool, interactive);
        QFETCH(int, reads);
        StoreFixture fixture;
        QAtomicInt loads = 0;
        QList<bool> asked;
        // The loader may run on several worker threads at once, so the list of interactive flags
        // is guarded by a mutex.
        QMutex askedLock;
        AccountEnvironment environment = fixture.environment();
        const Keychain keychain(fixture.dataProtection, fixture.legacy);
        environment.loadStoredAccount = [&](bool interactive, bool signedOut) {
            loads.fetchAndAddOrdered(1);
            const QMutexLocker locked(&askedLock);
            asked.append(interactive);
            return AccountEnvironment::loadFromKeychain(keychain, interactive, signedOut);
        };
        AccountStore store(CorvaneProduct::Hub, 1, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);

        store.readAhead();
        store.readAhead(); // one read, however often asked
        // Reading ahead changes nothing the store shows.
        QCOMPARE(store.phase(), Phase::loading());
        QVERIFY(!store.starting());
        store.start(interactive);
        QTRY_VERIFY(!store.starting());
        QCOMPARE(store.phase(), Phase::signedOut());
        // The read begun ahead may reach its worker only after an interactive start has read
        // afresh, so wait for it rather than take the count at this moment.
        QTRY_COMPARE(loads.loadAcquire(), reads);
        {
            const QMutexLocker locked(&askedLock);
            // Exactly one read was interactive when the start was, and none otherwise.
            QCOMPARE(asked.count(true), interactive ? 1 : 0);
        }

        // A later start (after the keychain failed, say) never takes a read made before it.
        store.setPhase(Phase::storageUnavailable(QStringLiteral("locked")));
        store.start(false);
        QTRY_VERIFY(!store.starting());
        QCOMPARE(loads.loadAcquire(), reads + 1);
    }

    void aRestartKeepsTheFirstTimerAndRefreshesAgain()
    {
        StoreBench bench;
        auto store = bench.start(true);
        QVERIFY(store);
        // The timer object is kept so the restart can be shown to reuse it.
        QTimer *timer = store->timer();

        // As after a keychain failure of a sign-in step.
        store->setIdentityReady(false);
        store->setPhase(Phase::storageUnavailable(QStringLiteral("Keychain")));
        QSignalSpy timerChanged(store.get(), &AccountStore::timerChanged);
        QSignalSpy observersChanged(store.get(), &AccountStore::observersChanged);
        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedIn());
        // The same timer object is kept, and neither timerChanged nor observersChanged fires, so
        // the restart installs nothing twice.
        QCOMPARE(store->timer(), timer);
        QCOMPARE(timerChanged.count(), 0);
        QCOMPARE(observersChanged.count(), 0);
        QCOMPARE(bench.server.requests.size(), 1);

        // One wake, one refresh: the observers were not installed twice.
        Q_EMIT bench.fixture.events->didWake();
        // After the second request arrives, waiting another 100 ms shows that no further one
        // follows, as a second set of observers would cause.
        QTRY_COMPARE(bench.server.requests.size(), 2);
        QTest::qWait(100);
        QCOMPARE(bench.server.requests.size(), 2);
    }

    void theTimerAndWakeRefresh()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;
        fixture.storeAccount(QStringLiteral("tok-1"), QStringLiteral("ann@example.com"));
        AccountEnvironment environment = fixture.environment();
        // A 300 ms interval lets the timer fire several times within the QTRY timeout.
        environment.refreshInterval = std::chrono::milliseconds(300);
        AccountStore store(CorvaneProduct::Hub, 1, false, server.url(), environment);
        QVERIFY(startAndWait(store));
        QCOMPARE(store.timer()->interval(), 300);
        // At least three requests means the start's refresh plus timer ticks.
        QTRY_VERIFY(server.requests.size() >= 3);
        // The timer is stopped and any in-flight refresh allowed to land, so the wake's request is
        // the only one counted.
        store.timer()->stop();
        QTest::qWait(50);

        // Wake refreshes however recent the last refresh is.
        const qsizetype before = server.requests.size();
        // Setting the clock to the last refresh makes the gap zero, yet the wake still refreshes.
        fixture.now = *store.lastRefresh();
        Q_EMIT fixture.events->didWake();
        QTRY_COMPARE(server.requests.size(), before + 1);
        QCOMPARE(server.requests.last().target, QByteArray("/v1/entitlement"));
    }

    void becomingActiveRefreshesAfterTheGap_data()
    {
        // Rows pin the rule: a refresh happens only when more than 60 s have passed or none ever
        // ran; exactly 60 s does not refresh.
        QTest::addColumn<int>("secondsSinceRefresh"); // -1: never refreshed
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("30 s") << 30 << false;
        QTest::newRow("exactly 60 s") << 60 << false;
        QTest::newRow("61 s") << 61 << true;
        QTest::newRow("never refreshed") << -1 << true;
    }
    void becomingActiveRefreshesAfterTheGap()
    {
        QFETCH(int, secondsSinceRefresh);
        QFETCH(bool, refreshes);
        StoreBench bench;
        auto store = bench.start(true);
        QVERIFY(store);

        if (secondsSinceRefresh < 0)
            store->setLastRefresh(std::nullopt);
        else
            bench.fixture.now = store->lastRefresh()->addSecs(secondsSinceRefresh);
        Q_EMIT bench.fixture.events->didBecomeActive();
        if (refreshes) {
            QTRY_COMPARE(bench.server.requests.size(), 1);
        } else {
            // The 200 ms wait gives any unwanted refresh time to arrive before asserting there was
            // none.
            QTest::qWait(200);
            QVERIFY(bench.server.requests.isEmpty());
        }
    }

    void eventsWithoutASessionOrStoreDoNothing()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;
        auto store = fixture.store(server.url());
        QVERIFY(startAndWait(*store));
        QCOMPARE(store->phase(), Phase::signedOut());

        // A signed-out store ignores both events. After reset destroys it, the same events are
        // emitted again to check that they no longer reach it.
        Q_EMIT fixture.events->didWake();
        Q_EMIT fixture.events->didBecomeActive();
        store.reset();
        Q_EMIT fixture.events->didWake();
        Q_EMIT fixture.events->didBecomeActive();
        QTest::qWait(100);
        QVERIFY(server.requests.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "test_accountstore.moc"
