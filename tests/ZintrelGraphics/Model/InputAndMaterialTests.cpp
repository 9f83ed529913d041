/*
 * Checks small value types: a set of modifier keys held in one byte, the input event variant, and
 * the conversion of materials to the record the GPU reads. The modifier test works through set
 * operations on raw bit values, including bits without a name. The event test fixes the order of
 * the variant's cases. The material tests compare the converted fields and the blending of a tint
 * into the base colour.
 */
#include <gtest/gtest.h>

#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/Model/Material.hpp"

namespace zintrel {
namespace {

TEST(KeyModifiers, SetAlgebraOnTheByte) {
    EXPECT_EQ(KeyModifiers(uint8_t{0}), KeyModifiers::none);
    EXPECT_TRUE(KeyModifiers::none.isEmpty());
    // Bit 8 belongs to none of the named keys, which are 1, 2 and 4. The set is therefore not
    // empty, yet contains none of them.
    const KeyModifiers unnamed(uint8_t{8});
    EXPECT_FALSE(unnamed.isEmpty());
    for (const KeyModifiers member : {KeyModifiers::shift, KeyModifiers::control, KeyModifiers::alt})
        EXPECT_FALSE(unnamed.contains(member));

    const KeyModifiers shiftAlt{KeyModifiers::shift, KeyModifiers::alt};
    EXPECT_EQ(shiftAlt.rawValue, 5);
    // In bits, with shiftAlt = 5: 5 | 2 = 7, 5 & 6 = 4 and 5 ^ 6 = 3.
    EXPECT_EQ(shiftAlt.unionWith(KeyModifiers::control).rawValue, 7);
    EXPECT_EQ(shiftAlt.intersection(KeyModifiers(uint8_t{6})).rawValue, 4);
    EXPECT_EQ(shiftAlt.symmetricDifference(KeyModifiers(uint8_t{6})).rawValue, 3);
    EXPECT_EQ(shiftAlt.subtracting(KeyModifiers::shift), KeyModifiers::alt);
    EXPECT_TRUE(KeyModifiers::alt.isSubset(shiftAlt));
    EXPECT_TRUE(shiftAlt.isSuperset(KeyModifiers::shift));
    EXPECT_TRUE(shiftAlt.isDisjoint(KeyModifiers::control));
    EXPECT_FALSE(shiftAlt.isDisjoint(KeyModifiers(uint8_t{12})));
    EXPECT_EQ(KeyModifiers(uint8_t{0xFF}).rawValue, 0xFF);  // unnamed bits are kept

    KeyModifiers set = KeyModifiers::shift;
    // insert returns true if at least one bit is new, so adding a member already there gives false
    // and leaves the set alone.
    EXPECT_FALSE(set.insert(KeyModifiers::shift));
    EXPECT_EQ(set.rawValue, 1);
    EXPECT_TRUE(set.insert(KeyModifiers(uint8_t{3})));  // control is new, though shift was there
    EXPECT_EQ(set.rawValue, 3);
    EXPECT_EQ(set.remove(KeyModifiers::alt), std::nullopt);
    // remove returns the bits that were really taken out: 3 & 6 = 2, which is control. With no
    // overlap it returns nullopt.
    EXPECT_EQ(set.remove(KeyModifiers(uint8_t{6})), KeyModifiers::control);
    EXPECT_EQ(set, KeyModifiers::shift);
    EXPECT_EQ(set.update(KeyModifiers::alt), std::nullopt);
    // update returns the members that were already present. The set is 5 by now, so both bits come
    // back and the set stays the same.
    EXPECT_EQ(set.update(KeyModifiers(uint8_t{5})), KeyModifiers(uint8_t{5}));
    EXPECT_EQ(set.rawValue, 5);
}

TEST(InputEvent, CasesInTheirFixedOrder) {
    const std::vector<InputEvent> events{
        InputEvent::PointerDown{0, 0, PointerButton::middle, KeyModifiers::none, 1},
        InputEvent::PointerUp{1, 2, PointerButton::left},
        InputEvent::PointerDrag{1, -1, PointerButton::right},
        InputEvent::PointerMove{3, 4},
        InputEvent::Scroll{1.5f, 5, 6},
        InputEvent::Pan{2, 3},
        InputEvent::Rotate{0.15f},
        InputEvent::KeyDown{KeyCode::delete_, KeyModifiers::none},
    };
    // The list follows the declared order of the cases, so a case inserted or moved in the variant
    // shifts an index and fails here.
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].value.index(), i);
    EXPECT_EQ(std::get<InputEvent::Scroll>(events[4].value).delta, 1.5f);
}

TEST(Material, GPUFormOfBothCases) {
    const auto floats = [](const MaterialUniformsGPU& u) {
        return std::vector<float>{u.baseColorR, u.baseColorG, u.baseColorB, u.baseColorW,
                                  u.metallic,   u.roughness,  u.ghostClipEnabled, u._pad1};
    };
    // The fourth component tells the two cases apart: 0 for the aluminium with its metallic and
    // roughness values, 1 for a fixed colour, where both of those are 0.
    EXPECT_EQ(floats(Material::brushedAluminum.toGPU()),
              (std::vector<float>{0.91f, 0.92f, 0.92f, 0, 1.0f, 0.35f, 0, 0}));
    EXPECT_EQ(floats(Material::fixedColor({0.2f, 0.4f, 0.6f}).toGPU()),
              (std::vector<float>{0.2f, 0.4f, 0.6f, 1, 0, 0, 0, 0}));
}

TEST(Material, TintBlendsTheBaseColourByItsAlpha) {
    const MaterialAppearance steel{{0.2f, 0.4f, 0.6f}, 0.9f, 0.3f};
    EXPECT_EQ(toMaterial(steel), Material::pbr({0.2f, 0.4f, 0.6f}, 0.9f, 0.3f));
    EXPECT_EQ(toMaterial(steel, std::nullopt), toMaterial(steel));
    struct Row {
        float alpha;
        Vec3f expected;
    };
    // The blend is base * (1 - alpha) + tint * alpha. At alpha 0.5 the red channel is 0.2 * 0.5 +
    // 1 * 0.5 = 0.6; alpha 0 keeps the base and alpha 1 gives the tint.
    for (const Row& row : {Row{0, {0.2f, 0.4f, 0.6f}}, Row{1, {1, 0, 0.2f}}, Row{0.5f, {0.6f, 0.2f, 0.4f}}}) {
        SCOPED_TRACE(row.alpha);
        const Material tinted = toMaterial(steel, Vec4f(1, 0, 0.2f, row.alpha));
        // std::get throws if the variant holds another case, so this also checks that tinting
        // keeps the material a Pbr one.
        const auto& pbr = std::get<Material::Pbr>(tinted.value);
        EXPECT_FLOAT_EQ(pbr.baseColor.x, row.expected.x);
        EXPECT_FLOAT_EQ(pbr.baseColor.y, row.expected.y);
        EXPECT_FLOAT_EQ(pbr.baseColor.z, row.expected.z);
        // The tint leaves metallic and roughness alone, so they are compared exactly, while the
        // blended colour is allowed some rounding.
        EXPECT_EQ(pbr.metallic, 0.9f);
        EXPECT_EQ(pbr.roughness, 0.3f);
    }
}

}  // namespace
}  // namespace zintrel
