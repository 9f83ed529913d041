/*
 * Flattens the two shading cases into one fixed block of eight values and makes physically based
 * materials out of catalogue appearances.
 */
#include "ZintrelGraphics/Model/Material.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

MaterialUniformsGPU Material::toGPU() const {
    // The visitor has one lambda per case and no catch-all, so a case added to the variant does
    // not compile until it is handled here.
    return std::visit(Overloaded{
                          [](const Pbr& pbr) {
                              return MaterialUniformsGPU(pbr.baseColor.x, pbr.baseColor.y, pbr.baseColor.z, 0,
                                                         pbr.metallic, pbr.roughness, 0, 0);
                          },
                          [](const FixedColor& fixed) {
                              return MaterialUniformsGPU(fixed.color.x, fixed.color.y, fixed.color.z, 1, 0, 0, 0, 0);
                          },
                      },
                      value);
}

Material toMaterial(const MaterialAppearance& appearance) {
    return Material::pbr(appearance.baseColor, appearance.metallic, appearance.roughness);
}

Material toMaterial(const MaterialAppearance& appearance, std::optional<Vec4f> tint) {
    if (!tint) return toMaterial(appearance);
    const Vec3f base = appearance.baseColor;
    // A base channel of 0.2 under a tint of 1.0 with alpha 0.25 gives 0.2 + 0.8 * 0.25 = 0.4;
    // alpha 0 keeps the base and alpha 1 gives the tint.
    const Vec3f blended = base + (Vec3f(tint->x, tint->y, tint->z) - base) * tint->w;
    return Material::pbr(blended, appearance.metallic, appearance.roughness);
}

}  // namespace zintrel
