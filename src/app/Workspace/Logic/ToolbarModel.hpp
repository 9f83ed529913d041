// The window toolbar as data: which items the part, sketch and assembly layouts show, their labels,
// symbols, help texts and identifiers, whether each is enabled or pressed, and what a click asks for.
// The tools, their order, labels, help texts, identifiers and actions are the UI model's toolbar
// table (`ToolbarDefinitions`); this adds how the window shows them (its own symbols for some, the
// menus that offer a second way, the Constraints menu, the groups) and when each is enabled.
// Nothing here keeps state: the items are computed from the editor's context, the read-only flag,
// the assembly's size, the window's sketch tool and the sketch editor's selection every time they
// are asked for, so the widget only lays them out. No toolkit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "SharedUIModel/EditorHub/DocumentContext.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class SketchEditor;

enum class ToolbarLayout { part, sketch, assembly };

ToolbarLayout toolbarLayout(const DocumentContext& context);

// What an item or a menu entry asks the window for when chosen.
struct ToolbarCommand {
    enum class Kind {
        newSketch,
        convertToAssembly,
        exportModel,
        addInlinePart,
        linkExternalPart,
        addInlineSubAssembly,
        linkExternalAssembly,
        addMate,
        extrude,
        revolve,
        setToolMode,      // toolMode: a tool button turned on, Fillet or Chamfer
        applyConstraint,  // constraint
    };

    Kind kind = Kind::newSketch;
    SketchEditorMode toolMode;
    SketchEditorConstraintKind constraint = SketchEditorConstraintKind::coincident;

    static ToolbarCommand of(Kind kind) { return {kind, {}, {}}; }
    static ToolbarCommand setToolMode(SketchEditorMode mode) { return {Kind::setToolMode, mode, {}}; }
    static ToolbarCommand applyConstraint(SketchEditorConstraintKind kind) {
        return {Kind::applyConstraint, {}, kind};
    }
    bool operator==(const ToolbarCommand& other) const {
        return kind == other.kind && (kind != Kind::setToolMode || toolMode == other.toolMode) &&
               (kind != Kind::applyConstraint || constraint == other.constraint);
    }
};

struct ToolbarMenuEntry {
    std::string label;
    std::string symbol;
    bool enabled = true;
    ToolbarCommand command;
};

struct ToolbarMenuSection {
    std::string title;  // empty: an untitled section
    std::vector<ToolbarMenuEntry> entries;
};

struct ToolbarItem {
    enum class Kind { button, toolButton, menu };

    Kind kind = Kind::button;
    std::string label;
    std::string symbol;
    std::string helpText;    // empty: none
    std::string identifier;  // the accessibility identifier; empty: none
    bool enabled = true;
    // The sketch layout has two groups, tools and constraints (0), then features (1); other layouts one.
    int group = 0;
    // Tool buttons: the tool they stand for, and whether the window's tool is that one.
    SketchEditorMode toolMode;
    bool isOn = false;
    // Buttons: what a click asks for (tool buttons go through toolModeAfterToggle instead).
    ToolbarCommand command;
    // Menus: their entries; the Constraints menu's are filled by constraintMenuSections.
    std::vector<ToolbarMenuSection> sections;
};

// Everything the toolbar reads.
struct ToolbarInputs {
    DocumentContext context = DocumentContext::part({});
    bool isReadOnly = false;
    // The current assembly's entry count; none without an assembly.
    std::optional<std::size_t> assemblyEntryCount;
    SketchEditorMode toolMode;
    // The sketch scene's editor; null before the scene exists or while it has none.
    const SketchEditor* editor = nullptr;
};

// The items of the layout the context chooses, in order. The flexible spacer and the window's own
// items follow them and are not listed here.
std::vector<ToolbarItem> toolbarItems(const ToolbarInputs& inputs);

// The identifier of the Constraints menu, whose entries follow the sketch selection.
inline constexpr const char* constraintsMenuIdentifier = "toolbar.constraints";

// The Constraints menu: "Geometric" then "Dimensional", one entry per palette row, each enabled
// exactly when the editor can build that kind from its selection (never without an editor). The
// menu as a whole is disabled while the document is read-only; its entries do not say so.
std::vector<ToolbarMenuSection> constraintMenuSections(const SketchEditor* editor);

// The window's tool after a tool button was turned on or off: on takes the button's tool, off goes
// back to select, and Select turned off stays on (none: the tool is left as it is).
std::optional<SketchEditorMode> toolModeAfterToggle(const SketchEditorMode& buttonMode, bool turnedOn);

}  // namespace zintrel
