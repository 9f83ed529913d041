/*
 * Checks how Color is built from components, a vector or a packed hex number, how it is lightened,
 * darkened and given another alpha, and what its named constants hold. Whole colours go through
 * expectColor, component by component, while NaN components are tested with isnan because NaN
 * equals nothing, itself included. The tests share no state and can run in any order.
 */
#include "ZintrelCore/Values/Color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zintrel {
namespace {

// Compares without tolerance, so callers pass a literal or an expression that rounds in single
// precision exactly as the result does.
void expectColor(const Color& actual, float r, float g, float b, float a) {
    EXPECT_EQ(actual.r, r);
    EXPECT_EQ(actual.g, g);
    EXPECT_EQ(actual.b, b);
    EXPECT_EQ(actual.a, a);
}

TEST(Color, ConstructorsKeepValuesUnclamped) {
    expectColor(Color(1.5f, -0.25f, 0.5f, 2), 1.5f, -0.25f, 0.5f, 2);
    expectColor(Color::gray(0.2f, 0.5f), 0.2f, 0.2f, 0.2f, 0.5f);
    const Vec4f rgba{0.1f, 0.2f, 0.3f, 0.4f};
    expectColor(Color(rgba), 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(Color(rgba).simd(), rgba);
}

TEST(Color, HexDividesEachByteBy255InSinglePrecisionAndIgnoresTheTopByte) {
    const Color orange = Color::hex(0xFF8000, 1);
    expectColor(orange, 1, 128.0f / 255.0f, 0, 1);
    EXPECT_EQ(orange.g, 0.501960813999176f);
    // The top byte 0x7F is dropped and does not become alpha, which comes from the second argument
    // alone.
    expectColor(Color::hex(0x7F123456, 0.5f), 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0.5f);
    EXPECT_EQ(Color::hex(0xAB123456, 0.5f), Color::hex(0x00123456, 0.5f));
    EXPECT_EQ(Color::hex(0xFFFFFFFF, 1), Color::white);
    EXPECT_EQ(Color::hex(0, 0), Color::clear);
}

TEST(Color, LighterAndDarkerBoundOnlyTheSideTheyMoveTowards) {
    expectColor(Color::white.darker(0.25f), 0.75f, 0.75f, 0.75f, 1);
    // Orange is (1, 0.5, 0): adding 0.6 gives 1.6 and 1.1, both held at 1, and 0.6, which stays.
    expectColor(Color::orange.lighter(0.6f), 1, 1, 0.6f, 1);
    // Green would fall to 0.1 - 0.15 = -0.05 and is held at 0.
    expectColor(Color(0.2f, 0.1f, 0.9f, 0.3f).darker(0.15f), 0.2f - 0.15f, 0, 0.9f - 0.15f, 0.3f);
    // A negative delta runs past the other end unchecked.
    expectColor(Color(0.2f, 0.5f, 0.9f, 0.3f).lighter(-0.5f), 0.2f - 0.5f, 0, 0.9f - 0.5f, 0.3f);
    // Blue ends at 1.4, since darker bounds only at 0.
    expectColor(Color(0.2f, 0.5f, 0.9f, 0.3f).darker(-0.5f), 0.2f + 0.5f, 1, 0.9f + 0.5f, 0.3f);
}

TEST(Color, NotANumberComponentsDarkenToZeroAndStayNaNWhenLightened) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Color c(nan, 0.5f, nan, nan);
    const Color darker = c.darker(0.1f);
    EXPECT_EQ(darker.r, 0.0f);
    EXPECT_EQ(darker.b, 0.0f);
    EXPECT_TRUE(std::isnan(darker.a));  // alpha is never touched
    const Color lighter = c.lighter(0.1f);
    EXPECT_TRUE(std::isnan(lighter.r));
    EXPECT_EQ(lighter.g, 0.6f);
    EXPECT_TRUE(std::isnan(lighter.b));
}

TEST(Color, WithAlphaReplacesOnlyTheAlpha) {
    EXPECT_EQ(Color::clear.withAlpha(1), Color::black);
    EXPECT_EQ(Color::red.withAlpha(0.25f), Color(1, 0, 0, 0.25f));
}

TEST(Color, NamedColours) {
    struct Case {
        const char* name;
        const Color& color;
        float r, g, b, a;
    };
    // Each row spells out its numbers, so a changed constant fails under its own name.
    const Case cases[] = {
        {"white", Color::white, 1, 1, 1, 1},
        {"black", Color::black, 0, 0, 0, 1},
        {"clear", Color::clear, 0, 0, 0, 0},
        {"red", Color::red, 1, 0, 0, 1},
        {"green", Color::green, 0, 1, 0, 1},
        {"blue", Color::blue, 0, 0, 1, 1},
        {"yellow", Color::yellow, 1, 1, 0, 1},
        {"cyan", Color::cyan, 0, 1, 1, 1},
        {"magenta", Color::magenta, 1, 0, 1, 1},
        {"orange", Color::orange, 1, 0.5f, 0, 1},
        {"purple", Color::purple, 0.5f, 0, 0.5f, 1},
        {"pink", Color::pink, 1, 0.4f, 0.7f, 1},
        {"secondary", Color::secondary, 0.5f, 0.5f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(c.color, c.r, c.g, c.b, c.a);
    }
    static_assert(Color::pink.simd() == Vec4f{1, 0.4f, 0.7f, 1}, "named colours are compile-time constants");
}

}  // namespace
}  // namespace zintrel
