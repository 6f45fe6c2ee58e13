#pragma once

#include "hub/model/huberror.h"

#include <optional>
#include <utility>
#include <variant>

/// Nothing when an operation succeeded, else the error the user sees.
using HubFailure = std::optional<HubError>;

/**
 * @brief A value, or the `HubError` that says why it could not be had.
 *
 * The install road's blocking steps return it from background tasks instead of throwing.
 */
template<typename T>
class HubResult
{
public:
    HubResult(T value) : m_outcome(std::move(value)) {}        // NOLINT: a value is a success
    HubResult(HubError error) : m_outcome(std::move(error)) {} // NOLINT: an error is a failure

    explicit operator bool() const { return std::holds_alternative<T>(m_outcome); }
    [[nodiscard]] const T &value() const & { return std::get<T>(m_outcome); }
    [[nodiscard]] T &&value() && { return std::get<T>(std::move(m_outcome)); }
    [[nodiscard]] const T *operator->() const { return &std::get<T>(m_outcome); }
    [[nodiscard]] const HubError &error() const { return std::get<HubError>(m_outcome); }
    /// The error, or nothing on success.
    [[nodiscard]] HubFailure failure() const { return *this ? HubFailure() : HubFailure(error()); }

private:
    std::variant<T, HubError> m_outcome;
};
