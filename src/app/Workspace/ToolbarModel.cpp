/*
 * Turns a snapshot of the window's state into plain descriptions of its toolbar items. The
 * document context picks one of three layouts, and that layout's builder returns its items in
 * display order, each with its command stored as data for the view to run. No widget is touched
 * and nothing is kept between calls, so the view asks again after a change and compares the
 * results. The constraint sections can also be computed alone, for a menu about to open, and a
 * separate rule decides what a click on a tool button does to the tool mode.
 */
#include "app/Workspace/ToolbarModel.hpp"

#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace zintrel {
namespace {

using Command = ToolbarCommand::Kind;

ToolbarItem button(std::string label, std::string symbol, std::string helpText, std::string identifier, bool enabled,
                   Command command) {
    ToolbarItem item;
    item.kind = ToolbarItem::Kind::button;
    item.label = std::move(label);
    item.symbol = std::move(symbol);
    item.helpText = std::move(helpText);
    item.identifier = std::move(identifier);
    item.enabled = enabled;
    item.command = ToolbarCommand::of(command);
    return item;
}

// Sets no command on the item itself; the commands sit in the entries of its sections. The item's
// enabled flag covers the whole menu, which is why callers can pass entries as enabled even for a
// read-only document.
ToolbarItem menu(std::string label, std::string symbol, std::string helpText, std::string identifier, bool enabled,
                 std::vector<ToolbarMenuSection> sections) {
    ToolbarItem item;
    item.kind = ToolbarItem::Kind::menu;
    item.label = std::move(label);
    item.symbol = std::move(symbol);
    item.helpText = std::move(helpText);
    item.identifier = std::move(identifier);
    item.enabled = enabled;
    item.sections = std::move(sections);
    return item;
}

// The pressed state is worked out from the current mode on every call and never remembered, so a
// mode set from elsewhere also moves it. In a read-only document the button of the current mode is
// disabled but still marked as on.
ToolbarItem toolButton(std::string label, std::string symbol, std::string helpText, std::string identifier,
                       SketchEditorMode mode, const ToolbarInputs& inputs) {
    ToolbarItem item;
    item.kind = ToolbarItem::Kind::toolButton;
    item.label = std::move(label);
    item.symbol = std::move(symbol);
    item.helpText = std::move(helpText);
    item.identifier = std::move(identifier);
    item.enabled = !inputs.isReadOnly;
    item.toolMode = mode;
    item.isOn = inputs.toolMode == mode;
    item.command = ToolbarCommand::setToolMode(mode);
    return item;
}

// Export is never disabled, not even while the document is read-only: a locked file can still be
// written out as a mesh.
ToolbarItem exportButton() {
    return button("Export", "square.and.arrow.up", "Export the model as STL", "toolbar.export", true,
                  Command::exportModel);
}

std::vector<ToolbarItem> partItems(const ToolbarInputs& inputs) {
    const bool writable = !inputs.isReadOnly;
    std::vector<ToolbarItem> items;
    items.push_back(button("New Sketch", "plus.square", "Create a new sketch on a plane", "toolbar.newSketch", writable,
                           Command::newSketch));
    // A part inside an assembly is already in one.
    if (!inputs.assemblyEntryCount) {
        // The test is for the presence of a count, not for its value: inside an assembly with 0
        // entries this button is left out as well. The part layout therefore has three items
        // outside an assembly and two inside one.
        items.push_back(button("Convert to Assembly", "folder.badge.plus", "Convert this part to an assembly document",
                               "toolbar.convertToAssembly", writable, Command::convertToAssembly));
    }
    items.push_back(exportButton());
    return items;
}

std::vector<ToolbarItem> assemblyItems(const ToolbarInputs& inputs) {
    const bool writable = !inputs.isReadOnly;
    // A mate joins faces of two parts, so 0 or 1 entries give false and 2 give true. Without a
    // count the && stops before the optional is dereferenced.
    const bool twoEntries = inputs.assemblyEntryCount && *inputs.assemblyEntryCount >= 2;
    std::vector<ToolbarItem> items;
    // The one section has an empty title, for which the view adds no heading above the two
    // entries.
    items.push_back(menu("Add Part", "cube", "Add a part to the assembly", "toolbar.addPart", writable,
                         {{"",
                           {{"New Inline Part", "plus.square", true, ToolbarCommand::of(Command::addInlinePart)},
                            {"Link External Part", "link.badge.plus", true,
                             ToolbarCommand::of(Command::linkExternalPart)}}}}));
    items.push_back(menu("Add Sub-Assembly", "folder.badge.plus", "Add a sub-assembly", "toolbar.addSubAssembly",
                         writable,
                         {{"",
                           {{"New Inline Sub-Assembly", "plus.square", true,
                             ToolbarCommand::of(Command::addInlineSubAssembly)},
                            {"Link External Assembly", "link.badge.plus", true,
                             ToolbarCommand::of(Command::linkExternalAssembly)}}}}));
    items.push_back(button("Add Mate", "link", "Add a mate constraint between two faces", "toolbar.addMate",
                           writable && twoEntries, Command::addMate));
    items.push_back(exportButton());
    return items;
}

// The order matters beyond display: the group numbers at the end are assigned by position.
std::vector<ToolbarItem> sketchItems(const ToolbarInputs& inputs) {
    const bool writable = !inputs.isReadOnly;
    std::vector<ToolbarItem> items;
    items.push_back(toolButton("Select", "pointer.arrow", "Select and move sketch elements", "toolbar.tool.select",
                               SketchEditorMode::select(), inputs));
    items.push_back(toolButton("Line", "line.diagonal", "Draw a line between two points", "toolbar.tool.line",
                               SketchEditorMode::drawLine(), inputs));
    items.push_back(toolButton("Rectangle", "rectangle", "Draw a rectangle", "toolbar.tool.rectangle",
                               SketchEditorMode::drawRectangle(), inputs));
    items.push_back(toolButton("Circle", "circle", "Draw a circle", "toolbar.tool.circle",
                               SketchEditorMode::drawCircle(), inputs));
    items.push_back(toolButton("Arc", "arrow.clockwise", "Draw an arc", "toolbar.tool.arc", SketchEditorMode::drawArc(),
                               inputs));
    // The fillet and chamfer size themselves from their corner; the value only rides with the mode.
    constexpr double filletChamferValue = 2.0;
    // This item has no identifier, so it is looked up by its label. Its entries set the tool mode
    // like the tool buttons do, but as a menu it shows no pressed state.
    items.push_back(menu(
        "Fillet/Chamfer", "circle.bottomhalf.filled", "Apply fillet or chamfer to a corner", "", writable,
        {{"",
          {{"Fillet", "circle.bottomhalf.filled", true,
            ToolbarCommand::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(filletChamferValue)))},
           {"Chamfer", "triangle.bottomhalf.filled", true,
            ToolbarCommand::setToolMode(
                SketchEditorMode::filletChamfer(FilletChamferSubMode::chamfer(filletChamferValue)))}}}}));
    // The identifier is a shared constant because the view recognises this menu by it and
    // recomputes the entries each time the menu opens.
    items.push_back(menu("Constraints", "link", "", constraintsMenuIdentifier, writable,
                         constraintMenuSections(inputs.editor)));
    items.push_back(button("Extrude", "arrow.up.and.down", "Extrude a sketch region into a 3D solid", "toolbar.extrude",
                           writable, Command::extrude));
    items.push_back(button("Revolve", "rotate.3d", "Revolve a sketch region around an axis", "toolbar.revolve",
                           writable, Command::revolve));
    // Positions 7 and 8 are Extrude and Revolve, after five tools (0 to 4) and two menus (5 and
    // 6). The view draws a separator where the group number changes, so an item inserted before
    // them means these indices must move too.
    items[7].group = 1;
    items[8].group = 1;
    return items;
}

}  // namespace

