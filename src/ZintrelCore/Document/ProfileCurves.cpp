#include "ZintrelCore/Document/ProfileCurves.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Modeling/BRepHelpers.hpp"

namespace zintrel::DOdi {
namespace {

// An arc segment as drawn in its sketch's own coordinates: its centre on the chord's bisector, left
// of the chord for a counterclockwise arc, and the angles it runs through from its start.
struct SketchedArc {
    Vec2d center;
    double startAngle;
    double sweep;
};

// The centre lies the square root of r² − (h/2)² off the chord: for an arc of half a circle whose
// ends the text rounds, that root of a hair (1e-10) is a visible distance (1e-5). Worked out once,
// in the sketch's coordinates, for the curve and its hint alike: worked out again in space, where
// the plane's axes as written (to ten decimals) are a hair off unit length and square, the hair
// and its root come out otherwise, and the hint's circle (the wall's surface) would stand 3e-6 off
// the curve it was given for (a slot cut into a placed plate took 5.7e-9 of its volume too much).
// Ends that coincide, or a radius short of half the chord, give the chord's middle: the curve
// refuses both, the hint is made of what there is.
SketchedArc sketchedArc(const ProfileSegment& segment) {
    const Vec2d s = segment.start();
    const Vec2d e = segment.end();
    const double r = segment.radius();
    const double h = length(e - s);
    const double offset = std::sqrt(std::max(r * r - (h / 2) * (h / 2), 0.0));
    const Vec2d leftNormal = h > 0 ? Vec2d{-(e.y - s.y), e.x - s.x} / h : Vec2d{0, 0};
    const Vec2d midpoint = (s + e) / 2.0;
    const bool counterclockwise = segment.direction() == ArcDirection::counterclockwise;
    const Vec2d center = counterclockwise ? midpoint + offset * leftNormal : midpoint - offset * leftNormal;
    const double a0 = std::atan2(s.y - center.y, s.x - center.x);
    double sweep = std::atan2(e.y - center.y, e.x - center.x) - a0;
    if (counterclockwise && sweep <= 0) sweep += twoPi;
    if (!counterclockwise && sweep >= 0) sweep -= twoPi;
    return {center, a0, sweep};
}

NURBSCurve arcCurve(const ProfileSegment& segment, const SketchPlane& plane) {
    const double h = length(segment.end() - segment.start());
    const double r = segment.radius();
    if (!(h > profileCurveTolerance)) throw ArcError(ArcError::CoincidentPoints{});
    if (r < h / 2 - arcRadiusAllowance(h / 2)) throw ArcError(ArcError::RadiusTooSmall{r, h / 2});
    const SketchedArc arc = sketchedArc(segment);
    const NURBSCurve local = NURBSCurve::arc(Vec3d{}, r, Angle::rad(arc.startAngle),
                                             Angle::rad(arc.startAngle + arc.sweep), std::nullopt,
                                             profileCurveTolerance);
    const Vec3d origin = plane.point(arc.center);
    const Vec3d yAxis = plane.yAxis();
    std::vector<Vec3d> points;
    points.reserve(local.controlPoints().size());
    for (const Vec3d& p : local.controlPoints()) points.push_back(origin + p.x * plane.xAxis + p.y * yAxis);
    return NURBSCurve(local.degree(), std::move(points), local.weights(), local.knots(), profileCurveTolerance);
}

// The direction in which a whole circle drawn on the plane starts: the sketch's own x axis, made
// square to the normal. The circle's seam lies there, where the drawing puts it, whichever way the
// plane is turned in space. Started on a frame worked out from the normal alone, the seam would go
// where that frame goes: turning a part by a hair can swing such a frame by a fraction of a turn
// about the normal, and a seam drawn onto an edge of the part (a half cylinder's cut through its
// axis) would stand a hair beside it, a sliver face or a gap, or in the middle of a face it then
// parts in two.
Vec3d circleStartDirection(const SketchPlane& plane) {
    const Vec3d n = normalize(plane.normal);
    return normalize(plane.xAxis - n * dot(plane.xAxis, n));
}

// The plane drawn through: the unit normal and the x axis less its part along the normal, made of
// unit length (the y axis, the normal times it, follows), so that every point drawn lies in the
// plane and a length drawn is that length in space. A custom plane written to ten decimals has its
// axes a hair off square, up to about 1e-10, and points drawn through them stood that hair times
// their distance from the plane's origin off the plane the extrusion's caps lie in: 1e-7 at a corner
// of a plate five metres long, placed, more than the caps' (u, v) curves may miss their curves by.
// Its axes are a hair off unit length too, and more than the ten decimals alone make them: a
// component within 1e-9 of a whole number is written as that number, so a normal turned 1e-5 to
// 4.5e-5 rad off an axis is written up to 1e-9 long. Drawn through it, a profile came out stretched
// by that much: the top of a flange turned from its section stood 1.2e-8 above the plane of bolt
// holes drawn on it, apart by more than faces in one plane may be, and their cut left a skin over
// each hole. The standard planes draw through themselves unchanged.
SketchPlane squared(const SketchPlane& plane) {
    const Vec3d n = normalize(plane.normal);
    return {plane.origin, n, normalize(plane.xAxis - n * dot(plane.xAxis, n))};
}

NURBSCurve circleCurve(const ProfileSegment& segment, const SketchPlane& plane) {
    const Vec3d x = circleStartDirection(plane);
    const Vec3d y = cross(normalize(plane.normal), x);
    const Vec3d origin = plane.point(segment.center());
    const NURBSCurve local = NURBSCurve::circle(segment.radius(), std::nullopt, profileCurveTolerance);
    std::vector<Vec3d> points;
    points.reserve(local.controlPoints().size());
    for (const Vec3d& p : local.controlPoints()) points.push_back(origin + p.x * x + p.y * y);
    return NURBSCurve(local.degree(), std::move(points), local.weights(), local.knots(), profileCurveTolerance);
}

// The angle of a direction in the arc frame of the plane's normal, on [0, 2π): an angle a rounding
// below 0 (a quarter arc from the x axis, its centre a rounding off the origin) is 0, not the 2π
// that adding a turn rounds it to.
double arcFrameAngle(const SketchPlane& plane, Vec3d direction) {
    const ArcFrame frame = arcFrame(plane.normal);
    const double angle = std::atan2(dot(direction, frame.yAxis), dot(direction, frame.xAxis));
    const double turned = angle < 0 ? angle + twoPi : angle;
    return turned < twoPi ? turned : 0.0;
}

// A whole circle's hint runs a whole turn from the angle at which the curve starts, so that its
// readers (analytic inversion, fitting) measure the curve's own parameters: 0 … 2π on the standard
// planes, whose x axis is the arc frame's.
CurveElementType circleHint(const ProfileSegment& segment, const SketchPlane& plane) {
    const double start = arcFrameAngle(plane, circleStartDirection(plane));
    return CurveElementType::Arc{plane.point(segment.center()), segment.radius(), Angle::rad(start),
                                 Angle::rad(start + twoPi), Plane{plane.normal, plane.origin},
                                 ArcDirection::counterclockwise};
}

CurveElementType arcHint(const ProfileSegment& segment, const SketchPlane& plane) {
    const Vec3d p0 = plane.point(segment.start());
    const Vec3d p1 = plane.point(segment.end());
    const double r = segment.radius();
    const Vec3d center = plane.point(sketchedArc(segment).center);
    const auto angleOf = [&](Vec3d point) { return arcFrameAngle(plane, point - center); };
    // The arc runs from start to end in the segment's own sense about the normal, which is the
    // sense the hint's readers take from `direction`.
    return CurveElementType::Arc{center,   r, Angle::rad(angleOf(p0)), Angle::rad(angleOf(p1)),
                                 Plane{plane.normal, plane.origin}, segment.direction()};
}

std::vector<NURBSCurve> reverseCurveLoop(const std::vector<NURBSCurve>& loop) {
    std::vector<NURBSCurve> reversed;
    reversed.reserve(loop.size());
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) {
        const NURBSCurve& curve = *it;
        std::vector<Vec3d> points(curve.controlPoints().rbegin(), curve.controlPoints().rend());
        std::vector<double> weights(curve.weights().rbegin(), curve.weights().rend());
        const std::span<const double> knots = curve.knots();
        std::vector<double> mirrored(knots.size());
        if (!knots.empty()) {
            const double lo = knots.front();
            const double hi = knots.back();
            for (std::size_t i = 0; i < knots.size(); ++i) mirrored[i] = lo + hi - knots[knots.size() - 1 - i];
        }
        reversed.emplace_back(curve.degree(), std::move(points), std::move(weights), std::move(mirrored),
                              curve.tolerance());
    }
    return reversed;
}

std::vector<CurveElementType> reversedHints(const std::vector<CurveElementType>& hints) {
    std::vector<CurveElementType> reversed;
    reversed.reserve(hints.size());
    for (auto it = hints.rbegin(); it != hints.rend(); ++it) reversed.push_back(reversedHint(*it));
    return reversed;
}

Profile repaired(const Profile& profile) {
    Profile copy = profile;
    copy.repairArcRadii();
    return copy;
}

// Whether the profile's loop must be reversed to run counterclockwise (wantCounterclockwise) or
// clockwise about the normal; nothing when the profile does not convert.
std::optional<bool> needsReversal(const Profile& profile, const SketchPlane& plane, bool wantCounterclockwise) {
    try {
        const auto curves = toNURBSCurves(profile, plane);
        return BRepHelpers::isCounterClockwise(curves, plane.normal) != wantCounterclockwise;
    } catch (const ZintrelError&) {
        return std::nullopt;
    }
}

std::vector<CurveElementType> orientedHints(const Profile& profile, const SketchPlane& plane,
                                            bool wantCounterclockwise) {
    const Profile copy = repaired(profile);
    auto hints = toCurveHints(copy, plane);
    return needsReversal(copy, plane, wantCounterclockwise).value_or(false) ? reversedHints(hints) : hints;
}

}  // namespace

