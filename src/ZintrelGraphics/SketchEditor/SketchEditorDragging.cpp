// Dragging with live solving: each pointer step moves geometry by the pointer's movement and runs a
// short solve (15 iterations, tolerance 1e-5) with the fixed points pinned where they were when the
// drag began; the release solves once more with the bridge's own settings and grades the segments.
#include <algorithm>
#include <cmath>
#include <deque>

#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchEditor/internal/SegmentDistance.hpp"

namespace zintrel {
namespace {

using sketcheditor::degenerateChord;
using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;

constexpr std::int64_t dragIterations = 15;
constexpr double dragTolerance = 1e-5;
// An endpoint handle press becomes a drag after the pointer has travelled more than this share of
// the hit threshold; a shorter press is a click on the point.
constexpr double dragStartShare = 0.3;
// An arc dragged by an end keeps at least half its chord plus this in radius, so it still passes
// through both ends.
constexpr double arcRadiusMargin = 0.01;
// Within this share of the chord beyond a half circle, a centre drag snaps the arc to the half circle.
constexpr double halfCircleSnapShare = 0.01;
constexpr double smallestCircleRadius = 0.1;

// The release's solve counts as a change of the sketch when it moves a point or a radius further.
constexpr double settledMove = 1e-9;

bool movedFurtherThan(const std::vector<ProfileSegment>& before, const std::vector<ProfileSegment>& after,
                      double distance) {
    if (before.size() != after.size()) return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const ProfileSegment& a = before[i];
        const ProfileSegment& b = after[i];
        // A comparison that is not true (NaN) counts as a move too.
        if (a.kind() != b.kind() || !(length(a.start() - b.start()) <= distance) ||
            !(length(a.end() - b.end()) <= distance) || !(std::abs(a.radius() - b.radius()) <= distance) ||
            a.direction() != b.direction())
            return true;
    }
    return false;
}

bool hasFiniteGeometry(const DOdi::Sketch& sketch) {
    for (const ProfileSegment& s : sketch.segments())
        if (!std::isfinite(s.start().x) || !std::isfinite(s.start().y) || !std::isfinite(s.end().x) ||
            !std::isfinite(s.end().y) || !std::isfinite(s.radius()))
            return false;
    return true;
}

// The point a reference names for moving: a circle's start and end are its one centre.
EndpointRef pointKey(const DOdi::Sketch& sketch, EndpointRef ref) {
    const std::optional<ProfileSegment> s = sketch.segment(ref.segmentIndex);
    return s && s->isCircle() ? EndpointRef::start(ref.segmentIndex) : ref;
}

}  // namespace

// ---- Drag events -----------------------------------------------------------------------------------

EditorAction SketchEditor::handlePointerDrag(Vec2d delta) {
    if (pendingDragHit_ && (pendingDragHit_->kind == HitTestResult::Kind::startHandle ||
                            pendingDragHit_->kind == HitTestResult::Kind::endHandle)) {
        pendingDragAccumulated_ += length(delta);
        if (pendingDragAccumulated_ <= dragStartShare * hitThreshold) return EditorAction::none();
        // The travel below the threshold is not applied: the point starts from where it was.
        const std::int64_t i = pendingDragHit_->segmentIndex;
        if (isSegmentIndex(i)) {
            beginDrag();
            dragState_ = pendingDragHit_->kind == HitTestResult::Kind::startHandle ? DragState::startHandle(i)
                                                                                  : DragState::endHandle(i);
        }
        pendingDragHit_.reset();
        pendingDragModifiers_ = KeyModifiers::none;
        pendingDragAccumulated_ = 0;
    }
    if (!dragState_) return EditorAction::none();
    const std::int64_t i = dragState_->segmentIndex;
    // A step whose solve would collapse a constrained segment or leave geometry that is not finite
    // is not taken: the sketch stays where the last step left it.
    const DOdi::Sketch beforeStep = sketch;
    lastSolveKept_ = true;
    EditorAction step;
    switch (dragState_->kind) {
        case DragState::Kind::segment:
            step = movesSelectedGroup(i) ? moveSelectedSegments(delta) : moveSegment(i, delta);
            break;
        case DragState::Kind::startHandle: step = moveHandle(EndpointRef::start(i), delta); break;
        case DragState::Kind::endHandle: step = moveHandle(EndpointRef::end(i), delta); break;
        case DragState::Kind::arcCenter: step = adjustArcRadius(i, delta); break;
        case DragState::Kind::circleCenter: step = adjustCircleRadius(i, delta); break;
    }
    if (!lastSolveKept_) {
        sketch = beforeStep;
        return EditorAction::none();
    }
    if (step.kind != EditorAction::Kind::none) dragChangedSketch_ = true;
    return step;
}

