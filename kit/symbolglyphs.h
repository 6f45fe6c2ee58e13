#pragma once

#include <QString>

/**
 * @brief The suite's symbol names drawn with the Material Icons font.
 *
 * Views name symbols as the rest of the suite does ("arrow.clockwise"); this table gives the
 * font's ligature for each. A name missing from the table draws a neutral glyph rather than a
 * missing-image box.
 */
namespace SymbolGlyphs {
/// The font family that draws the ligatures.
inline constexpr const char *fontFamily = "Material Icons";
[[nodiscard]] QString ligature(const QString &symbolName);
/// Every symbol name the table knows.
[[nodiscard]] QStringList knownSymbols();
}
