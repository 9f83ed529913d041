// How a mesh entity is shaded: physically based (base colour, metallic, roughness) under the mesh
// renderer's image-based lighting, or one fixed colour; its push-constant form; and the material
// of a catalogue appearance with an optional user tint.
#pragma once

#include <optional>
#include <variant>

#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelGraphics/Model/GPULayouts.hpp"

namespace zintrel {

struct Material {
    struct Pbr {
        Vec3f baseColor;  // linear RGB
        float metallic;
        float roughness;
        bool operator==(const Pbr&) const = default;
    };
    struct FixedColor {
        Vec3f color;  // linear RGB
        bool operator==(const FixedColor&) const = default;
    };
    using Case = std::variant<Pbr, FixedColor>;

    Case value;

    constexpr Material(Case value_) : value(value_) {}
    static constexpr Material pbr(Vec3f baseColor, float metallic, float roughness) {
        return Material(Pbr{baseColor, metallic, roughness});
    }
    static constexpr Material fixedColor(Vec3f color) { return Material(FixedColor{color}); }

    // Base colour (0.91, 0.92, 0.92), metallic 1, roughness 0.35: meshes without a part material.
    static const Material brushedAluminum;

    // baseColorW 1 marks the fixed colour (with metallic and roughness 0); ghostClipEnabled 0, the
    // mesh renderer sets it for ghost meshes.
    MaterialUniformsGPU toGPU() const;

    bool operator==(const Material&) const = default;
};

inline constexpr Material Material::brushedAluminum = Material::pbr({0.91f, 0.92f, 0.92f}, 1.0f, 0.35f);

// The physically based material of a catalogue appearance.
Material toMaterial(const MaterialAppearance& appearance);
// With a tint (r, g, b, a), the base colour blends linearly towards the tint's colour by the
// tint's alpha; metallic and roughness stay the appearance's.
Material toMaterial(const MaterialAppearance& appearance, std::optional<Vec4f> tint);

}  // namespace zintrel