// A click on a handle selects its point on release (Shift at the press adds it). A drag that moved
// something ends in a full solve; when that solve moves a point, the release also reports the
// sketch modified, so the document keeps what the view shows. A still click solves and writes
// nothing.
EditorAction SketchEditor::handleLeftPointerUp() {
    if (pendingDragHit_) {
        const HitTestResult hit = *pendingDragHit_;
        const bool add = pendingDragModifiers_.contains(KeyModifiers::shift);
        pendingDragHit_.reset();
        pendingDragModifiers_ = KeyModifiers::none;
        if (hit.kind == HitTestResult::Kind::endHandle)
            return updateEndpointSelection(EndpointRef::end(hit.segmentIndex), add);
        if (hit.kind == HitTestResult::Kind::startHandle)
            return updateEndpointSelection(EndpointRef::start(hit.segmentIndex), add);
    }
    const std::optional<DragState> ended = dragState_;
    const bool moved = dragChangedSketch_;
    const std::optional<DOdi::Sketch> preDrag = std::move(preDragSketch_);
    dragState_.reset();
    dragChangedSketch_ = false;
    preDragFixedPositions_.clear();
    preDragSketch_.reset();
    if (!ended) return EditorAction::none();
    std::vector<EditorAction> list{EditorAction::selectionChanged()};
    if (ended->kind == DragState::Kind::arcCenter || ended->kind == DragState::Kind::circleCenter)
        list.push_back(EditorAction::updateGhostPreview());
    if (moved) {
        // A drag whose final solve fails is undone: the sketch goes back to where the press found it.
        const std::vector<ProfileSegment> before = sketch.segments();
        const SolveOutcome solved = solveConstraints({}, false);
        if (!solved.kept && preDrag) {
            noteFailedSolve(*solved.result, std::nullopt, "The drag was undone: ", "");
            sketch = *preDrag;
            refreshConstraintStatuses();
        }
        if (movedFurtherThan(before, sketch.segments(), settledMove)) list.push_back(EditorAction::sketchModified());
    }
    if (list.size() == 1) return list.front();
    return EditorAction::multiple(std::move(list));
}

// ---- Moves -----------------------------------------------------------------------------------------

EditorAction SketchEditor::moveSegment(std::int64_t index, Vec2d offset) {
    if (!isSegmentIndex(index)) return EditorAction::none();
    sketch.moveSegment(index, offset);
    solveConstraints({EndpointRef::start(index), EndpointRef::end(index)}, true);
    return EditorAction::sketchModified();
}

// Every end of every selected segment and the points tied to them move once, even where several
// selected segments share a point (a circle's two references are one point).
EditorAction SketchEditor::moveSelectedSegments(Vec2d offset) {
    const std::set<EndpointRef> points = selectedSegmentPoints();
    if (points.empty()) return EditorAction::none();  // nothing selected, or every selected index is stale
    std::set<EndpointRef> moved;
    for (const EndpointRef ref : points)
        if (moved.insert(pointKey(sketch, ref)).second) sketch.moveEndpointDirect(ref, offset);
    solveConstraints(std::vector<EndpointRef>(points.begin(), points.end()), true);
    return EditorAction::sketchModified();
}

EditorAction SketchEditor::moveHandle(EndpointRef ref, Vec2d offset) {
    const std::int64_t i = ref.segmentIndex;
    if (!isSegmentIndex(i)) return EditorAction::none();
    sketch.moveEndpoint(ref, offset);
    const ProfileSegment& s = segmentAt(i);
    if (s.kind() == ProfileSegment::Kind::arc) {
        const double least = length(s.end() - s.start()) / 2 + arcRadiusMargin;
        const double radius = s.radius() <= least ? least : s.radius();
        sketch.updateSegment(i, ProfileSegment::arc(s.start(), s.end(), radius, s.direction()));
        updateCoincidentArcRadii(i, radius);
    }
    solveConstraints({ref}, true);
    return EditorAction::sketchModified();
}

bool SketchEditor::movesSelectedGroup(std::int64_t index) const {
    const std::set<std::int64_t> selected = selectedSegmentIndices();
    return selected.contains(index) && selected.size() >= 2;
}

std::set<EndpointRef> SketchEditor::selectedSegmentPoints() const {
    std::set<EndpointRef> points;
    for (const std::int64_t i : selectedSegmentIndices()) {
        if (!isSegmentIndex(i)) continue;
        std::vector<EndpointRef> ends{EndpointRef::start(i)};
        if (!segmentAt(i).isCircle()) ends.push_back(EndpointRef::end(i));
        for (const EndpointRef end : ends) {
            points.insert(end);
            for (const EndpointRef tied : sketch.coincidentEndpoints(end)) points.insert(tied);
        }
    }
    return points;
}

