#include "platform/linux/secretservicekeychain.h"

// For looking a collection up by its object path (secret_collection_new_for_dbus_path_sync).
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>


#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct SecretValueDeleter {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

const SecretSchema *accountSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "com.corvane.account";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

using Stage = SecretServiceKeychain::Stage;

// An object that was there a moment ago is gone (another caller removed it meanwhile); the
// service answers that with "unknown method" for the object's properties.
bool vanished(const GError *error)
{
    return (error->domain == G_DBUS_ERROR
            && (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT))
        || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT);
}

// An item of the search, with the key that orders duplicates: the first created stays.
struct FoundItem {
    GObjectPtr<SecretItem> item;
    guint64 created = 0;
    QString collectionPath;
    qulonglong number = 0;
    QString path;
};

FoundItem describe(SecretItem *item)
{
    FoundItem found;
    found.item.reset(item);
    found.created = secret_item_get_created(item);
    found.path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
    const qsizetype slash = found.path.lastIndexOf(QLatin1Char('/'));
    found.collectionPath = found.path.left(slash);
    bool numeric = false;
    found.number = found.path.mid(slash + 1).toULongLong(&numeric);
    if (!numeric)
        found.number = ~0ull;
    return found;
}

bool comesFirst(const FoundItem &a, const FoundItem &b)
{
    if (a.created != b.created)
        return a.created < b.created;
    if (a.collectionPath != b.collectionPath)
        return a.collectionPath < b.collectionPath;
    if (a.number != b.number)
        return a.number < b.number;
    return a.path < b.path;
}

// The service last opened well on a bus, with its session. Opening one costs a proxy and a key
// exchange, which calls in a row (the start-up reads three or four items) need not pay each
// time. Only the service and its session are shared: collections and items are looked up
// afresh on every call, so the lock states seen are still the service's current ones, not a
// cache that another thread's (or nobody's) event loop was supposed to refresh.
class OpenedService
{
public:
    static GObjectPtr<SecretService> take(GDBusConnection *bus)
    {
        Slot &slot = theSlot();
        const std::lock_guard lock(slot.mutex);
        if (!slot.service || g_dbus_proxy_get_connection(G_DBUS_PROXY(slot.service.get())) != bus)
            return {};
        return GObjectPtr<SecretService>(static_cast<SecretService *>(g_object_ref(slot.service.get())));
    }

    static void keep(SecretService *service)
    {
        Slot &slot = theSlot();
        const std::lock_guard lock(slot.mutex);
        slot.service.reset(static_cast<SecretService *>(g_object_ref(service)));
    }

    // Forgets `service` unless another call has already put a newer one in its place.
    static void drop(SecretService *service)
    {
        Slot &slot = theSlot();
        const std::lock_guard lock(slot.mutex);
        if (slot.service.get() == service)
            slot.service.reset();
    }

private:
    struct Slot {
        std::mutex mutex;
        GObjectPtr<SecretService> service;
    };

    // Never destroyed: a pool thread may still be in a call while the process exits.
    static Slot &theSlot()
    {
        static Slot *const slot = new Slot;
        return *slot;
    }
};

// One conversation with the service, on the service last opened well when `reuse` allows it.
// It notes whether any call failed and whether it changed anything, so that a failure on a
// reused service (one that went away, or whose session a restarted daemon no longer knows)
// can be tried again on a fresh one.
class Conversation
{
public:
    explicit Conversation(bool reuse) : m_reuse(reuse) {}

    ~Conversation()
    {
        if (m_failed && m_service)
            OpenedService::drop(m_service.get());
    }

    Conversation(const Conversation &) = delete;
    Conversation &operator=(const Conversation &) = delete;

    [[nodiscard]] bool worthRetrying() const { return m_reused && m_failed && !m_changed; }

    // The status for an error of the service, which also marks the conversation as failed.
    qint32 failure(const GError *error)
    {
        m_failed = true;
        return SecretServiceKeychain::statusForError(Stage::UsingService, error->domain, error->code);
    }

    void changed() { m_changed = true; }

