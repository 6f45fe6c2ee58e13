#pragma once

#include <QColor>

/**
 * @brief Legibility arithmetic of the desktop's accessibility guidelines: relative luminance,
 * contrast ratio, and the ratio a text of a given size and weight needs.
 */
namespace Contrast {

/// The colour seen where `foreground` (with its alpha) is drawn over the opaque `background`.
[[nodiscard]] QColor over(const QColor &foreground, const QColor &background);
/// Relative luminance of an opaque sRGB colour, 0 (black) to 1 (white).
[[nodiscard]] double relativeLuminance(const QColor &color);
/// Contrast ratio of two opaque colours, 1 to 21, the same either way round.
[[nodiscard]] double ratio(const QColor &a, const QColor &b);
/// The ratio a text needs: 3 when it is large (24 px, or 18.7 px and bold), 4.5 otherwise.
[[nodiscard]] double required(double pixelSize, bool bold);

}
