// Revolved face generation: side faces swept by the profile curves about the axis, planar caps at
// both ends of a partial turn, curve ends near the axis snapped onto it first, and every face's
// orientation flag from the one sign that says which way the profile sweeps.
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

// A snap that moves an end point by this much or less leaves the curve as it is (model units).
constexpr double snapMoveThreshold = 1e-20;
// A curve lies on the axis when its points at fractions 0, ¼, ½, ¾ and 1 of its range do.
constexpr int onAxisSampleIntervals = 4;
constexpr double onAxisSampleStep = 0.25;

// The axis tests of one revolution: distances from the axis line (the foot of p is
// origin + d·((p − origin)·d) with d the unit direction, the zero vector for a direction of no
// length), points and curves on the axis, and the snapping of curve ends onto it. One distance
// decides both: a point that snaps onto the axis lies on it, so a side whose ends snap and whose
// points lie as near sweeps nothing (a side drawn on a plane written to ten decimals lies a few
// store tolerances off the axis; turned, it would be a tube thinner than the snap).
class AxisSnapping {
public:
    AxisSnapping(const Axis& axis, double tolerance)
        : frame_(axis),
          tolerance_(tolerance),
          snapDistance_(axisSnapDistance(tolerance)) {}

    double distance(Vec3d p) const { return length(frame_.radial(p)); }

    // Written so that a point that is not a number is not on the axis.
    bool pointIsOnAxis(Vec3d p) const { return distance(p) <= snapDistance_; }

    bool curveIsOnAxis(const NURBSCurve& curve) const {
        const ClosedRange range = curve.parameterRange();
        for (int i = 0; i <= onAxisSampleIntervals; ++i) {
            const double t = range.lower + ((range.upper - range.lower) * i) * onAxisSampleStep;
            if (!pointIsOnAxis(curve.point(t))) return false;
        }
        return true;
    }

    Vec3d snapToAxisIfClose(Vec3d p) const { return pointIsOnAxis(p) ? frame_.foot(p) : p; }

    // The curve with its end control points moved onto the axis where its ends are close to it; the
    // curve itself (with its own tolerance) when neither end moved, else a new curve at the store
    // tolerance.
    NURBSCurve snapCurveToAxis(NURBSCurve curve) const {
        const ClosedRange range = curve.parameterRange();
        const Vec3d p0 = curve.point(range.lower);
        const Vec3d p1 = curve.point(range.upper);
        const Vec3d s0 = snapToAxisIfClose(p0);
        const Vec3d s1 = snapToAxisIfClose(p1);
        const bool startMoved = length(s0 - p0) > snapMoveThreshold;
        const bool endMoved = length(s1 - p1) > snapMoveThreshold;
        if (!startMoved && !endMoved) return curve;
        std::vector<Vec3d> points = copiedList(curve.controlPoints());
        if (startMoved) points.front() = s0;
        if (endMoved) points.back() = s1;
        return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), tolerance_);
    }

private:
    AxisFrame frame_;
    double tolerance_;
    double snapDistance_;
};

// What every face of one revolution shares.
struct Revolution {
    const Axis& axis;
    Angle angle;
    double tolerance;
    bool fullTurn;
    AxisSnapping snapping;
};

// One profile curve as the faces use it: its ends snapped (the side surface's profile and the start
// cap's curve), that turned by the angle and snapped again (the side loop's far curve and the end
// cap's curve), its hint, and whether it lies on the axis.
struct ProfileCurve {
    NURBSCurve snapped;
    NURBSCurve turned;
    std::optional<CurveElementType> hint;
    bool onAxis;
};

// One loop of the profile; `hinted` when the caller gave a hint list for loops of its kind (a curve
// still has no hint where the list holds no entry for it).
struct ProfileLoop {
    std::vector<ProfileCurve> curves;
    bool hinted;
};

std::optional<CurveElementType> profileHintAt(const std::vector<CurveElementType>* hints, std::size_t index) {
    if (hints == nullptr || index >= hints->size()) return std::nullopt;
    return (*hints)[index];
}

ProfileLoop profileLoop(const Revolution& revolution, const std::vector<NURBSCurve>& curves,
                        const std::vector<CurveElementType>* hints, bool hinted) {
    ProfileLoop loop{{}, hinted};
    loop.curves.reserve(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const AxisSnapping& snapping = revolution.snapping;
        NURBSCurve snapped = snapping.snapCurveToAxis(curves[i]);
        NURBSCurve turned = snapping.snapCurveToAxis(rotateCurve(snapped, revolution.axis, revolution.angle));
        loop.curves.push_back({std::move(snapped), std::move(turned), profileHintAt(hints, i),
                               snapping.curveIsOnAxis(curves[i])});
    }
    return loop;
}

