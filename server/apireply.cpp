/*
 * Builds the ApiReply values handlers return: json serialises compactly under the default JSON
 * type, and error wraps a code and a message, or null when none is given, in the envelope. invalid
 * and notFound fix the status and code. file leaves the body empty and names a file and its size,
 * which the server streams.
 */
#include "apireply.h"

#include <QJsonDocument>

ApiReply ApiReply::json(int status, const QJsonObject &object)
{
    ApiReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

ApiReply ApiReply::ok(bool value)
{
    return json(200, {{QStringLiteral("ok"), value}});
}

ApiReply ApiReply::error(int status, const QString &code, const std::optional<QString> &message)
{
    const QJsonObject inner{{QStringLiteral("code"), code},
                            {QStringLiteral("message"), message ? QJsonValue(*message) : QJsonValue(QJsonValue::Null)}};
    return json(status, {{QStringLiteral("error"), inner}});
}

ApiReply ApiReply::invalid(const QString &message)
{
    return error(400, QStringLiteral("validation"), message);
}

ApiReply ApiReply::notFound()
{
    return error(404, QStringLiteral("not_found"), QStringLiteral("There is nothing at this address."));
}

ApiReply ApiReply::file(const QString &path, qint64 size)
{
    ApiReply reply;
    reply.contentType = "application/octet-stream";
    reply.filePath = path;
    reply.fileSize = size;
    return reply;
}
