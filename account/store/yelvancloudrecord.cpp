/*
 * Decodes one cloud script record from a JSON object, naming each field by a path joined onto the
 * caller's path, such as "scripts[2].revision".
 */
#include "account/store/yelvancloudrecord.h"

#include "platform/jsondecoder.h"

using namespace JsonDecoder;

YelvanCloudRecord YelvanCloudRecord::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = JsonDecoder::object(value, path);
    // Every field except payload is required, so a missing one fails the whole record.
    const auto field = [&](const QString &key) { return required(object, key, path); };
    const auto at = [&](const QString &key) { return join(path, key); };
    YelvanCloudRecord record;
    // id and updatedAt are kept as plain strings; nothing here parses them as a UUID or a date.
    record.id = string(field(QStringLiteral("id")), at(QStringLiteral("id")));
    record.revision = int64(field(QStringLiteral("revision")), at(QStringLiteral("revision")));
    record.deleted = boolean(field(QStringLiteral("deleted")), at(QStringLiteral("deleted")));
    record.bytes = int64(field(QStringLiteral("bytes")), at(QStringLiteral("bytes")));
    record.updatedAt = string(field(QStringLiteral("updatedAt")), at(QStringLiteral("updatedAt")));
    // An absent payload leaves the record's payload untouched; a present one must be a string.
    if (const std::optional<QJsonValue> payload = optional(object, QStringLiteral("payload")))
        record.payload = string(*payload, at(QStringLiteral("payload")));
    return record;
}
