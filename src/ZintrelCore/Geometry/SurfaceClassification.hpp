// Surface classification: the canonical analytic surface (plane, cylinder, sphere, cone, torus) that
// a face's analytic hint amounts to, with unit axes, radii, apex and half angle, or `general` when
// the face is none of them. Ray casting, surface intersection, mates and picking read it.
#pragma once

#include <optional>
#include <variant>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// An extrusion whose draft's tangent (unitless) is below this has no draft: a straight profile's is
// a plane, a circle's a cylinder, and the point inversion and the pcurves treat it as a plain sweep.
// The surface classification compares the draft angle (radians) with it: at this size the tangent
// is the angle to the last bit, so it asks the same question.
inline constexpr double noDraftTangent = 1e-10;

// Canonical surfaces; every axis direction is a unit vector. Surfaces are complete: a partial
// revolution or a bounded extrusion classifies as the whole cylinder, cone, sphere or torus.
class AnalyticSurfaceKind {
public:
    // uAxis and vAxis as the hint gives them (a plane hint's axes are not normalised).
    struct Plane {
        Vec3d origin;
        Vec3d normal;
        Vec3d uAxis;
        Vec3d vAxis;
    };
    struct Cylinder {
        Vec3d axisOrigin;
        Vec3d axisDirection;
        double radius;
    };
    struct Sphere {
        Vec3d center;
        double radius;
    };
    // The double cone of the lines through the apex at halfAngle (in [0, 90°]) to the axis.
    struct Cone {
        Vec3d apex;
        Vec3d axisDirection;
        Angle halfAngle;
    };
    struct Torus {
        Vec3d center;
        Vec3d axisDirection;
        double majorRadius;
        double minorRadius;
    };
    struct General {};
    using Case = std::variant<Plane, Cylinder, Sphere, Cone, Torus, General>;

    AnalyticSurfaceKind(Plane plane) : value_(plane) {}
    AnalyticSurfaceKind(Cylinder cylinder) : value_(cylinder) {}
    AnalyticSurfaceKind(Sphere sphere) : value_(sphere) {}
    AnalyticSurfaceKind(Cone cone) : value_(cone) {}
    AnalyticSurfaceKind(Torus torus) : value_(torus) {}
    AnalyticSurfaceKind(General general) : value_(general) {}

    const Case& value() const { return value_; }

private:
    Case value_;
};

// The distance (model units) by which a hinted face may stray from the canonical surface it is
// classified as: a revolved arc whose centre lies this close to the axis is a sphere, and the line
// and draft cases below use the same bound.
inline constexpr double classificationLengthTolerance = 1e-6;

// First match wins (draft = the extruded hint's draft angle in radians, t = tan(draft)):
// - no hint: general. plane hint: plane, normal = normalise(uAxis × vAxis), ranges dropped.
// - extruded arc: the arc must lie in a plane perpendicular to the direction (else general).
//   |draft| < 1e-10: cylinder about the arc's centre along the direction. Drafted: the drafted
//   sweep scales each cross-section about the scaling centre by 1 + t·h at height h, so the face is
//   a right circular cone only when the scaling centre lies on the arc's axis (else the cross-sections
//   drift sideways: general); its apex is where the scale reaches 0 and its half angle is
//   atan(|radius·t|) for a centre in the arc's plane.
// - extruded line: |draft| < 1e-10 a plane through the line and the direction; drafted: general.
// - revolved arc: the arc's plane must contain the axis (else general); centre within
//   classificationLengthTolerance of the axis: sphere, otherwise torus.
// - revolved line, by the distances the face would stray: cylinder when both ends' distances from
//   the axis are within the tolerance of the midpoint's; plane when both ends' axial positions are
//   within the tolerance of the midpoint's; cone when the line meets the axis (is coplanar with it)
//   within the tolerance, with the apex where it meets the axis; otherwise (a skew line sweeps a
//   hyperboloid) general.
// The extruded hint's scaling centre matters only for drafts; the revolved angle and seam hint never.
AnalyticSurfaceKind classifySurface(const std::optional<SurfaceGeometry>& hint);

}  // namespace zintrel
