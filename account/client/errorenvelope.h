#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

/// The body of a non-2xx answer that the server explains: {"error": {"code", "message"}}.
struct ErrorEnvelope {
    struct Inner {
        QString code;
        /// Missing and null both give none.
        std::optional<QString> message;

        friend bool operator==(const Inner &, const Inner &) = default;
    };
    Inner error;

    /// Throws DecodingError.
    [[nodiscard]] static ErrorEnvelope fromJson(const QJsonValue &value);

    friend bool operator==(const ErrorEnvelope &, const ErrorEnvelope &) = default;
};
