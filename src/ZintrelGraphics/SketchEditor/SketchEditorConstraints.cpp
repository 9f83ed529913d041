// Constraints from the palette: which selections each kind applies to and what it stores (dimensions
// measured on the geometry as it is), adding and solving, editing a dimension's value, flipping a
// distance to its other solution, construction geometry and removals.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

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
// Suspects of a conflict beyond this many are not each tried without: the notice then names what
// the failed solve left unsatisfied.
constexpr std::size_t mostSuspectsTried = 48;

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

// A constraint the solve cannot satisfy together with the others is refused: the sketch stays as
// it was and the notice names what conflicts.
EditorAction SketchEditor::applyConstraint(const SketchConstraint& constraint,
                                           std::optional<EditorAction::ScreenPosition> screenPosition) {
    const DOdi::Sketch before = sketch;
    if (std::holds_alternative<DOdi::ConstraintError>(sketch.addConstraint(constraint))) return EditorAction::none();
    const std::optional<std::pair<double, DOdi::UnitKind>> shown = dimensionalValueAndKind(constraint);
    const auto index = static_cast<std::int64_t>(sketch.constraints().size()) - 1;
    if (!solveEdit(before, index)) return EditorAction::none();
    if (!screenPosition || !shown) return discreteEdit();
    using SK = SketchConstraint::Kind;
    const bool flippable = constraint.kind == SK::distance || constraint.kind == SK::horizontalDistance ||
                           constraint.kind == SK::verticalDistance;
    promptedDimension_ = PromptedDimension{index, sketch, before};
    return EditorAction::multiple(
        {EditorAction::checkpointReached(), EditorAction::sketchModified(),
         EditorAction::requestConstraintValueInput(index, shown->first, shown->second, flippable, *screenPosition)});
}

// Refusals within a list are skipped; one solve follows and no value is asked for. When that solve
// fails the whole list is refused.
EditorAction SketchEditor::applyConstraints(const std::vector<SketchConstraint>& constraints,
                                            std::optional<EditorAction::ScreenPosition> screenPosition) {
    if (constraints.empty()) return EditorAction::none();
    if (constraints.size() == 1) return applyConstraint(constraints.front(), screenPosition);
    const DOdi::Sketch before = sketch;
    for (const SketchConstraint& c : constraints) sketch.addConstraint(c);
    if (!solveEdit(before, std::nullopt)) return EditorAction::none();
    return discreteEdit();
}

// A value that is not a number never reaches the sketch; one the other constraints cannot meet is
// refused, the constraint keeping its old value.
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
    const DOdi::Sketch before = sketch;
    const std::optional<PromptedDimension> prompted = std::exchange(promptedDimension_, std::nullopt);
    sketch.replaceConstraint(constraintIndex, c);
    if (solveEdit(before, constraintIndex)) return discreteEdit();
    if (!prompted || prompted->index != constraintIndex || prompted->with != before) return EditorAction::none();
    // The dimension was added only to be given this value: refused, it does not stay behind at the
    // value it was measured with (where it may over-constrain the sketch).
    sketch = prompted->without;
    refreshConstraintStatuses();
    const auto remaining = static_cast<std::int64_t>(sketch.constraints().size());
    if (solveNotice_) std::erase_if(solveNotice_->constraintIndices, [&](std::int64_t i) { return i >= remaining; });
    return EditorAction::sketchModified();
}

// ---- Bringing two points together ----------------------------------------------------------------------

// A piece of sketch is held in place when it holds a fixed point or something ties it to the origin
// or to projected reference geometry; moving it would undo what holds it.
bool SketchEditor::isHeldInPlace(const std::set<std::int64_t>& piece) const {
    const auto outside = [&](std::int64_t index) { return index < 0 || !isSegmentIndex(index); };
    for (const SketchConstraint& c : sketch.constraints()) {
        bool touchesPiece = false;
        bool touchesAnchor = c.kind == SketchConstraint::Kind::fixed;
        c.forEachIndex([&](std::int64_t index, bool) {
            if (piece.contains(index)) touchesPiece = true;
            else if (outside(index)) touchesAnchor = true;
        });
        if (touchesPiece && touchesAnchor) return true;
    }
    return false;
}

// The nearest way to make two points meet: the first point's piece moves onto the second point
// rigidly (shape and size kept, as a drag moves it), or, when that piece is held in place, the
// second point's piece onto the first. When neither piece may move, or both points are in one
// piece, the first point alone moves.
void SketchEditor::bringTogether(EndpointRef a, EndpointRef b) {
    const Vec2d offset = sketch.position(b) - sketch.position(a);
    const std::set<std::int64_t> pieceOfA = connectedSegmentIndices(a.segmentIndex);
    const std::set<std::int64_t> pieceOfB = connectedSegmentIndices(b.segmentIndex);
    const bool shared = pieceOfA.contains(b.segmentIndex);
    if (!shared && !pieceOfA.empty() && !isHeldInPlace(pieceOfA)) {
        translateSegments(pieceOfA, offset);
    } else if (!shared && !pieceOfB.empty() && !isHeldInPlace(pieceOfB)) {
        translateSegments(pieceOfB, -1.0 * offset);
    } else {
        sketch.moveEndpoint(a, offset);
    }
}

