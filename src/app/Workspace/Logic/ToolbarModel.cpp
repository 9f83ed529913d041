#include "app/Workspace/Logic/ToolbarModel.hpp"

#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"
#include "SharedUIModel/UIModel/ToolbarDefinitions.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace zintrel {
namespace {

using Command = ToolbarCommand::Kind;
using ToolKind = ToolbarAction::Kind;

// The tools this toolbar draws with a symbol of its own; the others show their icon's.
struct OwnSymbol {
    std::string_view toolId;
    std::string_view symbol;
};
constexpr OwnSymbol ownSymbols[] = {
    {"select", "pointer.arrow"},      {"arc", "arrow.clockwise"}, {"filletChamfer", "circle.bottomhalf.filled"},
    {"extrude", "arrow.up.and.down"}, {"newSketch", "plus.square"}, {"convertToAssembly", "folder.badge.plus"},
    {"addPart", "cube"},
};

std::string symbolOf(const ToolbarItemDef& tool) {
    const auto own = std::find_if(std::begin(ownSymbols), std::end(ownSymbols),
                                  [&tool](const OwnSymbol& row) { return row.toolId == tool.id; });
    return own != std::end(ownSymbols) ? std::string(own->symbol) : tool.icon.macSymbol();
}

// A tool's action as this toolbar's command; none where the window has nothing to carry it out with
// (the part-properties panel opens from the feature tree).
std::optional<ToolbarCommand> commandOf(const ToolbarAction& action) {
    switch (action.kind) {
        case ToolKind::setToolMode: return ToolbarCommand::setToolMode(action.toolMode);
        case ToolKind::showExtrude: return ToolbarCommand::of(Command::extrude);
        case ToolKind::showRevolve: return ToolbarCommand::of(Command::revolve);
        case ToolKind::showSketchCreation: return ToolbarCommand::of(Command::newSketch);
        case ToolKind::showExport: return ToolbarCommand::of(Command::exportModel);
        case ToolKind::showPartProperties: return std::nullopt;
        case ToolKind::linkExternalPart: return ToolbarCommand::of(Command::linkExternalPart);
        case ToolKind::linkExternalAssembly: return ToolbarCommand::of(Command::linkExternalAssembly);
        case ToolKind::addInlinePart: return ToolbarCommand::of(Command::addInlinePart);
        case ToolKind::addInlineSubAssembly: return ToolbarCommand::of(Command::addInlineSubAssembly);
        case ToolKind::convertToAssembly: return ToolbarCommand::of(Command::convertToAssembly);
        case ToolKind::addMate: return ToolbarCommand::of(Command::addMate);
    }
    return std::nullopt;
}

// The row's item of the kind: its label, symbol, help text and identifier, enabled while the document
// can be written.
ToolbarItem itemOf(const ToolbarItemDef& tool, ToolbarItem::Kind kind, const ToolbarInputs& inputs) {
    ToolbarItem item;
    item.kind = kind;
    item.label = tool.label;
    item.symbol = symbolOf(tool);
    item.helpText = tool.tooltip;
    item.identifier = tool.automationId;
    item.enabled = !inputs.isReadOnly;
    return item;
}

// A menu offering the tool's own action first and a second way to the same end after it.
ToolbarItem choiceMenu(const ToolbarItemDef& tool, const ToolbarInputs& inputs, ToolbarMenuEntry first,
                       ToolbarMenuEntry second) {
    ToolbarItem item = itemOf(tool, ToolbarItem::Kind::menu, inputs);
    item.sections = {{"", {std::move(first), std::move(second)}}};
    return item;
}

// The tool's item with its command; none where the toolbar has no command for its action.
std::optional<ToolbarItem> itemFor(const ToolbarItemDef& tool, const ToolbarInputs& inputs) {
    const std::optional<ToolbarCommand> command = commandOf(tool.action);
    if (!command) return std::nullopt;
    const ToolbarAction& action = tool.action;
    if (action.kind == ToolKind::setToolMode && action.toolMode.kind == SketchEditorMode::Kind::filletChamfer) {
        // Fillet or chamfer, either with the tool's value (the corner sizes them; the value only rides
        // with the mode). The menu is found by its label: it carries no identifier.
        const double value = action.toolMode.subMode.value;
        ToolbarItem item = choiceMenu(
            tool, inputs,
            {"Fillet", "circle.bottomhalf.filled", true,
             ToolbarCommand::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(value)))},
            {"Chamfer", "triangle.bottomhalf.filled", true,
             ToolbarCommand::setToolMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::chamfer(value)))});
        item.identifier.clear();
        return item;
    }
    switch (action.kind) {
        case ToolKind::setToolMode: {
            ToolbarItem item = itemOf(tool, ToolbarItem::Kind::toolButton, inputs);
            item.toolMode = action.toolMode;
            item.isOn = inputs.toolMode == action.toolMode;
            item.command = *command;
            return item;
        }
        case ToolKind::addInlinePart:
            return choiceMenu(tool, inputs, {"New Inline Part", "plus.square", true, *command},
                              {"Link External Part", "link.badge.plus", true, ToolbarCommand::of(Command::linkExternalPart)});
        case ToolKind::addInlineSubAssembly:
            return choiceMenu(tool, inputs, {"New Inline Sub-Assembly", "plus.square", true, *command},
                              {"Link External Assembly", "link.badge.plus", true,
                               ToolbarCommand::of(Command::linkExternalAssembly)});
        default: {
            ToolbarItem item = itemOf(tool, ToolbarItem::Kind::button, inputs);
            item.command = *command;
            // Export is never disabled, not even while the document is read-only: a locked file can
            // still be written out as a mesh.
            if (action.kind == ToolKind::showExport) item.enabled = true;
            if (action.kind == ToolKind::addMate) {
                item.enabled = item.enabled && inputs.assemblyEntryCount && *inputs.assemblyEntryCount >= 2;
            }
            return item;
        }
    }
}

