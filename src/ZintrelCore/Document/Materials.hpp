// The compiled-in catalogue of engineering materials: id, display name, density and the
// physically based appearance a part is drawn with. Built once, never changed, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

struct MaterialAppearance {
    Vec3f baseColor;  // linear red, green, blue, each 0...1
    float metallic;   // 0 for dielectrics, 1 for metals
    float roughness;  // 0 (mirror) ... 1

    bool operator==(const MaterialAppearance&) const = default;
};

class MaterialEntry {
public:
    MaterialEntry(std::string id, std::string displayName, float density, MaterialAppearance appearance);

    // Stable identifier stored with a part, dot-separated: class.family.variant.
    const std::string& id() const { return id_; }
    const std::string& displayName() const { return displayName_; }
    float density() const { return density_; }  // kg/m³
    const MaterialAppearance& appearance() const { return appearance_; }

    bool operator==(const MaterialEntry&) const = default;

private:
    std::string id_;
    std::string displayName_;
    float density_;
    MaterialAppearance appearance_;
};

namespace MaterialDatabase {

// The material new parts start with, and the answer for any unknown id.
inline constexpr std::string_view defaultMaterialId = "metal.aluminum.6061";

// The fifteen entries in catalogue order: nine metals, then six plastics. The first is the default.
const std::vector<MaterialEntry>& allMaterials();

// The entry whose id equals the given text exactly (case-sensitive, untrimmed); any other text,
// the empty one included, gives the default entry.
const MaterialEntry& material(std::string_view id);

}  // namespace MaterialDatabase

}  // namespace zintrel
