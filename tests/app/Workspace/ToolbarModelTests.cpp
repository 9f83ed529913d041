// The toolbar's layouts and rules as data, without widgets: which items each context shows, which
// are enabled (read-only, the assembly's size), which tool is pressed, and what a tool toggle does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "app/Workspace/Logic/ToolbarModel.hpp"

namespace zintrel {
namespace {

// Falls back to the label when an item has no identifier, so the Fillet/Chamfer item, whose
// identifier is empty, still holds its place in the compared order.
std::vector<std::string> identifiersOf(const std::vector<ToolbarItem>& items) {
    std::vector<std::string> ids;
    for (const ToolbarItem& item : items) ids.push_back(item.identifier.empty() ? item.label : item.identifier);
    return ids;
}

// Matches identifier or label and takes the first hit. The result is a reference into items, so
// the vector must outlive it: the tests keep the vector in a variable, copy the item, or use it
// within one expression. A missing name throws, which fails the test with that name in the
// message.
const ToolbarItem& itemNamed(const std::vector<ToolbarItem>& items, const std::string& name) {
    for (const ToolbarItem& item : items) {
        if (item.identifier == name || item.label == name) return item;
    }
    throw std::runtime_error("no item " + name);
}

// The defaults describe an editable document with no entry count and the Select tool, so each test
// spells out just the inputs it varies.
ToolbarInputs inputsFor(DocumentContext context, bool readOnly = false, std::optional<std::size_t> entries = std::nullopt,
                        SketchEditorMode mode = SketchEditorMode::select()) {
    ToolbarInputs inputs;
    inputs.context = std::move(context);
    inputs.isReadOnly = readOnly;
    inputs.assemblyEntryCount = entries;
    inputs.toolMode = mode;
    return inputs;
}

TEST(ToolbarModel, EachContextShowsItsOwnItemsInOrder) {
    using IdList = std::vector<std::string>;
    // The empty path stands for a part document of its own, which can be converted; with the path
    // {1} below, the conversion item is left out of the list, not merely disabled.
    EXPECT_EQ(identifiersOf(toolbarItems(inputsFor(DocumentContext::part({})))),
              (IdList{"toolbar.newSketch", "toolbar.convertToAssembly", "toolbar.export"}));
    // A part inside an assembly: no conversion.
    EXPECT_EQ(identifiersOf(toolbarItems(inputsFor(DocumentContext::part({1}), false, 2))),
              (IdList{"toolbar.newSketch", "toolbar.export"}));
    // Two entries are passed, but the list does not hinge on them: AddMateNeedsTwoEntries finds
    // the same item with a count of 0, there disabled.
    EXPECT_EQ(identifiersOf(toolbarItems(inputsFor(DocumentContext::assembly(), false, 2))),
              (IdList{"toolbar.addPart", "toolbar.addSubAssembly", "toolbar.addMate", "toolbar.export"}));
    // Kept in a variable because both the identifiers and the groups are read from the same list.
    const std::vector<ToolbarItem> sketch = toolbarItems(inputsFor(DocumentContext::sketch({})));
    EXPECT_EQ(identifiersOf(sketch),
              (IdList{"toolbar.tool.select", "toolbar.tool.line", "toolbar.tool.rectangle",
                      "toolbar.tool.circle", "toolbar.tool.arc", "Fillet/Chamfer", "toolbar.constraints",
                      "toolbar.extrude", "toolbar.revolve"}));
    // Groups are compared by position: the seven items up to the Constraints menu share group 0,
    // and extrude and revolve form group 1. An item added or moved has to be reflected in both
    // this list and the identifiers above.
    std::vector<int> groups;
    for (const ToolbarItem& item : sketch) groups.push_back(item.group);
    EXPECT_EQ(groups, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(ToolbarModel, ItemsCarryTheirLabelsSymbolsAndHelpTexts) {
    // The vector needs a name here, since newSketch refers to an element inside it.
    const std::vector<ToolbarItem> part = toolbarItems(inputsFor(DocumentContext::part({})));
    const ToolbarItem& newSketch = itemNamed(part, "toolbar.newSketch");
    EXPECT_EQ(newSketch.label, "New Sketch");
    EXPECT_EQ(newSketch.symbol, "plus.square");
    EXPECT_EQ(newSketch.helpText, "Create a new sketch on a plane");
    EXPECT_EQ(itemNamed(part, "toolbar.export").helpText, "Export the model as STL");
    EXPECT_EQ(itemNamed(part, "toolbar.convertToAssembly").symbol, "folder.badge.plus");

    // An assembly with no entries still offers its full menus; the count matters to Add Mate, not
    // to adding parts.
    const std::vector<ToolbarItem> assembly = toolbarItems(inputsFor(DocumentContext::assembly(), false, 0));
    const ToolbarItem& addPart = itemNamed(assembly, "toolbar.addPart");
    // These three checks are fatal because the lines after them index sections[0] and entries[0]
    // and [1], which must exist before they are read.
    ASSERT_EQ(addPart.kind, ToolbarItem::Kind::menu);
    ASSERT_EQ(addPart.sections.size(), 1u);
    ASSERT_EQ(addPart.sections[0].entries.size(), 2u);
    EXPECT_EQ(addPart.sections[0].entries[0].label, "New Inline Part");
    EXPECT_EQ(addPart.sections[0].entries[0].command, ToolbarCommand::of(ToolbarCommand::Kind::addInlinePart));
    EXPECT_EQ(addPart.sections[0].entries[1].symbol, "link.badge.plus");
    EXPECT_EQ(itemNamed(assembly, "toolbar.addSubAssembly").sections[0].entries[1].command,
              ToolbarCommand::of(ToolbarCommand::Kind::linkExternalAssembly));

    const std::vector<ToolbarItem> sketch = toolbarItems(inputsFor(DocumentContext::sketch({})));
    const ToolbarItem& filletChamfer = itemNamed(sketch, "Fillet/Chamfer");
    EXPECT_EQ(filletChamfer.helpText, "Apply fillet or chamfer to a corner");
    // The empty identifier is why this item is looked up by its label, here and in the view's
    // tests.
    EXPECT_TRUE(filletChamfer.identifier.empty());
    EXPECT_TRUE(itemNamed(sketch, "toolbar.constraints").helpText.empty());
    EXPECT_EQ(itemNamed(sketch, "toolbar.revolve").symbol, "rotate.3d");
}

TEST(ToolbarModel, AddMateNeedsTwoEntries) {
    // The counts 1 and 2 sit on either side of the limit; 0 and 7 show that it is a threshold and
    // not a match on exactly two.
    for (const auto& [entries, enabled] : std::vector<std::pair<std::size_t, bool>>{{0, false}, {1, false}, {2, true}, {7, true}}) {
        SCOPED_TRACE(entries);
        // The item lives in a temporary vector that lasts until the comparison is done. Keeping
        // the returned reference for a later statement would leave it dangling.
        EXPECT_EQ(itemNamed(toolbarItems(inputsFor(DocumentContext::assembly(), false, entries)), "toolbar.addMate").enabled,
                  enabled);
    }
}

TEST(ToolbarModel, ReadOnlyDisablesEverythingButExport) {
    // The sketch layout has no export item, so in that context the rule below requires every item
    // to be disabled.
    const DocumentContext contexts[] = {DocumentContext::part({}), DocumentContext::assembly(), DocumentContext::sketch({})};
    for (const DocumentContext& context : contexts) {
        SCOPED_TRACE(context.description());
        // With three entries Add Mate would be enabled by its count, so a disabled Add Mate can be
        // put down to the read-only flag alone.
        for (const ToolbarItem& item : toolbarItems(inputsFor(context, true, 3))) {
            SCOPED_TRACE(item.label);
            // Comparing the two booleans checks both directions at once: export has to stay
            // enabled and each other item has to be disabled.
            EXPECT_EQ(item.enabled, item.identifier == "toolbar.export");
        }
        // The counterpart with the flag off: the same context and count enable everything, so
        // nothing above was disabled for another reason.
        for (const ToolbarItem& item : toolbarItems(inputsFor(context, false, 3))) EXPECT_TRUE(item.enabled);
    }
}

TEST(ToolbarModel, AtMostTheToolOfTheModeIsPressed) {
    // Collects all pressed items instead of asking for one, so a second tool left on would show up
    // as an extra name.
    const auto pressed = [](SketchEditorMode mode) {
        std::vector<std::string> on;
        for (const ToolbarItem& item : toolbarItems(inputsFor(DocumentContext::sketch({}), false, std::nullopt, mode))) {
            if (item.isOn) on.push_back(item.identifier);
        }
        return on;
    };
    using IdList = std::vector<std::string>;
    EXPECT_EQ(pressed(SketchEditorMode::select()), (IdList{"toolbar.tool.select"}));
    EXPECT_EQ(pressed(SketchEditorMode::drawLine()), (IdList{"toolbar.tool.line"}));
    EXPECT_EQ(pressed(SketchEditorMode::drawArc()), (IdList{"toolbar.tool.arc"}));
    // Fillet/Chamfer is a menu and not a toggle, so in its mode no item is pressed at all, not
    // even Select.
    EXPECT_EQ(pressed(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(2.0))), IdList{});
}

TEST(ToolbarModel, FilletAndChamferTakeTwoUnits) {
    // Taken by value: the vector that toolbarItems returns is gone after this statement, and the
    // item is read in all the lines below.
    const ToolbarItem menu = itemNamed(toolbarItems(inputsFor(DocumentContext::sketch({}))), "Fillet/Chamfer");
    // Using at(0) makes a missing section throw, and the fatal size check covers the indexes 0 and
    // 1 used below.
    ASSERT_EQ(menu.sections.at(0).entries.size(), 2u);
    EXPECT_EQ(menu.sections[0].entries[0].label, "Fillet");
    EXPECT_EQ(menu.sections[0].entries[0].command,
              ToolbarCommand::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(2.0))));
    EXPECT_EQ(menu.sections[0].entries[1].symbol, "triangle.bottomhalf.filled");
    EXPECT_EQ(menu.sections[0].entries[1].command,
              ToolbarCommand::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::chamfer(2.0))));
}

