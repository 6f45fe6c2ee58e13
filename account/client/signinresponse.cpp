/*
 * Decodes the sign-in body, requiring "session" to be a string.
 */
#include "account/client/signinresponse.h"

#include "platform/jsondecoder.h"

using namespace JsonDecoder;

SignInResponse SignInResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecoder::object(value);
    return SignInResponse{string(required(object, QStringLiteral("session")), QStringLiteral("session"))};
}
