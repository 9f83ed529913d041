// The tolerance decisions of Tolerances.hpp.
#include "ZintrelCore/Geometry/Tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ZintrelCore/Base/Numerics.hpp"

namespace zintrel {

// Turns lengths, angles and sampled points into the kernel's yes-or-no answers. Length tolerances
// grow from modelScale and roundingAt; point comparisons end in samePoint, or in endsOnVertex
// where a loop tolerance applies, and the tests on curve stretches and surface edges evaluate
// points and pass them to one of those two. The one piece of state is a model scale per thread,
// set and restored by ModelScaleScope, so modellingFloor and featureFloor answer according to the
// scope open on the calling thread. Several comparisons are negated on purpose, so that a NaN
// falls on the cautious side.
ArcFrame arcFrame(Vec3d normal) {
    const Vec3d n = normalize(normal);
    if (std::abs(std::abs(n.z) - 1) < planeFrameAxisTolerance) {
        // +X less its part along the normal: exactly +X for ±Z, so the frame is (+X, ±Y) there.
        const Vec3d x = normalize(Vec3d{1, 0, 0} - n * n.x);
        return {x, cross(n, x)};
    }
    const Vec3d x = normalize(Vec3d{-n.y, n.x, 0});
    return {x, cross(n, x)};
}

double modelScale(double size) {
    // The negated test catches NaN as well as zero and negatives; an infinite size would otherwise
    // make every tolerance derived from it infinite.
    if (!(size > 0) || !std::isfinite(size)) return 1;
    // The scale is continuous at both ends of the window: 1000 gives 1, 5000 gives 5, and 0.01
    // gives 0.1.
    if (size > everydayLargestSize) return size / everydayLargestSize;
    if (size < everydaySmallestSize) return size / everydaySmallestSize;
    return 1;
}

double arcRadiusAllowance(double halfChord) {
    return arcRadiusShortfall * std::max(1.0, halfChord);
}

double modellingTolerance(double size) { return everydayModellingTolerance * modelScale(size); }

bool collapsesToAPoint(const NURBSCurve& curve, double mergeDistance) {
    const Vec3d start = curve.startPoint();
    // An open curve is usually dismissed here before its control points are read; a closed one
    // passes and is decided by them.
    if (!(length(curve.endPoint() - start) <= mergeDistance)) return false;
    for (const Vec3d& p : curve.controlPoints())
        if (!(length(p - start) <= mergeDistance)) return false;
    return true;
}

namespace {

// Whether the stretch [a, b] of a curve of this range, whose point at a parameter `at` gives, has
// no length (noLengthBetween).
template <class PointAt>
bool noLengthOf(ClosedRange range, PointAt&& at, double a, double b, double tolerance) {
    if (a == b) return true;
    // On a closed curve over [0, 1], 0.02 against 1 is rejected by its gap of 0.98, although the
    // points may be close in space; 0.98 against 1 goes on to the spatial test.
    if (!(std::abs(a - b) <= range.width() / 2)) return false;
    const Vec3d there = at(b);
    return samePoint(at(a), there, tolerance) && samePoint(at((a + b) / 2), there, tolerance);
}

}  // namespace

bool noLengthBetween(const NURBSCurve& curve, double a, double b, double tolerance) {
    return noLengthOf(curve.parameterRange(), [&](double x) { return curve.point(x); }, a, b, tolerance);
}

bool noLengthBetween(const NURBSSurface& surface, const NURBSCurve2D& pcurve, double a, double b, double tolerance) {
    const auto at = [&](double x) {
        const Vec2d uv = pcurve.point(x);
        return surface.point(uv.x, uv.y);
    };
    return noLengthOf(pcurve.parameterRange(), at, a, b, tolerance);
}

// The order matters: a stretch given from the upper end to the lower fails the half-range test.
bool spansWholeRange(const NURBSCurve& curve, double lower, double upper, double tolerance) {
    const ClosedRange range = curve.parameterRange();
    return noLengthBetween(curve, lower, range.lower, tolerance) && noLengthBetween(curve, upper, range.upper, tolerance);
}

namespace {

// Whether the stretch of the surface's iso-line from the point to the edge has no length to `near`,
// which is asked of the point and of the stretch's middle against the edge's point (onSurfaceEdge).
template <class Near>
bool isoLineToEdgeWithin(const NURBSSurface& surface, Vec2d uv, SurfaceEdge edge, Near&& near) {
    // Here the flag means that u varies and v is held, so it is true for the u edges; in
    // collapsedEdge the flag of the same name is true for the v edges.
    const bool alongU = edge == SurfaceEdge::uMin || edge == SurfaceEdge::uMax;
    const ClosedRange range = alongU ? surface.parameterRangeU() : surface.parameterRangeV();
    const double from = alongU ? uv.x : uv.y;
    const double to = edge == SurfaceEdge::uMin || edge == SurfaceEdge::vMin ? range.lower : range.upper;
    if (from == to) return true;
    if (!(std::abs(from - to) <= range.width() / 2)) return false;
    const auto point = [&](double x) { return alongU ? surface.point(x, uv.y) : surface.point(uv.x, x); };
    const Vec3d there = point(to);
    return near(point(from), there) && near(point((from + to) / 2), there);
}

}  // namespace

bool onSurfaceEdge(const NURBSSurface& surface, Vec2d uv, SurfaceEdge edge, double tolerance) {
    return isoLineToEdgeWithin(surface, uv, edge,
                               [&](Vec3d a, Vec3d b) { return samePoint(a, b, tolerance); });
}

bool endsOnSurfaceEdge(const NURBSSurface& surface, Vec2d uv, SurfaceEdge edge, double loopTolerance) {
    return isoLineToEdgeWithin(surface, uv, edge,
                               [&](Vec3d a, Vec3d b) { return endsOnVertex(a, b, loopTolerance); });
}

bool onSeamOf(const NURBSSurface& surface, Vec2d uv, double tolerance) {
    // Closure is tested first, so the edge stretches are evaluated only in a direction that has a
    // seam; either copy of the seam counts.
    return (isClosedAcrossU(surface) && (onSurfaceEdge(surface, uv, SurfaceEdge::uMin, tolerance) ||
                                         onSurfaceEdge(surface, uv, SurfaceEdge::uMax, tolerance))) ||
           (isClosedAcrossV(surface) && (onSurfaceEdge(surface, uv, SurfaceEdge::vMin, tolerance) ||
                                         onSurfaceEdge(surface, uv, SurfaceEdge::vMax, tolerance)));
}

RangeEnd rangeEndWithin(double x, ClosedRange range, double within) {
    // Parameters outside the range count too: with [0, 1] and 0.01, 1.005 is the upper end. NaN
    // gives none.
    if (x - range.lower <= within && range.lower - x <= within) return RangeEnd::lower;
    if (x - range.upper <= within && range.upper - x <= within) return RangeEnd::upper;
    return RangeEnd::none;
}

namespace {
// Each thread starts at 1; a worker started inside a scope does not inherit the scale of the
// thread that opened it.
thread_local double currentModelScale = 1;
}  // namespace

// A nested scope replaces the outer scale rather than multiplying it, and must end first and on
// the same thread for the outer one to come back.
ModelScaleScope::ModelScaleScope(double modelSize) : previous_(currentModelScale) {
    currentModelScale = modelScale(modelSize);
}

ModelScaleScope::~ModelScaleScope() { currentModelScale = previous_; }

double modelScaleInUse() {
    return currentModelScale;
}

double modellingFloor(double length) {
    // Capping the scale at 1 gives 1e-5 at scale 0.1 but still 1e-4 at scale 5, where featureFloor
    // gives 5e-4.
    return std::max(length, everydayModellingTolerance * std::min(1.0, currentModelScale));
}

double featureFloor(double length) { return std::max(length, everydayModellingTolerance * currentModelScale); }

TurnJudgement judgeTurn(double radians, double reach, double snap) {
    if (!std::isfinite(radians)) return TurnJudgement::partial;
    const double turn = std::abs(radians);
    // This comes before the past-whole test so that a slight overshoot is still whole. A reach of
    // 0 leaves no gap, so any finite angle is whole for a positive snap; with a snap of 0 not even
    // 2π is.
    if (turnGap(turn, reach) < snap) return TurnJudgement::whole;
    return turn > twoPi ? TurnJudgement::pastWhole : TurnJudgement::partial;
}

// The chord of the angle between the ends (past a whole turn: of the overlap).
double turnGap(double radians, double radius) {
    // Three quarters of a turn at radius 10 leaves 20·sin(π/4), about 14.14. The clamp to π keeps
    // a turn near zero from looking closed: unclamped, sin(π) would give it no gap.
    return 2 * radius * std::sin(std::min(std::abs(twoPi - std::abs(radians)), pi) / 2);
}

double wholeTurn(double radians) { return std::copysign(twoPi, radians); }

bool isWholeTurn(double radians, double reach) {
    return judgeTurn(radians, reach, modellingTolerance(2 * reach)) == TurnJudgement::whole;
}

double axisSnapDistance(double tolerance) {
    const double snap = axisSnapFactor * tolerance;
    return snap > smallestAxisSnap ? snap : smallestAxisSnap;
}

// Opposite directions count as parallel. Multiplying by the lengths avoids a division, and the
// strict comparison makes a zero vector fail as 0 < 0.
bool areParallel(Vec3d a, Vec3d b) { return length(cross(a, b)) < parallelSine * length(a) * length(b); }

bool arePerpendicular(Vec3d a, Vec3d b) { return std::abs(dot(a, b)) < parallelSine * length(a) * length(b); }

double coincidenceDistance(double tolerance) { return coincidenceFactor * tolerance; }

std::optional<Vec3d> collapsedEdge(const NURBSSurface& surface, SurfaceEdge edge, double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool alongU = edge == SurfaceEdge::vMin || edge == SurfaceEdge::vMax;
    const double at = edge == SurfaceEdge::vMin   ? rv.lower
                      : edge == SurfaceEdge::vMax ? rv.upper
                      : edge == SurfaceEdge::uMin ? ru.lower
                                                  : ru.upper;
    const ClosedRange along = alongU ? ru : rv;
    const auto point = [&](double x) { return alongU ? surface.point(x, at) : surface.point(at, x); };
    const Vec3d first = point(along.lower);
    // The inner samples are what tell a closed edge from a pole: a full circle returns to its
    // first point at 1.0 but is away from it at 0.25.
    for (const double f : {0.25, 0.5, 0.75, 1.0})
        if (!samePoint(point(along.lower + along.width() * f), first, tolerance)) return std::nullopt;
    return first;
}

double coincidenceDistanceAt(Vec3d point, double tolerance) {
    // With a tolerance of 1e-9 and a coordinate of 1e7 this is 1e-8 plus about 8.9e-9.
    return coincidenceDistance(tolerance) +
           roundingAt(std::max({std::abs(point.x), std::abs(point.y), std::abs(point.z)}));
}

bool samePoint(Vec3d a, Vec3d b, double tolerance) {
    // This is not transitive: a chain of points, each the same as the next, can have ends that are
    // two points.
    return length(a - b) <=
           std::max(coincidenceDistanceAt(a, tolerance), coincidenceDistanceAt(b, tolerance));
}

bool endsOnVertex(Vec3d end, Vec3d vertex, double loopTolerance) {
    const double magnitude = std::max({std::abs(end.x), std::abs(end.y), std::abs(end.z), std::abs(vertex.x),
                                       std::abs(vertex.y), std::abs(vertex.z)});
    const double gap = length(end - vertex);
    // The finite check is needed because an infinite coordinate makes the rounding term infinite
    // too, and infinity <= infinity would pass.
    return std::isfinite(gap) && gap <= loopTolerance + roundingAt(magnitude);
}

double seamClosureTolerance(const NURBSSurface& surface) {
    double size = 0;
    const auto& net = surface.controlPoints();
    // An empty net leaves the size at 0, which modelScale turns into 1, the everyday tolerance.
    if (!net.empty() && !net.front().empty()) {
        Vec3d lo = net.front().front();
        Vec3d hi = lo;
        for (const auto& row : net)
            for (const Vec3d& p : row) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        size = length(hi - lo);
    }
    return everydaySeamClosure * modelScale(size);
}

bool isClosedAcrossU(const NURBSSurface& surface) { return surface.isClosedInU(seamClosureTolerance(surface)); }

bool isClosedAcrossV(const NURBSSurface& surface) { return surface.isClosedInV(seamClosureTolerance(surface)); }

double convergenceTolerance(double given, double held) { return std::min(given, convergedShareOfHeld * held); }

double roundingAt(double magnitude) { return 4 * std::numeric_limits<double>::epsilon() * std::abs(magnitude); }

bool isSingularForm(double a, double b, double c) {
    // A zero partial gives 0 > 0 and so counts as singular, while a = 1, b = 0, c = 1e-16 is
    // regular, since both sides shrink with c.
    return !(a * c - b * b > singularSystemShare * a * c);
}

bool isSingularForm(Vec3d su, Vec3d sv) { return isSingularForm(dot(su, su), dot(su, sv), dot(sv, sv)); }

bool isSingularWith(Vec3d su, Vec3d sv, Vec3d w) {
    const double volume = dot(cross(su, sv), w);
    const double mean = (dot(su, su) + dot(sv, sv)) / 2;
    // Unlike the two-vector form, this divides by a mean, so a very short partial does count:
    // lengths 1 and 1e-15 with a unit w square to both give 1e-15 against a bound of 5e-15,
    // singular.
    return !(std::abs(volume) > singularSystemShare * mean * length(w));
}

}  // namespace zintrel
