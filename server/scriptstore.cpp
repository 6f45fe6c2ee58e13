/*
 * Keeps each account's scripts in memory behind one mutex and applies writes that must name the
 * current revision. put and remove run store or erase under the lock, then call the change
 * callback outside it when a record was accepted. toJson and restore carry the whole map to and
 * from the JSON shape {account: {id: record}}. Deleted scripts stay as records with no payload and
 * a raised revision.
 */
#include "scriptstore.h"

#include "platform/jsondecoder.h"

#include <QDateTime>

namespace {

// UTC time in ISO 8601 with whole seconds, stamped on each accepted write.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

}

QJsonObject ScriptRecord::toJson(bool withPayload) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("revision"), revision},
                       {QStringLiteral("deleted"), deleted},
                       {QStringLiteral("bytes"), bytes},
                       {QStringLiteral("updatedAt"), updatedAt}};
    // The payload key is written only when asked for; a record with no payload (a deletion marker)
    // gets an explicit null rather than losing the key.
    if (withPayload)
        object.insert(QStringLiteral("payload"), payload ? QJsonValue(*payload) : QJsonValue(QJsonValue::Null));
    return object;
}

QList<ScriptRecord> ScriptStore::list(const QString &accountId) const
{
    std::lock_guard lock(m_mutex);
    // value() of an unknown account yields an empty map, so listing never creates an account; QMap
    // keeps the result sorted by id.
    return m_scripts.value(accountId).values();
}

std::optional<ScriptRecord> ScriptStore::fetch(const QString &accountId, const QString &id) const
{
    std::lock_guard lock(m_mutex);
    const auto account = m_scripts.constFind(accountId);
    if (account == m_scripts.constEnd() || !account->contains(id))
        return std::nullopt;
    return account->value(id);
}

ScriptStore::Write ScriptStore::put(const QString &accountId, const QString &id, qint64 revision, const QString &payload, qint64 bytes)
{
    Write write = store(accountId, id, revision, payload, bytes);
    // The callback runs after store has released the non-recursive mutex, so it may read the store
    // again, for instance through toJson, without deadlocking; conflicts and no-op removals do not
    // trigger it.
    if (write.record && m_onChange)
        m_onChange();
    return write;
}

ScriptStore::Write ScriptStore::remove(const QString &accountId, const QString &id, qint64 revision)
{
    Write write = erase(accountId, id, revision);
    if (write.record && m_onChange)
        m_onChange();
    return write;
}

ScriptStore::Write ScriptStore::store(const QString &accountId, const QString &id, qint64 revision, const QString &payload, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    QMap<QString, ScriptRecord> &scripts = m_scripts[accountId];
    // A missing script counts as revision 0, so the first write must send 0. E.g. stored 3 and a
    // write based on 3 stores revision 4; one based on 2 is a conflict reporting 3. A deletion
    // marker at 5 is revived by a put based on 5, giving 6.
    const qint64 stored = scripts.contains(id) ? scripts.value(id).revision : 0;
    if (revision != stored)
        return {true, stored, std::nullopt};
    ScriptRecord record{id, stored + 1, false, bytes, now(), payload};
    scripts.insert(id, record);
    return {false, stored, record};
}

ScriptStore::Write ScriptStore::erase(const QString &accountId, const QString &id, qint64 revision)
{
    std::lock_guard lock(m_mutex);
    QMap<QString, ScriptRecord> &scripts = m_scripts[accountId];
    const auto it = scripts.find(id);
    const qint64 stored = it != scripts.end() ? it->revision : 0;
    if (revision != stored)
        return {true, stored, std::nullopt};
    // A marker keeps its revision, so deleting it again with the matching revision is not a
    // conflict but stores nothing and returns no record; deleting an unknown id with revision 0
    // behaves the same.
    if (it == scripts.end() || it->deleted)
        return {false, stored, std::nullopt};
    *it = ScriptRecord{id, stored + 1, true, 0, now(), std::nullopt};
    return {false, stored, *it};
}

QJsonObject ScriptStore::toJson() const
{
    std::lock_guard lock(m_mutex);
    QJsonObject accounts;
    // An account present only as an empty map still appears, as an empty object.
    for (auto account = m_scripts.begin(); account != m_scripts.end(); ++account) {
        QJsonObject scripts;
        for (const ScriptRecord &record : account.value())
            scripts.insert(record.id, record.toJson(true));
        accounts.insert(account.key(), scripts);
    }
    return accounts;
}

void ScriptStore::restore(const QJsonObject &state)
{
    using namespace JsonDecoder;
    // The new map is built in full and swapped in under the lock only at the end, so a
    // DecodingError thrown by any field leaves the current scripts untouched.
    QHash<QString, QMap<QString, ScriptRecord>> all;
    for (auto account = state.begin(); account != state.end(); ++account) {
        const QJsonObject scripts = object(account.value(), account.key());
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            // The coding path passed down names the account and script, so a failure points at the
            // exact record and field.
            const QString path = join(account.key(), it.key());
            const QJsonObject fields = object(it.value(), path);
            const auto field = [&](const char *name) { return required(fields, QLatin1String(name), path); };
            ScriptRecord record;
            record.id = it.key();
            record.revision = int64(field("revision"), join(path, QStringLiteral("revision")));
            record.deleted = boolean(field("deleted"), join(path, QStringLiteral("deleted")));
            record.bytes = int64(field("bytes"), join(path, QStringLiteral("bytes")));
            record.updatedAt = string(field("updatedAt"), join(path, QStringLiteral("updatedAt")));
            // Only a payload that is present is decoded; otherwise the record keeps no payload.
            if (const auto payload = optional(fields, QStringLiteral("payload")))
                record.payload = string(*payload, join(path, QStringLiteral("payload")));
            all[account.key()].insert(record.id, record);
        }
    }
    std::lock_guard lock(m_mutex);
    m_scripts = std::move(all);
}
