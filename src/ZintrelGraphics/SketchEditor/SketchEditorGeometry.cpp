// What lies under the pointer and what the view draws over the sketch: view-to-sketch conversion,
// hit testing with its fixed priorities, snapping, the arc-centre rule, handles, the tool preview
// and the selection box.
#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchEditor/internal/SegmentDistance.hpp"

namespace zintrel {
namespace {

using sketcheditor::degenerateChord;
using DOdi::EndpointRef;
using DOdi::ProfileSegment;

// A circle's centre handle is the ring from the pick radius to this multiple of it; nearer the
// centre is the circle's start handle, which moves the whole circle.
constexpr double circleCenterRing = 1.3;

}  // namespace

namespace sketcheditor {

// Projects p onto the line through a and b and clamps the parameter t to 0..1, so beyond an end
// the distance is to that end. With a = (0,0), b = (10,0), p = (13,4), t is 1.3, clamped to 1, and
// the result is 5.
double distanceToLineSegment(Vec2d p, Vec2d a, Vec2d b) {
    const Vec2d v = b - a;
    // Keeps the division by the squared length below away from zero; written as a negation, so a
    // NaN length also ends here.
    if (!(length(v) > degenerateChord)) return length(p - a);
    const double t = std::max(std::min(dot(p - a, v) / lengthSquared(v), 1.0), 0.0);
    return length(p - (a + t * v));
}

// Distance to the drawn outline. Straight segments are settled first, so the arc arithmetic below
// never sees one.
double distanceToSegment(const ProfileSegment& s, Vec2d p) {
    if (s.isGeometricallyLine()) return distanceToLineSegment(p, s.start(), s.end());
    // A point inside the circle is measured to the rim, so the interior does not count as the
    // circle: at the centre the distance is the whole radius.
    if (s.isCircle()) return std::abs(length(p - s.center()) - s.radius());
    const Vec2d c = SketchEditor::calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
    const double a0 = std::atan2(s.start().y - c.y, s.start().x - c.x);
    double a1 = std::atan2(s.end().y - c.y, s.end().x - c.x);
    // All three angles come from atan2 and so jump by a full turn at the negative x axis; the
    // branches below unwrap them relative to the start angle before comparing.
    double a = std::atan2(p.y - c.y, p.x - c.x);
    bool within;
    if (s.direction() == ArcDirection::counterclockwise) {
        // A sweep from 170° to -170° becomes 170° to 190°, and a point at -175° becomes 185°,
        // which lies within it.
        if (a < a0) a += twoPi;
        // Equal start and end angles count as a full turn, not as an empty sweep.
        if (a1 <= a0) a1 += twoPi;
        within = a0 <= a && a <= a1;
    } else {
        // The mirror case, unwrapped downwards: from -170° to 170° becomes -170° to -190°, and a
        // point at 175° becomes -185°, within it.
        if (a > a0) a -= twoPi;
        if (a1 >= a0) a1 -= twoPi;
        within = a0 >= a && a >= a1;
    }
    if (within) return std::abs(length(p - c) - s.radius());
    // Outside the sweep the rim nearest to p is not drawn, so the closer end decides.
    return std::min(length(p - s.end()), length(p - s.start()));
}

}  // namespace sketcheditor

// The centre lies on the chord's perpendicular bisector, k away from its middle: left of
// start-to-end for counterclockwise, right for clockwise. From (0,0) to (6,0) with radius 5, h is
// 3 and k is 4, giving (3,4) or (3,-4). This always selects the shorter of the two possible arcs.
Vec2d SketchEditor::calculateArcCenter(Vec2d start, Vec2d end, double radius, ArcDirection direction) {
    const Vec2d d = end - start;
    const double chord = length(d);
    // Without a chord there is no bisector, and the last line would divide by zero.
    if (!(chord > degenerateChord)) return start;
    const double h = chord / 2;
    // A radius shorter than half the chord cannot reach both ends; k then stays 0 and the centre
    // is the chord's middle, instead of a NaN from the root.
    double k = radius * radius - h * h > 0 ? std::sqrt(radius * radius - h * h) : 0.0;
    if (direction == ArcDirection::clockwise) k = -k;
    return (start + end) / 2.0 + k * Vec2d{-d.y, d.x} / chord;
}

// ---- View conversion ------------------------------------------------------------------------------

// In single precision, as the camera computes: x right and y up from the view's centre.
Vec2d SketchEditor::screenToWorld(float x, float y) const {
    const std::shared_ptr<const SketchEditorSceneProvider> scene = scene_.lock();
    // Without a scene or a known view size the view coordinates are returned unconverted, so
    // callers get a position but no sign that it was not mapped.
    if (!scene || !viewWidth_ || !viewHeight_) return {x, y};
    // Maps 0..width to -1..1: x = 600 in a view 800 wide gives 0.5. The y line flips the sign,
    // since view y grows downwards.
    const float ndcX = x / *viewWidth_ * 2 - 1;
    const float ndcY = 1 - y / *viewHeight_ * 2;
    // The zoom is the full visible height in sketch units, so half of it is the reach from the
    // centre to the top edge.
    const float h = scene->cameraZoom() / 2;
    const float w = h * scene->cameraAspectRatio();
    const Vec2f position = scene->cameraPosition();
    return {ndcX * w + position.x, ndcY * h + position.y};
}

// The inverse of screenToWorld, in double precision. Unlike it, this reports a missing scene or
// view size as an empty result.
std::optional<Vec2d> SketchEditor::viewPosition(Vec2d p) const {
    const std::shared_ptr<const SketchEditorSceneProvider> scene = scene_.lock();
    if (!scene || !viewWidth_ || !viewHeight_) return std::nullopt;
    const double h = scene->cameraZoom() / 2.0;
    const double w = h * scene->cameraAspectRatio();
    // Both extents are divisors below.
    if (!(h > 0) || !(w > 0)) return std::nullopt;
    const Vec2f position = scene->cameraPosition();
    const double ndcX = (p.x - position.x) / w;
    const double ndcY = (p.y - position.y) / h;
    return Vec2d{(ndcX + 1) / 2 * *viewWidth_, (1 - ndcY) / 2 * *viewHeight_};
}

// Scaled by the height alone, so a pixel is as long across as up; view y grows downwards.
Vec2d SketchEditor::screenDeltaToWorld(float deltaX, float deltaY) const {
    const std::shared_ptr<const SketchEditorSceneProvider> scene = scene_.lock();
    if (!scene || !viewHeight_) return {deltaX, deltaY};
    // Sketch units per pixel: a zoom of 10 over 500 pixels gives 0.02, so moving 50 pixels down
    // yields -1. The camera position cancels out of a difference and is not needed.
    const float s = scene->cameraZoom() / *viewHeight_;
    return {deltaX * s, -deltaY * s};
}

// ---- Hit testing and snapping --------------------------------------------------------------------

namespace {

// The handle of a segment within pick radius r of p: its start, its end, a circle's centre ring,
// an arc's centre.
std::optional<HitTestResult> handleHit(const ProfileSegment& s, std::int64_t i, Vec2d p, double r) {
    if (length(p - s.start()) < r) return HitTestResult::startHandle(i);
    if (length(p - s.end()) < r) return HitTestResult::endHandle(i);
    if (s.isCircle()) {
        // Depends on the start test above having run first; that test takes the inner disc and
        // leaves only the ring for this one.
        if (length(p - s.center()) < circleCenterRing * r) return HitTestResult::circleCenter(i);
    } else if (s.kind() == ProfileSegment::Kind::arc) {
        const Vec2d c = SketchEditor::calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
        if (length(p - c) < r) return HitTestResult::arcCenter(i);
    }
    return std::nullopt;
}

}  // namespace

// Tries candidates in passes and returns the first one in reach, not the nearest. Reordering the
// passes changes what a click picks.
HitTestResult SketchEditor::hitTest(Vec2d p) const {
    const double r = hitThreshold / 2;
    const auto& segments = sketch.segments();
    const auto n = static_cast<std::int64_t>(segments.size());
    if (n > 0) {
        // Selected segments offer their handles first, so where two segments share a corner the
        // selected one is grabbed.
        const std::set<std::int64_t> selected = selectedSegmentIndices();
        for (const std::int64_t i : selected)
            if (isSegmentIndex(i))
                if (std::optional<HitTestResult> hit = handleHit(segmentAt(i), i, p, r)) return *hit;
        for (std::int64_t i = 0; i < n; ++i)
            if (!selected.contains(i))
                if (std::optional<HitTestResult> hit = handleHit(segmentAt(i), i, p, r)) return *hit;
        // Bodies wait until every segment's handles have failed; otherwise a handle, which lies on
        // its own outline, could hardly be hit.
        for (std::int64_t i = 0; i < n; ++i)
            if (sketcheditor::distanceToSegment(segmentAt(i), p) < r) return HitTestResult::segment(i);
        const auto& references = sketch.referenceGeometry;
        for (std::size_t k = 0; k < references.size(); ++k) {
            const ProfileSegment& s = references[k].projectedSegment;
            // References are numbered on from the segments: with 3 segments, the reference at k =
            // 1 has index 4.
            const std::int64_t i = n + static_cast<std::int64_t>(k);
            if (length(p - s.start()) < r) return HitTestResult::startHandle(i);
            if (length(p - s.end()) < r) return HitTestResult::endHandle(i);
        }
        for (std::size_t k = 0; k < references.size(); ++k)
            if (sketcheditor::distanceToSegment(references[k].projectedSegment, p) < r)
                return HitTestResult::segment(n + static_cast<std::int64_t>(k));
    }
    // The origin comes last, so geometry lying on it wins.
    if (length(p) < r) return HitTestResult::originPoint();
    return HitTestResult::none();
}

std::optional<SnapTarget> SketchEditor::findSnapTarget(Vec2d p) const {
    std::optional<SnapTarget> best;
    // Starting at the threshold makes it an exclusive limit: a point exactly that far away does
    // not snap.
    double bestDistance = snapThreshold;
    const auto consider = [&](EndpointRef ref, Vec2d position) {
        const double d = length(p - position);
        // Unlike hitTest this seeks the nearest point. The strict comparison leaves ties with the
        // earlier candidate, so a segment end on the origin beats the origin, which is considered
        // last.
        if (d < bestDistance) {
            bestDistance = d;
            best = SnapTarget{ref, position};
        }
    };
    const auto& segments = sketch.segments();
    std::int64_t index = 0;
    for (const ProfileSegment& s : segments) {
        consider(EndpointRef::start(index), s.start());
        consider(EndpointRef::end(index), s.end());
        ++index;
    }
    // The index runs on without a reset, giving references the same numbers as in hitTest.
    for (const DOdi::ReferenceElement& element : sketch.referenceGeometry) {
        consider(EndpointRef::start(index), element.projectedSegment.start());
        consider(EndpointRef::end(index), element.projectedSegment.end());
        ++index;
    }
    consider(EndpointRef::origin, {0, 0});
    return best;
}

// ---- Overlay geometry ------------------------------------------------------------------------------

std::vector<SketchEditor::HandlePosition> SketchEditor::getHandlePositions() const {
    std::vector<HandlePosition> handles;
    const std::set<std::int64_t> selected = selectedSegmentIndices();
    for (const std::int64_t i : selected) {
        // The selection may hold indices that are not sketch segments; segmentAt must not be asked
        // for those.
        if (!isSegmentIndex(i)) continue;
        const ProfileSegment& s = segmentAt(i);
        handles.push_back({s.start(), false});
        handles.push_back({s.end(), false});
        if (s.isCircle())
            handles.push_back({s.center(), true});
        else if (s.kind() == ProfileSegment::Kind::arc)
            handles.push_back({calculateArcCenter(s.start(), s.end(), s.radius(), s.direction()), true});
    }
    // A selected segment has already contributed its handles, so the hovered one is added only for
    // an unselected segment and is not listed twice.
    if (hoveredHandle_ && isSegmentIndex(hoveredHandle_->segmentIndex) &&
        !selected.contains(hoveredHandle_->segmentIndex))
        if (std::optional<Vec2d> at = hoveredHandlePosition())
            handles.push_back({*at, hoveredHandle_->kind == HitTestResult::Kind::arcCenter ||
                                        hoveredHandle_->kind == HitTestResult::Kind::circleCenter});
    return handles;
}

// What the next click would make, by mode; empty when there is no pointer position or the tool has
// not got far enough to show anything.
std::optional<std::vector<ProfileSegment>> SketchEditor::getGhostSegments() const {
    using ModeKind = SketchEditorMode::Kind;
    if (!ghostPosition_) return std::nullopt;
    const Vec2d g = *ghostPosition_;
    switch (mode_.kind) {
        case ModeKind::select: return std::nullopt;
        case ModeKind::drawLine:
            if (drawState_.kind != DrawState::Kind::firstPointPlaced) return std::nullopt;
            return std::vector<ProfileSegment>{ProfileSegment::line(drawState_.start, g)};
        case ModeKind::drawRectangle:
            return DOdi::Profile::rectangle(g, defaultRectangleSize.x, defaultRectangleSize.y).segments;
        case ModeKind::drawCircle: return DOdi::Profile::circle(g, defaultCircleRadius).segments;
        case ModeKind::drawArc:
            if (drawState_.kind == DrawState::Kind::firstPointPlaced) {
                const Vec2d a = drawState_.start;
                // Keeps the radius above half the chord so that the arc can reach both ends: a
                // chord of 10 needs more than 5 and gets at least 5.01. For short chords the
                // default radius wins.
                const double radius = std::max(length(g - a) / 2 + 0.01, defaultArcRadius);
                return std::vector<ProfileSegment>{
                    ProfileSegment::arc(a, g, radius, ArcDirection::counterclockwise)};
            }
            // Both ends are fixed by now, so the preview follows the stored radius and direction
            // and not the pointer position.
            if (drawState_.kind == DrawState::Kind::arcAdjustingRadius)
                return std::vector<ProfileSegment>{ProfileSegment::arc(drawState_.start, drawState_.end,
                                                                       drawState_.radius, drawState_.direction)};
            return std::nullopt;
        case ModeKind::filletChamfer:
            if (!hoveredCornerIndex_) return std::nullopt;
            return computeFilletChamferGhost(*hoveredCornerIndex_, mode_.subMode);
    }
    return std::nullopt;
}

std::optional<SketchEditor::BoxSelectionRect> SketchEditor::getBoxSelectionRect() const {
    // Both corners must be set; they are passed on as stored, without sorting them into minimum
    // and maximum.
    if (!boxSelectionStart_ || !boxSelectionEnd_) return std::nullopt;
    return BoxSelectionRect{*boxSelectionStart_, *boxSelectionEnd_};
}

}  // namespace zintrel
