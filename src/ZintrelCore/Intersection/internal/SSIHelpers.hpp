// Kernel-internal helpers shared by the surface-surface intersection routines: pcurve
// reparameterisation and checks, the frames and small constructions the analytic pairs share.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"

namespace zintrel::ssi {

inline constexpr double twoPi = 6.283185307179586;
// A sweep at least this large (2π − 1e-6 radians) is a full turn.
inline constexpr double fullTurn = 6.283184307179586;

// The pcurve with its knots mapped affinely onto `range`, so that it shares the parameter values
// of the curve it belongs to. Throws NURBSCurveError when its own range has no length.
NURBSCurve2D onRange(const NURBSCurve2D& pcurve, ClosedRange range);

// The pcurve of `curve` on `surface` at the given fitting tolerance (no floor): from the hint when
// there is one (seam unwrapped on request), else numerically; checked against the curve (within ten
// fitting tolerances, parameters shared) and finite. Throws PCurveError or what the fit throws.
NURBSCurve2D fitPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                       const std::optional<SurfaceGeometry>& hint, double fitTolerance, bool unwrapSeam);

// A surface whose parameterisation is affine: S(u, v) = origin + eU·fu + eV·fv with fu, fv the
// fractions of the parameter ranges (a flat parallelogram patch). map gives the parameters of a
// point of its plane, extrapolated outside the ranges.
struct AffinePatch {
    Vec3d origin;
    Vec3d eU;
    Vec3d eV;
    ClosedRange u;
    ClosedRange v;
    Vec2d map(Vec3d x) const;
};
// The patch when the corners span a parallelogram (edges longer than tol, the fourth corner within
// 10·tol of P10 + P01 − P00) and the net's inner points lie on it; nothing for a disk, a polar or
// curved patch.
std::optional<AffinePatch> affinePatch(const NURBSSurface& surface, double tol);
// The exact pcurve of a curve in the patch's plane: its control points mapped, degree, weights and
// knots kept, tolerance 1e-9. Nothing when a mapped point is not finite.
std::optional<NURBSCurve2D> affinePcurve(const NURBSCurve& curve, const AffinePatch& patch);

// Every control point, weight and knot a finite number.
bool isFinite(const NURBSCurve& curve);
bool isFinite(const NURBSCurve2D& curve);

// The largest distance between curve(t) and surface(pcurve(t)) at `samples` + 1 equal steps of the
// curve's range; u (or v) is wrapped into the range on a surface closed in that direction, where an
// unwrapped pcurve may run past the seam. Infinite where anything is not a number.
double pcurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                       int samples = 20);

// A hint that describes a whole surface of revolution (revolved by a full turn, or an extruded
// full circle), and its unit axis.
bool isFullRevolution(const std::optional<SurfaceGeometry>& hint);
std::optional<Vec3d> fullRevolutionAxis(const std::optional<SurfaceGeometry>& hint);

// A unit vector perpendicular to the axis: a × (1, 0, 0), or a × (0, 1, 0) when that is shorter
// than 1e-10, normalised (the zero vector for a zero axis).
Vec3d perpToAxis(Vec3d axis);

// Where a path crosses the seam of a closed face: the path parameter s in [a, b] at which
// pointAt(s) passes the iso-curve at the lower end of the face's parameter `axis` (0: u, 1: v), by
// halving on the signed distance across it, h(s) = (P − S(seam, w))·∂S/∂(axis) at (seam, w), w the
// other parameter of P (continuous across the seam). Nothing when h keeps its sign over [a, b] or a
// point cannot be placed. Point inversion reads turning angles within a hundred tolerances below a
// full turn as on the seam, so halving on the parameter's jump stops that far short of the seam;
// this halving does not.
std::optional<double> seamCrossing(SSIFace face, int axis, const std::function<Vec3d(double)>& pointAt, double a,
                                   double b, double tol);

// The box of a surface's control points.
AABB controlBox(const NURBSSurface& surface);

// An intersection curve whose three curves are all finite, or nothing.
std::optional<SSIIntersectionCurve> checkedCurve(SSIIntersectionCurve curve);

// The result of the curves built: intersecting, or disjoint when there are none.
SSIResult resultOf(std::vector<SSIIntersectionCurve> curves);

}  // namespace zintrel::ssi
