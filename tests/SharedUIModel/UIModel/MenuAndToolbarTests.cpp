// The menu and toolbar tables: their rows as the front ends and automation find them, and the
// toolbar's visibility rule over every tool, context and read-only state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/UIModel/MenuDefinitions.hpp"
#include "SharedUIModel/UIModel/ToolbarDefinitions.hpp"

namespace zintrel {
namespace {

TEST(MenuDefinitionsTest, ModifiersAreBitsThatCombine) {
    const MenuModifiers command = MenuModifiers::command();
    const MenuModifiers commandShift = command | MenuModifiers::shift();
    EXPECT_EQ(commandShift.rawValue, 3);
    EXPECT_EQ(MenuModifiers::none().rawValue, 0);
    EXPECT_TRUE(commandShift.contains(MenuModifiers::shift()));
    EXPECT_FALSE(command.contains(MenuModifiers::option()));
}

// What the menu bar and automation rely on when they read the table; the rows themselves, as the bar
// shows them, are the application's menu tests' business.
TEST(MenuDefinitionsTest, TheTableHoldsWhatItsReadersRelyOn) {
    const std::vector<MenuItemDef>& all = MenuDefinitions::allMenuItems();
    EXPECT_EQ(&MenuDefinitions::allMenuItems(), &all);  // made once

    // The four menus in order, each item's id prefixed by its menu's name: the bar builds its menus
    // from them and automation finds an item by the id.
    const struct {
        const std::vector<MenuItemDef>& items;
        std::string prefix;
    } menus[] = {
        {MenuDefinitions::fileMenu(), "file."},
        {MenuDefinitions::editMenu(), "edit."},
        {MenuDefinitions::viewMenu(), "view."},
        {MenuDefinitions::assemblyMenu(), "assembly."},
    };
    std::vector<std::string> concatenated;
    for (const auto& menu : menus) {
        EXPECT_FALSE(menu.items.empty()) << menu.prefix;
        for (const MenuItemDef& item : menu.items) {
            EXPECT_TRUE(item.id.starts_with(menu.prefix) && item.id.size() > menu.prefix.size()) << item.id;
            concatenated.push_back(item.id);
        }
    }
    std::vector<std::string> allIds;
    for (const MenuItemDef& item : all) allIds.push_back(item.id);
    EXPECT_EQ(concatenated, allIds);

    std::set<std::string> ids, automationIds;
    std::set<std::pair<std::string, std::uint8_t>> chords;
    std::set<MenuAction> actions;
    for (const MenuItemDef& item : all) {
        SCOPED_TRACE(item.id);
        EXPECT_TRUE(ids.insert(item.id).second);
        EXPECT_EQ(item.automationId, "menu." + item.id);
        EXPECT_TRUE(automationIds.insert(item.automationId).second);
        EXPECT_FALSE(item.label.empty());
        // The bar looks an action's row up: exactly one row each.
        EXPECT_TRUE(actions.insert(item.action).second);
        if (item.shortcutKey) {
            const std::string& key = *item.shortcutKey;
            EXPECT_TRUE(key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || key[0] == '.')) << key;
            // Two items on one chord: the key would run whichever the front end met first.
            EXPECT_TRUE(chords.insert({key, item.shortcutModifiers.rawValue}).second) << key;
        } else {
            EXPECT_TRUE(item.shortcutModifiers.isEmpty());
        }
    }
    // Every command but leaving a tool, which only the Escape key of the front end runs.
    for (int action = 0; action <= static_cast<int>(MenuAction::addMate); ++action) {
        const auto which = static_cast<MenuAction>(action);
        EXPECT_EQ(actions.contains(which), which != MenuAction::exitTool) << action;
    }

