#pragma once

#include "kit/dynamiccolor.h"

/// The desktop's colours for warnings and errors, in the lighter (dark appearance) and darker
/// (light appearance) variants that small text on the suite's surfaces and buttons needs.
namespace SystemColors {
inline constexpr DynamicColor orange{0xFF9F0A, 0xA85200};
inline constexpr DynamicColor red{0xFF7A70, 0xC4001A};
}
