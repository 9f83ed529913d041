/*
 * Builds the toolbar tables and decides which of their tools show. Two helpers turn arguments into
 * items, the three context tables are made from them, and allTools joins copies of those tables.
 * isToolVisible then judges one item by its contexts, its identifier and the read-only flag, so it
 * depends on the identifiers written in the tables.
 */
#include "SharedUIModel/UIModel/ToolbarDefinitions.hpp"

namespace zintrel {
namespace {

using Action = ToolbarAction;
using ToolbarKind = ToolbarAction::Kind;

// Gives the item exactly one context; a tool for several contexts would need its set filled
// another way.
ToolbarItemDef tool(std::string id, std::string label, const PlatformIcon& icon, ToolbarContext context, ToolbarAction action,
                    std::string automationId, std::string tooltip) {
    // The values follow the field order of ToolbarItemDef. Several fields are strings, so swapping
    // two of them there would still compile and put texts in the wrong place.
    return {std::move(id), std::move(label), icon, {context}, action, std::move(automationId), std::move(tooltip)};
}

ToolbarItemDef sketchTool(std::string id, std::string label, const PlatformIcon& icon, SketchEditorMode mode,
                          std::string tooltip) {
    // Built before the call below, which moves id away: the order in which arguments are evaluated
    // is not fixed, so reading id there could find it already emptied. "line" gives
    // "toolbar.tool.line".
    std::string automationId = "toolbar.tool." + id;
    return tool(std::move(id), std::move(label), icon, ToolbarContext::sketch, Action::setToolMode(mode),
                std::move(automationId), std::move(tooltip));
}

// The fillet/chamfer tool starts filleting with this radius (document length units).
constexpr double initialFilletRadius = 2.0;

}  // namespace

const std::vector<ToolbarItemDef>& ToolbarDefinitions::sketchTools() {
    using Mode = SketchEditorMode;
    // The first six tools switch the sketch editor's mode and go through sketchTool. Extrude and
    // Revolve carry an action of their own, so they use tool and spell out an automation
    // identifier without the "tool." part. The identifier "select" is also compared in
    // isToolVisible and must change in both places.
    static const std::vector<ToolbarItemDef> table{
        sketchTool("select", "Select", PlatformIcon::select(), Mode::select(),
                   "Select and move sketch elements"),
        sketchTool("line", "Line", PlatformIcon::line(), Mode::drawLine(), "Draw a line between two points"),
        sketchTool("rectangle", "Rectangle", PlatformIcon::rectangle(), Mode::drawRectangle(),
                   "Draw a rectangle"),
        sketchTool("circle", "Circle", PlatformIcon::circle(), Mode::drawCircle(), "Draw a circle"),
        sketchTool("arc", "Arc", PlatformIcon::arc(), Mode::drawArc(), "Draw an arc"),
        sketchTool("filletChamfer", "Fillet/Chamfer", PlatformIcon::filletChamfer(),
                   Mode::filletChamfer(FilletChamferSubMode::fillet(initialFilletRadius)),
                   "Apply fillet or chamfer to a corner"),
        tool("extrude", "Extrude", PlatformIcon::extrude(), ToolbarContext::sketch,
             Action::of(ToolbarKind::showExtrude), "toolbar.extrude",
             "Extrude a sketch region into a 3D solid"),
        tool("revolve", "Revolve", PlatformIcon::revolve(), ToolbarContext::sketch,
             Action::of(ToolbarKind::showRevolve), "toolbar.revolve",
             "Revolve a sketch region around an axis"),
    };
    return table;
}

const std::vector<ToolbarItemDef>& ToolbarDefinitions::partTools() {
    // Export has an entry here and one in assemblyTools, with identifiers "export.part" and
    // "export.assembly" that stay distinct once allTools joins the tables. They share
    // "toolbar.export", but as their contexts differ, isToolVisible does not accept both for the
    // same context.
    static const std::vector<ToolbarItemDef> table{
        tool("newSketch", "New Sketch", PlatformIcon::newSketch(), ToolbarContext::part,
             Action::of(ToolbarKind::showSketchCreation), "toolbar.newSketch",
             "Create a new sketch on a plane"),
        tool("convertToAssembly", "Convert to Assembly", PlatformIcon::convertToAssembly(),
             ToolbarContext::part, Action::of(ToolbarKind::convertToAssembly), "toolbar.convertToAssembly",
             "Convert this part to an assembly document"),
        tool("export.part", "Export", PlatformIcon::exportIcon(), ToolbarContext::part,
             Action::of(ToolbarKind::showExport), "toolbar.export", "Export the model as STL"),
    };
    return table;
}

const std::vector<ToolbarItemDef>& ToolbarDefinitions::assemblyTools() {
    // As in partTools, no identifier here is "select", so a read-only document shows none of these
    // tools, Export included.
    static const std::vector<ToolbarItemDef> table{
        tool("addPart", "Add Part", PlatformIcon::addPart(), ToolbarContext::assembly,
             Action::of(ToolbarKind::addInlinePart), "toolbar.addPart", "Add a part to the assembly"),
        tool("addSubAssembly", "Add Sub-Assembly", PlatformIcon::addSubAssembly(), ToolbarContext::assembly,
             Action::of(ToolbarKind::addInlineSubAssembly), "toolbar.addSubAssembly", "Add a sub-assembly"),
        tool("addMate", "Add Mate", PlatformIcon::mate(), ToolbarContext::assembly,
             Action::of(ToolbarKind::addMate), "toolbar.addMate", "Add a mate constraint between two faces"),
        tool("export.assembly", "Export", PlatformIcon::exportIcon(), ToolbarContext::assembly,
             Action::of(ToolbarKind::showExport), "toolbar.export", "Export the model as STL"),
    };
    return table;
}

const std::vector<ToolbarItemDef>& ToolbarDefinitions::allTools() {
    // The lambda fills the list before it becomes const: 8 sketch, 3 part and 4 assembly tools
    // make 15. The group functions build their own tables when first called here; none of them may
    // call allTools, as re-entering the initialisation of this static is undefined.
    static const std::vector<ToolbarItemDef> table = [] {
        std::vector<ToolbarItemDef> all;
        // Pointers avoid copying each whole table into the initialiser list; only the items are
        // copied, into all.
        for (const std::vector<ToolbarItemDef>* group : {&sketchTools(), &partTools(), &assemblyTools()})
            all.insert(all.end(), group->begin(), group->end());
        return all;
    }();
    return table;
}

bool ToolbarDefinitions::isToolVisible(const ToolbarItemDef& tool, ToolbarContext context, bool isReadOnly) {
    // The context is tested first, so being read-only does not bring Select into other contexts:
    // "select" in a read-only sketch gives true, "line" there false, and "select" in a part false.
    if (!tool.contexts.contains(context)) return false;
    return tool.id == "select" || !isReadOnly;
}

}  // namespace zintrel
