// The material catalogue's rows and its lookup by id.
#include "ZintrelCore/Document/Materials.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zintrel {
namespace {

// A row in compile-time form: the ids and names are views of string literals, which live as long
// as the program, so the tables can be constexpr. The strings that entries own are made later, in
// buildCatalogue.
struct MaterialRow {
    std::string_view id;
    std::string_view displayName;
    float density;  // kg/m³
    MaterialAppearance appearance;
};

// Catalogue order matters: the part-properties wizard lists it as is, and the default comes first.
constexpr std::array<MaterialRow, 9> metalRows{{
    {"metal.aluminum.6061", "Aluminum 6061 (Brushed)", 2710, {{0.913f, 0.922f, 0.925f}, 1, 0.4f}},
    {"metal.steel.ss304-brushed", "Stainless Steel 304 (Brushed)", 8000, {{0.56f, 0.57f, 0.58f}, 1, 0.4f}},
    {"metal.steel.ss304-polished", "Stainless Steel 304 (Polished)", 8000, {{0.56f, 0.57f, 0.58f}, 1, 0.05f}},
    {"metal.steel.carbon", "Carbon Steel (Matte)", 7850, {{0.53f, 0.513f, 0.494f}, 1, 0.65f}},
    {"metal.copper.polished", "Copper (Polished)", 8960, {{0.955f, 0.638f, 0.538f}, 1, 0.1f}},
    {"metal.brass.polished", "Brass (Polished)", 8530, {{0.91f, 0.778f, 0.423f}, 1, 0.1f}},
    {"metal.titanium.brushed", "Titanium (Brushed)", 4507, {{0.542f, 0.497f, 0.449f}, 1, 0.4f}},
    {"metal.gold.polished", "Gold (Polished)", 19320, {{1, 0.766f, 0.336f}, 1, 0.05f}},
    {"metal.chrome.polished", "Chrome (Polished)", 7190, {{0.55f, 0.556f, 0.554f}, 1, 0.03f}},
}};

// The array's size has to follow the rows. One row too many does not compile, but a size larger
// than the rows given leaves zeroed rows at the end, and buildCatalogue would list them as
// materials.
constexpr std::array<MaterialRow, 6> plasticRows{{
    {"plastic.abs.white", "ABS (White)", 1050, {{0.815f, 0.815f, 0.815f}, 0, 0.45f}},
    {"plastic.abs.black", "ABS (Black)", 1050, {{0.035f, 0.035f, 0.035f}, 0, 0.5f}},
    {"plastic.nylon.natural", "Nylon (Natural)", 1140, {{0.7f, 0.68f, 0.62f}, 0, 0.55f}},
    {"plastic.polycarbonate.gray", "Polycarbonate (Light Gray)", 1200, {{0.73f, 0.73f, 0.73f}, 0, 0.35f}},
    {"plastic.ptfe.white", "PTFE / Teflon (White)", 2200, {{0.85f, 0.85f, 0.85f}, 0, 0.6f}},
    {"plastic.pla.gray", "PLA (Light Gray, 3D Printed)", 1240, {{0.62f, 0.62f, 0.62f}, 0, 0.65f}},
}};

// Checked at compile time because material() falls back to the first entry without comparing its
// id. It holds for the finished catalogue only as long as buildCatalogue adds the metals first.
static_assert(metalRows[0].id == MaterialDatabase::defaultMaterialId,
              "the default material leads the catalogue");

// Joins the tables into one list, metals at 0 to 8 and plastics at 9 to 14, keeping each table's
// row order.
std::vector<MaterialEntry> buildCatalogue() {
    std::vector<MaterialEntry> entries;
    entries.reserve(metalRows.size() + plasticRows.size());
    auto add = [&entries](const auto& rows) {
        for (const MaterialRow& row : rows) {
            entries.emplace_back(std::string(row.id), std::string(row.displayName), row.density,
                                 row.appearance);
        }
    };
    add(metalRows);
    add(plasticRows);
    return entries;
}

// A linear search for the exact id; were an id listed twice, the earlier entry would win. The
// pointer stays good until the program ends, since it points into the static catalogue, which is
// const once built.
const MaterialEntry* find(std::string_view id) {
    const std::vector<MaterialEntry>& all = MaterialDatabase::allMaterials();
    const auto it =
        std::find_if(all.begin(), all.end(), [id](const MaterialEntry& e) { return e.id() == id; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace

MaterialEntry::MaterialEntry(std::string id, std::string displayName, float density,
                             MaterialAppearance appearance)
    : id_(std::move(id)), displayName_(std::move(displayName)), density_(density), appearance_(appearance) {}

namespace MaterialDatabase {

const std::vector<MaterialEntry>& allMaterials() {
    // A function-local static: built on first use under the language's thread-safe initialisation.
    static const std::vector<MaterialEntry> catalogue = buildCatalogue();
    return catalogue;
}

// Never fails: an id the catalogue lacks, say "metal.zinc", gives Aluminum 6061. A caller that
// must tell the fallback from a match can compare the returned entry's id with the one it asked
// for.
const MaterialEntry& material(std::string_view id) {
    if (const MaterialEntry* entry = find(id)) return *entry;
    return allMaterials().front();  // the default entry, as the static_assert above guarantees
}

}  // namespace MaterialDatabase
}  // namespace zintrel