TEST(ToolbarModel, TurningSelectOffKeepsItAndAnyOtherToolOffReturnsToSelect) {
    // An empty result means that there is no new mode to set. Select is itself what the other
    // tools fall back to, so turning it off changes nothing.
    EXPECT_EQ(toolModeAfterToggle(SketchEditorMode::select(), false), std::nullopt);
    EXPECT_EQ(toolModeAfterToggle(SketchEditorMode::select(), true), SketchEditorMode::select());
    EXPECT_EQ(toolModeAfterToggle(SketchEditorMode::drawLine(), true), SketchEditorMode::drawLine());
    // Same mode as the line above with the flag reversed: turning Line off yields Select, not an
    // empty result, so the caller has a mode to set.
    EXPECT_EQ(toolModeAfterToggle(SketchEditorMode::drawLine(), false), SketchEditorMode::select());
    EXPECT_EQ(toolModeAfterToggle(SketchEditorMode::drawCircle(), false), SketchEditorMode::select());
}

// Which entries of the Constraints menu a selection enables, asked of a real sketch editor.
TEST(ToolbarModel, ConstraintEntriesFollowTheEditorsSelection) {
    using DOdi::ProfileSegment;
    using Kind = SketchEditorConstraintKind;
    // Lines 0 to 2, a circle (3) and an arc (4).
    const DOdi::Sketch sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy,
                              {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                               ProfileSegment::line({10, 10}, {0, 3}), ProfileSegment::circle({30, 0}, 4),
                               ProfileSegment::arc({40, 0}, {50, 0}, 5, ArcDirection::counterclockwise)},
                              {}, {}, {});
    // The second argument stays empty: the editor can tell which constraints fit a selection
    // without a scene behind it.
    SketchEditor editor(sketch, {});
    // Replaces the editor's whole selection and builds the menu again, so each expectation stands
    // alone and their order is free. The set drops the menu's order; what counts is which kinds
    // are enabled.
    const auto enabled = [&](std::set<SketchSelection> selection) {
        editor.selection = std::move(selection);
        std::set<Kind> kinds;
        for (const ToolbarMenuSection& section : constraintMenuSections(&editor)) {
            for (const ToolbarMenuEntry& entry : section.entries) {
                if (entry.enabled) kinds.insert(entry.command.constraint);
            }
        }
        return kinds;
    };
    using Kinds = std::set<Kind>;
    using DOdi::EndpointRef;
    // Two points, (0, 0) and (10, 10), from different lines: they can be joined or given a
    // distance, while Fixed, which a single point gets below, is not offered.
    EXPECT_EQ(enabled({SketchSelection::endpoint(EndpointRef::start(0)), SketchSelection::endpoint(EndpointRef::end(1))}),
              (Kinds{Kind::coincident, Kind::distance, Kind::horizontalDistance, Kind::verticalDistance}));
    // Three lines can be made parallel or equal in length, but Line Length is missing: the view's
    // test gets it with a single line selected.
    EXPECT_EQ(enabled({SketchSelection::segment(0), SketchSelection::segment(1), SketchSelection::segment(2)}),
              (Kinds{Kind::horizontal, Kind::vertical, Kind::parallel, Kind::equalLength}));
    // A full circle is dimensioned by its diameter, the arc on the next line by its radius;
    // neither gets both.
    EXPECT_EQ(enabled({SketchSelection::segment(3)}), (Kinds{Kind::diameter}));
    EXPECT_EQ(enabled({SketchSelection::segment(4)}), (Kinds{Kind::radius}));
    EXPECT_EQ(enabled({SketchSelection::endpoint(EndpointRef::start(0))}), (Kinds{Kind::fixed}));

    // No editor: every entry there, none enabled.
    const std::vector<ToolbarMenuSection> none = constraintMenuSections(nullptr);
    // Fatal, as both sections are indexed right after it.
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].title, "Geometric");
    EXPECT_EQ(none[1].title, "Dimensional");
    // The 11 geometric and 7 dimensional entries add up to the 18 that the view's test counts in
    // the real menu, so a new constraint changes both tests.
    EXPECT_EQ(none[0].entries.size(), 11u);
    EXPECT_EQ(none[1].entries.size(), 7u);
    EXPECT_EQ(none[1].entries[3].label, "Line Length");
    EXPECT_EQ(none[1].entries[3].symbol, "ruler.fill");
    for (const ToolbarMenuSection& section : none) {
        for (const ToolbarMenuEntry& entry : section.entries) EXPECT_FALSE(entry.enabled) << entry.label;
    }
}

}  // namespace
}  // namespace zintrel