    qint32 open()
    {
        // The bus first, on its own: only a bus that is not there at all lets the file store
        // stand in, so its failures must not be mistaken for the service's.
        GError *error = nullptr;
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        ErrorPtr ownedBusError(error);
        if (!m_bus) {
            if (!error)
                return KeychainStatus::notAvailable;
            if (!sessionBusAddressKnown())
                return KeychainStatus::missingEntitlement;
            return SecretServiceKeychain::statusForError(Stage::ConnectingToBus, error->domain, error->code);
        }
        // Collections are not loaded: that would load every item of every collection, and an
        // item removed meanwhile by someone else would fail the whole call.
        if (m_reuse) {
            m_service = OpenedService::take(m_bus.get());
            m_reused = m_service != nullptr;
            if (m_reused)
                return KeychainStatus::success;
        }
        error = nullptr;
        m_service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        ErrorPtr owned(error);
        if (!m_service)
            return error ? SecretServiceKeychain::statusForError(Stage::OpeningService, error->domain, error->code)
                         : KeychainStatus::notAvailable;
        OpenedService::keep(m_service.get());
        return KeychainStatus::success;
    }

    [[nodiscard]] SecretService *service() const { return m_service.get(); }

    // The collection of an alias or object path, or null when an alias names none.
    qint32 collection(const QString &aliasOrPath, GObjectPtr<SecretCollection> &out)
    {
        GError *error = nullptr;
        const QByteArray name = aliasOrPath.toUtf8();
        if (aliasOrPath.startsWith(QLatin1Char('/')))
            out.reset(secret_collection_new_for_dbus_path_sync(m_service.get(), name.constData(), SECRET_COLLECTION_NONE,
                                                               nullptr, &error));
        else
            out.reset(secret_collection_for_alias_sync(m_service.get(), name.constData(), SECRET_COLLECTION_NONE, nullptr,
                                                       &error));
        ErrorPtr owned(error);
        return error ? failure(error) : KeychainStatus::success;
    }

