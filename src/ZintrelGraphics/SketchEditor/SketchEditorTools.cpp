// The drawing tools: chained lines, one-click rectangles and circles, three-click arcs, and fillets
// and chamfers at corners. Every snapped click becomes a coincidence, so drawn geometry is joined by
// constraints, not just by position.
#include <cmath>

#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchEditor/internal/EditorActions.hpp"

namespace zintrel {
namespace {

using sketcheditor::discreteEdit;
using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;

// A new arc's radius is at least half its chord plus this, so it passes through both clicks.
constexpr double newArcMargin = 0.01;
// Ends closer than this form a corner.
constexpr double cornerJoin = 1e-6;
// Corners are looked for within this multiple of the hit threshold.
constexpr double cornerReach = 10;
// A corner is treated over this share of the shorter of its segments.
constexpr double cornerShare = 0.25;
// A corner treatment must leave more than this of each segment.
constexpr double cornerRemainder = 1e-9;

// Appending a segment moves every reference-geometry index up by one: a point snapped before the
// append (at or past the old segment count) names that element at the next index after it.
std::optional<EndpointRef> shiftedForAppend(std::optional<EndpointRef> ref, std::int64_t oldCount) {
    if (ref && ref->segmentIndex >= oldCount) ++ref->segmentIndex;
    return ref;
}

}  // namespace

std::pair<Vec2d, std::optional<EndpointRef>> SketchEditor::snappedClick(Vec2d p) const {
    const std::optional<SnapTarget> target = findSnapTarget(p);
    if (!target) return {p, std::nullopt};
    return {target->position, target->endpointRef};
}

// Each click adds a line from the last point and continues from its end; the chain ends only by
// leaving the tool. Clicking twice on one spot adds a zero-length line.
EditorAction SketchEditor::handleDrawLineDown(Vec2d p) {
    if (drawState_.kind != DrawState::Kind::firstPointPlaced) {
        const auto [start, startRef] = snappedClick(p);
        startPointSnapRef_ = startRef;
        drawState_ = DrawState::firstPointPlaced(start);
        currentSnapTarget_.reset();
        return EditorAction::updateGhostPreview();
    }
    const auto [end, endRef] = snappedClick(p);
    const auto n = static_cast<std::int64_t>(sketch.segments().size());
    const std::int64_t k = sketch.addSegment(ProfileSegment::line(drawState_.start, end));
    if (const std::optional<EndpointRef> ref = shiftedForAppend(startPointSnapRef_, n))
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::start(k), *ref));
    if (const std::optional<EndpointRef> ref = shiftedForAppend(endRef, n))
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), *ref));
    startPointSnapRef_ = EndpointRef::end(k);
    drawState_ = DrawState::firstPointPlaced(end);
    currentSnapTarget_.reset();
    refreshConstraintStatuses();
    return discreteEdit();
}

// Four lines centred on the click (no snapping), joined at the corners and held square; no side is
// held horizontal or vertical.
EditorAction SketchEditor::handleDrawRectangleDown(Vec2d p) {
    const DOdi::Profile rectangle = DOdi::Profile::rectangle(p, defaultRectangleSize.x, defaultRectangleSize.y);
    const auto n = static_cast<std::int64_t>(sketch.segments().size());
    for (const ProfileSegment& side : rectangle.segments) sketch.addSegment(side);
    for (std::int64_t k = 0; k < 4; ++k)
        sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(n + k), EndpointRef::start(n + (k + 1) % 4)));
    for (std::int64_t k = 0; k < 3; ++k) sketch.addConstraint(SketchConstraint::perpendicular(n + k, n + k + 1));
    solveConstraints();
    return discreteEdit();
}

EditorAction SketchEditor::handleDrawCircleDown(Vec2d p) {
    sketch.addSegment(ProfileSegment::circle(p, defaultCircleRadius));
    refreshConstraintStatuses();
    return discreteEdit();
}