// Whether turning by the angle carries the profile towards plane.normal: the sign of
// N·(d × r) (d the unit axis, r a profile point's radial vector) times the sign of the angle. The
// profile lies on one side of the axis, so the sign is read at the sampled boundary point where
// |N·(d × r)| is largest; a profile that gives none (its plane normal to the axis) counts as
// turning towards the normal.
bool turnsTowardsNormal(const std::vector<NURBSCurve>& boundary, Vec3d normal, const Axis& axis,
                        Angle angle) {
    const AxisFrame frame(axis);
    double strongest = 0;
    for (const NURBSCurve& curve : boundary) {
        const ClosedRange range = curve.parameterRange();
        for (int i = 0; i <= onAxisSampleIntervals; ++i) {
            const double t = range.lower + ((range.upper - range.lower) * i) * onAxisSampleStep;
            const double lean = dot(normal, cross(frame.direction, frame.radial(curve.point(t))));
            if (std::abs(lean) > std::abs(strongest)) strongest = lean;
        }
    }
    return (strongest >= 0) == (angle.radians() > 0);
}

// ---- Side faces --------------------------------------------------------------------------------------

struct SideLoop {
    std::vector<NURBSCurve> curves;
    std::vector<SeamHint> seamHints;
    std::vector<NURBSCurve2D> pcurves;
};

// The circle a profile end traces, as the surface holds it: the row of the net its control point
// was turned into (the first row for the start, the last for the end) with the u degree and knots,
// at the store tolerance. It is the arc of that point about the axis by the angle, in exactly the
// surface's own parameterisation. An arc made anew from angles (arcAround) is the same circle, but
// its end angle is the start angle plus the turn, and the sweep recovered from the two can round a
// hair above a quarter turn, which doubles its pieces and leaves a curve that runs along the circle
// out of step with the surface's u.
NURBSCurve tracedCircle(const NURBSSurface& surface, std::size_t row, double tolerance) {
    return NURBSCurve(surface.degreeU(), surface.controlPoints()[row], surface.weights()[row],
                      surface.knotsU(), tolerance);
}

// The profile, the turned profile run backwards, and in a partial turn the circles its ends trace
// (the end's forwards after the profile, the start's backwards at the close), each circle left out
// when its point lies on the axis. On the surface these are the iso-lines u = lower and u = upper
// and the circles v = upper and v = lower, which only a closed profile curve makes seams.
SideLoop sideLoop(const Revolution& revolution, const ProfileCurve& curve, const NURBSSurface& surface) {
    // Their pcurves run around the parameter rectangle, corner to corner.
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    const Vec2d profileStart{u.lower, v.lower};
    const Vec2d profileEnd{u.lower, v.upper};
    const Vec2d turnedEnd{u.upper, v.upper};
    const Vec2d turnedStart{u.upper, v.lower};
    NURBSCurve back = curve.turned.reversed();
    if (revolution.fullTurn)
        return {movedList(NURBSCurve(curve.snapped), std::move(back)),
                {SeamHint::start, SeamHint::end},
                movedList(straightPcurve(profileStart, profileEnd), straightPcurve(turnedEnd, turnedStart))};

    const AxisSnapping& snapping = revolution.snapping;
    const ClosedRange range = curve.snapped.parameterRange();
    const Vec3d start = curve.snapped.point(range.lower);
    const Vec3d end = curve.snapped.point(range.upper);
    const bool closed = length(start - end) < revolution.tolerance;

    SideLoop loop{movedList(NURBSCurve(curve.snapped)), {SeamHint::start},
                  movedList(straightPcurve(profileStart, profileEnd))};
    loop.curves.reserve(4);
    loop.pcurves.reserve(4);
    if (!snapping.pointIsOnAxis(end)) {
        const std::size_t lastRow = surface.controlPoints().size() - 1;
        loop.curves.push_back(snapping.snapCurveToAxis(tracedCircle(surface, lastRow, revolution.tolerance)));
        loop.seamHints.push_back(closed ? SeamHint::vEnd : SeamHint::none);
        loop.pcurves.push_back(straightPcurve(profileEnd, turnedEnd));
    }
    loop.curves.push_back(std::move(back));
    loop.seamHints.push_back(SeamHint::end);
    loop.pcurves.push_back(straightPcurve(turnedEnd, turnedStart));
    if (!snapping.pointIsOnAxis(start)) {
        loop.curves.push_back(
            snapping.snapCurveToAxis(tracedCircle(surface, 0, revolution.tolerance).reversed()));
        loop.seamHints.push_back(closed ? SeamHint::vStart : SeamHint::none);
        loop.pcurves.push_back(straightPcurve(turnedStart, profileStart));
    }
    return loop;
}

