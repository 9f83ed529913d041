// IEEE 754 binary16 ("half float") conversions for the half-float texels of the lighting files.
// Conversion to half rounds to nearest, ties to even; values beyond the half range become infinity
// and NaN stays NaN. Conversion back is exact.
#pragma once

#include <cstdint>

namespace zintrel {

uint16_t floatToHalf(float value) noexcept;
float halfToFloat(uint16_t half) noexcept;

}  // namespace zintrel
