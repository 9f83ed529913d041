// Constraints from the palette: which selections each kind applies to and what it stores (dimensions
// measured on the geometry as it is), adding and solving, editing a dimension's value, flipping a
// distance to its other solution, construction geometry and removals.
#include <algorithm>
#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchEditor/internal/EditorActions.hpp"

namespace zintrel {
namespace {

using sketcheditor::discreteEdit;
using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;
using Kind = SketchEditorConstraintKind;

// Squared lengths below this give no line to measure against or mirror across.
constexpr double degenerateSquaredLength = 1e-24;
constexpr double degenerateFlipSquaredLength = 1e-12;
// Directions shorter than this have no angle.
constexpr double degenerateDirection = 1e-12;

double cross(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

// The kinds whose value is a length the value field shows and edits as stored.
bool isLengthDimension(SketchConstraint::Kind kind) {
    using SK = SketchConstraint::Kind;
    return kind == SK::distance || kind == SK::horizontalDistance || kind == SK::verticalDistance ||
           kind == SK::lineLength || kind == SK::radius || kind == SK::diameter;
}

// The selection as the constraint table reads it.
struct SelectionView {
    std::vector<std::int64_t> segments;   // every selected segment entry, ascending
    std::vector<EndpointRef> endpoints;   // every selected point entry, in selection order
    std::vector<std::int64_t> lines;      // selected segments that are lines (sketch or reference), ascending
    std::vector<std::int64_t> curves;     // arcs, circles and fillets, ascending
};

}  // namespace

// ---- Measures ------------------------------------------------------------------------------------------

double SketchEditor::currentDistance(EndpointRef a, EndpointRef b) const {
    return length(sketch.position(a) - sketch.position(b));
}

// To the infinite line through the segment's ends (a circle's are its centre).
double SketchEditor::currentPointToLineDistance(EndpointRef point, std::int64_t lineIndex) const {
    const std::optional<ProfileSegment> s = sketch.segment(lineIndex);
    if (!s) return 0;
    const Vec2d a = s->start();
    const Vec2d d = s->end() - a;
    if (!(lengthSquared(d) > degenerateSquaredLength)) return 0;
    return std::abs(cross(d, sketch.position(point) - a)) / length(d);
}

double SketchEditor::currentLineLength(std::int64_t index) const {
    const std::optional<ProfileSegment> s = sketch.segment(index);
    return s ? length(s->end() - s->start()) : 0;
}

// From the first line's direction to the second's, in [0, pi).
double SketchEditor::currentAngle(std::int64_t line1, std::int64_t line2) const {
    const std::optional<ProfileSegment> a = sketch.segment(line1);
    const std::optional<ProfileSegment> b = sketch.segment(line2);
    if (!a || !b) return 0;
    const Vec2d d1 = a->end() - a->start();
    const Vec2d d2 = b->end() - b->start();
    if (!(length(d1) > degenerateDirection) || !(length(d2) > degenerateDirection)) return 0;
    double angle = std::atan2(cross(d1, d2), dot(d1, d2));
    if (angle < 0) angle += pi;
    return angle;
}

// ---- Which constraints fit the selection -----------------------------------------------------------

std::vector<SketchConstraint> SketchEditor::constraintsForSelection(ConstraintKind kind) const {
    SelectionView v;
    for (const SketchSelection& item : selection) {
        if (item.kind == SketchSelection::Kind::endpoint) {
            v.endpoints.push_back(item.endpointRef);
            continue;
        }
        v.segments.push_back(item.index);
        if (const std::optional<ProfileSegment> s = sketch.segment(item.index)) {
            if (s->kind() == ProfileSegment::Kind::line) v.lines.push_back(item.index);
            if (s->isGeometricallyArc() || s->isCircle()) v.curves.push_back(item.index);
        }
    }
    const auto anySketchSegment = [&](const std::vector<std::int64_t>& indices) {
        return std::any_of(indices.begin(), indices.end(), [&](std::int64_t i) { return isSegmentIndex(i); });
    };
    const auto valid = [&](EndpointRef e) { return isSegmentIndex(e.segmentIndex); };
    const auto neighbourPairs = [](const std::vector<std::int64_t>& indices, auto make) {
        std::vector<SketchConstraint> pairs;
        for (std::size_t k = 0; k + 1 < indices.size(); ++k) pairs.push_back(make(indices[k], indices[k + 1]));
        return pairs;
    };
    // Two points, at least one of the sketch's own; one point of the sketch's own.
    const bool twoPoints = v.endpoints.size() == 2 && (valid(v.endpoints[0]) || valid(v.endpoints[1]));
    const bool onePoint = v.endpoints.size() == 1 && valid(v.endpoints[0]);
    // One point of the sketch's own and one selected segment, a line.
    const bool pointAndLine = onePoint && v.segments.size() == 1 && v.lines.size() == 1;
    // Exactly two selected segments, both lines, at least one of the sketch's own.
    const bool twoLines = v.segments.size() == 2 && v.lines.size() == 2 && anySketchSegment(v.lines);
    // The one selected segment, when it is one of the sketch's own.
    const ProfileSegment* single =
        v.segments.size() == 1 && isSegmentIndex(v.segments[0]) ? &segmentAt(v.segments[0]) : nullptr;

    std::vector<std::int64_t> sketchLines;
    std::copy_if(v.lines.begin(), v.lines.end(), std::back_inserter(sketchLines),
                 [&](std::int64_t i) { return isSegmentIndex(i); });

    switch (kind) {
        case Kind::coincident:
            if (twoPoints) return {SketchConstraint::coincident(v.endpoints[0], v.endpoints[1])};
            return {};
        case Kind::coincidentWithOrigin:
            if (onePoint) return {SketchConstraint::coincident(v.endpoints[0], EndpointRef::origin)};
            return {};
        case Kind::horizontal:
        case Kind::vertical: {
            std::vector<SketchConstraint> result;
            for (const std::int64_t i : sketchLines)
                result.push_back(kind == Kind::horizontal ? SketchConstraint::horizontal(i) : SketchConstraint::vertical(i));
            return result;
        }
        case Kind::parallel:
            if (v.lines.size() >= 2 && !sketchLines.empty()) return neighbourPairs(v.lines, SketchConstraint::parallel);
            return {};
        case Kind::equalLength:
            if (v.lines.size() >= 2 && !sketchLines.empty()) return neighbourPairs(v.lines, SketchConstraint::equalLength);
            return {};
        case Kind::perpendicular:
            if (twoLines) return {SketchConstraint::perpendicular(v.lines[0], v.lines[1])};
            return {};
        case Kind::tangent:
            // Both must name geometry: a stale index has no kind to be tangent with.
            if (v.segments.size() == 2 && anySketchSegment(v.segments) && sketch.segment(v.segments[0]) &&
                sketch.segment(v.segments[1]))
                return {SketchConstraint::tangent(v.segments[0], v.segments[1])};
            return {};
        case Kind::equalRadius:
            if (v.curves.size() >= 2 && anySketchSegment(v.curves))
                return neighbourPairs(v.curves, SketchConstraint::equalRadius);
            return {};
        case Kind::symmetric:
            if (v.endpoints.size() == 2 && valid(v.endpoints[0]) && valid(v.endpoints[1]) && v.segments.size() == 1 &&
                v.lines.size() == 1)
                return {SketchConstraint::symmetric(v.endpoints[0], v.endpoints[1], v.lines[0])};
            return {};
        case Kind::midpoint:
            if (pointAndLine) return {SketchConstraint::midpoint(v.endpoints[0], v.lines[0])};
            return {};
        case Kind::pointOnLine:
            if (pointAndLine) return {SketchConstraint::pointOnLine(v.endpoints[0], v.lines[0])};
            return {};
        case Kind::pointOnCircle:
            if (onePoint && v.segments.size() == 1 && v.curves.size() == 1)
                return {SketchConstraint::pointOnCircle(v.endpoints[0], v.curves[0])};
            return {};
        case Kind::fixed:
            if (onePoint) return {SketchConstraint::fixed(v.endpoints[0])};
            return {};
        case Kind::distance:
        case Kind::horizontalDistance:
        case Kind::verticalDistance: {
            if (!twoPoints) return {};
            const EndpointRef e1 = v.endpoints[0];
            const EndpointRef e2 = v.endpoints[1];
            const GeometryRef g1 = GeometryRef::point(e1);
            const GeometryRef g2 = GeometryRef::point(e2);
            const Vec2d p1 = sketch.position(e1);
            const Vec2d p2 = sketch.position(e2);
            if (kind == Kind::distance) return {SketchConstraint::distance(g1, g2, currentDistance(e1, e2))};
            if (kind == Kind::horizontalDistance) return {SketchConstraint::horizontalDistance(g1, g2, std::abs(p2.x - p1.x))};
            return {SketchConstraint::verticalDistance(g1, g2, std::abs(p2.y - p1.y))};
        }
        case Kind::perpendicularDistance:
            if (pointAndLine)
                return {SketchConstraint::distance(GeometryRef::point(v.endpoints[0]), GeometryRef::line(v.lines[0]),
                                                   currentPointToLineDistance(v.endpoints[0], v.lines[0]))};
            return {};
        case Kind::lineLength:
            if (single && single->kind() == ProfileSegment::Kind::line)
                return {SketchConstraint::lineLength(v.segments[0], currentLineLength(v.segments[0]))};
            return {};
        case Kind::radius:
            if (single && single->isGeometricallyArc()) return {SketchConstraint::radius(v.segments[0], single->radius())};
            return {};
        case Kind::diameter:
            if (single && single->isCircle()) return {SketchConstraint::diameter(v.segments[0], 2 * single->radius())};
            return {};
        case Kind::angle:
            if (twoLines) return {SketchConstraint::angle(v.lines[0], v.lines[1], currentAngle(v.lines[0], v.lines[1]))};
            return {};
    }
    return {};
}

std::vector<SketchEditor::ConstraintKind> SketchEditor::applicableConstraintKinds() const {
    std::vector<ConstraintKind> kinds;
    for (const ConstraintKind kind : allConstraintKinds())
        if (canApplyConstraint(kind)) kinds.push_back(kind);
    return kinds;
}

// ---- Adding and editing -------------------------------------------------------------------------------

// A length as stored; an angle in degrees, the interior one for two lines joined end to start.
std::optional<std::pair<double, DOdi::UnitKind>> SketchEditor::dimensionalValueAndKind(const SketchConstraint& c) const {
    if (isLengthDimension(c.kind)) return std::pair{c.value, DOdi::UnitKind::length};
    if (c.kind == SketchConstraint::Kind::angle)
        return std::pair{displayedAngleDegrees(c.segment1, c.segment2, c.value), DOdi::UnitKind::angle};
    return std::nullopt;
}

EditorAction SketchEditor::applyConstraint(const SketchConstraint& constraint,
                                           std::optional<EditorAction::ScreenPosition> screenPosition) {
    if (std::holds_alternative<DOdi::ConstraintError>(sketch.addConstraint(constraint))) return EditorAction::none();
    const std::optional<std::pair<double, DOdi::UnitKind>> shown = dimensionalValueAndKind(constraint);
    solveConstraints();
    if (!screenPosition || !shown) return discreteEdit();
    using SK = SketchConstraint::Kind;
    const bool flippable = constraint.kind == SK::distance || constraint.kind == SK::horizontalDistance ||
                           constraint.kind == SK::verticalDistance;
    const auto index = static_cast<std::int64_t>(sketch.constraints().size()) - 1;
    return EditorAction::multiple(
        {EditorAction::checkpointReached(), EditorAction::sketchModified(),
         EditorAction::requestConstraintValueInput(index, shown->first, shown->second, flippable, *screenPosition)});
}

// Refusals within a list are skipped; one solve follows and no value is asked for.
EditorAction SketchEditor::applyConstraints(const std::vector<SketchConstraint>& constraints,
                                            std::optional<EditorAction::ScreenPosition> screenPosition) {
    if (constraints.empty()) return EditorAction::none();
    if (constraints.size() == 1) return applyConstraint(constraints.front(), screenPosition);
    for (const SketchConstraint& c : constraints) sketch.addConstraint(c);
    solveConstraints();
    return discreteEdit();
}

// A value that is not a number never reaches the sketch.
EditorAction SketchEditor::applyConstraintValue(std::int64_t constraintIndex, double newValue) {
    const auto& constraints = sketch.constraints();
    if (constraintIndex < 0 || constraintIndex >= static_cast<std::int64_t>(constraints.size()) ||
        !std::isfinite(newValue))
        return EditorAction::none();
    SketchConstraint c = constraints[static_cast<std::size_t>(constraintIndex)];
    if (isLengthDimension(c.kind)) {
        c.value = newValue;
    } else if (c.kind == SketchConstraint::Kind::angle) {
        const double w = std::abs(newValue) * pi / 180;
        c.value = linesConnectedEndToStart(c.segment1, c.segment2) ? pi - w : w;
    } else {
        return EditorAction::none();
    }
    sketch.replaceConstraint(constraintIndex, c);
    solveConstraints();
    return discreteEdit();
}

// ---- Flips ----------------------------------------------------------------------------------------------

void SketchEditor::movePiece(std::int64_t segmentIndex, Vec2d offset) {
    translateSegments(connectedSegmentIndices(segmentIndex), offset);
}

// Mirrors the second point's piece across the first horizontally (the first's across the origin).
void SketchEditor::perturbHorizontalFlip(const GeometryRef& ref1, const GeometryRef& ref2) {
    if (ref1.kind == GeometryRef::Kind::line || ref2.kind == GeometryRef::Kind::line) return;
    const double dx = sketch.position(ref2.pointRef).x - sketch.position(ref1.pointRef).x;
    if (ref2.pointRef.isOrigin())
        movePiece(ref1.pointRef.segmentIndex, {2 * dx, 0});
    else
        movePiece(ref2.pointRef.segmentIndex, {-2 * dx, 0});
}

void SketchEditor::perturbVerticalFlip(const GeometryRef& ref1, const GeometryRef& ref2) {
    if (ref1.kind == GeometryRef::Kind::line || ref2.kind == GeometryRef::Kind::line) return;
    const double dy = sketch.position(ref2.pointRef).y - sketch.position(ref1.pointRef).y;
    if (ref2.pointRef.isOrigin())
        movePiece(ref1.pointRef.segmentIndex, {0, 2 * dy});
    else
        movePiece(ref2.pointRef.segmentIndex, {0, -2 * dy});
}

void SketchEditor::perturbDistanceFlip(const GeometryRef& ref1, const GeometryRef& ref2) {
    const bool firstIsLine = ref1.kind == GeometryRef::Kind::line;
    const bool secondIsLine = ref2.kind == GeometryRef::Kind::line;
    if (firstIsLine && secondIsLine) return;
    if (firstIsLine) return perturbPointLineFlip(ref2.pointRef, ref1.lineSegment);
    if (secondIsLine) return perturbPointLineFlip(ref1.pointRef, ref2.lineSegment);
    const Vec2d p1 = sketch.position(ref1.pointRef);
    const Vec2d p2 = sketch.position(ref2.pointRef);
    if (ref2.pointRef.isOrigin())
        movePiece(ref1.pointRef.segmentIndex, 2.0 * (p2 - p1));
    else
        movePiece(ref2.pointRef.segmentIndex, 2.0 * (p1 - p2));
}

// The line's piece passes to the other side of the point at the same distance.
void SketchEditor::perturbPointLineFlip(EndpointRef pointRef, std::int64_t lineSegmentIndex) {
    const std::optional<ProfileSegment> line = sketch.segment(lineSegmentIndex);
    if (!line) return;
    const Vec2d a = line->start();
    const Vec2d d = line->end() - a;
    const double dd = lengthSquared(d);
    if (!(dd > degenerateFlipSquaredLength)) return;
    const Vec2d fromA = sketch.position(pointRef) - a;
    const double t = dot(fromA, d) / dd;
    const Vec2d offset = fromA - t * d;
    movePiece(lineSegmentIndex, 2.0 * offset);
}

EditorAction SketchEditor::flipConstraint(std::int64_t index) {
    using SK = SketchConstraint::Kind;
    const auto& constraints = sketch.constraints();
    if (index < 0 || index >= static_cast<std::int64_t>(constraints.size())) return EditorAction::none();
    const SketchConstraint c = constraints[static_cast<std::size_t>(index)];
    switch (c.kind) {
        case SK::verticalDistance: perturbVerticalFlip(c.geometry1, c.geometry2); break;
        case SK::horizontalDistance: perturbHorizontalFlip(c.geometry1, c.geometry2); break;
        case SK::distance: perturbDistanceFlip(c.geometry1, c.geometry2); break;
        default: return EditorAction::none();
    }
    solveConstraints();
    return discreteEdit();
}

// ---- Construction and removals ------------------------------------------------------------------------

// All become construction geometry unless all already are; then all become normal geometry.
EditorAction SketchEditor::toggleConstruction() {
    std::vector<std::int64_t> indices;
    for (const std::int64_t i : selectedSegmentIndices())
        if (isSegmentIndex(i)) indices.push_back(i);
    if (indices.empty()) return EditorAction::none();
    const bool allConstruction =
        std::all_of(indices.begin(), indices.end(), [&](std::int64_t i) { return sketch.isConstruction(i); });
    for (const std::int64_t i : indices) sketch.setConstruction(!allConstruction, i);
    return discreteEdit();
}

EditorAction SketchEditor::removeFilletOrChamfer(std::int64_t index) {
    if (!sketch.removeFilletOrChamfer(index)) return EditorAction::none();
    selection.clear();
    firstSelectedEndpoint_.reset();
    return discreteEdit();
}

EditorAction SketchEditor::removeConstraintAt(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(sketch.constraints().size())) return EditorAction::none();
    sketch.removeConstraint(index);
    refreshConstraintStatuses();
    return EditorAction::sketchModified();
}

}  // namespace zintrel
