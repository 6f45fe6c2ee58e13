#pragma once

#include <QString>

#include <optional>

/**
 * @brief Why an account request failed: the HTTP status (0 when no answer arrived), a short
 * machine code, and the text for the user when there is one.
 */
struct APIError {
    int status = 0;
    /// The server's code, or the client's own: "offline", "bad_response", "http_<status>".
    QString code;
    std::optional<QString> message;

    /// What the user sees: the message when there is one (even an empty one), the fixed
    /// "validation" text for that code, else the code itself.
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] bool isUnauthorized() const { return status == 401; }
    [[nodiscard]] bool isOffline() const { return status == 0; }

    friend bool operator==(const APIError &, const APIError &) = default;
};
