#pragma once

#include <QStringView>

#include <optional>

/// The whole text as a decimal integer: an optional leading "+" or "-", then ASCII digits
/// only (no blanks, no other characters), within the signed 64-bit range; else none.
[[nodiscard]] std::optional<qint64> parseDecimalInteger(QStringView text);
