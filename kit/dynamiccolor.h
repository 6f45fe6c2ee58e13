#pragma once

#include <QColor>

/// A colour that follows the appearance: one opaque sRGB value for dark, one for light.
struct DynamicColor {
    quint32 dark = 0;   ///< 0xRRGGBB
    quint32 light = 0;  ///< 0xRRGGBB

    /// A colour that is the same in both appearances.
    [[nodiscard]] static constexpr DynamicColor fixed(quint32 rgb) { return {rgb, rgb}; }
    /// The value for the appearance; an appearance that is neither dark nor light uses light.
    [[nodiscard]] QColor resolve(bool darkAppearance) const
    {
        const quint32 rgb = darkAppearance ? dark : light;
        return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    friend constexpr bool operator==(const DynamicColor &, const DynamicColor &) = default;
};

/// A two-stop linear gradient from the top-leading to the bottom-trailing corner.
struct LinearGradient {
    DynamicColor start;
    DynamicColor end;
    friend constexpr bool operator==(const LinearGradient &, const LinearGradient &) = default;
};
