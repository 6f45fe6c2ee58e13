#pragma once

#include <QString>

/// `value` as one literal shell word: wrapped in single quotes, each single quote inside
/// written as '\''. Spaces, quotes, dollar signs and line breaks all stay literal.
[[nodiscard]] QString shellQuoted(const QString &value);
