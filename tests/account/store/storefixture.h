#pragma once

// A store on in-memory keychains, its own defaults file, a clock the test sets and a wake and
// activation source the test fires.
#include "account/store/accountstore.h"
#include "platform/keychainstatus.h"
#include "tests/account/rawhttpserver.h"
#include "tests/account/scriptedkeychainbackend.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct StoreFixture {
    QTemporaryDir dir;
    std::shared_ptr<ScriptedKeychainBackend> dataProtection = std::make_shared<ScriptedKeychainBackend>();
    std::shared_ptr<ScriptedKeychainBackend> legacy = std::make_shared<ScriptedKeychainBackend>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    /// Reaches the scripted servers (RawHttpServer).
    NetworkTrust trust = TestTls::trust();
    /// Short, so that unanswered requests fail quickly.
    std::chrono::milliseconds requestTimeout{1500};

    [[nodiscard]] AccountEnvironment environment()
    {
        AccountEnvironment environment;
        environment.trust = trust;
        environment.keychain = Keychain(dataProtection, legacy);
        environment.defaults = defaults;
        environment.events = events;
        environment.now = [this] { return now; };
        environment.requestTimeout = requestTimeout;
        return environment;
    }

    [[nodiscard]] std::unique_ptr<AccountStore> store(const QUrl &baseURL = QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                      CorvaneProduct product = CorvaneProduct::Hub)
    {
        return std::make_unique<AccountStore>(product, 7, false, baseURL, environment());
    }

    /// Keeps a stored account in the data-protection keychain.
    void storeAccount(const QString &session, const QString &email)
    {
        dataProtection->items.insert(QStringLiteral("credentials.v1"), CachedAccount{session, email}.toJson());
    }

    [[nodiscard]] bool signedOutFlag() const { return defaults->boolValue(AccountStore::signedOutKey); }
};

/// Starts the store and waits until its start-up (and first refresh) has ended.
inline bool startAndWait(AccountStore &store, bool interactive = false)
{
    store.start(interactive);
    return QTest::qWaitFor([&] { return !store.starting(); }, 20000);
}

/// A started store on `server`: signed in as ann@example.com with "tok-1", or signed out.
/// The start-up's requests are forgotten.
inline std::unique_ptr<AccountStore> startedStore(StoreFixture &fixture, RawHttpServer &server, bool signedIn,
                                                  CorvaneProduct product = CorvaneProduct::Hub)
{
    if (signedIn)
        fixture.storeAccount(QStringLiteral("tok-1"), QStringLiteral("ann@example.com"));
    auto store = fixture.store(server.url(), product);
    if (!startAndWait(*store))
        return nullptr;
    server.requests.clear();
    return store;
}

/// A scripted HTTP server and a fixture whose stores talk to it.
struct StoreBench {
    RawHttpServer server;
    StoreFixture fixture;
    bool listening = server.start();

    /// A started store (see startedStore); null when the server or the start-up failed.
    [[nodiscard]] std::unique_ptr<AccountStore> start(bool signedIn, CorvaneProduct product = CorvaneProduct::Hub)
    {
        if (!listening)
            return nullptr;
        return startedStore(fixture, server, signedIn, product);
    }
};