NURBSCurve toNURBSCurve(const ProfileSegment& segment, const SketchPlane& drawnOn) {
    const SketchPlane plane = squared(drawnOn);
    if (segment.isGeometricallyLine()) {
        return NURBSCurve(1, {plane.point(segment.start()), plane.point(segment.end())}, {1, 1}, {0, 0, 1, 1},
                          profileCurveTolerance);
    }
    if (segment.isCircle()) return circleCurve(segment, plane);
    return arcCurve(segment, plane);
}

CurveElementType toCurveHint(const ProfileSegment& segment, const SketchPlane& drawnOn) {
    const SketchPlane plane = squared(drawnOn);
    if (segment.isGeometricallyLine()) {
        return CurveElementType::Line{plane.point(segment.start()), plane.point(segment.end())};
    }
    if (segment.isCircle()) return circleHint(segment, plane);
    return arcHint(segment, plane);
}

std::vector<NURBSCurve> toNURBSCurves(const Profile& profile, const SketchPlane& plane) {
    std::vector<NURBSCurve> curves;
    curves.reserve(profile.segments.size());
    for (const auto& segment : profile.segments) curves.push_back(toNURBSCurve(segment, plane));
    return curves;
}

std::vector<CurveElementType> toCurveHints(const Profile& profile, const SketchPlane& plane) {
    std::vector<CurveElementType> hints;
    hints.reserve(profile.segments.size());
    for (const auto& segment : profile.segments) hints.push_back(toCurveHint(segment, plane));
    return hints;
}