ToolbarLayout toolbarLayout(const DocumentContext& context) {
    return std::visit(
        [](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            // decay_t strips the const reference from the visited type; without it neither
            // comparison would match. Whatever is neither a part nor a sketch gets the assembly
            // layout, including an alternative added to the variant later.
            if constexpr (std::is_same_v<Case, DocumentContext::Part>) return ToolbarLayout::part;
            else if constexpr (std::is_same_v<Case, DocumentContext::Sketch>) return ToolbarLayout::sketch;
            else return ToolbarLayout::assembly;
        },
        context.value());
}

std::vector<ToolbarItem> toolbarItems(const ToolbarInputs& inputs) {
    switch (toolbarLayout(inputs.context)) {
        case ToolbarLayout::part: return partItems(inputs);
        case ToolbarLayout::sketch: return sketchItems(inputs);
        case ToolbarLayout::assembly: return assemblyItems(inputs);
    }
    // Reached only for a value outside the three layouts; the switch has no default, so compilers
    // can warn when a new layout is not handled.
    return {};
}

// The editor decides only whether an entry is enabled, while the rows come from the constraint
// definitions. The view relies on this when it updates the entries of an open menu by position.
std::vector<ToolbarMenuSection> constraintMenuSections(const SketchEditor* editor) {
    const auto section = [editor](std::string title, const std::vector<ConstraintDefinition>& rows) {
        ToolbarMenuSection result{std::move(title), {}};
        for (const ConstraintDefinition& row : rows) {
            // A null editor is allowed: the menu then lists the same entries, all disabled.
            const bool applicable = editor != nullptr && editor->canApplyConstraint(row.kind);
            result.entries.push_back({row.label, row.icon.macSymbol(), applicable, ToolbarCommand::applyConstraint(row.kind)});
        }
        return result;
    };
    return {section("Geometric", ConstraintDefinitions::geometric()),
            section("Dimensional", ConstraintDefinitions::dimensional())};
}

// Clicking Line while Select is active gives Line; clicking Line again turns it off and gives
// Select. Turning off Select itself has no tool to fall back to, so the empty result tells the
// caller to leave the mode alone.
std::optional<SketchEditorMode> toolModeAfterToggle(const SketchEditorMode& buttonMode, bool turnedOn) {
    if (turnedOn) return buttonMode;
    if (buttonMode == SketchEditorMode::select()) return std::nullopt;
    return SketchEditorMode::select();
}

}  // namespace zintrel
