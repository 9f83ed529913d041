#include "ZintrelGraphics/Resources/HalfFloat.hpp"

#include <bit>

namespace zintrel {

uint16_t floatToHalf(float value) noexcept {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16U) & 0x8000U;
    const uint32_t exponent = (bits >> 23U) & 0xFFU;
    uint32_t mantissa = bits & 0x7FFFFFU;

    if (exponent == 0xFFU) {  // infinity or NaN (a NaN keeps a set quiet bit)
        return static_cast<uint16_t>(sign | 0x7C00U | (mantissa != 0 ? 0x200U | (mantissa >> 13U) : 0U));
    }
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 31) return static_cast<uint16_t>(sign | 0x7C00U);
    if (halfExponent <= 0) {
        // A subnormal half (or zero): shift the mantissa with its implicit bit into place, rounding
        // the dropped bits to nearest even.
        if (halfExponent < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000U;
        const uint32_t shift = static_cast<uint32_t>(14 - halfExponent);
        uint32_t result = mantissa >> shift;
        const uint32_t rest = mantissa & ((1U << shift) - 1U);
        const uint32_t halfway = 1U << (shift - 1U);
        if (rest > halfway || (rest == halfway && (result & 1U) != 0)) ++result;
        return static_cast<uint16_t>(sign | result);
    }
    uint32_t result = (static_cast<uint32_t>(halfExponent) << 10U) | (mantissa >> 13U);
    const uint32_t rest = mantissa & 0x1FFFU;
    // A carry out of the mantissa moves into the exponent, which is the correct rounding (up to
    // infinity at the top).
    if (rest > 0x1000U || (rest == 0x1000U && (result & 1U) != 0)) ++result;
    return static_cast<uint16_t>(sign | result);
}

float halfToFloat(uint16_t half) noexcept {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000U) << 16U;
    const uint32_t exponent = (half >> 10U) & 0x1FU;
    uint32_t mantissa = half & 0x3FFU;
    if (exponent == 0x1FU) return std::bit_cast<float>(sign | 0x7F800000U | (mantissa << 13U));
    if (exponent == 0) {
        if (mantissa == 0) return std::bit_cast<float>(sign);
        // Subnormal: normalise.
        int e = -1;
        do {
            ++e;
            mantissa <<= 1U;
        } while ((mantissa & 0x400U) == 0);
        const uint32_t floatExponent = static_cast<uint32_t>(127 - 15 - e);
        return std::bit_cast<float>(sign | (floatExponent << 23U) | ((mantissa & 0x3FFU) << 13U));
    }
    return std::bit_cast<float>(sign | ((exponent + 127U - 15U) << 23U) | (mantissa << 13U));
}

}  // namespace zintrel
