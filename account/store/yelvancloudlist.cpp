/*
 * Decodes the server's script-list answer into records, in the order the server sent them.
 */
#include "account/store/yelvancloudlist.h"

#include "platform/jsondecoder.h"

using namespace JsonDecoder;

YelvanCloudList YelvanCloudList::fromJson(const QJsonValue &value)
{
    const QString key = QStringLiteral("scripts");
    const QJsonArray array = JsonDecoder::array(required(JsonDecoder::object(value), key), key);
    YelvanCloudList list;
    list.scripts.reserve(array.size());
    // Each record gets the path "scripts[i]" (for example "scripts[2]" for the third), which its
    // own field paths build on.
    for (qsizetype i = 0; i < array.size(); ++i)
        list.scripts.append(YelvanCloudRecord::fromJson(array.at(i), QStringLiteral("%1[%2]").arg(key).arg(i)));
    return list;
}
