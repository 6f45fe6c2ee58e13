#pragma once

#include <QString>

#include <optional>
#include <utility>

/// Why something was refused, or nothing when it was accepted. The text is one line.
using Refusal = std::optional<QString>;

/// A value, or the one-line reason it could not be had.
template<typename T>
class Checked
{
public:
    Checked(T value) : m_value(std::move(value)) {} // NOLINT: a value is a success
    [[nodiscard]] static Checked failure(QString reason) { return Checked(std::nullopt, std::move(reason)); }

    explicit operator bool() const { return m_value.has_value(); }
    [[nodiscard]] const T &value() const & { return *m_value; }
    [[nodiscard]] T &value() & { return *m_value; }
    [[nodiscard]] T &&value() && { return std::move(*m_value); }
    [[nodiscard]] const T *operator->() const { return &*m_value; }
    [[nodiscard]] const QString &error() const { return m_error; }

private:
    Checked(std::nullopt_t, QString reason) : m_error(std::move(reason)) {}
    std::optional<T> m_value;
    QString m_error;
};
