#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/**
 * @brief One script of the teleprompter application as the account server stores it.
 *
 * Taken as the server sends it: `payload` is the content in base64, left undecoded, and
 * `updatedAt` stays text.
 */
struct YelvanCloudRecord {
    QString id;
    qint64 revision = 0;
    bool deleted = false;
    qint64 bytes = 0;
    QString updatedAt;
    /// Missing and null both give none.
    std::optional<QString> payload;

    /// Throws DecodingError when a required key is missing or a value has the wrong type.
    [[nodiscard]] static YelvanCloudRecord fromJson(const QJsonValue &value, const QString &path = {});

    friend bool operator==(const YelvanCloudRecord &, const YelvanCloudRecord &) = default;
};
