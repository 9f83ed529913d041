// The path-builder model of the older dialect: drawing statements (points, lines, arcs, circles,
// Close, groups) whose corners may carry a chamfer or fillet, the path elements they become, and
// the sketch and part values built from them. A small declarative model of its own: nothing
// converts between it and the document model's sketches and parts.
//
// Coordinates are 2D, angles radians; the point at angle a on a circle of centre c and radius r
// is c + r·(cos a, sin a). Blocks of statements are callables returning a Path, and the builders
// are plain functions that collect statements into lists and assemble the final path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel::PathModel {

// ---- corner treatments ----

enum class PathModifierType { chamfer, fillet };

// A corner treatment: a chamfer cut back by `radius`, or a fillet of that radius.
struct PathModifier {
    double radius = 0;
    PathModifierType modifierType = PathModifierType::fillet;
};

struct ChamferModifier {
    double radius;
    static constexpr PathModifierType modifierType = PathModifierType::chamfer;
    operator PathModifier() const { return {radius, modifierType}; }  // NOLINT: a chamfer is a modifier
};

struct FilletModifier {
    double radius;
    static constexpr PathModifierType modifierType = PathModifierType::fillet;
    operator PathModifier() const { return {radius, modifierType}; }  // NOLINT: a fillet is a modifier
};

// The treatment of one end of a path element: a chamfer, a fillet (each with its size) or none.
struct EndCap {
    enum class Kind { chamfer, fillet, none };

    Kind kind = Kind::none;
    double radius = 0;

    static EndCap chamfer(double radius) { return {Kind::chamfer, radius}; }
    static EndCap fillet(double radius) { return {Kind::fillet, radius}; }
    static EndCap none() { return {}; }
    // The cap of a modifier; none without one.
    static EndCap of(const std::optional<PathModifier>& modifier);

    bool isExplicit() const { return kind != Kind::none; }
    bool operator==(const EndCap&) const = default;
};

// ---- path elements and paths ----

struct LineElement {
    Vec2d from, to;
    EndCap startCap, endCap;
    bool operator==(const LineElement&) const = default;
};

// From the point at startAngle to the point at endAngle.
struct ArcElement {
    Vec2d center;
    double radius, startAngle, endAngle;
    EndCap startCap, endCap;
    bool operator==(const ArcElement&) const = default;
};

using PathElement = std::variant<LineElement, ArcElement>;

Vec2d startPoint(const PathElement& element);
Vec2d endPoint(const PathElement& element);
const EndCap& startCap(const PathElement& element);
const EndCap& endCap(const PathElement& element);

struct Path {
    std::vector<PathElement> elements;
    bool operator==(const Path&) const = default;
};

using PathBlock = std::function<Path()>;

// ---- statements ----

struct Point {
    double x, y;
    Vec2d vec2() const { return {x, y}; }
};

// Statements whose corners a modifier can treat offer modified(by:); a copy with the modifier.
template <class T>
concept PathModifiable = requires(const T& statement, PathModifier modifier) {
    { statement.modified(modifier) } -> std::same_as<T>;
};

struct Line {
    Point to;
    std::optional<PathModifier> modifier;

    Line modified(PathModifier by) const { return {to, by}; }
    Line chamfer(double radius) const { return modified(ChamferModifier{radius}); }
    Line fillet(double radius) const { return modified(FilletModifier{radius}); }
};

struct Arc {
    Point center;
    double radius, startAngle, endAngle;
};

struct Circle {
    double radius;
};

struct Close {};

struct Group {
    // Runs the block once and keeps its path's elements; the block is kept and run again when the
    // group is assembled into a path.
    explicit Group(PathBlock block);
    Group(std::vector<PathElement> groupElements, std::optional<PathModifier> groupModifier)
        : elements(std::move(groupElements)), modifier(groupModifier) {}

    Group modified(PathModifier by) const;
    Group chamfer(double radius) const { return modified(ChamferModifier{radius}); }
    Group fillet(double radius) const { return modified(FilletModifier{radius}); }

    PathBlock builder;
    std::vector<PathElement> elements;
    std::optional<PathModifier> modifier;
};

static_assert(PathModifiable<Line> && PathModifiable<Group>);

