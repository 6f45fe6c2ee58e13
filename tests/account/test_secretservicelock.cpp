// A locked keyring collection is never read as "no item" and never sends the account to the
// file store: without interaction every call answers "interaction not allowed".
// The test makes a collection of its own (with a known password, through gnome-keyring's
// interface for that), so that the session's default keyring stays unlocked for other tests.
#include "account/identity/cachedaccount.h"
#include "account/identity/deviceidentity.h"
#include "account/identity/keychain.h"
#include "platform/linux/filekeychain.h"
#include "platform/linux/secretservicekeychain.h"
#include "platform/systeminfo.h"

// libsecret only exposes its unstable API, which includes SecretService, SecretCollection and
// secret_service_lock_sync, when both of these macros are defined before the header is included.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>
#include <QtTest>

namespace {
// The well-known Secret Service bus name and object path; the password is the one the test's
// collection is created with and later unlocked with, so no prompt is ever needed to unlock it.
constexpr auto busName = "org.freedesktop.secrets";
constexpr auto servicePath = "/org/freedesktop/secrets";
constexpr auto password = "lock-test";
// The status every keychain call must report while the collection is locked, whether or not the
// item exists.
const int locked = KeychainStatus::interactionNotAllowed;

// Makes a blocking call to the Secret Service with a 10-second timeout. On failure it returns null
// and copies the GError message into *error before freeing it. A floating `arguments` value is
// consumed by the call. The caller owns a non-null reply and must unref it.
GVariant *call(GDBusConnection *bus, const char *path, const char *interface, const char *method, GVariant *arguments,
               QString *error)
{
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, busName, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (failure) {
        *error = QString::fromUtf8(failure->message);
        g_error_free(failure);
    }
    return reply;
}

// The password as a secret of a plain (unencrypted) session; fine on a private test bus.
GVariant *passwordSecret(const QByteArray &session)
{
    // Builds a Secret struct (oayays): the session path, empty parameters (a plain session uses
    // none), the password bytes without a terminating NUL, and a content type. The floating result
    // is embedded by the callers through "@(oayays)".
    return g_variant_new("(o@ay@ays)", session.constData(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1), "text/plain");
}
} // namespace

class TestSecretServiceLock : public QObject
{
    Q_OBJECT
private:
    // The session bus, opened in initTestCase and released in cleanupTestCase.
    GDBusConnection *m_bus = nullptr;
    // The object path of the plain session opened in initTestCase; passwordSecret needs it, so it
    // must be set before any password is sent.
    QByteArray m_session;
    // The object path of the collection this test creates; keychain() binds to it, and it stays
    // empty if creation failed.
    QByteArray m_collection;
    // A service name of this run's own, so items never clash with other tests sharing the keyring.
    QString m_service = QStringLiteral("com.corvane.account.locktest-") + QUuid::createUuid().toString(QUuid::Id128);
    // Holds the file store's folder, which every test checks is never created.
    QTemporaryDir m_home;

    // Locking goes through libsecret and must lock exactly one object. Unlocking uses
    // gnome-keyring's master-password call, so no prompter is involved. A failing QVERIFY returns
    // from this helper only, so the calling test also stops on the recorded failure.
    void setLocked(bool lock)
    {
        QString error;
        if (lock) {
            GError *failure = nullptr;
            SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &failure);
            QVERIFY2(service, failure ? failure->message : "");
            SecretCollection *collection = secret_collection_new_for_dbus_path_sync(service, m_collection.constData(),
                                                                                     SECRET_COLLECTION_NONE, nullptr, &failure);
            QVERIFY2(collection, failure ? failure->message : "no collection");
            // The list borrows the collection pointer without taking a reference, so it is freed
            // before the collection is unreffed.
            GList *objects = g_list_append(nullptr, collection);
            const int count = secret_service_lock_sync(service, objects, nullptr, nullptr, &failure);
            g_list_free(objects);
            g_object_unref(collection);
            g_object_unref(service);
            QVERIFY2(count == 1, failure ? failure->message : "nothing locked");
        } else {
            GVariant *reply = call(m_bus, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                   "UnlockWithMasterPassword",
                                   g_variant_new("(o@(oayays))", m_collection.constData(), passwordSecret(m_session)), &error);
            QVERIFY2(reply, qPrintable(error));
            g_variant_unref(reply);
        }
    }

    // Binds to this test's collection with no access group, and pairs it with a file store in the
    // private home folder.
    Keychain keychain() const
    {
        return Keychain(std::make_shared<SecretServiceKeychain>(m_service, std::nullopt, QString::fromLatin1(m_collection)),
                        std::make_shared<FileKeychain>(m_home.path() + QStringLiteral("/keychain")));
    }