// The items of the tools that `wanted` keeps, in the table's order.
template <typename Wanted>
void appendItemsOf(const std::vector<ToolbarItemDef>& tools, const ToolbarInputs& inputs, Wanted wanted,
                   std::vector<ToolbarItem>& items) {
    for (const ToolbarItemDef& tool : tools) {
        if (!wanted(tool)) continue;
        if (std::optional<ToolbarItem> item = itemFor(tool, inputs)) items.push_back(std::move(*item));
    }
}

// The sketch's first group: the tools that set the sketch tool, then the Constraints menu.
bool setsTheTool(const ToolbarItemDef& tool) { return tool.action.kind == ToolKind::setToolMode; }

std::vector<ToolbarItem> sketchItems(const ToolbarInputs& inputs) {
    std::vector<ToolbarItem> items;
    appendItemsOf(ToolbarDefinitions::sketchTools(), inputs, setsTheTool, items);
    ToolbarItem constraints;
    constraints.kind = ToolbarItem::Kind::menu;
    constraints.label = "Constraints";
    constraints.symbol = "link";
    constraints.identifier = constraintsMenuIdentifier;
    constraints.enabled = !inputs.isReadOnly;
    constraints.sections = constraintMenuSections(inputs.editor);
    items.push_back(std::move(constraints));
    // The features after it, as a group of their own.
    const std::size_t features = items.size();
    appendItemsOf(ToolbarDefinitions::sketchTools(), inputs, [](const ToolbarItemDef& tool) { return !setsTheTool(tool); },
                  items);
    for (std::size_t i = features; i < items.size(); ++i) items[i].group = 1;
    return items;
}

}  // namespace

ToolbarLayout toolbarLayout(const DocumentContext& context) {
    return std::visit(
        [](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, DocumentContext::Part>) return ToolbarLayout::part;
            else if constexpr (std::is_same_v<Case, DocumentContext::Sketch>) return ToolbarLayout::sketch;
            else return ToolbarLayout::assembly;
        },
        context.value());
}

std::vector<ToolbarItem> toolbarItems(const ToolbarInputs& inputs) {
    std::vector<ToolbarItem> items;
    switch (toolbarLayout(inputs.context)) {
        case ToolbarLayout::part:
            // A part inside an assembly is already in one.
            appendItemsOf(ToolbarDefinitions::partTools(), inputs,
                          [&inputs](const ToolbarItemDef& tool) {
                              return tool.action.kind != ToolKind::convertToAssembly || !inputs.assemblyEntryCount;
                          },
                          items);
            break;
        case ToolbarLayout::sketch: items = sketchItems(inputs); break;
        case ToolbarLayout::assembly:
            appendItemsOf(ToolbarDefinitions::assemblyTools(), inputs, [](const ToolbarItemDef&) { return true; }, items);
            break;
    }
    return items;
}

std::vector<ToolbarMenuSection> constraintMenuSections(const SketchEditor* editor) {
    const auto section = [editor](std::string title, const std::vector<ConstraintDefinition>& rows) {
        ToolbarMenuSection result{std::move(title), {}};
        for (const ConstraintDefinition& row : rows) {
            const bool applicable = editor != nullptr && editor->canApplyConstraint(row.kind);
            result.entries.push_back({row.label, row.icon.macSymbol(), applicable, ToolbarCommand::applyConstraint(row.kind)});
        }
        return result;
    };
    return {section("Geometric", ConstraintDefinitions::geometric()),
            section("Dimensional", ConstraintDefinitions::dimensional())};
}

std::optional<SketchEditorMode> toolModeAfterToggle(const SketchEditorMode& buttonMode, bool turnedOn) {
    if (turnedOn) return buttonMode;
    if (buttonMode == SketchEditorMode::select()) return std::nullopt;
    return SketchEditorMode::select();
}

}  // namespace zintrel