// What one statement contributes to a path; unnamed fields are empty.
struct PathBuilderExpression {
    std::vector<PathElement> elements;
    std::optional<Vec2d> updatesCurrentPoint;
    std::optional<Vec2d> lineTo;
    std::optional<double> circleRadius;
    std::optional<PathModifier> modifier;
    bool shouldClose = false;
    PathBlock groupBuilder;
};

// ---- sketches and parts ----

struct Hole {
    explicit Hole(Path holePath) : path(std::move(holePath)) {}
    explicit Hole(const PathBlock& block) : path(block()) {}
    Path path;
    bool operator==(const Hole&) const = default;
};

struct Part;

struct Sketch {
    Sketch(Path boundaryPath, std::vector<Hole> sketchHoles)
        : boundary(std::move(boundaryPath)), holes(std::move(sketchHoles)) {}
    // Runs the boundary block, then the holes block.
    Sketch(const PathBlock& boundaryBlock, const std::function<std::vector<Hole>()>& holesBlock);

    Part extrude(double height) const;
    template <class Modifier>
    Part modified(const Modifier& by) const;

    Path boundary;
    std::vector<Hole> holes;
    bool operator==(const Sketch&) const = default;
};

struct PartOperation {
    double height;  // the one operation: an extrusion by this height
    static PartOperation extrude(double height) { return {height}; }
    bool operator==(const PartOperation&) const = default;
};

struct Part {
    Sketch sketch;
    PartOperation operation;
    bool operator==(const Part&) const = default;
};

// What turns a sketch into a part.
template <class T>
concept Sketch2BodyModifier = requires(const T& modifier, const Sketch& sketch) {
    { modifier.body(sketch) } -> std::same_as<Part>;
};

struct ExtrudeModifier {
    double height;
    Part body(const Sketch& content) const { return {content, PartOperation::extrude(height)}; }
};

inline Part Sketch::extrude(double height) const { return {*this, PartOperation::extrude(height)}; }

template <class Modifier>
Part Sketch::modified(const Modifier& by) const {
    static_assert(Sketch2BodyModifier<Modifier>);
    return by.body(*this);
}

// ---- builders ----

// Statements to expressions, blocks to lists, and the list to the assembled path.
namespace PathBuilder {
// Two points coincide when their squared distance is at most its square.
constexpr double pointTolerance = 1e-9;
inline bool coincide(Vec2d a, Vec2d b) {
    const Vec2d d = a - b;
    return dot(d, d) <= pointTolerance * pointTolerance;
}

using Component = std::vector<PathBuilderExpression>;

PathBuilderExpression buildExpression(const Point& point);
PathBuilderExpression buildExpression(const Line& line);
PathBuilderExpression buildExpression(const Circle& circle);
PathBuilderExpression buildExpression(const Close& close);
PathBuilderExpression buildExpression(const Arc& arc);
PathBuilderExpression buildExpression(const Group& group);

template <class... Expressions>
Component buildBlock(Expressions... expressions) {
    return Component{std::move(expressions)...};
}
Component buildIf(std::optional<PathBuilderExpression> expression);
inline Component buildEitherFirst(Component component) { return component; }
inline Component buildEitherSecond(Component component) { return component; }
Component buildArray(const std::vector<Component>& components);

// Walks the expressions with a current point and a start point: points move them, lines and
// circles start at the current point (the origin without one), Close returns to the start point,
// arcs and groups splice in their elements, and a group's modifier caps its inner corners.
// Never fails.
Path buildFinalResult(const Component& expressions);
}  // namespace PathBuilder

namespace HoleBuilder {
using Component = std::vector<Hole>;

inline Component buildExpression(Hole hole) { return {std::move(hole)}; }
// Up to ten lists, concatenated in order.
template <class... Lists>
    requires(sizeof...(Lists) <= 10)
Component buildBlock(Lists... lists) {
    Component all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}
inline Component buildIf(std::optional<Component> list) { return list ? std::move(*list) : Component{}; }
inline Component buildEitherFirst(Component list) { return list; }
inline Component buildEitherSecond(Component list) { return list; }
Component buildArray(const std::vector<Component>& lists);
inline Component buildFinalResult(Component list) { return list; }
}  // namespace HoleBuilder

}  // namespace zintrel::PathModel