EditorAction SketchEditor::applyConstraintsFromMenu(ConstraintKind kind,
                                                    std::optional<EditorAction::ScreenPosition> screenPosition) {
    const std::vector<SketchConstraint> constraints = constraintsForSelection(kind);
    if (constraints.empty()) return EditorAction::none();
    if (constraints.size() != 1 || constraints.front().kind != SketchConstraint::Kind::coincident)
        return applyConstraints(constraints, screenPosition);
    const DOdi::Sketch before = sketch;
    const std::map<std::int64_t, SegmentConstraintStatus> statusesBefore = cachedSegmentStatuses;
    bringTogether(constraints.front().point1, constraints.front().point2);
    const EditorAction answer = applyConstraint(constraints.front(), screenPosition);
    if (answer.kind == EditorAction::Kind::none) {
        // Refused (or already there): the move goes too.
        sketch = before;
        cachedSegmentStatuses = statusesBefore;
    }
    return answer;
}

// ---- Solving an edit ----------------------------------------------------------------------------------

bool SketchEditor::solveEdit(const DOdi::Sketch& before, std::optional<std::int64_t> editedConstraint) {
    const std::map<std::int64_t, SegmentConstraintStatus> statusesBefore = cachedSegmentStatuses;
    const SolveOutcome solved = solveConstraints({}, false);
    if (solved.kept) return true;
    noteFailedSolve(*solved.result, editedConstraint, "Not applied: ", " The sketch is unchanged.");
    // The notice names constraints of the edited sketch; an added one is gone again.
    std::erase_if(solveNotice_->constraintIndices, [&](std::int64_t i) {
        return i >= static_cast<std::int64_t>(before.constraints().size());
    });
    sketch = before;
    cachedSegmentStatuses = statusesBefore;
    return false;
}

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
        text += names[k];
    }
    return text;
}

}  // namespace

// What the notice says, naming constraints as the context menu names them: those the solver left
// unsatisfied, those that ask for the same thing as the edited constraint, and those next to them
// (on a segment they name or one joined to it) — narrowed to the ones without which the sketch
// solves, the ones a user could give up, when any of them is.
void SketchEditor::noteFailedSolve(const BridgeSolveResult& result, std::optional<std::int64_t> editedConstraint,
                                   std::string_view prefix, std::string_view suffix) {
    std::set<std::int64_t> named(result.unsatisfiedConstraintIndices.begin(), result.unsatisfiedConstraintIndices.end());
    if (editedConstraint && constraintBridge && result.collapsedSegmentIndices.empty()) {
        for (const std::int64_t i : constraintBridge->constraintsDependentWith(sketch, *editedConstraint)) named.insert(i);
    }
    if (editedConstraint) named.insert(*editedConstraint);
    if (constraintBridge && result.collapsedSegmentIndices.empty() && !named.empty()) {
        std::set<std::int64_t> segments;
        for (const std::int64_t i : named)
            sketch.constraints()[static_cast<std::size_t>(i)].forEachIndex([&](std::int64_t index, bool) {
                if (isSegmentIndex(index)) segments.insert(index);
            });
        // And the segments joined to those at an end.
        for (const std::int64_t index : std::set<std::int64_t>(segments)) {
            for (const EndpointRef end : {EndpointRef::start(index), EndpointRef::end(index)})
                for (const EndpointRef tied : sketch.coincidentEndpoints(end))
                    if (isSegmentIndex(tied.segmentIndex)) segments.insert(tied.segmentIndex);
        }
        // Joints between the sketch's own segments are its shape, not a choice to give up.
        std::set<std::int64_t> suspects = named;
        for (std::size_t i = 0; i < sketch.constraints().size(); ++i) {
            const SketchConstraint& c = sketch.constraints()[i];
            if (c.kind == SketchConstraint::Kind::coincident && isSegmentIndex(c.point1.segmentIndex) &&
                isSegmentIndex(c.point2.segmentIndex))
                continue;
            bool nearby = false;
            c.forEachIndex([&](std::int64_t index, bool) { nearby = nearby || segments.contains(index); });
            if (nearby) suspects.insert(static_cast<std::int64_t>(i));
        }
        if (suspects.size() <= mostSuspectsTried) {
            const std::vector<std::int64_t> settling =
                constraintBridge->constraintsSettlingConflict(sketch, {suspects.begin(), suspects.end()});
            if (!settling.empty()) named = {settling.begin(), settling.end()};
        }
    }
    std::string body;
    const std::string edited = editedConstraint ? constraintDescription(*editedConstraint) : std::string();
    if (!result.collapsedSegmentIndices.empty()) {
        body = (editedConstraint ? edited : std::string("the solve")) + " would shrink a constrained segment to a point.";
    } else {
        // An edit refused for a conflict it is no part of (one the sketch had before) names that
        // conflict alone.
        const bool editedTakesPart = editedConstraint && named.contains(*editedConstraint);
        std::vector<std::string> others;
        for (const std::int64_t i : named)
            if (!editedTakesPart || i != *editedConstraint) others.push_back(constraintDescription(i));
        if (editedTakesPart && !others.empty()) {
            body = edited + " conflicts with " + listed(others) + ".";
        } else if (editedTakesPart) {
            body = edited + " cannot hold with the other constraints.";
        } else if (others.size() == 1) {
            body = others.front() + " cannot hold.";
        } else if (!others.empty()) {
            body = listed(others) + " cannot all hold.";
        } else {
            body = "its constraints cannot all hold.";
        }
    }
    solveNotice_ = SolveNotice{std::string(prefix) + body + std::string(suffix), {named.begin(), named.end()}};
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
    const DOdi::Sketch before = sketch;
    switch (c.kind) {
        case SK::verticalDistance: perturbVerticalFlip(c.geometry1, c.geometry2); break;
        case SK::horizontalDistance: perturbHorizontalFlip(c.geometry1, c.geometry2); break;
        case SK::distance: perturbDistanceFlip(c.geometry1, c.geometry2); break;
        default: return EditorAction::none();
    }
    if (!solveEdit(before, std::nullopt)) return EditorAction::none();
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
