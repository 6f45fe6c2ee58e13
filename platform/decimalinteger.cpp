/*
 * Parses the whole text as a signed decimal qint64: an empty text or a bare sign, any non-digit,
 * and any value outside the 64-bit range all give none.
 */
#include "platform/decimalinteger.h"

#include <limits>

std::optional<qint64> parseDecimalInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number: its range holds the magnitude of every qint64.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Refuses a step that would go below the minimum: for value -922337203685477580, digit 8
        // still fits, but digit 9 gives the bound -922337203685477579 and is refused.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" without a minus is out
        // of range.
        if (value == minimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}