private Q_SLOTS:
    // The session must be opened first, because creating the collection sends the password as a
    // secret of that session.
    void initTestCase()
    {
        GError *failure = nullptr;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
        QVERIFY2(m_bus, failure ? failure->message : "");
        QString error;
        GVariant *opened = call(m_bus, servicePath, "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")), &error);
        QVERIFY2(opened, qPrintable(error));
        GVariant *output = nullptr;
        const char *session = nullptr;
        // The plain algorithm's output variant is unused. "&o" borrows the path from the reply, so
        // it is copied into m_session before the unref.
        g_variant_get(opened, "(v&o)", &output, &session);
        m_session = session;
        g_variant_unref(output);
        g_variant_unref(opened);

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string("Corvane lock test"));
        GVariant *created = call(m_bus, servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                 "CreateWithMasterPassword",
                                 g_variant_new("(@a{sv}@(oayays))", g_variant_builder_end(&properties), passwordSecret(m_session)),
                                 &error);
        QVERIFY2(created, qPrintable(error));
        const char *collection = nullptr;
        // The path is borrowed as above and copied before the reply is released.
        g_variant_get(created, "(&o)", &collection);
        m_collection = collection;
        g_variant_unref(created);
    }

    // A test that fails between locking and unlocking returns early, so the collection is unlocked
    // here before it is deleted. A failing Delete is ignored.
    void cleanupTestCase()
    {
        if (!m_bus)
            return;
        if (!m_collection.isEmpty()) {
            setLocked(false);
            QString error;
            if (GVariant *reply = call(m_bus, m_collection.constData(), "org.freedesktop.Secret.Collection", "Delete",
                                       nullptr, &error))
                g_variant_unref(reply);
        }
        g_object_unref(m_bus);
    }

    void aLockedCollectionRefusesEveryCall()
    {
        const Keychain k = keychain();
        // Both items are stored while the collection is unlocked, so that afterwards the locked
        // calls can be told apart from real absence.
        QVERIFY(k.write(QStringLiteral("stored"), "kept while locked"));
        QVERIFY(QCoro::waitFor(saveCachedAccount({QStringLiteral("token"), QStringLiteral("e@x.io")}, k)));

        setLocked(true);
        // An item that exists and one that never existed must give the same locked status, not "no
        // item".
        for (const QString &item : {QStringLiteral("stored"), QStringLiteral("never-stored")}) {
            const auto read = k.read(item, false);
            QVERIFY2(!read, qPrintable(item));
            QCOMPARE(read.error().status, locked);
        }
        QCOMPARE(k.write(QStringLiteral("stored"), "changed").error().status, locked);
        QCOMPARE(k.addIfAbsent(QStringLiteral("new"), "x", false).error().status, locked);
        QCOMPARE(k.remove(QStringLiteral("stored")).error().status, locked);

        // The cached-account layer must surface the keychain failure instead of reporting no
        // account.
        const auto account = loadCachedAccount(k, false);
        QVERIFY(!account);
        QCOMPARE(account.error().keychainFailure()->status, locked);
        QCOMPARE(QCoro::waitFor(clearCachedAccount(k)).error().status, locked);

        // A default SystemInfo is enough here, since every read and add fails before any value is
        // used.
        SystemInfo system;
        const auto identity = DeviceIdentity::loadOrCreate([&](const QString &item) { return k.read(item, false); },
                                                           [&](const QString &item, const QByteArray &bytes) {
                                                               return k.addIfAbsent(item, bytes, false);
                                                           },
                                                           system);
        QCOMPARE(identity.error().status, locked);

        // Nothing went to the file store instead.
        QVERIFY(!QDir(m_home.path() + QStringLiteral("/keychain")).exists());

        // After unlocking, the values written before the lock are intact.
        setLocked(false);
        QCOMPARE(k.read(QStringLiteral("stored"), false).value(), std::optional<QByteArray>("kept while locked"));
        QCOMPARE(loadCachedAccount(k, false).value(), (std::optional<CachedAccount>({"token", "e@x.io"})));
        QVERIFY(k.remove(QStringLiteral("stored")));
        QVERIFY(QCoro::waitFor(clearCachedAccount(k)));
    }

    void aDismissedUnlockPromptIsInteractionNotAllowed()
    {
        // The keyring's prompter is started by the bus; without a display it cannot show its
        // dialog, which the keyring takes as the user dismissing it. (The bus is this test
        // session's private one.)
        QString error;
        // Empty display variables in the bus's activation environment reach the prompter the
        // keyring starts, so it cannot show its dialog.
        GVariantBuilder environment;
        g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&environment, "{ss}", "DISPLAY", "");
        g_variant_builder_add(&environment, "{ss}", "WAYLAND_DISPLAY", "");
        GError *failure = nullptr;
        GVariant *updated = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                        g_variant_new("(@a{ss})", g_variant_builder_end(&environment)), nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
        QVERIFY2(updated, failure ? failure->message : "");
        g_variant_unref(updated);

        const Keychain k = keychain();
        QVERIFY(k.write(QStringLiteral("prompted"), "behind the prompt"));
        setLocked(true);
        // The interactive read runs on a worker thread, so QTRY can keep processing events on this
        // thread while the keyring waits on its prompter, for up to 60 seconds.
        QFuture<qint32> read = QtConcurrent::run([k] {
            const auto result = k.read(QStringLiteral("prompted"), true);
            return result ? qint32(0) : result.error().status;
        });
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 60000);
        QCOMPARE(read.result(), locked);
        // An interactive add must meet the same dismissed prompt and report the same status.
        QFuture<qint32> add = QtConcurrent::run([k] {
            const auto result = k.addIfAbsent(QStringLiteral("other"), "x", true);
            return result ? qint32(0) : result.error().status;
        });
        QTRY_VERIFY_WITH_TIMEOUT(add.isFinished(), 60000);
        QCOMPARE(add.result(), locked);
        QVERIFY(!QDir(m_home.path() + QStringLiteral("/keychain")).exists());

        setLocked(false);
        // Once the collection is unlocked, even an interactive read needs no prompt and returns
        // the stored value.
        QCOMPARE(k.read(QStringLiteral("prompted"), true).value(), std::optional<QByteArray>("behind the prompt"));
        QVERIFY(k.remove(QStringLiteral("prompted")));
    }
};

// Runs the tests under a QCoreApplication, with no GUI objects.
QTEST_GUILESS_MAIN(TestSecretServiceLock)
#include "test_secretservicelock.moc"
