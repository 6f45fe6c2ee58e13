#pragma once

#include <QString>

#include <optional>

/**
 * @brief Whether the hub opens when the user logs in.
 */
class LoginItem
{
public:
    virtual ~LoginItem() = default;

    [[nodiscard]] virtual bool isEnabled() const = 0;
    /// Opens the hub at login from now on; the reason it could not, or none.
    [[nodiscard]] virtual std::optional<QString> registerItem() = 0;
    /// Stops opening the hub at login; the reason it could not, or none.
    [[nodiscard]] virtual std::optional<QString> unregisterItem() = 0;
};
