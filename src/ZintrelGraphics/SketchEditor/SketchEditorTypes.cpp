/*
 * Turns the editor's plain values into text, keys and hashes, and builds those actions that carry
 * a payload. Names come from constant tables indexed by the numeric value of an enum, so the order
 * of each table and of its enum in the header must change together. The payload factories start
 * from a default action of the right kind and fill in its fields, and the describe overloads read
 * those fields back, calling themselves for nested lists. The constraint kind functions share one
 * table, which serves both the lookup by kind and the reverse search by raw value. The hash at the
 * end lets selected items be keys in unordered containers.
 */
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

#include <array>
#include <string_view>

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {
namespace {

// Indexed by EditorAction::Kind. The array size catches a surplus name at compile time, but a
// missing one would leave an empty last entry and swapped names would go unnoticed.
constexpr std::array<std::string_view, 12> actionNames{
    "none",           "selectionChanged", "hoverChanged",  "sketchModified",        "updateGhostPreview",
    "hideGhostPreview", "boxSelectionChanged", "checkpointReached", "modeChanged", "showSketchContextMenu",
    "requestConstraintValueInput", "multiple"};
// Indexed by SketchEditorMode::Kind, in declaration order.
constexpr std::array<std::string_view, 6> modeNames{"select",   "drawLine", "drawRectangle",
                                                    "drawCircle", "drawArc", "filletChamfer"};

std::string describe(const SketchEditorMode& mode) {
    std::string text(modeNames[static_cast<std::size_t>(mode.kind)]);
    // Only this tool has a payload, so every other mode prints as its bare name, such as
    // "drawLine".
    if (mode.kind == SketchEditorMode::Kind::filletChamfer) {
        text += mode.subMode.kind == FilletChamferSubMode::Kind::fillet ? "(fillet " : "(chamfer ";
        text += formatDouble(mode.subMode.value) + ")";
    }
    return text;
}

// Gives entries in list order, for example [0 "Parallel", 3 "Fillet"], and [] for an empty list.
// Labels are inserted without escaping.
std::string describe(const std::vector<EditorAction::ConstraintEntry>& entries) {
    std::string text = "[";
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(entries[k].index) + " \"" + entries[k].label + "\"";
    }
    return text + "]";
}

// Both views point at string literals, so what label() and rawValue() return stays valid for the
// whole run.
struct KindNames {
    std::string_view rawValue;
    std::string_view label;
};
// Row k belongs to the kind whose numeric value is k: "pointOnLine" is row 11 and "angle" is row
// 21. Menus carry the raw values, so changing one breaks the match with any text that still holds
// the old one.
constexpr std::array<KindNames, constraintKindCount> kindNames{{
    {"coincident", "Coincident"},
    {"coincidentWithOrigin", "Coincident with Origin"},
    {"horizontal", "Horizontal"},
    {"vertical", "Vertical"},
    {"parallel", "Parallel"},
    {"perpendicular", "Perpendicular"},
    {"tangent", "Tangent"},
    {"equalLength", "Equal Length"},
    {"equalRadius", "Equal Radius"},
    {"symmetric", "Symmetric"},
    {"midpoint", "Midpoint"},
    {"pointOnLine", "Point on Line"},
    {"pointOnCircle", "Point on Circle"},
    {"fixed", "Fixed"},
    {"distance", "Distance"},
    {"horizontalDistance", "Horizontal Distance"},
    {"verticalDistance", "Vertical Distance"},
    {"perpendicularDistance", "Perpendicular Distance"},
    {"lineLength", "Line Length"},
    {"radius", "Radius"},
    {"diameter", "Diameter"},
    {"angle", "Angle"},
}};

}  // namespace

const std::array<SketchEditorConstraintKind, constraintKindCount>& allConstraintKinds() {
    // Built once on the first call, so the returned reference stays valid afterwards. The cast
    // relies on the enumerators running from 0 without gaps.
    static const std::array<SketchEditorConstraintKind, constraintKindCount> kinds = [] {
        std::array<SketchEditorConstraintKind, constraintKindCount> all{};
        for (std::size_t k = 0; k < constraintKindCount; ++k) all[k] = static_cast<SketchEditorConstraintKind>(k);
        return all;
    }();
    return kinds;
}

std::string_view label(SketchEditorConstraintKind kind) { return kindNames[static_cast<std::size_t>(kind)].label; }

