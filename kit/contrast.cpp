/*
 * Computes contrast from colours: each channel is linearised with the sRGB transfer curve,
 * weighted into a luminance, and two luminances give a ratio from 1 to 21.
 */
#include "kit/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel)
{
    // Below the knee the curve is a straight line; above it, 0.5 gives (0.555 / 1.055)^2.4 ≈
    // 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// 18 and 14 points at the 96 dpi the guidelines assume.
constexpr double largeSize = 24.0;
constexpr double largeBoldSize = 18.66;

} // namespace

namespace Contrast {

QColor over(const QColor &foreground, const QColor &background)
{
    const double a = foreground.alphaF();
    // Plain alpha blending per channel; the result is opaque, so white at alpha 0.6 over black
    // gives a grey of 0.6.
    const auto mix = [a](double f, double b) { return a * f + (1 - a) * b; };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
                            float(mix(foreground.greenF(), background.greenF())),
                            float(mix(foreground.blueF(), background.blueF())));
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    // Values, not std::minmax: its pair of references would outlive the two temporaries.
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    const double darker = std::min(first, second);
    const double lighter = std::max(first, second);
    // The 0.05 offsets keep black from dividing by zero: white against black gives 1.05 / 0.05 =
    // 21.
    return (lighter + 0.05) / (darker + 0.05);
}

double required(double pixelSize, bool bold)
{
    // A 20 px text needs 3 when bold but 4.5 when regular; at 24 px or more, weight does not
    // matter.
    return pixelSize >= largeSize || (bold && pixelSize >= largeBoldSize) ? 3.0 : 4.5;
}

}
