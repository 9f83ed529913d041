// The sketch context menu as a list: which sections show, their headings and the separators.
#include <gtest/gtest.h>

#include "ZintrelGraphics/Viewer/SketchContextMenuModel.hpp"

namespace zintrel {
namespace {

using Kind = SketchContextMenuItem::Kind;
using Entry = SketchContextMenuModel::RemovableEntry;

// Each item as "title" with a mark: "-" a separator, "#" a disabled heading, otherwise what choosing it hands back.
std::vector<std::string> outline(const std::vector<SketchContextMenuItem>& items) {
    std::vector<std::string> lines;
    for (const auto& item : items) {
        // There is no default case: an item of a kind not listed here would add no line, and the
        // comparison with the expected outline would then come up short.
        switch (item.kind) {
            case Kind::separator: lines.push_back("-"); break;
            case Kind::heading: lines.push_back("# " + item.title); break;
            case Kind::applyConstraint: lines.push_back(item.title + " -> " + item.rawValue); break;
            // The number is the index carried by the item, not its place in the menu, so a wrong
            // hand-back shows up even when the titles are right.
            case Kind::removeConstraint: lines.push_back(item.title + " -> constraint " + std::to_string(item.index)); break;
            case Kind::removeFilletOrChamfer: lines.push_back(item.title + " -> fillet " + std::to_string(item.index)); break;
            case Kind::toggleConstruction: lines.push_back(item.title + " -> toggle"); break;
        }
    }
    return lines;
}

// Sections come in a fixed order: add, remove constraint, remove fillet or chamfer, construction.
// Separators stand only between sections that show, so two sections give one and all four give
// three. Only the two constraint sections have a heading.
TEST(SketchContextMenuModel, SectionsHeadingsAndSeparators) {
    // The first string is the title shown, the second the raw value handed back when the item is
    // chosen.
    const std::vector<ViewerSketchScene::ConstraintKindItem> kinds{{"Horizontal", "horizontal"},
                                                                   {"Line Length", "lineLength"}};
    struct Case {
        const char* name;
        std::vector<ViewerSketchScene::ConstraintKindItem> kinds;
        // Each entry's number must come back unchanged: {7, "Coincident"} listed first still
        // yields "constraint 7".
        std::vector<Entry> constraints, fillets;
        // One flag for each selected segment. An empty list leaves the toggle out altogether, as
        // the first case shows.
        std::vector<bool> construction;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing at all", {}, {}, {}, {}, {}},
        {"a lone mixed toggle", {}, {}, {}, {true, false}, {"Toggle Construction -> toggle"}},
        {"kinds and a fillet",
         kinds,
         {},
         {{4, "Fillet"}},
         {},
         {"# Add Constraint", "Horizontal -> horizontal", "Line Length -> lineLength", "-", "Remove Fillet -> fillet 4"}},
        {"removable constraints",
         {},
         {{7, "Coincident"}, {2, "Distance"}},
         {},
         {},
         {"# Remove Constraint", "Remove Coincident -> constraint 7", "Remove Distance -> constraint 2"}},
        {"all four",
         {{"Fixed", "fixed"}},
         {{0, "Fixed"}},
         {{1, "Chamfer"}},
         {true, true},
         {"# Add Constraint", "Fixed -> fixed", "-", "# Remove Constraint", "Remove Fixed -> constraint 0", "-",
          "Remove Chamfer -> fillet 1", "-", "Unset Construction -> toggle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outline(SketchContextMenuModel::build(c.kinds, c.constraints, c.fillets, c.construction)), c.expected);
    }
}

// All flags true offers to unset, all false offers to make, and a mixture such as false, true,
// false gives the neutral title.
TEST(SketchContextMenuModel, ConstructionTitleFollowsTheSelectedSegments) {
    EXPECT_EQ(SketchContextMenuModel::constructionTitle({true}), "Unset Construction");
    EXPECT_EQ(SketchContextMenuModel::constructionTitle({false, false}), "Make Construction");
    EXPECT_EQ(SketchContextMenuModel::constructionTitle({false, true, false}), "Toggle Construction");
}

}  // namespace
}  // namespace zintrel
