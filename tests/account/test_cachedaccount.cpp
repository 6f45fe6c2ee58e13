/*
 * Tests that a cached account is saved, loaded and cleared through a Keychain built over two
 * scripted backends. Each test builds fresh Stores and either plants items in a backend's map or
 * scripts failures on it. It then calls saveCachedAccount, loadCachedAccount or clearCachedAccount
 * and checks both the result and what the backend saw through items and calls(). Save and clear
 * are coroutines driven to completion with QCoro::waitFor, while load returns its result directly.
 * The rows cover the JSON item credentials.v1, an older layout of separate session and email
 * items, and backend statuses that must pass through unchanged.
 */
#include "account/identity/cachedaccount.h"
#include "scriptedkeychainbackend.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using Op = ScriptedKeychainBackend::Op;
using Items = QMap<QString, QByteArray>;
using Account = std::optional<CachedAccount>;
Q_DECLARE_METATYPE(Account)

namespace {
// Each test gets its own pair of backends; Keychain receives the dataProtection backend first and
// the legacy one second.
struct Stores {
    std::shared_ptr<ScriptedKeychainBackend> dataProtection = std::make_shared<ScriptedKeychainBackend>();
    std::shared_ptr<ScriptedKeychainBackend> legacy = std::make_shared<ScriptedKeychainBackend>();
    // Declared last because members are initialized in declaration order; placed above the shared
    // pointers it would be built from null backends.
    Keychain keychain{dataProtection, legacy};
};
} // namespace

class TestCachedAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void savesLoadsAndClears()
    {
        Stores s;
        const CachedAccount account{QStringLiteral("tok-123"), QStringLiteral("ana@example.com")};
        QVERIFY(QCoro::waitFor(saveCachedAccount(account, s.keychain)));
        // The saved item is parsed back as JSON, so key order in the bytes does not matter; the
        // whole-object compare shows that only session and email are written.
        const QJsonObject stored = QJsonDocument::fromJson(s.dataProtection->items.value("credentials.v1")).object();
        QCOMPARE(stored, (QJsonObject{{"session", "tok-123"}, {"email", "ana@example.com"}}));

        const auto loaded = loadCachedAccount(s.keychain, false);
        QVERIFY(loaded);
        QCOMPARE(loaded.value(), std::optional<CachedAccount>(account));

        // Older-layout items and an unrelated key are planted beside the new item to see which
        // ones clear removes.
        s.dataProtection->items.insert("session", "older");
        s.dataProtection->items.insert("email", "older@example.com");
        s.dataProtection->items.insert("device.key", QByteArray(32, 'k'));
        // Clear removes only credentials.v1 and session; QMap::keys() comes back sorted, which is
        // why device.key precedes email in the check below.
        QVERIFY(QCoro::waitFor(clearCachedAccount(s.keychain)));
        // The older e-mail item and the device's key stay.
        QCOMPARE(s.dataProtection->items.keys(), (QList<QString>{"device.key", "email"}));
        // nullopt here is a successful load with nothing stored, not an error.
        QCOMPARE(loadCachedAccount(s.keychain, false).value(), std::nullopt);
    }

    void loadsTheLayout_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<Account>("expected");
        // 0 when the load should succeed, otherwise the backend status it must fail with.
        QTest::addColumn<qint32>("failure");

        QTest::newRow("nothing stored") << Items{} << Account{} << 0;
        QTest::newRow("older layout") << Items{{"session", "s1"}, {"email", "e@x.io"}} << Account{{"s1", "e@x.io"}} << 0;
        // In the older layout a missing email becomes an empty string, but a missing session means
        // no account at all.
        QTest::newRow("older session without e-mail") << Items{{"session", "s1"}} << Account{{"s1", ""}} << 0;
        QTest::newRow("older e-mail without session") << Items{{"email", "e@x.io"}} << Account{} << 0;
        // When credentials.v1 is present, the older session item does not reach the result.
        QTest::newRow("new layout wins over the older")
            << Items{{"credentials.v1", R"({"session":"new","email":"n@x.io"})"}, {"session", "old"}}
            << Account{{"new", "n@x.io"}} << 0;
        QTest::newRow("other keys are ignored")
            << Items{{"credentials.v1", R"({"email":"n@x.io","session":"new","extra":[1]})"}} << Account{{"new", "n@x.io"}}
            << 0;
        // Bytes that are not valid UTF-8 fail the load as a keychain failure carrying this status,
        // not as a decoding error.
        QTest::newRow("session not UTF-8") << Items{{"session", "\xff\xfe"}, {"email", "e@x.io"}} << Account{} << -26275;
        QTest::newRow("e-mail not UTF-8") << Items{{"session", "s1"}, {"email", "e\xc3"}} << Account{} << -26275;
        // Nothing is trimmed or stripped: the UTF-8 byte order mark becomes U+FEFF at the start of
        // the e-mail, and the session keeps its spaces and newline.
        QTest::newRow("texts kept as stored")
            << Items{{"session", " s1\n"}, {"email", "\xef\xbb\xbf" "E@X.io"}}
            << Account{{" s1\n", QChar(0xFEFF) + QStringLiteral("E@X.io")}} << 0;
    }
    void loadsTheLayout()
    {
        QFETCH(Items, items);
        QFETCH(Account, expected);
        QFETCH(qint32, failure);

        Stores s;
        s.legacy->items = items; // also shows the fallback to the legacy store
        const auto loaded = loadCachedAccount(s.keychain, false);
        if (failure) {
            QVERIFY(!loaded);
            QVERIFY(loaded.error().keychainFailure());
            QCOMPARE(loaded.error().keychainFailure()->status, failure);
        } else {
            QVERIFY(loaded);
            QCOMPARE(loaded.value(), expected);
        }
        // Loading never rewrites, moves or removes the legacy items.
        QCOMPARE(s.legacy->items, items);
    }

    void badCredentialsFailAsDecodingErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("session=x");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray(R"(["x","y"])");
        QTest::newRow("missing e-mail") << QByteArray(R"({"session":"x"})");
        QTest::newRow("session a number") << QByteArray(R"({"session":1,"email":"e"})");
        // Each row is a credentials.v1 value that is present but is not a JSON object with a
        // string session and a string email.
        QTest::newRow("e-mail null") << QByteArray(R"({"session":"x","email":null})");
    }
    void badCredentialsFailAsDecodingErrors()
    {
        QFETCH(QByteArray, json);
        Stores s;
        s.dataProtection->items.insert("credentials.v1", json);
        s.dataProtection->items.insert("session", "older");
        const auto loaded = loadCachedAccount(s.keychain, false);
        QVERIFY(!loaded);
        // Malformed JSON is reported without a keychain failure, using a generic format
        // description.
        QVERIFY(!loaded.error().keychainFailure());
        QCOMPARE(loaded.error().errorDescription(),
                 QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
        // Left untouched, and the older layout is not used in its place.
        QCOMPARE(s.dataProtection->items.value("credentials.v1"), json);
        // A single read in the log shows that a bad credentials.v1 stops the load before the older
        // session item is even read.
        QCOMPARE(s.dataProtection->calls(), QStringList{"read credentials.v1"});
    }

    void readFailuresPassThrough_data()
    {
        QTest::addColumn<QString>("failingItem");
        QTest::addColumn<qint32>("failure");
        QTest::newRow("credentials locked") << "credentials.v1" << -25308;
        QTest::newRow("session locked") << "session" << -25308;
        QTest::newRow("email refused") << "email" << -61;
    }
    void readFailuresPassThrough()
    {
        QFETCH(QString, failingItem);
        QFETCH(qint32, failure);
        Stores s;
        s.dataProtection->items.insert("session", "s");
        s.dataProtection->items.insert("email", "e");
        // forcedForItem fails the read of just that item with the given status; the rows cover the
        // new item and each older one.
        s.dataProtection->forcedForItem.insert(failingItem, failure);
        const auto loaded = loadCachedAccount(s.keychain, true);
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().keychainFailure()->status, failure);
        // The description equals the one KeychainFailure builds from the status, so nothing is
        // added to it on the way out.
        QCOMPARE(loaded.error().errorDescription(), KeychainFailure{failure}.errorDescription());
    }

    void clearStopsAtTheFirstFailure()
    {
        Stores s;
        s.dataProtection->items.insert("credentials.v1", "{}");
        s.dataProtection->items.insert("session", "s");
        // Only the first Remove is queued to fail; the log then shows that clear stops without
        // trying session.
        s.dataProtection->queued[Op::Remove] = {-25308};
        const auto cleared = QCoro::waitFor(clearCachedAccount(s.keychain));
        QVERIFY(!cleared);
        QCOMPARE(cleared.error().status, -25308);
        QCOMPARE(s.dataProtection->calls(), QStringList{"remove credentials.v1"});
        QVERIFY(s.dataProtection->items.contains("session"));

        // Absent items are no failure.
        Stores empty;
        QVERIFY(QCoro::waitFor(clearCachedAccount(empty.keychain)));
        // On an empty store both removes are still made and the clear succeeds; email is never
        // removed.
        QCOMPARE(empty.dataProtection->calls(), (QStringList{"remove credentials.v1", "remove session"}));
    }

    void saveFailurePassesThrough()
    {
        Stores s;
        // Failing every Update is enough to fail the save, and its status comes back unchanged.
        s.dataProtection->forced[Op::Update] = -25308;
        const auto saved = QCoro::waitFor(saveCachedAccount({"t", "e"}, s.keychain));
        QVERIFY(!saved);
        QCOMPARE(saved.error().status, -25308);
    }
};

QTEST_GUILESS_MAIN(TestCachedAccount)
#include "test_cachedaccount.moc"
