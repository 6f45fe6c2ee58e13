/*
 * Holds either a value or an error in one variant, with index 0 for the value and index 1 for the
 * error; ok and the bool conversion test which one is held. The void specialisation keeps only an
 * optional error, so a default-constructed result means success.
 */
#pragma once

#include "account/identity/keychainfailure.h"

#include <optional>
#include <utility>
#include <variant>

/**
 * @brief The value of a keychain operation, or the error that ended it.
 */
template<typename T, typename E = KeychainFailure>
class KeychainResult
{
public:
    KeychainResult(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
    KeychainResult(E error) : m_outcome(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }
    /* value() and error() throw std::bad_variant_access on the wrong alternative, so check ok()
       first; the rvalue overload moves the value out. */
    [[nodiscard]] const T &value() const & { return std::get<0>(m_outcome); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_outcome)); }
    [[nodiscard]] const E &error() const { return std::get<1>(m_outcome); }

private:
    std::variant<T, E> m_outcome;
};

template<typename E>
class KeychainResult<void, E>
{
public:
    KeychainResult() = default;
    KeychainResult(E error) : m_error(std::move(error)) {}

    [[nodiscard]] bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const E &error() const { return *m_error; }

private:
    std::optional<E> m_error;
};
