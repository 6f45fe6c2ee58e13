#include "scriptstore.h"

#include <QDateTime>

namespace {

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
    if (withPayload)
        object.insert(QStringLiteral("payload"), payload ? QJsonValue(*payload) : QJsonValue(QJsonValue::Null));
    return object;
}

QList<ScriptRecord> ScriptStore::list(const QString &accountId) const
{
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    QMap<QString, ScriptRecord> &scripts = m_scripts[accountId];
    const qint64 stored = scripts.contains(id) ? scripts.value(id).revision : 0;
    if (revision != stored)
        return {true, stored, std::nullopt};
    ScriptRecord record{id, stored + 1, false, bytes, now(), payload};
    scripts.insert(id, record);
    return {false, stored, record};
}

ScriptStore::Write ScriptStore::remove(const QString &accountId, const QString &id, qint64 revision)
{
    std::lock_guard lock(m_mutex);
    QMap<QString, ScriptRecord> &scripts = m_scripts[accountId];
    const auto it = scripts.find(id);
    const qint64 stored = it != scripts.end() ? it->revision : 0;
    if (revision != stored)
        return {true, stored, std::nullopt};
    if (it == scripts.end() || it->deleted)
        return {false, stored, std::nullopt};
    *it = ScriptRecord{id, stored + 1, true, 0, now(), std::nullopt};
    return {false, stored, *it};
}
