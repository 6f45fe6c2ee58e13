#pragma once

#include <QString>

#include <optional>

/// A value read from settings, or the reason it could not be read.
template<typename T>
struct SettingResult {
    std::optional<T> value;
    QString error; ///< empty when `value` is set

    explicit operator bool() const { return value.has_value(); }
};