TrimmedFace revolvedSideFace(const Revolution& revolution, const ProfileCurve& curve, bool hinted,
                             bool normalOutward) {
    NURBSSurface surface =
        NURBSSurface::revolved(curve.snapped, revolution.axis, revolution.angle, revolution.tolerance);
    SideLoop loop = sideLoop(revolution, curve, surface);
    std::optional<SurfaceGeometry> surfaceHint;
    if (hinted && curve.hint) {
        surfaceHint = SurfaceGeometry::Revolved{*curve.hint, revolution.axis, revolution.angle,
                                                revolution.fullTurn ? SeamHint::start : SeamHint::none};
    }
    TrimmedFace face{
        .surface = std::move(surface),
        .outerLoop = std::move(loop.curves),
        .holes = {},
        .normalOutward = normalOutward,
        // The surface's own profile: pcurves are fitted on the surface as built, and an unsnapped
        // profile would place the turned curve's ends up to the snapping distance off it.
        .surfaceType =
            SurfaceType::Revolution{curve.snapped, revolution.axis, revolution.angle, SeamHint::none},
        .outerLoopSeamHints = std::move(loop.seamHints),
        .surfaceHint = std::move(surfaceHint),
        .outerLoopHints = std::nullopt,
        .holeHints = std::nullopt,
        .outerLoopPcurves = std::move(loop.pcurves),
        .holePcurves = std::nullopt,
    };
    checkGivenPcurves(face, revolution.tolerance);
    return face;
}

void appendSideFaces(const Revolution& revolution, const ProfileLoop& loop, bool normalOutward,
                     std::vector<TrimmedFace>& faces) {
    for (const ProfileCurve& curve : loop.curves)
        if (!curve.onAxis) faces.push_back(revolvedSideFace(revolution, curve, loop.hinted, normalOutward));
}

// ---- Caps --------------------------------------------------------------------------------------------

// A line hint run the other way; an arc hint as it is.
CurveElementType reversedHint(const CurveElementType& hint) {
    if (const auto* line = hint.line()) return CurveElementType::Line{line->end, line->start};
    return hint;
}

// An angle in [0, 2π).
double wrappedAngle(double radians) {
    double wrapped = std::fmod(radians, twoPi);
    if (wrapped < 0) wrapped += twoPi;
    return wrapped < twoPi ? wrapped : 0;
}

// The hint of a curve turned about the axis: line ends, arc centre and plane turned, and the arc's
// angles shifted by the angle at which the turned reference direction lies in the turned plane's
// own frame, so that they name the turned curve's ends. A full circle stays 0 … 2π.
CurveElementType turnedHint(const CurveElementType& hint, const Axis& axis, Angle angle) {
    if (const auto* line = hint.line())
        return CurveElementType::Line{rotatePoint(line->start, axis, angle),
                                      rotatePoint(line->end, axis, angle)};
    const CurveElementType::Arc& arc = *hint.arc();
    CurveElementType::Arc turned = arc;
    turned.center = rotatePoint(arc.center, axis, angle);
    turned.plane =
        Plane{rotateVector(arc.plane.normal, axis, angle), rotatePoint(arc.plane.point, axis, angle)};
    if (arc.sweep() != twoPi) {
        const Vec3d reference = rotateVector(arcFrame(arc.plane.normal).xAxis, axis, angle);
        const ArcFrame frame = arcFrame(turned.plane.normal);
        const double shift = std::atan2(dot(reference, frame.yAxis), dot(reference, frame.xAxis));
        turned.startAngle = Angle::rad(wrappedAngle(arc.startAngle.radians() + shift));
        turned.endAngle = Angle::rad(wrappedAngle(arc.endAngle.radians() + shift));
    }
    return turned;
}

