/*
 * Turns a raw request body into a value of T through a caller's reader, or into a 400 validation
 * reply whose text names the decoding fault.
 */
#pragma once

#include "apireply.h"
#include "platform/jsondecoder.h"

#include <QByteArray>
#include <QJsonObject>

#include <variant>

/// Reads a JSON request body strictly; any fault becomes a 400 "validation" answer that names it.
namespace RequestBody {

template<typename T, typename F>
[[nodiscard]] std::variant<T, ApiReply> decode(const QByteArray &body, F &&reader)
{
    auto result = JsonDecoder::decode<T>([&] { return reader(JsonDecoder::object(JsonDecoder::parse(body))); });
    if (!result) {
        // A corrupt-data fault with an empty coding path is not tied to any field, so the message
        // blames the body as a whole instead of naming a path.
        if (result.error.kind == DecodingError::Kind::DataCorrupted && result.error.codingPath.isEmpty())
            return ApiReply::invalid(QStringLiteral("The request body is not a valid JSON object (%1).").arg(result.error.detail));
        return ApiReply::invalid(QStringLiteral("The request is not valid: %1.").arg(result.error.description()));
    }
    return std::move(*result.value);
}

}
