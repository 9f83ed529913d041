// The system's colour value: red, green, blue and alpha as 32-bit floats, nominally in 0...1.
// Nothing clamps the fields; only lighter/darker bound the side they move towards.
#pragma once

#include <cstdint>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct Color {
    float r;
    float g;
    float b;
    float a;  // opacity; 1 is opaque

    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    // (x, y, z, w) as (r, g, b, a).
    constexpr explicit Color(Vec4f rgba) : r(rgba.x), g(rgba.y), b(rgba.z), a(rgba.w) {}

    // (level, level, level, alpha).
    static constexpr Color gray(float level, float alpha) { return {level, level, level, alpha}; }
    // 0xRRGGBB, each byte divided by 255 in single precision; the top byte of rgb is ignored.
    static Color hex(uint32_t rgb, float alpha);

    constexpr Vec4f simd() const { return {r, g, b, a}; }
    constexpr Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
    // Each of r, g, b becomes min(component + delta, 1); nothing bounds it below, so a negative
    // delta can go under 0. Alpha is kept.
    Color lighter(float delta) const;
    // Each of r, g, b becomes component - delta when that is at least 0, else 0 (a NaN result also
    // gives 0); nothing bounds it above. Alpha is kept.
    Color darker(float delta) const;

    bool operator==(const Color&) const = default;

    static const Color white;
    static const Color black;
    static const Color clear;
    static const Color red;
    static const Color green;
    static const Color blue;
    static const Color yellow;
    static const Color cyan;
    static const Color magenta;
    static const Color orange;
    static const Color purple;
    static const Color pink;
    static const Color secondary;  // mid-grey
};

inline constexpr Color Color::white{1, 1, 1, 1};
inline constexpr Color Color::black{0, 0, 0, 1};
inline constexpr Color Color::clear{0, 0, 0, 0};
inline constexpr Color Color::red{1, 0, 0, 1};
inline constexpr Color Color::green{0, 1, 0, 1};
inline constexpr Color Color::blue{0, 0, 1, 1};
inline constexpr Color Color::yellow{1, 1, 0, 1};
inline constexpr Color Color::cyan{0, 1, 1, 1};
inline constexpr Color Color::magenta{1, 0, 1, 1};
inline constexpr Color Color::orange{1, 0.5f, 0, 1};
inline constexpr Color Color::purple{0.5f, 0, 0.5f, 1};
inline constexpr Color Color::pink{1, 0.4f, 0.7f, 1};
inline constexpr Color Color::secondary{0.5f, 0.5f, 0.5f, 1};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"r", "g", "b", "a"}, each a Float; read back unclamped.
template <>
struct Codec<Color> {
    static void encode(Encoder& encoder, const Color& color);
    static Color decode(const Decoder& decoder);
};

}  // namespace zintrel
