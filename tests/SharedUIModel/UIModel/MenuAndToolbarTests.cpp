// The menu and toolbar tables: their rows as the front ends and automation find them, and the
// toolbar's visibility rule over every tool, context and read-only state.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/MenuDefinitions.hpp"
#include "SharedUIModel/UIModel/ToolbarDefinitions.hpp"

namespace zintrel {
namespace {

TEST(MenuDefinitionsTest, FourMenusOfNineteenItems) {
    const MenuModifiers command = MenuModifiers::command();
    const MenuModifiers commandShift = command | MenuModifiers::shift();
    EXPECT_EQ(commandShift.rawValue, 3);
    EXPECT_EQ(MenuModifiers::none().rawValue, 0);
    EXPECT_TRUE(commandShift.contains(MenuModifiers::shift()));
    EXPECT_FALSE(command.contains(MenuModifiers::option()));

    // Every item: id, label, shortcut and action; the automation id always follows the id.
    const struct {
        const char* id;
        const char* label;
        std::optional<std::string> key;
        MenuModifiers modifiers;
        MenuAction action;
    } expected[] = {
        {"file.newPart", "New Part", "n", command, MenuAction::newPart},
        {"file.newAssembly", "New Assembly", "n", commandShift, MenuAction::newAssembly},
        {"file.open", "Open...", "o", command, MenuAction::open},
        {"file.save", "Save", "s", command, MenuAction::save},
        {"file.saveAs", "Save As...", "s", commandShift, MenuAction::saveAs},
        {"edit.undo", "Undo", "z", command, MenuAction::undo},
        {"edit.redo", "Redo", "z", commandShift, MenuAction::redo},
        {"edit.copy", "Copy", "c", command, MenuAction::copy},
        {"edit.cut", "Cut", "x", command, MenuAction::cut},
        {"edit.paste", "Paste", "v", command, MenuAction::paste},
        {"edit.pasteGeometryOnly", "Paste Without Constraints", "v", commandShift, MenuAction::pasteGeometryOnly},
        {"edit.delete", "Delete", std::nullopt, MenuModifiers::none(), MenuAction::delete_},
        {"view.resetCamera", "Reset Camera", "r", command, MenuAction::resetCamera},
        {"view.focusOnSelection", "Focus on Selection", "f", MenuModifiers::none(), MenuAction::focusOnSelection},
        {"view.toggleWireframe", "Show Wireframe", "w", MenuModifiers::none(), MenuAction::toggleWireframe},
        {"view.toggleChat", "Show Chat", ".", command, MenuAction::toggleChat},
        {"assembly.addInlinePart", "New Inline Part", "i", commandShift, MenuAction::addInlinePart},
        {"assembly.addSubAssembly", "New Inline Sub-Assembly", "b", commandShift, MenuAction::addInlineSubAssembly},
        {"assembly.addMate", "Add Mate...", "m", commandShift, MenuAction::addMate},
    };
    const std::vector<MenuItemDef>& all = MenuDefinitions::allMenuItems();
    ASSERT_EQ(all.size(), std::size(expected));
    std::set<MenuAction> actions;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const MenuItemDef& item = all[i];
        const auto& row = expected[i];
        EXPECT_EQ(item, (MenuItemDef{row.id, row.label, row.key, row.modifiers, row.action, std::string("menu.") + row.id}))
            << row.id;
        actions.insert(item.action);
    }
    EXPECT_EQ(actions.size(), all.size());  // one item per action
    EXPECT_FALSE(actions.contains(MenuAction::exitTool));
    EXPECT_EQ(MenuDefinitions::fileMenu().size() + MenuDefinitions::editMenu().size() + MenuDefinitions::viewMenu().size() +
                  MenuDefinitions::assemblyMenu().size(),
              all.size());
    EXPECT_EQ(&MenuDefinitions::allMenuItems(), &all);  // made once

    // Equality takes every field: an absent key differs from any key.
    MenuItemDef other = all[11];
    other.shortcutKey = "";
    EXPECT_NE(other, all[11]);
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
