// The document window's toolbar as data, which the window's toolbar is built from: the tools of the
// sketch, part and assembly contexts, each with its identifier, label, icon, the
// contexts that show it, what it does, its automation identifier and its help text, and the rule
// that hides every editing tool of a read-only document (selecting stays).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/PlatformIcon.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

enum class ToolbarContext { sketch, part, assembly };

struct ToolbarAction {
    enum class Kind {
        setToolMode,  // toolMode
        showExtrude,
        showRevolve,
        showSketchCreation,
        showExport,
        showPartProperties,
        linkExternalPart,
        linkExternalAssembly,
        addInlinePart,
        addInlineSubAssembly,
        convertToAssembly,
        addMate,
    };

    Kind kind = Kind::setToolMode;
    SketchEditorMode toolMode;  // setToolMode only

    static ToolbarAction setToolMode(SketchEditorMode mode) { return {Kind::setToolMode, mode}; }
    static ToolbarAction of(Kind kind) { return {kind, {}}; }
    // The same case; two setToolMode actions also need equal modes.
    bool operator==(const ToolbarAction& other) const {
        return kind == other.kind && (kind != Kind::setToolMode || toolMode == other.toolMode);
    }
};

struct ToolbarItemDef {
    std::string id;  // unique among all tools
    std::string label;
    PlatformIcon icon;
    std::set<ToolbarContext> contexts;
    ToolbarAction action;
    std::string automationId;  // not unique: both export tools share one
    std::string tooltip;

    bool operator==(const ToolbarItemDef&) const = default;
};

// Each table is made once, on first use (safely from any thread), and returned by reference.
struct ToolbarDefinitions {
    static const std::vector<ToolbarItemDef>& sketchTools();
    static const std::vector<ToolbarItemDef>& partTools();
    static const std::vector<ToolbarItemDef>& assemblyTools();
    // The three groups in that order.
    static const std::vector<ToolbarItemDef>& allTools();

    // Whether the tool shows in the context: only in its own contexts, and in a read-only document
    // only Select.
    static bool isToolVisible(const ToolbarItemDef& tool, ToolbarContext context, bool isReadOnly);
};

}  // namespace zintrel