std::string_view rawValue(SketchEditorConstraintKind kind) {
    return kindNames[static_cast<std::size_t>(kind)].rawValue;
}

// Rests on declaration order: distance is 14 and angle 21, so a kind added after distance counts
// as dimensional.
bool isDimensional(SketchEditorConstraintKind kind) { return kind >= SketchEditorConstraintKind::distance; }

// The match is exact and case-sensitive: "pointOnLine" gives its kind, while the label "Point on
// Line" gives nullopt.
std::optional<SketchEditorConstraintKind> constraintKindFromRawValue(std::string_view text) {
    for (std::size_t k = 0; k < constraintKindCount; ++k)
        if (kindNames[k].rawValue == text) return static_cast<SketchEditorConstraintKind>(k);
    return std::nullopt;
}

// Fields that belong to other kinds keep their defaults, which matters because equality of actions
// compares every field.
EditorAction EditorAction::modeChanged(SketchEditorMode newMode) {
    EditorAction action = of(Kind::modeChanged);
    action.mode = newMode;
    return action;
}

EditorAction EditorAction::showSketchContextMenu(std::vector<ConstraintEntry> constraints,
                                                 std::vector<ConstraintEntry> filletChamfers, ScreenPosition at) {
    EditorAction action = of(Kind::showSketchContextMenu);
    action.removableConstraints = std::move(constraints);
    action.removableFilletChamfers = std::move(filletChamfers);
    action.screenPosition = at;
    return action;
}

EditorAction EditorAction::requestConstraintValueInput(std::int64_t index, double value, DOdi::UnitKind kind,
                                                       bool flippable, ScreenPosition at) {
    EditorAction action = of(Kind::requestConstraintValueInput);
    action.constraintIndex = index;
    action.currentValue = value;
    action.valueKind = kind;
    action.isFlippable = flippable;
    action.screenPosition = at;
    return action;
}

EditorAction EditorAction::multiple(std::vector<EditorAction> list) {
    EditorAction action = of(Kind::multiple);
    action.actions = std::move(list);
    return action;
}

// Kinds without a payload fall through to the default case and print their name alone. A list
// recurses into its actions, so nested lists print nested, and an empty one gives "multiple([])".
std::string describe(const EditorAction& action) {
    std::string text(actionNames[static_cast<std::size_t>(action.kind)]);
    const std::string at = "(" + formatFloat(action.screenPosition.x) + ", " + formatFloat(action.screenPosition.y) + ")";
    switch (action.kind) {
        case EditorAction::Kind::modeChanged:
            return text + "(" + describe(action.mode) + ")";
        case EditorAction::Kind::showSketchContextMenu:
            return text + "(" + describe(action.removableConstraints) + ", " +
                   describe(action.removableFilletChamfers) + ", " + at + ")";
        case EditorAction::Kind::requestConstraintValueInput:
            // Here "fixed" means the value is not flippable; it has nothing to do with the
            // constraint kind of that name.
            return text + "(" + std::to_string(action.constraintIndex) + ", " + formatDouble(action.currentValue) +
                   (action.valueKind == DOdi::UnitKind::length ? ", length, " : ", angle, ") +
                   (action.isFlippable ? "flippable, " : "fixed, ") + at + ")";
        case EditorAction::Kind::multiple: {
            text += "([";
            for (std::size_t k = 0; k < action.actions.size(); ++k) {
                if (k > 0) text += ", ";
                text += describe(action.actions[k]);
            }
            return text + "])";
        }
        default:
            return text;
    }
}

}  // namespace zintrel

// Interleaves three keys per index: segment 2 gives 6, its start point 7 and any other point on it
// 8. Only the fields that matter for the selection's kind are read, so equal selections hash
// equally.
std::size_t std::hash<zintrel::SketchSelection>::operator()(const zintrel::SketchSelection& s) const noexcept {
    // A negative index wraps to a large unsigned value, which is well defined and keeps the
    // arithmetic below free of signed overflow.
    const std::uint64_t index = static_cast<std::uint64_t>(
        s.kind == zintrel::SketchSelection::Kind::segment ? s.index : s.endpointRef.segmentIndex);
    const std::uint64_t tag = s.kind == zintrel::SketchSelection::Kind::segment
                                  ? 0
                                  : (s.endpointRef.endpoint == zintrel::DOdi::EndpointRef::Endpoint::start ? 1 : 2);
    return std::hash<std::uint64_t>{}(index * 3 + tag);
}