// An arc sharing both ends with the dragged one takes its radius, raised to what its own chord needs.
void SketchEditor::updateCoincidentArcRadii(std::int64_t index, double newRadius) {
    if (!isSegmentIndex(index) || segmentAt(index).kind() != ProfileSegment::Kind::arc) return;
    const EndpointRef start = EndpointRef::start(index);
    const EndpointRef end = EndpointRef::end(index);
    const auto count = static_cast<std::int64_t>(sketch.segments().size());
    for (std::int64_t j = 0; j < count; ++j) {
        if (j == index || segmentAt(j).kind() != ProfileSegment::Kind::arc) continue;
        const auto tiedTo = [&](EndpointRef ref) {
            return sketch.areCoincident(ref, EndpointRef::start(j)) || sketch.areCoincident(ref, EndpointRef::end(j));
        };
        if (!tiedTo(start) || !tiedTo(end)) continue;
        const ProfileSegment& other = segmentAt(j);
        const double least = length(other.end() - other.start()) / 2 + arcRadiusMargin;
        const double radius = newRadius <= least ? least : newRadius;
        sketch.updateSegment(j, ProfileSegment::arc(other.start(), other.end(), radius, other.direction()));
    }
}

// The arc's ends stay; its centre follows the pointer along the chord's normal, crossing the chord
// turns the arc's sense. An arc whose ends meet has no normal and is left as it is.
EditorAction SketchEditor::adjustArcRadius(std::int64_t index, Vec2d offset) {
    if (!isSegmentIndex(index) || segmentAt(index).kind() != ProfileSegment::Kind::arc || hasRadiusConstraint(index))
        return EditorAction::none();
    const ProfileSegment s = segmentAt(index);
    const Vec2d chord = s.end() - s.start();
    const double chordLength = length(chord);
    if (!(chordLength > degenerateChord)) return EditorAction::none();
    const double h = chordLength / 2;
    const Vec2d middle = (s.start() + s.end()) / 2.0;
    const Vec2d normal = Vec2d{-chord.y, chord.x} / chordLength;
    const Vec2d center = calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
    const double along = dot(normal, center + offset - middle);
    const double candidate = std::sqrt(h * h + along * along);
    const ArcDirection direction = along > 0 ? ArcDirection::counterclockwise : ArcDirection::clockwise;
    double radius = direction == s.direction() && candidate < h + halfCircleSnapShare * chordLength ? h : candidate;
    radius = std::max(radius, h);
    sketch.updateSegment(index, ProfileSegment::arc(s.start(), s.end(), radius, direction));
    solveConstraints({}, true);
    return EditorAction::multiple({EditorAction::sketchModified(), EditorAction::updateGhostPreview()});
}

// The centre stays; the radius follows the circle's rightmost point moved by the pointer.
EditorAction SketchEditor::adjustCircleRadius(std::int64_t index, Vec2d offset) {
    if (!isSegmentIndex(index) || !segmentAt(index).isCircle() || hasRadiusConstraint(index))
        return EditorAction::none();
    const ProfileSegment s = segmentAt(index);
    double radius = length(Vec2d{s.radius() + offset.x, offset.y});
    if (radius < smallestCircleRadius) radius = smallestCircleRadius;
    sketch.updateSegment(index, ProfileSegment::circle(s.center(), radius));
    solveConstraints({}, true);
    return EditorAction::multiple({EditorAction::sketchModified(), EditorAction::updateGhostPreview()});
}

bool SketchEditor::hasRadiusConstraint(std::int64_t index) const {
    return std::any_of(sketch.constraints().begin(), sketch.constraints().end(), [&](const SketchConstraint& c) {
        return (c.kind == SketchConstraint::Kind::radius || c.kind == SketchConstraint::Kind::diameter) &&
               c.segment1 == index;
    });
}

// ---- Solving ---------------------------------------------------------------------------------------

void SketchEditor::beginDrag() {
    preDragFixedPositions_ = fixedPositions();
    preDragSketch_ = sketch;
}

std::map<EndpointRef, Vec2d> SketchEditor::fixedPositions() const {
    std::map<EndpointRef, Vec2d> positions;
    for (const SketchConstraint& c : sketch.constraints())
        if (c.kind == SketchConstraint::Kind::fixed) positions[c.point1] = sketch.position(c.point1);
    return positions;
}

