/*
 * Decodes {"ok": Bool}; a missing or non-bool "ok" throws DecodingError.
 */
#include "account/client/ok.h"

#include "platform/jsondecoder.h"

using namespace JsonDecoder;

OK OK::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecoder::object(value);
    return OK{boolean(required(object, QStringLiteral("ok")), QStringLiteral("ok"))};
}
