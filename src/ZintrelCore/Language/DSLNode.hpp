// The syntax tree of the part-description language, shared by both dialects: one closed tagged
// union of 31 cases whose variant index is the case number. Nodes are immutable values that own
// their children through shared pointers, so copies share subtrees.
//
// Trees from text can be very deep (a long chain of `.fillet(1)` calls nests one modifierChain per
// call). Equality and destruction therefore walk the tree with an explicit stack, never by
// recursion, and a tree of any depth can be compared and dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ZintrelCore/Document/Features.hpp"

namespace zintrel {

class DSLNode;
using DSLNodePtr = std::shared_ptr<const DSLNode>;  // null stands for an absent optional child
using DSLNodeList = std::vector<DSLNodePtr>;        // entries are never null

class DSLNode {
public:
    // Older dialect.
    struct Sketch { DSLNodePtr boundary; DSLNodePtr holes; DSLNodePtr modifier; };
    struct Part { DSLNodePtr sketch; DSLNodePtr operation; };
    // Both dialects.
    struct Group { DSLNodeList children; DSLNodePtr modifier; };
    struct Point { double x, y; };
    struct Line { DSLNodePtr to; DSLNodePtr modifier; };
    struct Arc { DSLNodePtr center; double radius, startAngle, endAngle; };
    struct Circle { double radius; };
    struct Chamfer { double radius; };
    struct Fillet { double radius; };
    struct Extrude { double height; };
    struct Hole { DSLNodePtr path; };
    struct ModifierChain { DSLNodePtr base; DSLNodePtr modifier; };
    // Document dialect.
    struct DodiDocument { std::string name; DSLNodeList features; };
    struct DodiSketch {
        std::string name;
        DSLNodePtr plane;
        std::vector<DSLNodeList> profiles;
        std::vector<DSLNodeList> holes;
        DSLNodePtr operation;
    };
    struct SketchPlanePreset { std::string preset; };
    struct SketchPlanePresetOffset { std::string preset; double offset; };
    struct SketchPlaneCustom { DSLNodePtr origin, normal, xAxis; };
    struct SketchPlaneCustomDistance { DSLNodePtr normal, xAxis; double distance; };
    struct DodiLine { DSLNodePtr to; DSLNodePtr modifier; };
    struct DodiArc { DSLNodePtr to; double radius; std::string direction; DSLNodePtr modifier; };
    struct CircleShape { DSLNodePtr center; double radius; };
    struct RectangleShape { DSLNodePtr center; double width, height; };
    struct DodiExtrude { std::string name; double height; DSLNodePtr draftAngle; DOdi::BooleanOperation operation; };
    struct DodiRevolve { std::string name; DSLNodePtr axis; DSLNodePtr angle; DOdi::BooleanOperation operation; };
    struct Vec2D { double x, y; };
    struct Vec3D { double x, y, z; };
    struct Axis { DSLNodePtr origin, direction; };
    struct AngleDegrees { double value; };
    struct AngleRadians { double value; };
    struct Close {};
    struct ErrorPlaceholder {};

    using Value = std::variant<Sketch, Part, Group, Point, Line, Arc, Circle, Chamfer, Fillet, Extrude, Hole,
                               ModifierChain, DodiDocument, DodiSketch, SketchPlanePreset, SketchPlanePresetOffset,
                               SketchPlaneCustom, SketchPlaneCustomDistance, DodiLine, DodiArc, CircleShape,
                               RectangleShape, DodiExtrude, DodiRevolve, Vec2D, Vec3D, Axis, AngleDegrees,
                               AngleRadians, Close, ErrorPlaceholder>;
    static constexpr std::array<std::string_view, 31> caseNames{
        "sketch",        "part",           "group",        "point",
        "line",          "arc",            "circle",       "chamfer",
        "fillet",        "extrude",        "hole",         "modifierChain",
        "dodiDocument",  "dodiSketch",     "sketchPlanePreset", "sketchPlanePresetOffset",
        "sketchPlaneCustom", "sketchPlaneCustomDistance", "dodiLine", "dodiArc",
        "circleShape",   "rectangleShape", "dodiExtrude",  "dodiRevolve",
        "vec2D",         "vec3D",          "axis",         "angleDegrees",
        "angleRadians",  "close",          "errorPlaceholder"};

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    DSLNode(Case payload) : value_(std::move(payload)) {}  // NOLINT: each case converts to a node

    DSLNode(const DSLNode&) = default;
    DSLNode(DSLNode&&) noexcept = default;
    DSLNode& operator=(const DSLNode&) = default;
    DSLNode& operator=(DSLNode&&) noexcept = default;
    ~DSLNode();

    // A shared node of the given case, for the child fields.
    template <class Case>
    static DSLNodePtr make(Case payload) {
        return std::make_shared<DSLNode>(std::move(payload));
    }

    const Value& value() const { return value_; }
    std::size_t caseIndex() const { return value_.index(); }
    std::string_view caseName() const { return caseNames[value_.index()]; }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value_);
    }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value_);
    }

    // The node as messages print it: the case name with its payload, children to a few levels
    // ("dodiLine(vec2D(1.0, 0.0), nil)"); deeper children print as "...".
    std::string description() const;

    // Same case and equal payloads: numbers numerically (a NaN equals nothing), children
    // recursively, absent children equal only absent ones, lists element by element.
    friend bool operator==(const DSLNode& a, const DSLNode& b);

private:
    Value value_;
};

}  // namespace zintrel
