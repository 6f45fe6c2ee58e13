#pragma once

#include "account/store/yelvancloudrecord.h"

#include <QJsonValue>
#include <QList>

/// The answer to the script list call, in the server's order.
struct YelvanCloudList {
    QList<YelvanCloudRecord> scripts;

    /// Throws DecodingError; one bad record fails the whole list.
    [[nodiscard]] static YelvanCloudList fromJson(const QJsonValue &value);
};
