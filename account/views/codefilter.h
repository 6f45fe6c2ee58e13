#pragma once

#include <QString>

/// What the code field keeps of what was typed or pasted.
namespace CodeFilter {

/// How many characters a sign-in code has.
inline constexpr int codeLength = 6;

/**
 * @brief The first six characters of `text` that are numbers, in order.
 *
 * Characters are user-perceived characters (grapheme clusters); one counts as a number when
 * its first code point has a Unicode numeric type: a decimal digit of any script, another
 * digit (such as ²) or another numeric character (such as ½ or the CJK numeral 五).
 * Everything else is dropped. Applying it to its own result changes nothing.
 */
[[nodiscard]] QString apply(const QString &text);

/// How many user-perceived characters `text` has.
[[nodiscard]] int characterCount(const QString &text);

}
