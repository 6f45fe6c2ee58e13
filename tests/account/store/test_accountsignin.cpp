// The account store's flows that change who is signed in: the code request, the code
// verification, sign-out here and everywhere, and the session refresh. Requests go to a
// scripted HTTP server that records them byte for byte; one journey runs against the local
// account server, which checks every signature.
#include "tests/account/store/storefixture.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QMutex>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

using Phase = AccountStore::Phase;
using Message = std::optional<QString>;
using Answer = QByteArray; // raw HTTP answer; empty: never answered
// Registering these types lets Phase and Message serve as QTest data columns, which QFETCH
// requires.
Q_DECLARE_METATYPE(AccountStore::Phase)
Q_DECLARE_METATYPE(Message)

namespace {

// Expected when the server never answers: the fixture's short request timeout ends the wait.
const QString timedOut = QStringLiteral("The request timed out.");
// Shown in place of the server's code when that code is "validation", as the aRefusedStepShowsWhy
// rows expect.
const QString validationText = QStringLiteral(
    "The server did not accept this request. Update the app and try again. If this continues, contact Corvane support.");

// Builds a compact {"error":{"code":…,"message":…}} body. A missing message is left out
// altogether, so tests can check that the code itself is shown instead.
QByteArray envelope(const QString &code, const Message &message)
{
    QJsonObject error{{QStringLiteral("code"), code}};
    if (message)
        error.insert(QStringLiteral("message"), *message);
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
}

// A body that is empty or not a JSON object yields an empty object, which compares unequal to any
// expected body.
QJsonObject bodyOf(const RawHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Checks only that both signing headers are present; the journey against the local account server
// is where signatures are verified.
bool isSigned(const RawHttpServer::Request &request)
{
    return request.header("x-corvane-timestamp") && request.header("x-corvane-signature");
}

// Every later request gets this same answer. An empty answer leaves the request unanswered, so the
// store's timeout ends it.
void answerWith(RawHttpServer &server, const Answer &answer)
{
    server.respond = [answer](const RawHttpServer::Request &) { return answer; };
}

// Tells which account identifiers the callback received.
struct CallbackLog {
    // One entry per callback, in order; nullopt marks a change to signed out.
    QList<std::optional<QString>> received;
    void attach(AccountStore &store)
    {
        store.setOnAccountChange([this](const std::optional<QString> &id) { received << id; });
    }
};

// Records, in order and from every thread, what a flow does that others can see: the session,
// the phase, the account-change callback and the keychain's writes and deletes.
struct EffectLog {
    // Keychain calls are logged on whatever thread makes them, so the list is locked on both add
    // and taken.
    QMutex mutex;
    QStringList entries;

    void add(const QString &entry)
    {
        QMutexLocker locker(&mutex);
        entries << entry;
    }
    // Empties the log as it reads, so each call returns only the effects that came after the
    // previous one.
    [[nodiscard]] QStringList taken()
    {
        QMutexLocker locker(&mutex);
        return std::exchange(entries, {});
    }
    void attach(AccountStore &store, StoreFixture &fixture)
    {
        // Logs "session" with the new token, or "session none" once the token is cleared.
        QObject::connect(&store, &AccountStore::sessionTokenChanged, &store, [this, &store] {
            add(QStringLiteral("session ") + store.sessionToken().value_or(QStringLiteral("none")));
        });
        QObject::connect(&store, &AccountStore::phaseChanged, &store, [this, &store] {
            // Logs the phase by its enum name, for example "phase SignedIn".
            add(QStringLiteral("phase ") + QString::fromLatin1(QMetaEnum::fromType<AccountStore::PhaseKind>().valueToKey(int(store.phaseKind()))));
        });
        store.setOnAccountChange([this](const std::optional<QString> &id) {
            add(QStringLiteral("callback ") + id.value_or(QStringLiteral("none")));
        });
        // Only update, add and remove calls are logged; reads and the interaction setting change
        // nothing in a store, so they stay out of the log.
        const auto keychainChanges = [this](const QString &prefix) {
            return [this, prefix](const QString &call) {
                if (call.startsWith(QStringLiteral("update ")) || call.startsWith(QStringLiteral("add "))
                    || call.startsWith(QStringLiteral("remove ")))
                    add(prefix + call);
            };
        };
        // The prefixes tell the data-protection keychain apart from the legacy one in the log.
        fixture.dataProtection->onCall = keychainChanges(QStringLiteral("keychain "));
        fixture.legacy->onCall = keychainChanges(QStringLiteral("legacy keychain "));
    }
};

// Answers a session refresh with `entitlement`, a verification with the session "tok-2", and
// everything else with {"ok":true}.
std::function<QByteArray(const RawHttpServer::Request &)> answeringRefreshWith(const Answer &entitlement)
{
    // Any target other than the two below gets {"ok":true}, so sign-outs succeed.
    return [entitlement](const RawHttpServer::Request &request) {
        if (request.target == "/v1/entitlement")
            return entitlement;
        // A verification yields "tok-2", distinct from the starting "tok-1", so a new sign-in is
        // visible in the session token.
        if (request.target == "/v1/auth/email/verify")
            return RawHttpServer::answer(200, R"({"session":"tok-2"})");
        return RawHttpServer::answer(200, R"({"ok":true})");
    };
}

// Signs the store in through the local account server; the session it got, or none.
Message signInThrough(AccountStore &store, TestAccountServer &server, const QString &email)
{
    // Returns nullopt when no code was issued for the address, or when the store did not reach
    // codeSent for it.
    QCoro::waitFor(store.sendCode(email));
    const std::optional<QString> code = server.latestCode(email);
    if (!code || store.phase() != Phase::codeSent(email))
        return std::nullopt;
    QCoro::waitFor(store.verify(*code));
    // nullopt also covers a verification that did not sign in.
    return store.isSignedIn() ? store.sessionToken() : std::nullopt;
}

} // namespace

// Each test builds its own server and fixture, so no keychain or defaults state passes between
// tests.
class TestAccountSignIn : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows pair what the user typed with the address the request must carry.
    void sendCodeNormalisesTheAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("spaces, line break, capitals") << QStringLiteral("  Ann@Example.COM\n") << QStringLiteral("ann@example.com");
        // Trimming must cover Unicode separators and line ends, not only ASCII spaces.
        QTest::newRow("unicode separators") << QStringLiteral("\u0085\u2028\u00a0\tX@Y.Z\u3000\r") << QStringLiteral("x@y.z");
        // Lower-casing covers non-ASCII letters as well.
        QTest::newRow("non-ASCII capitals") << QStringLiteral("ÄNN@BÜRO.DE") << QStringLiteral("änn@büro.de");
        QTest::newRow("full stop before the at sign") << QStringLiteral("first.last@host") << QStringLiteral("first.last@host");
        // The address check accepts any text containing both characters, in any order; the refusal
        // rows show that a missing '@' or '.' is what fails.
        QTest::newRow("only the two characters") << QStringLiteral(".@") << QStringLiteral(".@");
    }
    void sendCodeNormalisesTheAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        // start(false) gives a signed-out store whose start-up requests are already forgotten.
        StoreBench bench;
        auto store = bench.start(false);
        QVERIFY(store);
        // A leftover error, so the test can show that a successful request clears it.
        store->setErrorMessage(QStringLiteral("old"));
        QSignalSpy busy(store.get(), &AccountStore::busyChanged);

        QCoro::waitFor(store->sendCode(typed));
        // Exactly one request: the code request is not retried or preceded by another.
        QCOMPARE(bench.server.requests.size(), 1);
        const RawHttpServer::Request &request = bench.server.requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/auth/email/start"));
        // The body carries only the normalised address.
        QCOMPARE(bodyOf(request), (QJsonObject{{QStringLiteral("email"), sent}}));
        QCOMPARE(request.header("content-type"), std::optional<QByteArray>("application/json"));
        // The code request carries neither a bearer token nor a device signature.
        QVERIFY(!request.header("authorization"));
        QVERIFY(!isSigned(request));

        // The phase and the remembered email both take the normalised address, not the typed one.
        QCOMPARE(store->phase(), Phase::codeSent(sent));
        QCOMPARE(store->email(), Message(sent));
        QCOMPARE(store->errorMessage(), Message());
        QCOMPARE(busy.count(), 2); // on, then off
        QVERIFY(!store->busy());
    }

    // Over plain HTTP nothing goes out: not the stored session's refresh, not a code request.
    void anAccountServerWithoutHttpsIsNeverSent()
    {
        // Plain HTTP transport, so any request the store did send would arrive here in the clear.
        RawHttpServer plain(RawHttpServer::Transport::Plain);
        QVERIFY(plain.start());
        StoreFixture fixture;
        fixture.storeAccount(QStringLiteral("tok-1"), QStringLiteral("ann@example.com"));
        auto store = fixture.store(plain.url());
        QVERIFY(startAndWait(*store));
        QVERIFY(store->isSignedIn()); // kept, as when the server cannot be reached
        // The refresh never went out, which the store treats like an unreachable server.
        QVERIFY(store->offline());

        StoreFixture signedOut;
        auto other = signedOut.store(plain.url());
        QVERIFY(startAndWait(*other));
        QCoro::waitFor(other->sendCode(QStringLiteral("ann@example.com")));
        // The code request is refused locally with the insecure-URL text, and the phase stays
        // signed out.
        QCOMPARE(other->errorMessage(), Message(APIClient::insecureURLText));
        QCOMPARE(other->phase(), Phase::signedOut());

        // Waiting 100 ms gives a request that did go out time to arrive before the check.
        QTest::qWait(100);
        QVERIFY(plain.requests.isEmpty());
    }

    void sendCodeRefusesAnInvalidAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("busy");
        QTest::newRow("no at sign") << QStringLiteral("ann.example.com") << false;
        QTest::newRow("no full stop") << QStringLiteral("ann@example") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral(" \n ") << false;
        // An invalid address while busy gets the same message, and busy is left as it was.
        QTest::newRow("while busy") << QStringLiteral("ann@example") << true;
    }
    void sendCodeRefusesAnInvalidAddress()
    {
        QFETCH(QString, typed);
        QFETCH(bool, busy);
        StoreBench bench;
        auto store = bench.start(false);
        QVERIFY(store);
        // A preset phase and email show that a refused request changes neither of them.
        store->setPhase(Phase::codeSent(QStringLiteral("bo@example.com")));
        store->setEmail(QStringLiteral("bo@example.com"));
        store->setBusy(busy);

        QCoro::waitFor(store->sendCode(typed));
        QCOMPARE(store->errorMessage(), Message(QStringLiteral("Enter a valid email address.")));
        QCOMPARE(store->phase(), Phase::codeSent(QStringLiteral("bo@example.com")));
        QCOMPARE(store->email(), Message(QStringLiteral("bo@example.com")));
        QCOMPARE(store->busy(), busy);
        // The short wait lets any request that did go out reach the server before the check.
        QTest::qWait(50);
        QVERIFY(bench.server.requests.isEmpty());
    }

    void signInStepsWaitForTheStoreAndForEachOther()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        StoreFixture fixture;

        // Not started: the identity is not ready.
        auto unready = fixture.store(server.url());
        // A store that was never started drops both steps with no busy state and no message.
        QCoro::waitFor(unready->sendCode(QStringLiteral("ann@example.com")));
        unready->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
        QCoro::waitFor(unready->verify(QStringLiteral("123456")));
        QVERIFY(!unready->busy());
        QCOMPARE(unready->errorMessage(), Message());

        // A second step while one runs is dropped, not queued.
        auto store = startedStore(fixture, server, false);
        QVERIFY(store);
        // 300 ms keeps the first step running while the second one is tried.
        server.answerDelay = 300;
        // Not awaited, so the request is still in flight for the next line.
        store->sendCode(QStringLiteral("ann@example.com"));
        QVERIFY(store->busy());
        // Dropped while busy: the phase ends with the first address, not this one.
        QCoro::waitFor(store->sendCode(QStringLiteral("bo@example.com")));
        QTRY_COMPARE(store->phase(), Phase::codeSent(QStringLiteral("ann@example.com")));
        QVERIFY(!store->busy());
        // The same holds for verify: the second code is dropped.
        store->verify(QStringLiteral("111111"));
        QVERIFY(store->busy());
        QCoro::waitFor(store->verify(QStringLiteral("222222")));
        QTRY_VERIFY(!store->busy());
        QTest::qWait(50);
        // Two requests, one from each first step; the last request's body shows the first code.
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(bodyOf(server.requests.last()).value(QStringLiteral("code")).toString(), QStringLiteral("111111"));
    }

    void aRefusedStepShowsWhy_data()
    {
        QTest::addColumn<bool>("verifying");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");
        // Every reason is tried for both steps, giving twelve rows.
        for (const bool verifying : {false, true}) {
            const char *step = verifying ? "verify" : "request";
            QTest::addRow("%s: server's message", step)
                << verifying << RawHttpServer::answer(429, envelope(QStringLiteral("too_many"), QStringLiteral("Wait a minute.")))
                << QStringLiteral("Wait a minute.");
            QTest::addRow("%s: code without message", step)
                << verifying << RawHttpServer::answer(400, envelope(QStringLiteral("bad_code"), std::nullopt))
                << QStringLiteral("bad_code");
            QTest::addRow("%s: validation", step)
                << verifying << RawHttpServer::answer(400, envelope(QStringLiteral("validation"), std::nullopt)) << validationText;
            // With no error body, the message is built from the status, as in "http_500".
            QTest::addRow("%s: bare 500", step) << verifying << RawHttpServer::answer(500, "") << QStringLiteral("http_500");
            // A 2xx the store cannot read gives a generic message.
            QTest::addRow("%s: 2xx not understood", step)
                << verifying << RawHttpServer::answer(200, R"({"nothing":1})") << QStringLiteral("Unexpected response from the server");
            QTest::addRow("%s: no answer", step) << verifying << Answer() << timedOut;
        }
    }
    void aRefusedStepShowsWhy()
    {
        QFETCH(bool, verifying);
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        StoreBench bench;
        auto store = bench.start(false);
        QVERIFY(store);
        // verify needs codeSent to run at all, while sendCode starts from signed out.
        const Phase before = verifying ? Phase::codeSent(QStringLiteral("ann@example.com")) : Phase::signedOut();
        store->setPhase(before);
        // An older email shows that a failed step keeps the remembered address.
        store->setEmail(QStringLiteral("old@example.com"));
        CallbackLog callbacks;
        callbacks.attach(*store);

        answerWith(bench.server, answer);
        if (verifying)
            QCoro::waitFor(store->verify(QStringLiteral("123456")));
        else
            QCoro::waitFor(store->sendCode(QStringLiteral("ann@example.com")));
        QCOMPARE(bench.server.requests.size(), 1);
        QCOMPARE(store->errorMessage(), Message(message));
        QCOMPARE(store->phase(), before);
        QCOMPARE(store->email(), Message(QStringLiteral("old@example.com")));
        QVERIFY(!store->busy());
        // A refused step leaves the device identity usable and no session behind.
        QVERIFY(store->identityReady());
        QVERIFY(!store->sessionToken());
        QVERIFY(callbacks.received.isEmpty());
    }

    // Every phase except codeSent, each of which must block verify.
    void verifyRunsOnlyAfterACodeWasSent_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::newRow("signed out") << Phase::signedOut();
        QTest::newRow("loading") << Phase::loading();
        QTest::newRow("signed in") << Phase::signedIn();
        QTest::newRow("storage unavailable") << Phase::storageUnavailable(QStringLiteral("x"));
    }
    void verifyRunsOnlyAfterACodeWasSent()
    {
        QFETCH(Phase, phase);
        StoreBench bench;
        auto store = bench.start(false);
        QVERIFY(store);
        store->setPhase(phase);
        QSignalSpy busy(store.get(), &AccountStore::busyChanged);
        QCoro::waitFor(store->verify(QStringLiteral("123456")));
        QTest::qWait(50);
        QVERIFY(bench.server.requests.isEmpty());
        // Busy never switches on, so the step is refused before it starts.
        QCOMPARE(busy.count(), 0);
        QCOMPARE(store->phase(), phase);
    }

    void aVerifiedCodeSignsIn()
    {
        RawHttpServer server;
        // The extra accountId field is ignored: the callback below carries the identifier derived
        // from the email.
        answerWith(server, RawHttpServer::answer(200, R"({"session":"tok-new","accountId":"x"})"));
        QVERIFY(server.start());
        StoreFixture fixture;
        auto store = startedStore(fixture, server, false);
        QVERIFY(store);
        // A preset signed-out flag shows that a sign-in clears it.
        fixture.defaults->setBool(AccountStore::signedOutKey, true);
        store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
        // Preset offline shows that a sign-in leaves that flag alone.
        store->setOffline(true);
        EffectLog effects;
        effects.attach(*store, fixture);

        // The code goes as given; the view filters what may be typed.
        QCoro::waitFor(store->verify(QStringLiteral(" 12 34")));
        QCOMPARE(server.requests.size(), 1);
        const RawHttpServer::Request &request = server.requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/auth/email/verify"));
        QVERIFY(!request.header("authorization"));
        QVERIFY(!isSigned(request));
        // The device payload carries the public key of the store's identity, so the server can
        // later check signed requests.
        const QJsonObject device = store->api()->devicePayload();
        QCOMPARE(device.value(QStringLiteral("publicKey")).toString(), store->identity().publicKey());
        QCOMPARE(bodyOf(request), (QJsonObject{{QStringLiteral("email"), QStringLiteral("ann@example.com")},
                                               {QStringLiteral("code"), QStringLiteral(" 12 34")},
                                               {QStringLiteral("client"), QStringLiteral("device")},
                                               {QStringLiteral("device"), device}}));

        QCOMPARE(store->phase(), Phase::signedIn());
        QCOMPARE(store->sessionToken(), Message(QStringLiteral("tok-new")));
        QCOMPARE(store->email(), Message(QStringLiteral("ann@example.com")));
        // A sign-in counts as a refresh at the fixture's current time.
        QCOMPARE(store->lastRefresh(), std::optional<QDateTime>(fixture.now));
        QVERIFY(store->offline()); // a sign-in does not speak for the session checks
        QVERIFY(!store->busy());
        QVERIFY(!fixture.signedOutFlag());
        // The account is stored as CachedAccount JSON. In the effects below, the store tries an
        // update first and adds the item after the update finds nothing.
        QCOMPARE(fixture.dataProtection->items.value(QStringLiteral("credentials.v1")),
                 (CachedAccount{QStringLiteral("tok-new"), QStringLiteral("ann@example.com")}.toJson()));
        // The session is taken over only once it is stored, and the host hears of it last.
        QCOMPARE(effects.taken(), (QStringList{QStringLiteral("keychain update credentials.v1"), QStringLiteral("keychain add credentials.v1"),
                                               QStringLiteral("session tok-new"), QStringLiteral("phase SignedIn"),
                                               QStringLiteral("callback ") + *AccountStore::accountIdentifier(QStringLiteral("ann@example.com"))}));

        // The next launch finds the account.
        auto next = fixture.store(server.url());
        // The second store shares the fixture's keychain and defaults, so it starts from the
        // stored account.
        QVERIFY(startAndWait(*next));
        QCOMPARE(next->phase(), Phase::signedIn());
        QCOMPARE(next->sessionToken(), Message(QStringLiteral("tok-new")));
    }

    void aSessionThatCannotBeStoredIsNotTakenOver()
    {
        RawHttpServer server;
        answerWith(server, RawHttpServer::answer(200, R"({"session":"tok-new"})"));
        QVERIFY(server.start());
        StoreFixture fixture;
        auto store = startedStore(fixture, server, false);
        QVERIFY(store);
        fixture.defaults->setBool(AccountStore::signedOutKey, true);
        store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
        // Every write to the data-protection keychain fails, whether an update or an add.
        fixture.dataProtection->forced.insert(ScriptedKeychainBackend::Update, KeychainStatus::interactionNotAllowed);
        fixture.dataProtection->forced.insert(ScriptedKeychainBackend::Add, KeychainStatus::interactionNotAllowed);
        CallbackLog callbacks;
        callbacks.attach(*store);

        QCoro::waitFor(store->verify(QStringLiteral("123456")));
        // The phase carries the keychain failure's description, and the session is dropped rather
        // than kept only in memory.
        QCOMPARE(store->phase(),
                 Phase::storageUnavailable(KeychainFailure{KeychainStatus::interactionNotAllowed}.errorDescription()));
        QVERIFY(!store->identityReady());
        QVERIFY(!store->sessionToken());
        QVERIFY(!store->busy());
        QCOMPARE(store->errorMessage(), Message());
        QVERIFY(!store->lastRefresh());
        // The signed-out flag stays set, so a later launch does not pick up a half-stored account.
        QVERIFY(fixture.signedOutFlag());
        QVERIFY(callbacks.received.isEmpty());

        // The store refuses sign-in steps until it is started again.
        QCoro::waitFor(store->sendCode(QStringLiteral("ann@example.com")));
        // Still one request, the verify: the code request was refused without going out.
        QCOMPARE(server.requests.size(), 1);
    }

    // resetSignIn needs no server: the default URL is never contacted here.
    void resetSignInReturnsToTheAddressForm()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
        store->setEmail(QStringLiteral("ann@example.com"));
        store->setErrorMessage(QStringLiteral("Wrong code."));
        store->setBusy(true);
        store->resetSignIn();
        QCOMPARE(store->phase(), Phase::signedOut());
        QCOMPARE(store->errorMessage(), Message());
        QCOMPARE(store->email(), Message(QStringLiteral("ann@example.com")));
        // Busy is untouched, so a running step still owns it.
        QVERIFY(store->busy());
    }

    void signOutEndsTheSessionWhateverTheServerSays_data()
    {
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<bool>("hasSession");
        QTest::addColumn<Answer>("answer");
        for (const bool everywhere : {false, true}) {
            const char *kind = everywhere ? "everywhere" : "here";
            QTest::addRow("%s: accepted", kind) << everywhere << true << RawHttpServer::answer(200, R"({"ok":true})");
            QTest::addRow("%s: refused", kind) << everywhere << true << RawHttpServer::answer(500, "oops");
            QTest::addRow("%s: no answer", kind) << everywhere << true << Answer();
            // Without a session there is nothing to revoke, so no request is sent.
            QTest::addRow("%s: no session", kind) << everywhere << false << Answer();
        }
    }
    void signOutEndsTheSessionWhateverTheServerSays()
    {
        QFETCH(bool, everywhere);
        QFETCH(bool, hasSession);
        QFETCH(Answer, answer);
        StoreBench bench;
        auto store = bench.start(true);
        QVERIFY(store);
        // Items under the older names "session" and "email" show which ones a sign-out deletes.
        bench.fixture.dataProtection->items.insert(QStringLiteral("session"), "tok-old");
        bench.fixture.dataProtection->items.insert(QStringLiteral("email"), "ann@example.com");
        if (!hasSession)
            store->setSessionToken(std::nullopt);
        // Five seconds back, to show that a sign-out leaves the last refresh time as it was.
        store->setLastRefresh(bench.fixture.now.addSecs(-5));
        EffectLog effects;
        effects.attach(*store, bench.fixture);
        answerWith(bench.server, answer);

        if (everywhere)
            QCoro::waitFor(store->signOutEverywhere());
        else
            QCoro::waitFor(store->signOut());

        if (hasSession) {
            QCOMPARE(bench.server.requests.size(), 1);
            const RawHttpServer::Request &request = bench.server.requests.first();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.target, everywhere ? QByteArray("/v1/account/signout-everywhere") : QByteArray("/v1/auth/signout"));
            // "tok-1" is the session the bench stored; revoking it is signed like a refresh.
            QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
            QVERIFY(isSigned(request));
            QVERIFY(request.body.isEmpty());
            QVERIFY(!request.header("content-type"));
        } else {
            QVERIFY(bench.server.requests.isEmpty());
        }
        // Only the everywhere variant leaves a notice in the phase.
        QCOMPARE(store->phase(), Phase::signedOut(everywhere ? Message(QStringLiteral("Signed out everywhere. Sign in again to continue."))
                                                             : Message()));
        QVERIFY(!store->sessionToken());
        QVERIFY(bench.fixture.signedOutFlag());
        QCOMPARE(store->errorMessage(), Message());
        QCOMPARE(store->email(), Message(QStringLiteral("ann@example.com")));
        QCOMPARE(store->lastRefresh(), std::optional<QDateTime>(bench.fixture.now.addSecs(-5)));
        // The session goes first, then the stored account from both stores, then the phase and
        // the host.
        QStringList expected{QStringLiteral("session none"),
                             QStringLiteral("keychain remove credentials.v1"), QStringLiteral("legacy keychain remove credentials.v1"),
                             QStringLiteral("keychain remove session"), QStringLiteral("legacy keychain remove session"),
                             QStringLiteral("phase SignedOut"), QStringLiteral("callback none")};
        if (!hasSession)
            expected.removeFirst(); // it was already gone
        QCOMPARE(effects.taken(), expected);
        // The account is gone from the keychain; the device and the older address item stay.
        QVERIFY(!bench.fixture.dataProtection->items.contains(QStringLiteral("credentials.v1")));
        QVERIFY(!bench.fixture.dataProtection->items.contains(QStringLiteral("session")));
        // The older email item and the device key survive, so the same identity is used for the
        // next sign-in.
        QVERIFY(bench.fixture.dataProtection->items.contains(QStringLiteral("email")));
        QVERIFY(bench.fixture.dataProtection->items.contains(QStringLiteral("device.key")));
    }

    void aSignOutWhoseKeychainFailsStillSignsOut()
    {
        StoreBench bench;
        auto store = bench.start(true);
        QVERIFY(store);
        // Every remove fails, in both the stored-account deletes and the older-item deletes.
        bench.fixture.dataProtection->forced.insert(ScriptedKeychainBackend::Remove, KeychainStatus::interactionNotAllowed);
        CallbackLog callbacks;
        callbacks.attach(*store);

        QCoro::waitFor(store->signOut());
        QCOMPARE(store->phase(), Phase::signedOut());
        // The keychain failure is reported through errorMessage, not the phase: the sign-out still
        // completes.
        QCOMPARE(store->errorMessage(), Message(KeychainFailure{KeychainStatus::interactionNotAllowed}.errorDescription()));
        QVERIFY(!store->sessionToken());
        QVERIFY(bench.fixture.signedOutFlag());
        // The host is told once, with no account.
        QCOMPARE(callbacks.received, (QList<std::optional<QString>>{std::nullopt}));

        // The flag keeps the next launch signed out although the keychain still holds the account.
        bench.fixture.dataProtection->forced.clear();
        // With no failures forced, the next store could read the account, yet the flag keeps it
        // signed out.
        auto next = bench.fixture.store(bench.server.url());
        QVERIFY(startAndWait(*next));
        QCOMPARE(next->phase(), Phase::signedOut());
    }

    void refreshActsOnTheAnswer_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<Message>("errorMessage");
        const Message old(QStringLiteral("old"));
        // Any 2xx counts as a refresh: the body is not read, offline clears, and the old error
        // stays.
        QTest::newRow("200, body not used") << RawHttpServer::answer(200, "not json") << Phase::signedIn() << false << true << old;
        QTest::newRow("204") << RawHttpServer::answer(204, "") << Phase::signedIn() << false << true << old;
        QTest::newRow("401 with message")
            << RawHttpServer::answer(401, envelope(QStringLiteral("session_ended"), QStringLiteral("Your session ended.")))
            << Phase::signedOut(QStringLiteral("Your session ended.")) << true << false << old;
        // Without a body, a 401 uses the generic signed-out notice.
        QTest::newRow("401 without body") << RawHttpServer::answer(401, "")
                                          << Phase::signedOut(QStringLiteral("You were signed out. Sign in again to continue."))
                                          << true << false << old;
        // No answer keeps the session and offline, and adds no error.
        QTest::newRow("no answer") << Answer() << Phase::signedIn() << true << false << old;
        // A 5xx keeps the session but reports the status as the error.
        QTest::newRow("500 without body") << RawHttpServer::answer(500, "") << Phase::signedIn() << true << false
                                          << Message(QStringLiteral("http_500"));
        // A 403 keeps the session too; only a 401 ends it.
        QTest::newRow("403 with message") << RawHttpServer::answer(403, envelope(QStringLiteral("blocked"), QStringLiteral("Blocked.")))
                                          << Phase::signedIn() << true << false << Message(QStringLiteral("Blocked."));
    }
    void refreshActsOnTheAnswer()
    {
        QFETCH(Answer, answer);
        QFETCH(Phase, phase);
        QFETCH(bool, offline);
        QFETCH(bool, refreshed);
        QFETCH(Message, errorMessage);
        StoreBench bench;
        auto store = bench.start(true);
        QVERIFY(store);
        // As after an earlier refresh that got no answer.
        store->setOffline(true);
        // "old" shows which outcomes replace the error and which leave it.
        store->setErrorMessage(QStringLiteral("old"));
        const QDateTime earlier = bench.fixture.now.addSecs(-3600);
        store->setLastRefresh(earlier);
        answerWith(bench.server, answer);

        QCoro::waitFor(store->refresh(QStringLiteral("menu")));
        QCOMPARE(bench.server.requests.size(), 1);
        const RawHttpServer::Request &request = bench.server.requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/v1/entitlement"));
        QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
        QVERIFY(isSigned(request));
        QCOMPARE(store->phase(), phase);
        QCOMPARE(store->offline(), offline);
        QCOMPARE(store->lastRefresh(), std::optional<QDateTime>(refreshed ? bench.fixture.now : earlier));
        QCOMPARE(store->errorMessage(), errorMessage);
        // A session token remains exactly when the phase is still signed in, and the flag is set
        // exactly when it is not.
        QCOMPARE(store->sessionToken().has_value(), phase == Phase::signedIn());
        QCOMPARE(bench.fixture.signedOutFlag(), phase != Phase::signedIn());
    }

    void refreshWithoutASessionDoesNothing()
    {
        StoreBench bench;
        auto store = bench.start(false);
        QVERIFY(store);
        QSignalSpy offline(store.get(), &AccountStore::offlineChanged);
        QSignalSpy lastRefresh(store.get(), &AccountStore::lastRefreshChanged);
        QSignalSpy error(store.get(), &AccountStore::errorMessageChanged);
        QCoro::waitFor(store->refreshAccount());
        QTest::qWait(50);
        QVERIFY(bench.server.requests.isEmpty());
        // None of the three signals fires, since nothing was attempted.
        QCOMPARE(offline.count() + lastRefresh.count() + error.count(), 0);
    }

    void aLateRefreshAnswerChangesNothing_data()
    {
        QTest::addColumn<Answer>("late");
        QTest::addColumn<bool>("signInAgain");
        // Each late answer is tried after a sign-out alone and after a new sign-in, giving eight
        // rows.
        const QList<QPair<const char *, Answer>> answers{
            {"200", RawHttpServer::answer(200, R"({"ok":true})")},
            {"401", RawHttpServer::answer(401, envelope(QStringLiteral("session_ended"), QStringLiteral("Your session ended.")))},
            {"500", RawHttpServer::answer(500, envelope(QStringLiteral("broken"), QStringLiteral("Broken.")))},
            // Dropped mid-answer: no HTTP answer, as when offline (a request dropped before any
            // answer would be sent again by the network stack, and held again).
            {"no answer", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{"},
        };
        // again adds the new sign-in between the held refresh and its answer.
        for (const bool again : {false, true}) {
            for (const auto &[name, answer] : answers)
                QTest::addRow("%s after a sign-out%s", name, again ? " and a new sign-in" : "") << answer << again;
        }
    }
    void aLateRefreshAnswerChangesNothing()
    {
        QFETCH(Answer, late);
        QFETCH(bool, signInAgain);
        StoreBench bench;
        bench.fixture.requestTimeout = std::chrono::seconds(30); // the refresh waits for the test, not a timer
        auto store = bench.start(true);
        QVERIFY(store);
        // Refresh answers are held until releaseHeld, so each one arrives only after the sign-out.
        bench.server.respond = answeringRefreshWith(late);
        bench.server.holdTarget = "/v1/entitlement";
        // Starting online means a late change to offline would show in the spy.
        QVERIFY(!store->offline());

        // The refresh leaves with the first session; meanwhile that session ends here.
        QCoro::Task<> refreshing = store->refreshAccount();
        // The refresh has reached the server with "tok-1" before the sign-out starts.
        QTRY_COMPARE(bench.server.heldCount(), 1);
        QCoro::waitFor(store->signOut());
        if (signInAgain) {
            // Thirty seconds later, so the new sign-in's lastRefresh differs from the first
            // session's.
            bench.fixture.now = bench.fixture.now.addSecs(30);
            store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
            QCoro::waitFor(store->verify(QStringLiteral("123456")));
            QCOMPARE(store->sessionToken(), Message(QStringLiteral("tok-2")));
        }
        // The state to compare with once the late answer has arrived.
        const Phase phase = store->phase();
        const std::optional<QDateTime> lastRefresh = store->lastRefresh();
        EffectLog effects;
        // Attached only now, so the log holds nothing but what the late answer causes.
        effects.attach(*store, bench.fixture);
        QSignalSpy offline(store.get(), &AccountStore::offlineChanged);
        QSignalSpy refreshed(store.get(), &AccountStore::lastRefreshChanged);
        QSignalSpy error(store.get(), &AccountStore::errorMessageChanged);

        // Sixty more seconds, so a late refresh that did count would leave a different
        // lastRefresh.
        bench.fixture.now = bench.fixture.now.addSecs(60);
        bench.server.releaseHeld();
        QCoro::waitFor(std::move(refreshing));
        // The late answer, of whatever kind, produces no effect at all.
        QCOMPARE(effects.taken(), QStringList());
        QCOMPARE(offline.count() + refreshed.count() + error.count(), 0);
        QCOMPARE(store->phase(), phase);
        QCOMPARE(store->lastRefresh(), lastRefresh);
        QCOMPARE(store->sessionToken(), signInAgain ? Message(QStringLiteral("tok-2")) : Message());
        QCOMPARE(bench.fixture.dataProtection->items.value(QStringLiteral("credentials.v1")),
                 (signInAgain ? CachedAccount{QStringLiteral("tok-2"), QStringLiteral("ann@example.com")}.toJson() : QByteArray()));
        // The flag follows the user's last act: set after the sign-out, cleared by the new
        // sign-in.
        QCOMPARE(bench.fixture.signedOutFlag(), !signInAgain);
    }

    // The user's own sign-out ends with its own local sign-out and notice, whatever reached the
    // store while its request ran: the server ending the session (a refresh's 401), even a new
    // sign-in after that.
    void aSignOutEndsWithItsOwnNoticeWhateverCameMeanwhile_data()
    {
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<bool>("signInAgain");
        // Both sign-out kinds, each with and without a new sign-in, giving four rows.
        for (const bool everywhere : {false, true}) {
            for (const bool again : {false, true}) {
                QTest::addRow("%s: a refresh's 401 meanwhile%s", everywhere ? "everywhere" : "here",
                              again ? ", then a new sign-in" : "")
                    << everywhere << again;
            }
        }
    }
    void aSignOutEndsWithItsOwnNoticeWhateverCameMeanwhile()
    {
        QFETCH(bool, everywhere);
        QFETCH(bool, signInAgain);
        StoreBench bench;
        bench.fixture.requestTimeout = std::chrono::seconds(30); // the sign-out waits for the test, not a timer
        auto store = bench.start(true);
        QVERIFY(store);
        // Every refresh gets a 401, and a verification gets "tok-2".
        bench.server.respond = answeringRefreshWith(RawHttpServer::answer(401, ""));
        // The sign-out request is held, so the refresh and the new sign-in happen before its
        // answer.
        bench.server.holdTarget = everywhere ? "/v1/account/signout-everywhere" : "/v1/auth/signout";

        QCoro::Task<> signingOut = everywhere ? store->signOutEverywhere() : store->signOut();
        QTRY_COMPARE(bench.server.heldCount(), 1);
        // The refresh's 401 signs out first, with the generic notice.
        QCoro::waitFor(store->refreshAccount());
        QCOMPARE(store->phase(), Phase::signedOut(QStringLiteral("You were signed out. Sign in again to continue.")));
        if (signInAgain) {
            // The new sign-in runs while the first sign-out is still waiting for its answer.
            QCoro::waitFor(store->sendCode(QStringLiteral("ann@example.com")));
            QCoro::waitFor(store->verify(QStringLiteral("123456")));
            QCOMPARE(store->sessionToken(), Message(QStringLiteral("tok-2")));
        }
        EffectLog effects;
        // Attached after the sign-in, so the log begins at the sign-out's answer.
        effects.attach(*store, bench.fixture);

        bench.server.releaseHeld();
        QCoro::waitFor(std::move(signingOut));
        // The final notice is the sign-out's own, replacing the one the 401 left.
        QCOMPARE(store->phase(), Phase::signedOut(everywhere ? Message(QStringLiteral("Signed out everywhere. Sign in again to continue."))
                                                             : Message()));
        QStringList expected{QStringLiteral("keychain remove credentials.v1"), QStringLiteral("legacy keychain remove credentials.v1"),
                             QStringLiteral("keychain remove session"), QStringLiteral("legacy keychain remove session"),
                             QStringLiteral("phase SignedOut"), QStringLiteral("callback none")};
        // Only a new sign-in left a session for the sign-out to clear.
        if (signInAgain)
            expected.prepend(QStringLiteral("session none"));
        QCOMPARE(effects.taken(), expected);
        QVERIFY(!store->sessionToken());
        QVERIFY(!bench.fixture.dataProtection->items.contains(QStringLiteral("credentials.v1")));
        QVERIFY(bench.fixture.signedOutFlag());
    }

    void aStoreDestroyedMidFlowIsLeftAlone()
    {
        RawHttpServer server;
        // Answers come 100 ms late, so each flow is still pending when its store is destroyed.
        server.answerDelay = 100;
        answerWith(server, RawHttpServer::answer(200, R"({"session":"tok-new"})"));
        QVERIFY(server.start());
        StoreFixture fixture;
        // A sign-out without a session goes straight to clearing the keychain, which on the
        // in-memory keychain may end before the flow awaits it: the flow would then finish, and
        // rightly tell the change, before the store is destroyed. The clearing is held until then.
        const auto holding = std::make_shared<std::atomic_bool>(false);
        const auto release = std::make_shared<QSemaphore>();
        // While holding is set, each keychain call waits on the semaphore until the test releases
        // it.
        fixture.dataProtection->duringCall = [holding, release] {
            if (*holding)
                release->acquire();
        };
        // The held call must end, whatever happens here, or the thread pool never finishes.
        const auto unblock = qScopeGuard([holding, release] {
            *holding = false;
            release->release(2);
        });
        int calls = 0;
        // One step each for sendCode, verify, signOut and refreshAccount.
        for (int step = 0; step < 4; ++step) {
            // Only the refresh step needs a stored session to start.
            auto store = startedStore(fixture, server, step == 3);
            QVERIFY(store);
            store->setOnAccountChange([&](const std::optional<QString> &) { ++calls; });
            // codeSent lets verify run; the other steps ignore it.
            store->setPhase(Phase::codeSent(QStringLiteral("ann@example.com")));
            switch (step) {
            // Each flow is started and not awaited.
            case 0: store->sendCode(QStringLiteral("ann@example.com")); break;
            case 1: store->verify(QStringLiteral("123456")); break;
            case 2:
                *holding = true;
                store->signOut();
                break;
            case 3: store->refreshAccount(); break;
            }
            QCOMPARE(calls, 0);
            store.reset();
            // The held keychain call is let go only after the store is gone.
            if (*holding) {
                *holding = false;
                release->release();
            }
            // 300 ms is well past the 100 ms answer delay, so every answer arrives while no store
            // exists.
            QTest::qWait(300);
        }
        // No callback fired at any step.
        QCOMPARE(calls, 0);
    }

    void aLateAnswerOfTheAccountServerLeavesTheNewerState_data()
    {
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("401 after a sign-out and a new sign-in") << true;
        QTest::newRow("2xx after a sign-out") << false;
    }
    void aLateAnswerOfTheAccountServerLeavesTheNewerState()
    {
        QFETCH(bool, signInAgain);
        // The local account server checks every signature, so the sessions here are real.
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        StoreFixture fixture;
        // Requests must trust this server's own CA.
        fixture.trust = server.trust();
        fixture.requestTimeout = std::chrono::seconds(30); // the late answer must come, not time out
        auto store = fixture.store(server.baseUrl());
        QVERIFY(startAndWait(*store));
        const QString email = QStringLiteral("ann@example.com");
        const Message first = signInThrough(*store, server, email);
        // The first session, whose refresh will come back late.
        QVERIFY(first);
        const std::optional<QDateTime> signedInAt = store->lastRefresh();
        // Without its sign-out reaching the server, the first session stays valid there, so
        // the late refresh is answered 200; with it, 401.
        if (!signInAgain)
            QVERIFY(server.setOverride(QStringLiteral("/v1/auth/signout"), 200, R"({"ok":true})"));
        // Far longer than the sign-out and sign-in below take.
        QVERIFY(server.setDelay(3000, QStringLiteral("/v1/entitlement")));
        // Set offline, so a late 2xx would be visible by clearing it.
        store->setOffline(true);

        // Started with the first session and delayed about three seconds by the server.
        QCoro::Task<> refreshing = store->refreshAccount();
        QCoro::waitFor(store->signOut());
        Message second;
        if (signInAgain) {
            fixture.now = fixture.now.addSecs(30);
            second = signInThrough(*store, server, email);
            QVERIFY(second);
            // The server issued a different session for the second sign-in.
            QVERIFY(*second != *first);
        }
        const std::optional<QDateTime> lastRefresh = store->lastRefresh();
        // A new sign-in sets lastRefresh to the advanced clock; otherwise the first sign-in's time
        // remains.
        QCOMPARE(lastRefresh, signInAgain ? std::optional<QDateTime>(fixture.now) : signedInAt);
        EffectLog effects;
        effects.attach(*store, fixture);

        // Advanced once more, so a late refresh that counted would change lastRefresh.
        fixture.now = fixture.now.addSecs(60);
        // Waits for the delayed answer itself, since the request timeout is longer than the delay.
        QCoro::waitFor(std::move(refreshing));
        QCOMPARE(effects.taken(), QStringList());
        QCOMPARE(store->phase(), signInAgain ? Phase::signedIn() : Phase::signedOut());
        QCOMPARE(store->sessionToken(), second);
        // Offline is still set: even a late 2xx did not clear it.
        QVERIFY(store->offline());
        QCOMPARE(store->lastRefresh(), lastRefresh);
        QCOMPARE(fixture.dataProtection->items.value(QStringLiteral("credentials.v1")),
                 (second ? CachedAccount{*second, email}.toJson() : QByteArray()));
        QCOMPARE(fixture.signedOutFlag(), !signInAgain);

        // The next launch finds what the user left: the new session, or none.
        auto next = fixture.store(server.baseUrl());
        // The delay is removed before the new store starts, so its start-up refresh answers
        // promptly.
        QVERIFY(server.setDelay(0, QStringLiteral("/v1/entitlement")));
        QVERIFY(startAndWait(*next));
        // The new store starts with whatever the user left behind, the second session or none.
        QCOMPARE(next->sessionToken(), second);
    }

    void signsInAndOutAgainstTheAccountServer()
    {
        TestAccountServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        StoreFixture fixture;
        fixture.trust = server.trust();
        auto store = fixture.store(server.baseUrl());
        QVERIFY(startAndWait(*store));
        CallbackLog callbacks;
        callbacks.attach(*store);

        // Typed with spaces and capitals; the phase below shows the normalised address.
        QCoro::waitFor(store->sendCode(QStringLiteral(" Cleo@Example.com ")));
        QCOMPARE(store->phase(), Phase::codeSent(QStringLiteral("cleo@example.com")));
        // The code the local server issued for the normalised address.
        const std::optional<QString> code = server.latestCode(QStringLiteral("cleo@example.com"));
        QVERIFY(code);

        // A wrong code shows the server's message and keeps the form.
        QCoro::waitFor(store->verify(code->at(0) == QLatin1Char('0') ? QStringLiteral("111111") : QStringLiteral("000000")));
        QVERIFY(store->errorMessage());
        QCOMPARE(store->phase(), Phase::codeSent(QStringLiteral("cleo@example.com")));

        QCoro::waitFor(store->verify(*code));
        QCOMPARE(store->phase(), Phase::signedIn());
        QCOMPARE(store->errorMessage(), Message());
        // Only the successful sign-in reached the host, not the failed attempt.
        QCOMPARE(callbacks.received.size(), 1);

        // The server checks the refresh's signature against the key the sign-in sent.
        fixture.now = fixture.now.addSecs(10);
        // The signed refresh succeeds and sets lastRefresh to the advanced clock.
        QCoro::waitFor(store->refreshAccount());
        QCOMPARE(store->errorMessage(), Message());
        QCOMPARE(store->lastRefresh(), std::optional<QDateTime>(fixture.now));
        QVERIFY(!store->offline());

        // Ended everywhere, the old session is refused: a refresh with it signs out again.
        const QString token = *store->sessionToken();
        // The server ends every session of the account.
        QCoro::waitFor(store->signOutEverywhere());
        QCOMPARE(store->phase(), Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")));
        // The revoked token is put back, so the next refresh uses it.
        store->setSessionToken(token);
        // The server refuses the revoked token with a 401, which signs out again.
        QCoro::waitFor(store->refreshAccount());
        QCOMPARE(store->phase().kind, AccountStore::PhaseKind::SignedOut);
        // This time the notice is the refresh's, not the everywhere one.
        QVERIFY(store->phase() != Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")));
        QVERIFY(!store->sessionToken());
        // Three callbacks: the sign-in's identifier, then no account for each of the two
        // sign-outs.
        QCOMPARE(callbacks.received, (QList<std::optional<QString>>{AccountStore::accountIdentifier(QStringLiteral("cleo@example.com")),
                                                                    std::nullopt, std::nullopt}));
    }
};

// A GUI-less application still provides the event loop that the network replies, the timers and
// the queued signals need.
QTEST_GUILESS_MAIN(TestAccountSignIn)
#include "test_accountsignin.moc"
