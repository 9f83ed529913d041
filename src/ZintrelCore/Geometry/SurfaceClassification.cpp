// Surface classification: the decision table from analytic hints to canonical surfaces, with the
// tests that make sure the face really is the surface it is called.
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel {
namespace {

using Kind = AnalyticSurfaceKind;

// A direction this short extrudes nothing.
constexpr double shortestDirection = 1e-10;
// A drafted sweep whose cross-section centres advance this little along the direction per unit of
// height stays in one plane: no cone.
constexpr double flatAdvance = 1e-10;

Kind planeKind(const SurfaceGeometry::Plane& hint) {
    return Kind::Plane{hint.origin, normalize(cross(hint.uAxis, hint.vAxis)), hint.uAxis, hint.vAxis};
}

// The drafted sweep of an arc of radius r about Cc in a plane perpendicular to d̂ places the
// cross-section at height h (0 … |direction|) as the circle of radius |r·(1 + t·h)| about
// Cc + h·(d̂ + t·(Cc − Cs)), t = tan(draft), Cs the scaling centre. With Cs on the arc's axis the
// centres advance along d̂ by m = 1 − t·e per unit height (e: Cs's height above the arc's plane) and
// the face is the right cone with apex Cc − d̂·m/t and half angle atan(|r·t/m|). Otherwise the
// centres drift sideways by |t|·(Cs's distance from the axis) per unit height: an oblique cone,
// accepted only while the drift over the whole height stays within the tolerance.
Kind draftedArcKind(const CurveElementType::Arc& arc, Vec3d direction, double t, Vec3d scalingCenter) {
    const double height = length(direction);
    const Vec3d d = direction / height;
    const Vec3d centreOffset = arc.center - scalingCenter;
    const double lift = -dot(centreOffset, d);
    const Vec3d sideways = centreOffset + d * lift;
    if (std::abs(t) * length(sideways) * height > classificationLengthTolerance) return Kind::General{};
    const double advance = 1 - t * lift;
    if (!(std::abs(advance) > flatAdvance)) return Kind::General{};
    return Kind::Cone{arc.center - d * (advance / t), d,
                      Angle::rad(std::atan(std::abs(arc.radius * t / advance)))};
}

Kind extrudedKind(const SurfaceGeometry::Extruded& hint) {
    const double draft = hint.draftAngle.radians();
    const bool drafted = !(std::abs(draft) < noDraftTangent);
    if (const auto* line = hint.profile.line()) {
        if (drafted) return Kind::General{};
        const Vec3d along = normalize(line->end - line->start);
        const Vec3d d = normalize(hint.direction);
        return Kind::Plane{line->start, normalize(cross(along, d)), along, d};
    }
    const auto& arc = *hint.profile.arc();
    if (!(length(hint.direction) >= shortestDirection)) return Kind::General{};
    // The cross-sections are circles only when the arc's plane is perpendicular to the direction;
    // otherwise the arc's far side strays from that plane by radius·sin(tilt).
    const Vec3d n = normalize(arc.plane.normal);
    const Vec3d d = normalize(hint.direction);
    if (n == Vec3d{} || length(cross(n, d)) * std::abs(arc.radius) > classificationLengthTolerance)
        return Kind::General{};
    if (!drafted) return Kind::Cylinder{arc.center, d, arc.radius};
    return draftedArcKind(arc, hint.direction, std::tan(draft), hint.scalingCenter);
}

// A sphere or torus needs the arc in a plane through the axis: its normal across the axis, and the
// centre's radial vector in the plane.
Kind revolvedArcKind(const CurveElementType::Arc& arc, const AxisFrame& axis) {
    const Vec3d n = normalize(arc.plane.normal);
    const Vec3d rC = axis.radial(arc.center);
    if (n == Vec3d{} ||
        std::abs(dot(n, axis.direction)) * std::abs(arc.radius) > classificationLengthTolerance ||
        std::abs(dot(n, rC)) > classificationLengthTolerance)
        return Kind::General{};
    const double majorRadius = length(rC);
    if (majorRadius < classificationLengthTolerance) return Kind::Sphere{axis.foot(arc.center), arc.radius};
    return Kind::Torus{axis.foot(arc.center), axis.direction, majorRadius, arc.radius};
}

// By how far the revolved line strays from each candidate: the ends' distances from the axis
// against the midpoint's (cylinder), the ends' axial positions against the midpoint's (plane), the
// line's distance from the axis line (cone: a line meeting the axis sweeps a cone, a skew one a
// hyperboloid).
Kind revolvedLineKind(const CurveElementType::Line& line, const AxisFrame& axis) {
    const Vec3d A = line.start;
    const Vec3d B = line.end;
    const Vec3d M = (A + B) * 0.5;
    const Vec3d rA = axis.radial(A);
    const Vec3d rB = axis.radial(B);
    const Vec3d rM = axis.radial(M);
    const double radiusA = length(rA);
    const double radiusB = length(rB);
    const double radiusM = length(rM);
    if (std::max(std::abs(radiusA - radiusM), std::abs(radiusB - radiusM)) <= classificationLengthTolerance)
        return Kind::Cylinder{axis.origin, axis.direction, radiusM};

    const double axialA = axis.axial(A);
    const double axialB = axis.axial(B);
    const double axialM = axis.axial(M);
    if (std::max(std::abs(axialA - axialM), std::abs(axialB - axialM)) <= classificationLengthTolerance) {
        // A line through the axis at its midpoint takes an end's radial direction for the frame.
        const Vec3d radial = radiusM > 0 ? rM : (radiusA >= radiusB ? rA : rB);
        return Kind::Plane{axis.foot(M), axis.direction, normalize(radial),
                           normalize(cross(axis.direction, radial))};
    }

    const Vec3d D = B - A;
    const Vec3d across = cross(axis.direction, D);
    const double acrossLength = length(across);
    if (!(acrossLength > 0) ||
        !(std::abs(dot(A - axis.origin, across)) / acrossLength <= classificationLengthTolerance))
        return Kind::General{};
    // Signed radii along A's side of the axis, so a line crossing the axis finds its crossing.
    const double sideB = dot(rA, rB) >= 0 ? radiusB : -radiusB;
    if (!(radiusA != sideB)) return Kind::General{};
    const double s = axialA + (axialB - axialA) * radiusA / (radiusA - sideB);
    const double c = std::abs(dot(axis.direction, normalize(D)));
    return Kind::Cone{axis.origin + axis.direction * s, axis.direction,
                      Angle::rad(std::acos(std::min(c, 1.0)))};
}

Kind revolvedKind(const SurfaceGeometry::Revolved& hint) {
    const AxisFrame axis(hint.axis);
    // A revolution about no direction collapses onto the axis origin.
    if (axis.direction == Vec3d{}) return Kind::General{};
    if (const auto* line = hint.profile.line()) return revolvedLineKind(*line, axis);
    return revolvedArcKind(*hint.profile.arc(), axis);
}

}  // namespace

AnalyticSurfaceKind classifySurface(const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return Kind::General{};
    return std::visit(Overloaded{
                          [](const SurfaceGeometry::Plane& plane) { return planeKind(plane); },
                          [](const SurfaceGeometry::Extruded& extruded) { return extrudedKind(extruded); },
                          [](const SurfaceGeometry::Revolved& revolved) { return revolvedKind(revolved); },
                      },
                      hint->value());
}

}  // namespace zintrel