// Start, end, then a third click commits the arc whose radius and side the pointer chose between.
EditorAction SketchEditor::handleDrawArcDown(Vec2d p) {
    switch (drawState_.kind) {
        case DrawState::Kind::none: {
            const auto [start, startRef] = snappedClick(p);
            startPointSnapRef_ = startRef;
            drawState_ = DrawState::firstPointPlaced(start);
            break;
        }
        case DrawState::Kind::firstPointPlaced: {
            const auto [end, endRef] = snappedClick(p);
            endPointSnapRef_ = endRef;
            const double radius = std::max(length(end - drawState_.start) / 2 + newArcMargin, defaultArcRadius);
            drawState_ = DrawState::arcAdjustingRadius(drawState_.start, end, radius, ArcDirection::counterclockwise);
            break;
        }
        case DrawState::Kind::arcAdjustingRadius: {
            const auto n = static_cast<std::int64_t>(sketch.segments().size());
            const std::int64_t k = sketch.addSegment(
                ProfileSegment::arc(drawState_.start, drawState_.end, drawState_.radius, drawState_.direction));
            if (const std::optional<EndpointRef> ref = shiftedForAppend(startPointSnapRef_, n))
                sketch.addConstraint(SketchConstraint::coincident(EndpointRef::start(k), *ref));
            if (const std::optional<EndpointRef> ref = shiftedForAppend(endPointSnapRef_, n))
                sketch.addConstraint(SketchConstraint::coincident(EndpointRef::end(k), *ref));
            drawState_ = DrawState::none();
            ghostPosition_.reset();
            startPointSnapRef_.reset();
            endPointSnapRef_.reset();
            refreshConstraintStatuses();
            return EditorAction::multiple({EditorAction::checkpointReached(), EditorAction::sketchModified(),
                                           EditorAction::updateGhostPreview()});
        }
    }
    currentSnapTarget_.reset();
    return EditorAction::updateGhostPreview();
}

// ---- Fillets and chamfers ------------------------------------------------------------------------

// The joint nearest the pointer between the end of a line or arc and the start of the next one (the
// last segment's next is the first).
std::optional<std::int64_t> SketchEditor::findCornerNear(Vec2d p) const {
    const auto& segments = sketch.segments();
    const auto count = static_cast<std::int64_t>(segments.size());
    if (count < 2) return std::nullopt;
    const auto treatable = [](const ProfileSegment& s) {
        return s.kind() == ProfileSegment::Kind::line || s.kind() == ProfileSegment::Kind::arc;
    };
    std::optional<std::int64_t> best;
    double bestDistance = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const ProfileSegment& a = segmentAt(i);
        const ProfileSegment& b = segmentAt(i + 1 < count ? i + 1 : 0);
        if (!treatable(a) || !treatable(b) || !(length(a.end() - b.start()) < cornerJoin)) continue;
        const double d = length(a.end() - p);
        if (!(d < cornerReach * hitThreshold)) continue;
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The corner is sized at a quarter of its shorter segment, whatever the sub-mode's own value.
EditorAction SketchEditor::handleFilletChamferDown(FilletChamferSubMode subMode) {
    if (!hoveredCornerIndex_ || !isSegmentIndex(*hoveredCornerIndex_)) return EditorAction::none();
    const std::int64_t c = *hoveredCornerIndex_;
    const auto count = static_cast<std::int64_t>(sketch.segments().size());
    const std::int64_t j = (c + 1) % count;
    const double size = cornerShare * std::min(DOdi::segmentLength(segmentAt(c)), DOdi::segmentLength(segmentAt(j)));
    const std::optional<std::int64_t> added = subMode.kind == FilletChamferSubMode::Kind::chamfer
                                                  ? sketch.applyChamfer(c, size)
                                                  : sketch.applyFillet(c, size);
    if (!added) return EditorAction::none();
    hoveredCornerIndex_.reset();
    refreshConstraintStatuses();
    return discreteEdit();
}

// What the click would insert at the corner: a chamfer between the two points a quarter of the
// shorter segment back along each tangent, or a fillet of that radius turning with the corner.
std::optional<std::vector<ProfileSegment>> SketchEditor::computeFilletChamferGhost(std::int64_t i,
                                                                                   FilletChamferSubMode subMode) const {
    const auto count = static_cast<std::int64_t>(sketch.segments().size());
    if (!isSegmentIndex(i) || count < 2) return std::nullopt;
    const ProfileSegment& a = segmentAt(i);
    const ProfileSegment& b = segmentAt(i + 1 < count ? i + 1 : 0);
    if (a.isCircle() || b.isCircle()) return std::nullopt;
    const Vec2d q = a.end();
    const Vec2d t1 = DOdi::segmentDirectionAtEnd(a);
    const Vec2d t2 = DOdi::segmentDirectionAtStart(b);
    const double lengthA = DOdi::segmentLength(a);
    const double lengthB = DOdi::segmentLength(b);
    const double size = cornerShare * std::min(lengthA, lengthB);
    if (!(size < lengthA - cornerRemainder && size < lengthB - cornerRemainder)) return std::nullopt;
    const Vec2d p1 = q + size * t1;
    const Vec2d p2 = q + size * t2;
    if (subMode.kind == FilletChamferSubMode::Kind::chamfer) return std::vector{ProfileSegment::chamfer(p1, p2)};
    const ArcDirection direction =
        t1.x * t2.y - t1.y * t2.x >= 0 ? ArcDirection::clockwise : ArcDirection::counterclockwise;
    return std::vector{ProfileSegment::fillet(p1, p2, size, direction)};
}

}  // namespace zintrel
