// Plane frames, planar patches, frame projections, boundary pcurves, rotations about an axis and the
// arc a point traces about an axis. Everything ends in the validating constructors of the curve and
// surface records.
#include "ZintrelCore/Geometry/PlaneFrames.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/Plane.hpp"

namespace zintrel {
namespace {

// A normalised normal with |x| at least this leans too close to +X to take it as the helper
// direction of its frame (unitless; about 26° from X).
constexpr double helperNearXLimit = 0.9;
// How many ulps an arc's end angle may be pulled back so that its sweep does not exceed the angle.
constexpr int maxEndAngleNudges = 4;

// w turned by θ about the unit direction k (Rodrigues): w cos θ + (k × w) sin θ + k (k·w)(1 − cos θ).
Vec3d turned(Vec3d w, Vec3d k, double theta) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return w * c + cross(k, w) * s + k * (dot(k, w) * (1 - c));
}

}  // namespace

NURBSCurve2D straightPcurve(Vec2d from, Vec2d to) {
    return NURBSCurve2D::line(from, to, exactCurveRecordTolerance);
}

PlaneBasis planeBasis(Vec3d normal) {
    const Vec3d n = normalize(normal);
    const Vec3d helper = std::abs(n.x) < helperNearXLimit ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    const Vec3d uAxis = normalize(helper - n * dot(helper, n));
    return {uAxis, cross(n, uAxis)};
}

NURBSSurface makePlanarSurface(Vec3d origin, Vec3d uAxis, Vec3d vAxis, ClosedRange uRange, ClosedRange vRange,
                               double tolerance) {
    const auto corner = [&](double u, double v) { return origin + uAxis * u + vAxis * v; };
    return NURBSSurface(1, 1,
                        {{corner(uRange.lower, vRange.lower), corner(uRange.upper, vRange.lower)},
                         {corner(uRange.lower, vRange.upper), corner(uRange.upper, vRange.upper)}},
                        {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, tolerance);
}

Vec2d projectToUV(Vec3d point, Vec3d origin, Vec3d uAxis, Vec3d vAxis) {
    const Vec3d w = point - origin;
    return {dot(w, uAxis), dot(w, vAxis)};
}

NURBSCurve2D projectCurveToUV(const NURBSCurve& curve, Vec3d origin, Vec3d uAxis, Vec3d vAxis) {
    std::vector<Vec3d> points;
    points.reserve(curve.controlPoints().size());
    for (const Vec3d& p : curve.controlPoints()) {
        const Vec2d uv = projectToUV(p, origin, uAxis, vAxis);
        points.push_back({uv.x, uv.y, 0});
    }
    return NURBSCurve2D(NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(),
                                   exactCurveRecordTolerance));
}

NURBSCurve2D makeUMinPcurve(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    return straightPcurve({u.lower, v.lower}, {u.lower, v.upper});
}

NURBSCurve2D makeUMaxPcurve(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    return straightPcurve({u.upper, v.lower}, {u.upper, v.upper});
}

NURBSCurve2D makeVMinPcurve(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    return straightPcurve({u.lower, v.lower}, {u.upper, v.lower});
}

NURBSCurve2D makeVMaxPcurve(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    return straightPcurve({u.lower, v.upper}, {u.upper, v.upper});
}

Vec3d rotatePoint(Vec3d point, const Axis& axis, Angle angle) {
    return axis.origin + turned(point - axis.origin, normalize(axis.direction), angle.radians());
}

Vec3d rotateVector(Vec3d vector, const Axis& axis, Angle angle) {
    return turned(vector, normalize(axis.direction), angle.radians());
}

NURBSCurve rotateCurve(const NURBSCurve& curve, const Axis& axis, Angle angle) {
    std::vector<Vec3d> points;
    points.reserve(curve.controlPoints().size());
    for (const Vec3d& p : curve.controlPoints()) points.push_back(rotatePoint(p, axis, angle));
    return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), curve.tolerance());
}

NURBSCurve arcAround(const Axis& axis, Vec3d through, Angle angle, double tolerance) {
    const Vec3d k = normalize(axis.direction);
    const Vec3d centre = axis.origin + k * dot(through - axis.origin, k);
    const Vec3d radial = through - centre;
    const double radius = length(radial);
    if (radius < tolerance) return NURBSCurve::line(through, through, tolerance);

    // Measured in the frame NURBSCurve::arc places the angles in.
    const ArcFrame frame = arcFrame(k);
    const Vec3d direction = radial / radius;
    const double startAngle = std::atan2(dot(direction, frame.yAxis), dot(direction, frame.xAxis));
    // The arc maker measures the sweep as end − start, and the rounding of start + angle can make that
    // an ulp larger than the angle asked for: at a quarter turn that doubles the arc's pieces, and the
    // circle no longer matches the row of the surface revolved by the same angle. Pull the end back
    // towards the start until the measured sweep is no larger than the angle (an ulp or two at most).
    const double sweep = angle.radians();
    double endAngle = startAngle + sweep;
    for (int step = 0; step < maxEndAngleNudges && std::fabs(endAngle - startAngle) > std::fabs(sweep);
         ++step)
        endAngle = std::nextafter(endAngle, startAngle);
    return NURBSCurve::arc(centre, radius, Angle::rad(startAngle), Angle::rad(endAngle), Plane{k, centre},
                           tolerance);
}

}  // namespace zintrel