// The loops bounding one cap, with their hints.
struct CapLoops {
    std::vector<NURBSCurve> outer;
    std::vector<std::vector<NURBSCurve>> holes;
    std::optional<std::vector<std::optional<CurveElementType>>> outerHints;
    std::optional<std::vector<std::vector<std::optional<CurveElementType>>>> holeHints;
};

// The start cap's loop of a profile loop: the snapped curves from the last to the first, each
// reversed, with their hints reversed alike.
std::vector<NURBSCurve> startCapCurves(const ProfileLoop& loop) {
    std::vector<NURBSCurve> curves;
    curves.reserve(loop.curves.size());
    for (auto it = loop.curves.rbegin(); it != loop.curves.rend(); ++it)
        curves.push_back(it->snapped.reversed());
    return curves;
}
std::vector<std::optional<CurveElementType>> startCapHints(const ProfileLoop& loop) {
    std::vector<std::optional<CurveElementType>> hints;
    hints.reserve(loop.curves.size());
    for (auto it = loop.curves.rbegin(); it != loop.curves.rend(); ++it)
        hints.push_back(it->hint ? std::optional(reversedHint(*it->hint)) : std::nullopt);
    return hints;
}

// The end cap's loop of a profile loop: the turned curves in order, with their hints turned.
std::vector<NURBSCurve> endCapCurves(const ProfileLoop& loop) {
    std::vector<NURBSCurve> curves;
    curves.reserve(loop.curves.size());
    for (const ProfileCurve& curve : loop.curves) curves.push_back(curve.turned);
    return curves;
}
std::vector<std::optional<CurveElementType>> endCapHints(const Revolution& revolution,
                                                         const ProfileLoop& loop) {
    std::vector<std::optional<CurveElementType>> hints;
    hints.reserve(loop.curves.size());
    for (const ProfileCurve& curve : loop.curves) {
        hints.push_back(curve.hint ? std::optional(turnedHint(*curve.hint, revolution.axis, revolution.angle))
                                   : std::nullopt);
    }
    return hints;
}

// A cap's loops made by the two functions above from the boundary and the holes; holes without
// curves are left out together with their hints, so hint lists stay parallel to the hole list.
template <class CurvesOf, class HintsOf>
CapLoops capLoops(const ProfileLoop& boundary, const std::vector<ProfileLoop>& holes, bool holesHinted,
                  const CurvesOf& curvesOf, const HintsOf& hintsOf) {
    CapLoops loops{curvesOf(boundary), {}, std::nullopt, std::nullopt};
    if (boundary.hinted) loops.outerHints = hintsOf(boundary);
    if (holesHinted) loops.holeHints.emplace();
    for (const ProfileLoop& hole : holes) {
        if (hole.curves.empty()) continue;
        loops.holes.push_back(curvesOf(hole));
        if (holesHinted) loops.holeHints->push_back(hintsOf(hole));
    }
    return loops;
}

struct CapFrame {
    Vec3d origin;
    Vec3d uAxis;
    Vec3d vAxis;
};

TrimmedFace revolvedCapFace(const CapFrame& frame, ClosedRange uRange, ClosedRange vRange, double tolerance,
                            CapLoops loops, bool normalOutward) {
    TrimmedFace face{
        .surface = makePlanarSurface(frame.origin, frame.uAxis, frame.vAxis, uRange, vRange, tolerance),
        .outerLoop = std::move(loops.outer),
        .holes = std::move(loops.holes),
        .normalOutward = normalOutward,
        .surfaceType = SurfaceType::Planar{frame.origin, frame.uAxis, frame.vAxis, uRange, vRange},
        .outerLoopSeamHints = std::nullopt,
        .surfaceHint = SurfaceGeometry::Plane{frame.origin, frame.uAxis, frame.vAxis, uRange, vRange},
        .outerLoopHints = std::move(loops.outerHints),
        .holeHints = std::move(loops.holeHints),
        .outerLoopPcurves = std::nullopt,
        .holePcurves = std::nullopt,
    };
    setPlanarPcurves(face);
    checkGivenPcurves(face, tolerance);
    return face;
}

