// The constraint palette and the named icons as fixed tables: their rows in order, the kinds left
// out, the shortcuts, and icon identity over all three names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"

namespace zintrel {
namespace {

using Kind = SketchEditorConstraintKind;

// Positions matter here, not just membership: all() is checked as the geometric rows followed by
// the dimensional ones, 11 + 7 = 18, so a row added to either group moves the counts and the index
// used below.
TEST(ConstraintPalette, OffersElevenGeometricThenSevenDimensionalRows) {
    const auto& all = ConstraintDefinitions::all();
    // These are ASSERTs because front(), back() and all[11] below would read outside a shorter
    // table; a failure ends the test first.
    ASSERT_EQ(ConstraintDefinitions::geometric().size(), 11u);
    ASSERT_EQ(ConstraintDefinitions::dimensional().size(), 7u);
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front().kind, Kind::coincident);
    // The geometric rows take indexes 0 to 10, so 11 is the first dimensional row.
    EXPECT_EQ(all[11].kind, Kind::distance);
    EXPECT_EQ(all.back().kind, Kind::angle);
    for (const ConstraintDefinition& row : ConstraintDefinitions::geometric()) EXPECT_FALSE(row.isDimensional) << row.label;
    for (const ConstraintDefinition& row : ConstraintDefinitions::dimensional()) EXPECT_TRUE(row.isDimensional) << row.label;
    for (const ConstraintDefinition& row : all) {
        EXPECT_EQ(row.icon.emoji(), "") << row.label;
        // Only the fixed row has its own Windows symbol; the other 17 share "link".
        EXPECT_EQ(row.icon.winSymbol(), row.kind == Kind::fixed ? "pin" : "link") << row.label;
    }
    // The same table on every read.
    EXPECT_EQ(&ConstraintDefinitions::all(), &all);
}

// Looks rows up by kind, so their order plays no part. Radius and Diameter have the same symbol,
// so a symbol alone does not identify a row.
TEST(ConstraintPalette, RowsCarryTheirLabelsAndSymbols) {
    struct Case {
        Kind kind;
        const char* label;
        const char* symbol;
    };
    const Case cases[] = {
        {Kind::pointOnLine, "Point on Line", "point.topleft.down.to.point.bottomright.filled.curvepath"},
        {Kind::tangent, "Tangent", "point.topleft.filled.down.to.point.bottomright.curvepath"},
        {Kind::pointOnCircle, "Point on Circle", "circle.dotted"},
        {Kind::horizontalDistance, "Horizontal Distance", "arrow.left.and.right.text.horizontal"},
        {Kind::verticalDistance, "Vertical Distance", "arrow.up.and.down.text.vertical"},
        {Kind::radius, "Radius", "circle.dashed"},
        {Kind::diameter, "Diameter", "circle.dashed"},
        {Kind::equalLength, "Equal Length", "ruler"},
        {Kind::lineLength, "Line Length", "ruler.fill"},
        {Kind::fixed, "Fixed", "pin.fill"},
    };
    for (const Case& c : cases) {
        // The checks run on the same lines for each case, so the trace adds the label that tells
        // which one failed.
        SCOPED_TRACE(c.label);
        const std::optional<ConstraintDefinition> row = ConstraintDefinitions::definition(c.kind);
        // Reading through an empty optional is undefined, so a missing row ends the test here,
        // with the remaining cases not run.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->label, c.label);
        EXPECT_EQ(row->icon.macSymbol(), c.symbol);
    }
}

TEST(ConstraintPalette, LeavesFourKindsOutAndHasFourShortcuts) {
    // A kind without a row is answered with nullopt, so callers must test the result before using
    // it.
    for (const Kind kind : {Kind::coincidentWithOrigin, Kind::symmetric, Kind::midpoint, Kind::perpendicularDistance}) {
        EXPECT_EQ(ConstraintDefinitions::definition(kind), std::nullopt) << rawValue(kind);
    }
    const std::optional<ConstraintDefinition> distance = ConstraintDefinitions::definition(Kind::distance);
    ASSERT_TRUE(distance);
    EXPECT_EQ(distance->label, "Distance");
    EXPECT_EQ(distance->shortcutKey, "d");
    EXPECT_TRUE(distance->isDimensional);
    // The set drops table order and repeats: it shows which keys are in use, while only "d" is
    // tied to its row, above.
    std::set<std::string> shortcuts;
    for (const ConstraintDefinition& row : ConstraintDefinitions::all()) {
        if (row.shortcutKey) shortcuts.insert(*row.shortcutKey);
    }
    EXPECT_EQ(shortcuts, (std::set<std::string>{"c", "d", "h", "v"}));
}

TEST(PlatformIcons, IdentityTakesAllThreeNames) {
    EXPECT_EQ(PlatformIcon::sketch().macSymbol(), PlatformIcon::newSketch().macSymbol());
    // The Mac symbols are equal, but the emoji differ: six bytes for sketch(), none for
    // newSketch(). Equality therefore has to look past the first name.
    EXPECT_NE(PlatformIcon::sketch(), PlatformIcon::newSketch());
    EXPECT_EQ(PlatformIcon::mate().macSymbol(), "link");
    EXPECT_EQ(PlatformIcon::mate().winSymbol(), "link");
    // size() counts UTF-8 bytes, not characters: three for the base character and three for the
    // selector.
    EXPECT_EQ(PlatformIcon::sketch().emoji().size(), 6u);  // with its variation selector
    EXPECT_EQ(PlatformIcon::cube().emoji(), "\U0001F4E6");
    EXPECT_EQ(PlatformIcon::warning().macSymbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(PlatformIcon::convertToAssembly().macSymbol(), "folder.fill.badge.gearshape");
    // Taking addresses works only while these accessors return references to lasting objects, not
    // temporaries.
    for (const PlatformIcon* tool : {&PlatformIcon::line(), &PlatformIcon::rectangle(), &PlatformIcon::circle(),
                                     &PlatformIcon::arc(), &PlatformIcon::filletChamfer(), &PlatformIcon::select(),
                                     &PlatformIcon::newSketch(), &PlatformIcon::addPart(),
                                     &PlatformIcon::addSubAssembly(), &PlatformIcon::convertToAssembly()}) {
        EXPECT_TRUE(tool->emoji().empty()) << tool->macSymbol();
    }
    // The set relies on the hash agreeing with equality. Three entries remain because the two
    // sketch icons stay apart despite their shared Mac symbol.
    const std::unordered_set<PlatformIcon> icons{PlatformIcon::sketch(), PlatformIcon::newSketch(), PlatformIcon("link", "link", "\U0001F517")};
    EXPECT_EQ(icons.size(), 3u);
    // mate() was never inserted; it is found because the icon built by hand has the same three
    // names, so identity goes by value, not by address.
    EXPECT_EQ(icons.count(PlatformIcon::mate()), 1u);
}

}  // namespace
}  // namespace zintrel
