/*
 * Pins the built-in material catalogue: its order, the ranges of its values and the way an id
 * leads to an entry. The tests read one shared list and compare entries by address, so a look-up
 * has to return a reference into that list, not a copy. Positions matter as well: index 0 is the
 * default, 0 to 8 are metals and 9 to 14 plastics, and several tests pick entries by number.
 */
#include "ZintrelCore/Document/Materials.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace zintrel {
namespace {

using MaterialDatabase::allMaterials;
using MaterialDatabase::defaultMaterialId;

TEST(MaterialDatabase, CatalogueHoldsNineMetalsThenSixPlasticsWithTheDefaultFirst) {
    const auto& all = allMaterials();
    // A wrong size ends the test here, before the fixed indices below could reach past the end.
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[0].id(), "metal.aluminum.6061");
    EXPECT_EQ(all[0].id(), defaultMaterialId);
    EXPECT_EQ(all[9].id(), "plastic.abs.white");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const MaterialEntry& entry = all[i];
        SCOPED_TRACE(entry.id());
        const bool metal = i < 9;
        EXPECT_TRUE(entry.id().starts_with(metal ? "metal." : "plastic."));
        EXPECT_EQ(entry.appearance().metallic, metal ? 1.0f : 0.0f);
        EXPECT_GT(entry.density(), 0.0f);
        EXPECT_FALSE(entry.displayName().empty());
        const MaterialAppearance& look = entry.appearance();
        for (float factor : {look.baseColor.x, look.baseColor.y, look.baseColor.z, look.roughness}) {
            EXPECT_GE(factor, 0.0f);
            EXPECT_LE(factor, 1.0f);
        }
        EXPECT_TRUE(ids.insert(entry.id()).second) << "duplicate id";
    }
    EXPECT_EQ(&allMaterials(), &all);  // built once
}

TEST(MaterialDatabase, LookupByExactIdFindsEveryEntry) {
    for (const MaterialEntry& entry : allMaterials()) {
        SCOPED_TRACE(entry.id());
        EXPECT_EQ(&MaterialDatabase::material(entry.id()), &entry);
    }
    const MaterialEntry& ptfe = MaterialDatabase::material("plastic.ptfe.white");
    EXPECT_EQ(ptfe.displayName(), "PTFE / Teflon (White)");
    EXPECT_EQ(ptfe.density(), 2200.0f);
    EXPECT_EQ(ptfe.appearance(), (MaterialAppearance{{0.85f, 0.85f, 0.85f}, 0, 0.6f}));
    EXPECT_EQ(&ptfe, &allMaterials()[13]);
}

TEST(MaterialDatabase, UnknownIdsFallBackToTheDefault) {
    using namespace std::string_view_literals;
    // Each id comes near a real one without matching it. The sv suffix keeps the trailing null
    // character in the view; built from a plain literal, the view would stop before it, become the
    // valid PTFE id and find entry 13 instead of the default.
    const std::string_view ids[] = {
        "Plastic.ptfe.white",
        "PLASTIC.PTFE.WHITE",
        " plastic.ptfe.white",
        "plastic.ptfe.white ",
        "",
        "plastic.ptfe.white\0"sv,
        "plastic.ptfe",
        "steel",
    };
    for (std::string_view id : ids) {
        SCOPED_TRACE(std::string(id));
        // Comparing addresses shows that the fallback is the catalogue's own first entry.
        EXPECT_EQ(&MaterialDatabase::material(id), &allMaterials()[0]);
    }
    EXPECT_EQ(MaterialDatabase::material("").id(), defaultMaterialId);
}

TEST(MaterialDatabase, FinishesAndColoursOfOneMaterialShareItsDensity) {
    const auto& all = allMaterials();
    const MaterialEntry& brushed = all[1];
    const MaterialEntry& polished = all[2];
    // The two stainless-steel finishes share all but roughness and their names.
    EXPECT_EQ(brushed.density(), polished.density());
    EXPECT_EQ(brushed.appearance().baseColor, polished.appearance().baseColor);
    EXPECT_NE(brushed.appearance().roughness, polished.appearance().roughness);
    // The two ABS colours share a density and differ in appearance only.
    EXPECT_EQ(all[9].density(), all[10].density());
    EXPECT_NE(all[9].appearance(), all[10].appearance());
}

}  // namespace
}  // namespace zintrel