// The ranges the caps span in the profile plane's frame: every control point of every snapped
// boundary curve (curves on the axis included), widened by the cap margin.
std::pair<ClosedRange, ClosedRange> capRanges(const ProfileLoop& boundary, const CapFrame& frame,
                                              double tolerance) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    Vec2d low{infinity, infinity};
    Vec2d high{-infinity, -infinity};
    for (const ProfileCurve& curve : boundary.curves)
        for (const Vec3d& q : curve.snapped.controlPoints()) {
            const Vec2d uv = projectToUV(q, frame.origin, frame.uAxis, frame.vAxis);
            low = {std::min(low.x, uv.x), std::min(low.y, uv.y)};
            high = {std::max(high.x, uv.x), std::max(high.y, uv.y)};
        }
    const double margin = capMargin(tolerance, std::max(high.x - low.x, high.y - low.y));
    return {{low.x - margin, high.x + margin}, {low.y - margin, high.y + margin}};
}

}  // namespace

RevolveReach revolveReach(const std::vector<NURBSCurve>& boundaryCurves, const Axis& axis) {
    const AxisFrame frame(axis);
    std::vector<Vec3d> points;
    double reach = 0;
    for (const NURBSCurve& curve : boundaryCurves)
        for (const Vec3d& p : curve.controlPoints()) {
            reach = std::max(reach, length(frame.radial(p)));
            points.push_back(p);
        }
    const double size = std::max(2 * reach, points.empty() ? 0.0 : AABB(points).diagonalLength());
    return {reach, modellingTolerance(size)};
}

TurnJudgement judgeRevolveTurn(const std::vector<NURBSCurve>& boundaryCurves, const Axis& axis, Angle angle) {
    const RevolveReach r = revolveReach(boundaryCurves, axis);
    return judgeTurn(angle.radians(), r.reach, r.snap);
}

std::vector<TrimmedFace> generateRevolveTrimmedFaces(
    const std::vector<NURBSCurve>& boundaryCurves, const std::vector<std::vector<NURBSCurve>>& holeCurves,
    const Plane& plane, const Axis& axis, Angle angle,
    const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints, double tolerance) {
    // A whole turn turns by exactly ±2π, so that its profile and turned profile coincide.
    const bool whole = judgeRevolveTurn(boundaryCurves, axis, angle) == TurnJudgement::whole;
    const Revolution revolution{axis, whole ? Angle::rad(wholeTurn(angle.radians())) : angle, tolerance, whole,
                                AxisSnapping(axis, tolerance)};
    angle = revolution.angle;
    const PlaneBasis basis = planeBasis(plane.normal);

    const ProfileLoop boundary =
        profileLoop(revolution, boundaryCurves, boundaryCurveHints ? &*boundaryCurveHints : nullptr,
                    boundaryCurveHints.has_value());
    const bool holesHinted = holeCurveHints.has_value();
    std::vector<ProfileLoop> holes;
    holes.reserve(holeCurves.size());
    for (std::size_t h = 0; h < holeCurves.size(); ++h) {
        const std::vector<CurveElementType>* hints =
            holesHinted && h < holeCurveHints->size() ? &(*holeCurveHints)[h] : nullptr;
        holes.push_back(profileLoop(revolution, holeCurves[h], hints, holesHinted));
    }

    // Side faces of boundary and hole curves alike point out of the solid when the profile sweeps
    // away from the plane normal; the start cap, whose normal is plane.normal, then too.
    const bool towardsNormal = turnsTowardsNormal(boundaryCurves, plane.normal, axis, angle);
    std::vector<TrimmedFace> faces;
    appendSideFaces(revolution, boundary, !towardsNormal, faces);
    for (const ProfileLoop& hole : holes) appendSideFaces(revolution, hole, !towardsNormal, faces);

    if (revolution.fullTurn) return faces;
    if (std::all_of(boundary.curves.begin(), boundary.curves.end(),
                    [](const ProfileCurve& curve) { return curve.onAxis; }))
        return faces;

    const CapFrame start{plane.point, basis.uAxis, basis.vAxis};
    const CapFrame end{rotatePoint(plane.point, axis, angle), rotateVector(basis.uAxis, axis, angle),
                       rotateVector(basis.vAxis, axis, angle)};
    const auto [uRange, vRange] = capRanges(boundary, start, tolerance);
    faces.push_back(revolvedCapFace(start, uRange, vRange, tolerance,
                                    capLoops(boundary, holes, holesHinted, startCapCurves, startCapHints),
                                    !towardsNormal));
    faces.push_back(
        revolvedCapFace(end, uRange, vRange, tolerance,
                        capLoops(boundary, holes, holesHinted, endCapCurves,
                                 [&](const ProfileLoop& loop) { return endCapHints(revolution, loop); }),
                        towardsNormal));
    return faces;
}

}  // namespace zintrel