// The drag's steps solve with the end points they move pulled: a handle's point, a segment's ends
// or every point of the selected group it moves with; a centre's drag changes a radius and pulls
// nothing. Translating the sketch and preparing the solver for them costs a few milliseconds on a
// large sketch, which the press pays here instead of the first step of the drag.
void SketchEditor::prepareDrag(const DragState& drag) {
    if (!constraintBridge || sketch.constraints().empty() || !isSegmentIndex(drag.segmentIndex)) return;
    const std::int64_t i = drag.segmentIndex;
    std::vector<EndpointRef> dragged;
    switch (drag.kind) {
        case DragState::Kind::segment:
            if (movesSelectedGroup(i)) {
                const std::set<EndpointRef> points = selectedSegmentPoints();
                dragged.assign(points.begin(), points.end());
            } else {
                dragged = {EndpointRef::start(i), EndpointRef::end(i)};
            }
            break;
        case DragState::Kind::startHandle: dragged = {EndpointRef::start(i)}; break;
        case DragState::Kind::endHandle: dragged = {EndpointRef::end(i)}; break;
        case DragState::Kind::arcCenter:
        case DragState::Kind::circleCenter: break;
    }
    constraintBridge->prepare(sketch, dragged, fixedPositions(), solveCache_);
}

// Outside a drag, a solve that fails leaves the geometry as it was and the notice says why.
void SketchEditor::solveConstraints() {
    const SolveOutcome solved = solveConstraints({}, false);
    if (!solved.kept) noteFailedSolve(*solved.result, std::nullopt, "The sketch does not solve: ", " It was left as it was.");
}

// A drag step solves briefly and keeps the statuses of the last full solve on display; the full
// solve uses the bridge's own settings and grades every segment. The solved geometry is kept when
// it is finite (or the sketch was not) and collapses no constrained segment; outside a drag the
// solve must also have converged: the last iterate of a solve that failed satisfies neither the
// old constraints nor the new ones. A success clears the notice of an earlier failure.
SketchEditor::SolveOutcome SketchEditor::solveConstraints(const std::vector<EndpointRef>& draggedEndpoints,
                                                          bool isDragging) {
    SolveOutcome outcome;
    if (!constraintBridge) return outcome;
    if (sketch.constraints().empty()) {
        cachedSegmentStatuses.clear();
        if (!isDragging) solveNotice_.reset();
        return outcome;
    }
    DOdi::Sketch solved = sketch;
    outcome.result = isDragging ? constraintBridge->solve(solved, draggedEndpoints, preDragFixedPositions_,
                                                          dragIterations, dragTolerance, &solveCache_)
                                : constraintBridge->solve(solved, draggedEndpoints, preDragFixedPositions_,
                                                          std::nullopt, std::nullopt, &solveCache_);
    const bool finite = hasFiniteGeometry(solved) || !hasFiniteGeometry(sketch);
    outcome.kept = finite && outcome.result->collapsedSegmentIndices.empty() &&
                   (isDragging || outcome.result->converged);
    lastSolveKept_ = outcome.kept;
    if (outcome.kept) sketch = std::move(solved);
    if (!isDragging) {
        cachedSegmentStatuses = constraintBridge->segmentStatuses(sketch);
        if (outcome.kept) solveNotice_.reset();
    }
    return outcome;
}

void SketchEditor::refreshConstraintStatuses() {
    if (constraintBridge)
        cachedSegmentStatuses = constraintBridge->segmentStatuses(sketch);
    else
        cachedSegmentStatuses.clear();
}

// Reference geometry and the origin join nothing here: only sketch segments can be moved.
std::set<std::int64_t> SketchEditor::connectedSegmentIndices(std::int64_t index) const {
    std::set<std::int64_t> result;
    if (!isSegmentIndex(index)) return result;
    std::deque<std::int64_t> queue{index};
    while (!queue.empty()) {
        const std::int64_t k = queue.front();
        queue.pop_front();
        if (!result.insert(k).second) continue;
        for (const EndpointRef end : {EndpointRef::start(k), EndpointRef::end(k)})
            for (const EndpointRef tied : sketch.coincidentEndpoints(end))
                if (isSegmentIndex(tied.segmentIndex) && !result.contains(tied.segmentIndex))
                    queue.push_back(tied.segmentIndex);
    }
    return result;
}

void SketchEditor::translateSegments(const std::set<std::int64_t>& indices, Vec2d offset) {
    for (const std::int64_t i : indices)
        if (isSegmentIndex(i)) sketch.updateSegment(i, segmentAt(i).translated(offset));
}

}  // namespace zintrel