    // Equality takes every field: an absent key differs from any key.
    const auto keyless = std::find_if(all.begin(), all.end(), [](const MenuItemDef& item) { return !item.shortcutKey; });
    ASSERT_NE(keyless, all.end());
    MenuItemDef other = *keyless;
    other.shortcutKey = "";
    EXPECT_NE(other, *keyless);
}

TEST(ToolbarDefinitionsTest, ThreeGroupsOfFifteenTools) {
    using ToolKind = ToolbarAction::Kind;
    const std::vector<ToolbarItemDef>& tools = ToolbarDefinitions::allTools();
    ASSERT_EQ(tools.size(), 15u);
    std::vector<std::string> ids;
    std::set<std::string> distinct;
    for (const ToolbarItemDef& tool : tools) {
        ids.push_back(tool.id);
        distinct.insert(tool.id);
        EXPECT_EQ(tool.contexts.size(), 1u) << tool.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"select", "line", "rectangle", "circle", "arc", "filletChamfer", "extrude", "revolve",
                                             "newSketch", "convertToAssembly", "export.part", "addPart", "addSubAssembly",
                                             "addMate", "export.assembly"}));
    EXPECT_EQ(distinct.size(), tools.size());

    const ToolbarItemDef& fillet = tools[5];
    EXPECT_EQ(fillet, (ToolbarItemDef{"filletChamfer", "Fillet/Chamfer", PlatformIcon::filletChamfer(), {ToolbarContext::sketch},
                                      ToolbarAction::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(2.0))),
                                      "toolbar.tool.filletChamfer", "Apply fillet or chamfer to a corner"}));
    EXPECT_NE(fillet.action, ToolbarAction::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(3.0))));
    EXPECT_EQ(tools[0].automationId, "toolbar.tool.select");
    EXPECT_EQ(tools[6], (ToolbarItemDef{"extrude", "Extrude", PlatformIcon::extrude(), {ToolbarContext::sketch},
                                        ToolbarAction::of(ToolKind::showExtrude), "toolbar.extrude",
                                        "Extrude a sketch region into a 3D solid"}));
    EXPECT_EQ(tools[13].icon, PlatformIcon::mate());
    EXPECT_EQ(tools[13].tooltip, "Add a mate constraint between two faces");

    // The two export tools: everything alike but id and context, so not equal.
    const ToolbarItemDef& partExport = tools[10];
    const ToolbarItemDef& assemblyExport = tools[14];
    EXPECT_EQ(partExport.label, assemblyExport.label);
    EXPECT_EQ(partExport.icon, assemblyExport.icon);
    EXPECT_EQ(partExport.action, assemblyExport.action);
    EXPECT_EQ(partExport.automationId, "toolbar.export");
    EXPECT_EQ(partExport.automationId, assemblyExport.automationId);
    EXPECT_EQ(partExport.tooltip, assemblyExport.tooltip);
    EXPECT_NE(partExport, assemblyExport);
    for (const ToolbarItemDef& tool : tools) {
        for (const ToolKind unused : {ToolKind::showPartProperties, ToolKind::linkExternalPart, ToolKind::linkExternalAssembly})
            EXPECT_NE(tool.action.kind, unused) << tool.id;
    }
}

// Visible exactly in its own context, and while read-only only Select is.
TEST(ToolbarDefinitionsTest, VisibilityForEveryToolContextAndLockState) {
    const std::set<std::string> sketch{"select", "line", "rectangle", "circle", "arc", "filletChamfer", "extrude", "revolve"};
    const std::set<std::string> part{"newSketch", "convertToAssembly", "export.part"};
    const std::set<std::string> assembly{"addPart", "addSubAssembly", "addMate", "export.assembly"};
    const struct {
        ToolbarContext context;
        bool readOnly;
        std::set<std::string> visible;
    } cases[] = {
        {ToolbarContext::sketch, false, sketch},   {ToolbarContext::sketch, true, {"select"}},
        {ToolbarContext::part, false, part},       {ToolbarContext::part, true, {}},
        {ToolbarContext::assembly, false, assembly}, {ToolbarContext::assembly, true, {}},
    };
    for (const auto& c : cases) {
        std::set<std::string> visible;
        for (const ToolbarItemDef& tool : ToolbarDefinitions::allTools()) {
            if (ToolbarDefinitions::isToolVisible(tool, c.context, c.readOnly)) visible.insert(tool.id);
        }
        EXPECT_EQ(visible, c.visible) << static_cast<int>(c.context) << c.readOnly;
    }
}

}  // namespace
}  // namespace zintrel
