/*
 * Holds the brand's fixed colours, each as a dark value followed by a light value.
 */
#pragma once

#include "kit/dynamiccolor.h"

/// The brand's named colours.
namespace CorvanePalette {
inline constexpr DynamicColor background{0x0B0E14, 0xF1F3F9};
inline constexpr DynamicColor surface{0x121622, 0xFFFFFF};
inline constexpr DynamicColor brandAccent{0xA88CFF, 0x6B40C7};
}
