#pragma once

#include "account/client/apierror.h"

#include <QString>

#include <utility>
#include <variant>

/// A request body that cannot be written as JSON; nothing was sent.
struct JSONWriteError {
    QString description;
};

/**
 * @brief The decoded answer of an account request, or why there is none.
 */
template<typename T>
class APIResult
{
public:
    /// A failure without a cause, for places that need a value before the result is in.
    APIResult() : m_outcome(std::in_place_index<1>) {}
    APIResult(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
    APIResult(APIError error) : m_outcome(std::in_place_index<1>, std::move(error)) {}
    APIResult(JSONWriteError error) : m_outcome(std::in_place_index<2>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T &value() const { return std::get<0>(m_outcome); }
    /// The request's failure, or null when it succeeded or was never sent.
    [[nodiscard]] const APIError *apiError() const { return std::get_if<1>(&m_outcome); }
    /// The text the user sees for the failure.
    [[nodiscard]] QString errorDescription() const
    {
        if (const APIError *error = apiError())
            return error->errorDescription();
        if (const JSONWriteError *error = std::get_if<2>(&m_outcome))
            return error->description;
        return {};
    }

private:
    std::variant<T, APIError, JSONWriteError> m_outcome;
};
