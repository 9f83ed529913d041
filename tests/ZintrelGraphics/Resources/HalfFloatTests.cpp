// Half-float conversion of the lighting texels: exact values, rounding to nearest even, the range
// ends and the special values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZintrelGraphics/Resources/HalfFloat.hpp"

namespace zintrel {
namespace {

TEST(HalfFloatTest, KnownEncodings) {
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {0.0F, 0x0000},        {-0.0F, 0x8000},         {1.0F, 0x3C00},       {-2.0F, 0xC000},
        {0.5F, 0x3800},        {65504.0F, 0x7BFF},      {65520.0F, 0x7C00},   {1e10F, 0x7C00},
        {6.1035156e-05F, 0x0400},  // smallest normal
        {5.9604645e-08F, 0x0001},  // smallest subnormal
        {2.9802322e-08F, 0x0000},  // half of it: a tie, to even (zero)
        {8.940697e-08F, 0x0002},   // 1.5 subnormal steps: a tie, to even (2)
        {1.0009766F, 0x3C01},      {1.00048828125F, 0x3C00},  // the tie between 0x3C00 and 0x3C01 goes to even
        {1.00146484375F, 0x3C02},  // the tie between 0x3C01 and 0x3C02 goes to even
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
        if ((c.half & 0x7C00U) != 0x7C00U) {
            EXPECT_EQ(floatToHalf(halfToFloat(c.half)), c.half);
        }
    }
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(HalfFloatTest, EveryFiniteHalfRoundTrips) {
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
        if ((bits & 0x7C00U) == 0x7C00U) continue;
        const auto half = static_cast<uint16_t>(bits);
        ASSERT_EQ(floatToHalf(halfToFloat(half)), half) << bits;
    }
}

}  // namespace
}  // namespace zintrel
