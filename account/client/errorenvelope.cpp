/*
 * Decodes {"error": {"code", "message"}}, requiring the inner object and its string code;
 * DecodingError paths name the failing key, such as "error.code".
 */
#include "account/client/errorenvelope.h"

#include "platform/jsondecoder.h"

using namespace JsonDecoder;

ErrorEnvelope ErrorEnvelope::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecoder::object(value);
    const QString innerPath = QStringLiteral("error");
    const QJsonObject inner = JsonDecoder::object(required(object, innerPath), innerPath);
    ErrorEnvelope envelope;
    envelope.error.code = string(required(inner, QStringLiteral("code"), innerPath), join(innerPath, QStringLiteral("code")));
    // A message key that is present must be a string; missing or null leaves none.
    if (const auto message = optional(inner, QStringLiteral("message")))
        envelope.error.message = string(*message, join(innerPath, QStringLiteral("message")));
    return envelope;
}