CurveElementType reversedHint(const CurveElementType& hint) {
    if (const auto* line = hint.line()) return CurveElementType::Line{line->end, line->start};
    CurveElementType::Arc arc = *hint.arc();
    const bool flippedCounterclockwise = arc.direction == ArcDirection::clockwise;
    arc.direction = flippedCounterclockwise ? ArcDirection::counterclockwise : ArcDirection::clockwise;
    // A whole turn keeps its angles: its start names where the curve starts, which reversing it
    // leaves where it is.
    if (arc.sweep() != twoPi) std::swap(arc.startAngle, arc.endAngle);
    return arc;
}

CurveLoops toNURBSCurves(const Sketch& sketch, const std::vector<Profile>& boundaryProfiles,
                         const std::vector<Profile>& holeProfiles) {
    CurveLoops loops;
    const auto orient = [&](const Profile& copy, bool wantCounterclockwise) {
        auto curves = toNURBSCurves(copy, sketch.plane);
        const bool counterclockwise = BRepHelpers::isCounterClockwise(curves, sketch.plane.normal);
        return counterclockwise == wantCounterclockwise ? curves : reverseCurveLoop(curves);
    };
    for (const auto& profile : boundaryProfiles) {
        const Profile copy = repaired(profile);
        if (auto error = copy.validate()) {
            throw EvaluationError::invalidSketch(sketch.id(), SketchError::invalidBoundary(*error));
        }
        loops.boundaries.push_back(orient(copy, true));
    }
    for (std::size_t i = 0; i < holeProfiles.size(); ++i) {
        const Profile copy = repaired(holeProfiles[i]);
        if (auto error = copy.validate()) {
            throw EvaluationError::invalidSketch(sketch.id(),
                                                 SketchError::invalidHole(static_cast<std::int64_t>(i), *error));
        }
        loops.holes.push_back(orient(copy, false));
    }
    return loops;
}

std::optional<std::vector<CurveElementType>> boundaryCurveHints(const Sketch& sketch, const Profile& profile) {
    return orientedHints(profile, sketch.plane, true);
}

std::vector<std::optional<std::vector<CurveElementType>>> boundaryCurveHints(const Sketch& sketch,
                                                                              const std::vector<Profile>& profiles) {
    std::vector<std::optional<std::vector<CurveElementType>>> result;
    result.reserve(profiles.size());
    for (const auto& profile : profiles) result.push_back(boundaryCurveHints(sketch, profile));
    return result;
}

std::vector<std::vector<CurveElementType>> holeCurveHints(const Sketch& sketch, const std::vector<Profile>& profiles) {
    std::vector<std::vector<CurveElementType>> result;
    result.reserve(profiles.size());
    for (const auto& profile : profiles) result.push_back(orientedHints(profile, sketch.plane, false));
    return result;
}

}  // namespace zintrel::DOdi
