#pragma once

#include <QJsonValue>
#include <QString>

/// The 2xx body of the e-mail code verification: the new session token.
struct SignInResponse {
    QString session;

    /// Throws DecodingError.
    [[nodiscard]] static SignInResponse fromJson(const QJsonValue &value);

    friend bool operator==(const SignInResponse &, const SignInResponse &) = default;
};
