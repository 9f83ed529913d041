// Colours: the hexadecimal constructor, the lighter/darker shades and the serialised form.
#include "ZintrelCore/Values/Color.hpp"

#include <algorithm>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

float channel(uint32_t rgb, int shift) {
    return static_cast<float>((rgb >> shift) & 0xFFu) / 255.0f;
}

// std::min(x, 1) keeps a NaN sum, as a brighter NaN is still not a number.
float lightened(float component, float delta) {
    return std::min(component + delta, 1.0f);
}

// The "at least 0" test fails for NaN, which therefore becomes 0.
float darkened(float component, float delta) {
    const float value = component - delta;
    return value >= 0 ? value : 0.0f;
}

}  // namespace

Color Color::hex(uint32_t rgb, float alpha) {
    return {channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha};
}

Color Color::lighter(float delta) const {
    return {lightened(r, delta), lightened(g, delta), lightened(b, delta), a};
}

Color Color::darker(float delta) const {
    return {darkened(r, delta), darkened(g, delta), darkened(b, delta), a};
}

void Codec<Color>::encode(Encoder& encoder, const Color& color) {
    KeyedEncoder record = encoder.keyed();
    record.encode("r", color.r);
    record.encode("g", color.g);
    record.encode("b", color.b);
    record.encode("a", color.a);
}

Color Codec<Color>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    const auto r = record.decode<float>("r");
    const auto g = record.decode<float>("g");
    const auto b = record.decode<float>("b");
    return {r, g, b, record.decode<float>("a")};
}

}  // namespace zintrel