    qint32 search(GHashTable *attributes, std::vector<FoundItem> &out)
    {
        // The search loads each found item; one removed between the two steps (a racing add
        // withdrawing its item) fails the search, which then simply runs again.
        GList *items = nullptr;
        for (int attempt = 0;; ++attempt) {
            GError *error = nullptr;
            items = secret_service_search_sync(m_service.get(), accountSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
            ErrorPtr owned(error);
            if (!error)
                break;
            g_list_free_full(items, g_object_unref);
            if (!vanished(error) || attempt == 8)
                return failure(error);
        }
        for (GList *l = items; l; l = l->next)
            out.push_back(describe(static_cast<SecretItem *>(l->data)));
        g_list_free(items);
        std::sort(out.begin(), out.end(), comesFirst);
        return KeychainStatus::success;
    }

    // Asks the service to unlock `object` (a collection or item) when the user may be asked;
    // a dismissed prompt unlocks nothing and is no error, so the result is checked.
    qint32 unlock(gpointer object, bool interactive)
    {
        if (!interactive)
            return KeychainStatus::interactionNotAllowed;
        GList *objects = g_list_append(nullptr, object);
        GError *error = nullptr;
        const gint unlocked = secret_service_unlock_sync(m_service.get(), objects, nullptr, nullptr, &error);
        g_list_free(objects);
        ErrorPtr owned(error);
        if (error)
            return failure(error);
        return unlocked > 0 ? KeychainStatus::success : KeychainStatus::interactionNotAllowed;
    }

private:
    // Whether the environment names a session bus, or one can be found or started.
    static bool sessionBusAddressKnown()
    {
        GError *error = nullptr;
        gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ErrorPtr owned(error);
        const bool known = address && *address;
        g_free(address);
        return known;
    }

    // Held for the conversation, so that the service's calls use this very connection.
    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<SecretService> m_service;
    bool m_reuse = false;
    bool m_reused = false;
    bool m_failed = false;
    bool m_changed = false;
};

// Runs `operation` on the service last opened well, and once more on a freshly opened one
// when that failed before changing anything: the answer is then the one a fresh service gives.
template<typename Operation>
auto withService(Operation operation)
{
    {
        Conversation conversation(true);
        auto result = operation(conversation);
        if (!conversation.worthRetrying())
            return result;
    }
    Conversation conversation(false);
    return operation(conversation);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString service, std::optional<QString> accessGroup, QString collection)
    : m_service(std::move(service)), m_accessGroup(std::move(accessGroup)), m_collection(std::move(collection))
{
}

qint32 SecretServiceKeychain::statusForError(Stage stage, quint32 domain, int code)
{
    // Only a lasting absence answers missingEntitlement, which sends the account to the file
    // store in the clear. A bus or service that is there but fails, however oddly, fails the
    // call: the secret must wait for it rather than be written where it does not belong.
    switch (stage) {
    case Stage::ConnectingToBus:
        // No socket at the bus's address, or nobody listening on it.
        if (domain == G_IO_ERROR && (code == G_IO_ERROR_NOT_FOUND || code == G_IO_ERROR_CONNECTION_REFUSED))
            return KeychainStatus::missingEntitlement;
        return KeychainStatus::notAvailable;
    case Stage::OpeningService:
        // A bus on which no Secret Service runs and none can be started.
        if (domain == G_DBUS_ERROR && (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            return KeychainStatus::missingEntitlement;
        break;
    case Stage::UsingService:
        break;
    }
    if (domain == SECRET_ERROR) {
        if (code == SECRET_ERROR_IS_LOCKED)
            return KeychainStatus::interactionNotAllowed;
        if (code == SECRET_ERROR_NO_SUCH_OBJECT)
            return KeychainStatus::itemNotFound;
    }
    return KeychainStatus::notAvailable;
}

namespace {

AttributesPtr attributesFor(const QString &service, const std::optional<QString> &accessGroup, const QString &item)
{
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(item.toUtf8().constData()));
    if (accessGroup)
        g_hash_table_insert(attributes.get(), g_strdup("accessGroup"), g_strdup(accessGroup->toUtf8().constData()));
    return attributes;
}

// Makes `change` to every entry of an item, for a change that never asks the user: a locked
// collection or entry refuses the change instead of prompting. `change` answers the error of
// its call, or null.
template<typename Change>
qint32 changeEach(Conversation &conversation, const QString &collection, GHashTable *attributes, Change change)
{
    if (const qint32 status = conversation.open(); status != KeychainStatus::success)
        return status;
    GObjectPtr<SecretCollection> target;
    if (const qint32 status = conversation.collection(collection, target); status != KeychainStatus::success)
        return status;
    if (target && secret_collection_get_locked(target.get()))
        return KeychainStatus::interactionNotAllowed;
    std::vector<FoundItem> found;
    if (const qint32 status = conversation.search(attributes, found); status != KeychainStatus::success)
        return status;
    if (found.empty())
        return KeychainStatus::itemNotFound;
    for (const FoundItem &each : found) {
        if (secret_item_get_locked(each.item.get()))
            return KeychainStatus::interactionNotAllowed;
    }
    for (const FoundItem &each : found) {
        const ErrorPtr error(change(each.item.get()));
        if (error)
            return conversation.failure(error.get());
        conversation.changed();
    }
    return KeychainStatus::success;
}

SecretValuePtr valueOf(const QByteArray &bytes)
{
    return SecretValuePtr(secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream"));
}

} // namespace

KeychainBackend::ReadResult SecretServiceKeychain::read(const QString &item, bool interactive)
{
    const AttributesPtr attributes = attributesFor(m_service, m_accessGroup, item);
    return withService([&](Conversation &conversation) -> ReadResult {
        if (const qint32 status = conversation.open(); status != KeychainStatus::success)
            return {status, std::nullopt};
        GObjectPtr<SecretCollection> target;
        if (const qint32 status = conversation.collection(m_collection, target); status != KeychainStatus::success)
            return {status, std::nullopt};
        // The service does not show what a locked collection holds: "not found" would be a guess.
        if (target && secret_collection_get_locked(target.get())) {
            if (const qint32 status = conversation.unlock(target.get(), interactive); status != KeychainStatus::success)
                return {status, std::nullopt};
        }
        std::vector<FoundItem> found;
        if (const qint32 status = conversation.search(attributes.get(), found); status != KeychainStatus::success)
            return {status, std::nullopt};
        if (found.empty())
            return {KeychainStatus::itemNotFound, std::nullopt};

        SecretItem *winner = found.front().item.get();
        if (secret_item_get_locked(winner)) {
            if (const qint32 status = conversation.unlock(winner, interactive); status != KeychainStatus::success)
                return {status, std::nullopt};
        }
        GError *error = nullptr;
        secret_item_load_secret_sync(winner, nullptr, &error);
        ErrorPtr owned(error);
        if (error)
            return {conversation.failure(error), std::nullopt};
        SecretValuePtr value(secret_item_get_secret(winner));
        if (!value)
            return {KeychainStatus::success, std::nullopt};
        gsize length = 0;
        const gchar *data = secret_value_get(value.get(), &length);
        return {KeychainStatus::success, QByteArray(data, qsizetype(length))};
    });
}

qint32 SecretServiceKeychain::update(const QString &item, const QByteArray &bytes)
{
    const AttributesPtr attributes = attributesFor(m_service, m_accessGroup, item);
    const SecretValuePtr value = valueOf(bytes);
    return withService([&](Conversation &conversation) {
        return changeEach(conversation, m_collection, attributes.get(), [&value](SecretItem *entry) {
            GError *error = nullptr;
            secret_item_set_secret_sync(entry, value.get(), nullptr, &error);
            return error;
        });
    });
}

qint32 SecretServiceKeychain::add(const QString &item, const QByteArray &bytes, bool interactive)
{
    const AttributesPtr attributes = attributesFor(m_service, m_accessGroup, item);
    const QByteArray label = QStringLiteral("Corvane (%1)").arg(item).toUtf8();
    const SecretValuePtr value = valueOf(bytes);
    return withService([&](Conversation &conversation) {
        if (const qint32 status = conversation.open(); status != KeychainStatus::success)
            return status;
        GObjectPtr<SecretCollection> target;
        if (const qint32 status = conversation.collection(m_collection, target); status != KeychainStatus::success)
            return status;
        if (!target) {
            // No keyring to hold the item yet: making one means asking the user for its password.
            if (!interactive || m_collection.startsWith(QLatin1Char('/')))
                return interactive ? KeychainStatus::notAvailable : KeychainStatus::interactionNotAllowed;
            GError *error = nullptr;
            target.reset(secret_collection_create_sync(conversation.service(), "Login", m_collection.toUtf8().constData(),
                                                       SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
            ErrorPtr owned(error);
            if (error)
                return conversation.failure(error);
            if (!target)
                return KeychainStatus::interactionNotAllowed;
            conversation.changed();
        }
        if (secret_collection_get_locked(target.get())) {
            if (const qint32 status = conversation.unlock(target.get(), interactive); status != KeychainStatus::success)
                return status;
        }
        std::vector<FoundItem> found;
        if (const qint32 status = conversation.search(attributes.get(), found); status != KeychainStatus::success)
            return status;
        if (!found.empty())
            return KeychainStatus::duplicateItem;

        GError *error = nullptr;
        GObjectPtr<SecretItem> created(secret_item_create_sync(target.get(), accountSchema(), attributes.get(),
                                                               label.constData(), value.get(), SECRET_ITEM_CREATE_NONE,
                                                               nullptr, &error));
        ErrorPtr owned(error);
        if (error)
            return conversation.failure(error);
        if (!created)
            return KeychainStatus::notAvailable;
        conversation.changed();

        // Another process may have added the same item meanwhile: the first one created stays,
        // and the others withdraw, so every racer ends up reading the same bytes.
        found.clear();
        if (const qint32 status = conversation.search(attributes.get(), found); status != KeychainStatus::success)
            return status;
        const QString ours = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(created.get())));
        if (!found.empty() && found.front().path != ours) {
            GError *deleteError = nullptr;
            secret_item_delete_sync(created.get(), nullptr, &deleteError);
            ErrorPtr ownedDeleteError(deleteError);
            return KeychainStatus::duplicateItem;
        }
        return KeychainStatus::success;
    });
}

qint32 SecretServiceKeychain::remove(const QString &item)
{
    const AttributesPtr attributes = attributesFor(m_service, m_accessGroup, item);
    return withService([&](Conversation &conversation) {
        return changeEach(conversation, m_collection, attributes.get(), [](SecretItem *entry) {
            GError *error = nullptr;
            secret_item_delete_sync(entry, nullptr, &error);
            // An entry someone else removed meanwhile is as good as removed.
            if (error && vanished(error)) {
                g_error_free(error);
                return static_cast<GError *>(nullptr);
            }
            return error;
        });
    });
}
