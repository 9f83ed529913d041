// Plane frames and boundary pcurves: the in-plane frame of a normal, the bilinear planar patch over a
// frame, the (u, v) coordinates of points and curves in a frame, the straight pcurves along the four
// sides of a surface's parameter domain, rotations of points, vectors and curves about an axis, and
// the circular arc a point traces about an axis. Extrusion and revolution build their faces from
// these; pcurve fitting uses the projection for planar faces. Free functions on values.
#pragma once

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// ---- Frames ----------------------------------------------------------------------------------------
//
// A frame is an origin o and two axes; the (u, v) of a point p are u = (p − o)·uAxis and
// v = (p − o)·vAxis, with the axes used exactly as given (never normalised here), so unit axes give
// distances and other axes scaled distances.

struct PlaneBasis {
    Vec3d uAxis;
    Vec3d vAxis;
};

// The in-plane axes of a plane with this normal (any length): n = the normal normalised, uAxis = the
// part of a helper direction perpendicular to n, normalised, with the helper +X unless |n.x| ≥ 0.9
// (then +Y), and vAxis = n × uAxis. For a non-zero normal a right-handed orthonormal frame with
// uAxis × vAxis = n: +Z gives (+X, +Y), −Z gives (+X, −Y), +X gives (+Y, +Z). A zero normal (or one
// that is not a number) gives uAxis = +X and vAxis = 0.
PlaneBasis planeBasis(Vec3d normal);

// The bilinear patch spanning exactly the rectangle uRange × vRange of the frame: degree 1 × 1, the
// corners o + uAxis·u + vAxis·v at (uLow, vLow), (uHigh, vLow) in the first row and (uLow, vHigh),
// (uHigh, vHigh) in the second, weights 1, knots [0, 0, 1, 1] both ways. Its own parameters run over
// 0 … 1 in both directions (fractions of the ranges, not the frame coordinates), and its normal is
// along uAxis × vAxis. The frame and the ranges travel separately (the planar surface type and plane
// hint) for whoever maps between the two. Throws what the surface constructor throws, which these
// fixed nets never make it do.
NURBSSurface makePlanarSurface(Vec3d origin, Vec3d uAxis, Vec3d vAxis, ClosedRange uRange, ClosedRange vRange,
                               double tolerance);

// The (u, v) of the point in the frame.
Vec2d projectToUV(Vec3d point, Vec3d origin, Vec3d uAxis, Vec3d vAxis);

// The curve's image in the frame: every control point replaced by its (u, v, 0), with the degree,
// weights and knots kept and tolerance 1e-9 (whatever the curve's). The map is affine, so this is
// exactly the image, rational curves included, sharing the curve's parameter. Throws what the curve
// constructor throws (nothing, for a valid curve).
NURBSCurve2D projectCurveToUV(const NURBSCurve& curve, Vec3d origin, Vec3d uAxis, Vec3d vAxis);

// ---- Boundary pcurves --------------------------------------------------------------------------------
//
// Straight pcurves along the sides of the surface's parameter domain [uMin, uMax] × [vMin, vMax], each
// of degree 1 with weights (1, 1), knots (0, 0, 1, 1) and tolerance 1e-9, running in the increasing
// direction of the other parameter: u = uMin from (uMin, vMin) to (uMin, vMax), u = uMax from
// (uMax, vMin) to (uMax, vMax), v = vMin from (uMin, vMin) to (uMax, vMin), v = vMax from
// (uMin, vMax) to (uMax, vMax). Throw what the curve constructor throws (nothing for a surface that
// passed its own checks).

// The straight pcurve from `from` to `to` these are made of (degree 1, weights (1, 1), knots
// (0, 0, 1, 1), tolerance 1e-9): any iso-parameter line, in either direction.
NURBSCurve2D straightPcurve(Vec2d from, Vec2d to);

NURBSCurve2D makeUMinPcurve(const NURBSSurface& surface);
NURBSCurve2D makeUMaxPcurve(const NURBSSurface& surface);
NURBSCurve2D makeVMinPcurve(const NURBSSurface& surface);
NURBSCurve2D makeVMaxPcurve(const NURBSSurface& surface);

// ---- Rotations about an axis ---------------------------------------------------------------------------
//
// Positive angles turn right-handed about the axis direction (counter-clockwise seen from its tip).
// The direction is normalised here. A zero direction is the caller's to avoid: the formula then
// only scales w by cos θ, which is no rotation.

// Rodrigues' formula about the line through axis.origin: with k the unit direction, w = p − origin
// and θ the angle, origin + w cos θ + (k × w) sin θ + k (k·w)(1 − cos θ).
Vec3d rotatePoint(Vec3d point, const Axis& axis, Angle angle);

// The same turn applied to a vector: the axis origin plays no part.
Vec3d rotateVector(Vec3d vector, const Axis& axis, Angle angle);

// Every control point turned with rotatePoint; degree, weights, knots and the curve's tolerance
// kept. A rotation is affine, so this is exactly the turned curve with the same parameter. Throws
// what the curve constructor throws (nothing, for a valid curve).
NURBSCurve rotateCurve(const NURBSCurve& curve, const Axis& axis, Angle angle);

// The arc the point traces when turned about the axis from angle 0 to `angle`: it starts at the
// point and ends where rotatePoint takes it, turning in the same sense. Made by NURBSCurve::arc about
// the point's foot on the axis in the plane through it normal to the unit axis, with the start angle
// measured in that maker's own frame of the plane, so the arc starts exactly at the point's angle:
// degree 2, max(1, ⌈|angle| / 90°⌉) rational quadratic pieces on 0 … 1, the parameterisation of a
// surface revolved by the same angle. A point closer than `tolerance` to the axis gives the degree-1
// curve of zero length at the point (both control points at it, knots 0, 0, 1, 1). Throws
// ArcError::InvalidSweepAngle when |angle| < 1e-9 radians or is not finite (unless the point is on
// the axis), and the curve constructor's errors. tolerance: model units, stored on the curve.
NURBSCurve arcAround(const Axis& axis, Vec3d through, Angle angle, double tolerance);

}  // namespace zintrel
