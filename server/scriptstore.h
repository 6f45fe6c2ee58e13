#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

/// One stored script; a deleted one stays as a marker so other devices learn of the deletion.
struct ScriptRecord {
    QString id;
    qint64 revision = 0;
    bool deleted = false;
    qint64 bytes = 0;
    QString updatedAt;                 ///< ISO 8601, UTC, whole seconds
    std::optional<QString> payload;    ///< base64 text as the device sent it; none once deleted

    [[nodiscard]] QJsonObject toJson(bool withPayload) const;
};

/**
 * @brief Each account's scripts with their revisions, safe across threads.
 *
 * A write names the revision it was based on: the stored one, or 0 for a script that does not
 * exist yet. Anything else is a conflict and changes nothing. Each accepted write adds one.
 */
class ScriptStore
{
public:
    struct Write {
        bool conflict = false;
        qint64 storedRevision = 0;
        std::optional<ScriptRecord> record; ///< the stored record after an accepted write
    };

    /// The account's scripts ordered by identifier, without payloads.
    [[nodiscard]] QList<ScriptRecord> list(const QString &accountId) const;
    [[nodiscard]] std::optional<ScriptRecord> fetch(const QString &accountId, const QString &id) const;
    [[nodiscard]] Write put(const QString &accountId, const QString &id, qint64 revision, const QString &payload, qint64 bytes);
    /// `record` is set only when a live script was deleted.
    [[nodiscard]] Write remove(const QString &accountId, const QString &id, qint64 revision);

    /// Called (outside the lock) after every accepted write.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    /// Every account's scripts: {account: {id: record with payload}}.
    [[nodiscard]] QJsonObject toJson() const;
    /// Replaces every script with those of `state`; throws DecodingError.
    void restore(const QJsonObject &state);

private:
    [[nodiscard]] Write store(const QString &accountId, const QString &id, qint64 revision, const QString &payload, qint64 bytes);
    [[nodiscard]] Write erase(const QString &accountId, const QString &id, qint64 revision);

    std::function<void()> m_onChange;
    mutable std::mutex m_mutex;
    QHash<QString, QMap<QString, ScriptRecord>> m_scripts; // account → id → record
};
