// Kernel-internal helpers shared by the surface-surface intersection routines: pcurve
// reparameterisation and checks, the frames and small constructions the analytic pairs share.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/CurveInterpolation.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel::ssi {

// What `attempt` makes, or nothing where making, cutting or interpolating a curve, placing a point
// on a surface or fitting a pcurve fails, or a curve made is not finite (NURBSCurveError, ArcError,
// InterpolationError, PointInversionError, PCurveError, SSIError): the failures on which a routine
// drops a piece or tries another way to its curve. Any other error reaches the caller.
template <class Attempt>
auto unlessCurveFails(Attempt&& attempt) {
    return unlessFails<NURBSCurveError, ArcError, InterpolationError, PointInversionError, PCurveError,
                       SSIError>(attempt);
}

// What `attempt` returns, or what `handle` makes of one of those failures (a caller's own typed
// error naming the step, thrown).
template <class Attempt, class Handle>
auto handlingCurveFailures(Attempt&& attempt, Handle&& handle) {
    return handlingFailures<NURBSCurveError, ArcError, InterpolationError, PointInversionError, PCurveError,
                            SSIError>(attempt, handle);
}

// The pcurve with its knots mapped affinely onto `range`, so that it shares the parameter values
// of the curve it belongs to. Throws NURBSCurveError when its own range has no length.
NURBSCurve2D onRange(const NURBSCurve2D& pcurve, ClosedRange range);

// The distance (model units) within which an intersection curve lying in the box and its pcurves
// are fitted: a fixed fraction of its size (the box's diagonal), never below the store's tolerance
// scaled with the model worked on (`modelScaleInUse`: the store's tolerance itself for everyday
// parts, whatever the curve's own size, far below the distances its ends are later joined within),
// nor below the rounding of the box's coordinates: a curve far smaller than its distance from the
// origin (a hole 1e-5 across 6e4 away) cannot be placed on a surface closer than its points are
// written, and held to a share of its size it was refused by every fit.
double fittingTolerance(const AABB& box, double tol);

// That fraction of the curve's size (unitless): intersection curves and their pcurves need not be
// held tighter than this, whatever the store's tolerance, as a fixed length (model units) would
// refuse the cuts of large models and leave those of small ones coarse; at this fraction the volumes
// and areas a face's pcurves bound agree with the exact ones to about the same fraction. The stages
// that read a fitted curve allow it this far off too: two curves this near are one, a traced
// stretch this near a face's edge runs along it.
inline constexpr double fittingShareOfSize = 1e-7;

// Consecutive traced samples of one intersection curve closer than this are one sample before the
// curve is interpolated through them (model units): the coincidence distance, or this share of the
// surfaces' extent where that is larger, as the tracers' points are exact only to a share of the
// size they are traced over. A crossing refined beside a sample otherwise leaves two points the
// interpolation cannot tell apart.
inline constexpr double sameSampleShareOfExtent = 1e-9;
inline double sampleMergeGap(double tol, double extent) {
    return std::max(coincidenceDistance(tol), sameSampleShareOfExtent * extent);
}

// Numerical inversion of a point the intersections place on a face: held to the store tolerance,
// never closer than inversionFloor (model units), as the traced points it is given lie on the
// surfaces only to about that, in at most invertPoint's inversionIterations steps.
inline constexpr double inversionFloor = 1e-7;

// A surface point's parameters: from the hint's closed form where there is one, else numerically,
// then polished by Newton steps onto the point. Throws what numerical inversion throws.
Vec2d placeOnSurface(const NURBSSurface& surface, Vec3d p, const std::optional<SurfaceGeometry>& hint,
                     double fitTolerance);

// The parameters of points along a curve on a face, continuous across a periodic direction and moved
// by whole periods so that the middle one lies within the ranges; an end at a pole takes the
// undefined parameter from its neighbour. Nothing when a point cannot be placed.
std::optional<std::vector<Vec2d>> placedAlong(const std::vector<Vec3d>& points, SSIFace face, double fitTolerance);

// A pole of a surface: an end of a parameter range whose iso-line is one point (`collapsedEdge` at the
// store tolerance), where the other parameter is undefined (u when uUndefined, at a v end).
struct Pole {
    Vec3d point;
    bool uUndefined;
};
std::vector<Pole> polesOf(const NURBSSurface& surface, double tolerance);

// A point where two surfaces meet, with its parameters on each.
struct PointOnBoth {
    Vec2d uvA;
    Vec2d uvB;
    Vec3d point;
};
struct CurveOnBoth {
    NURBSCurve curve3D;
    NURBSCurve2D pcurveA;
    NURBSCurve2D pcurveB;
};
// The curve and its pcurves through points of both surfaces (in order along their intersection,
// the parameters continuous and within the surfaces' ranges) as cubic Hermite spans on one shared
// chord-length parameter, the tangents those of the intersection. A span whose middle strays from
// the intersection, or whose pcurves' points stray from it, by more than the fitting tolerance of
// the curve's size gets the exact intersection point at its middle, until every span holds.
// Nothing when the points do not make a curve.
std::optional<CurveOnBoth> fitOnBothSurfaces(const NURBSSurface& a, const NURBSSurface& b,
                                             std::vector<PointOnBoth> samples, double tol);

// The pcurve of `curve` on `surface` at the given fitting tolerance (no floor): from the hint when
// there is one (seam unwrapped on request), else numerically; checked against the curve (within ten
// fitting tolerances, parameters shared) and finite; `tolerance` is the store tolerance, which finds
// the surface's poles. Throws PCurveError or what the fit throws.
NURBSCurve2D fitPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                       const std::optional<SurfaceGeometry>& hint, double fitTolerance, double tolerance,
                       bool unwrapSeam);

// The pcurve of `curve` on `surface` from samples of the curve placed on it, as cubic Hermite spans
// (one a pair of neighbouring samples, so its spans count the samples), halved where a span strays
// from the curve by more than the held fraction of the fitting tolerance until every span holds.
// Throws PCurveError when a sample cannot be placed within that distance or the spans do not settle.
NURBSCurve2D adaptivePcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                            const std::optional<SurfaceGeometry>& hint, double fitTolerance, double tolerance);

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

// The exact pcurve of a conic (a curve of rational quadratic spans, weights positive) on a face the
// hint classifies as a cylinder: a rational cubic over the conic's own parameters, with a knot
// wherever the conic has one or passes one of the cylinder's turning knots, continued across the seam
// as the curve crosses it. Nothing when the curve is no conic, the face no cylinder swept along its
// axis, a point of the curve cannot be placed by the hint's closed form (tolerance as there), or a
// span turns by 0.9 of half a turn or more. Not checked against the curve: a degree-2 curve off the
// cylinder gives a pcurve of something else.
std::optional<NURBSCurve2D> conicPcurveOnCylinder(const NURBSCurve& curve, const NURBSSurface& surface,
                                                  const SurfaceGeometry& hint, double tolerance);

// The parameter step (du, dv) whose image Su·du + Sv·dv is nearest the 3D step: the 2 × 2 metric
// system. Where the metric is singular (a pole) each parameter is projected on its own.
Vec2d parameterStep(const NURBSSurface::PartialDerivatives& d, Vec3d step);

// A C¹ cubic through the values at the parameters t (strictly increasing) with the given
// derivatives: cubic Hermite spans, double interior knots. Building is O(n): long traces and dense
// pcurves need no dense solve. Throws NURBSCurveError for fewer than two values.
NURBSCurve hermiteCurve(const std::vector<Vec3d>& values, const std::vector<Vec3d>& derivatives,
                        const std::vector<double>& t, double tol);
// The same with a derivative arriving at and one leaving each value (a C⁰ join where they differ).
NURBSCurve hermiteCurve(const std::vector<Vec3d>& values, const std::vector<Vec3d>& arriving,
                        const std::vector<Vec3d>& leaving, const std::vector<double>& t, double tol);

// The pcurve moved by whole periods along the directions in which the surface is closed, so that
// its middle lies within the surface's parameter ranges. A pcurve fitted continuously from a point
// on the seam may start at either end of the range and run outside it; moved, it is the face's.
NURBSCurve2D intoRange(const NURBSCurve2D& pcurve, const NURBSSurface& surface);

// Every control point, weight and knot a finite number.
bool isFinite(const NURBSCurve& curve);
bool isFinite(const NURBSCurve2D& curve);

// The largest distance between curve(t) and surface(pcurve(t)) at `samples` + 1 equal steps of the
// curve's range, the pcurve taken as it is (a pcurve one period beside its face's range is off the
// face: the boolean reads it there). Infinite where anything is not a number.
double pcurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                       int samples = 20);

// A hint that describes a whole surface of revolution (revolved by a full turn, or an extruded
// full circle), and its unit axis.
bool isFullRevolution(const std::optional<SurfaceGeometry>& hint);
std::optional<Vec3d> fullRevolutionAxis(const std::optional<SurfaceGeometry>& hint);

// A unit vector perpendicular to the axis: a × (1, 0, 0), or a × (0, 1, 0) when that is shorter
// than 1e-10, normalised (the zero vector for a zero axis).
Vec3d perpToAxis(Vec3d axis);

// Angles counterclockwise about a unit axis through a centre, measured from perpToAxis(axis).
struct AngleFrame {
    Vec3d centre;
    Vec3d axis;
    Vec3d e1;
    Vec3d e2;
    AngleFrame(Vec3d centrePoint, Vec3d unitAxis);
    // The angle of a point in [0, 2π); nothing for a point within tol of the axis.
    std::optional<double> angleOf(Vec3d p, double tol) const;
    // The point at the angle on the circle of the radius about the centre, across the axis.
    Vec3d at(double angle, double radius) const;
};

// How far counterclockwise the angle `to` lies from `from`, in [0, 2π).
double counterclockwise(double from, double to);

// The turn a face's row at v makes about the frame's axis: from the row's first point
// counterclockwise through `sweep` radians to its last, past its middle. Nothing where one of
// those points lies on the axis.
struct RowTurn {
    double start;
    double sweep;
    bool holds(double angle) const { return counterclockwise(start, angle) <= sweep; }
};
std::optional<RowTurn> rowTurn(const NURBSSurface& surface, double v, const AngleFrame& frame, double tol);

// The arc of the circle about `centre` (of the radius, in the plane of the normal) from `from` to
// `to` on the side of `through`, its centre exact: parameter 0 … 1, one piece per started quarter
// turn. Throws ArcError where the points give no direction in the plane.
NURBSCurve arcAbout(Vec3d centre, double radius, Vec3d normal, Vec3d from, Vec3d to, Vec3d through, double tol);

// Where a path crosses the seam of a closed face: the path parameter s in [a, b] at which
// pointAt(s) passes the iso-curve at the lower end of the face's parameter `axis` (0: u, 1: v), by
// halving on the signed distance across it, h(s) = (P − S(seam, w))·∂S/∂(axis) at (seam, w), w the
// other parameter of P (continuous across the seam). An end of [a, b] on the seam itself (within
// rounding of its point there) is the crossing, the other end off it. Nothing when h keeps its sign
// over [a, b], both ends lie on the seam, or a point cannot be placed. Point inversion reads turning angles within a hundred tolerances below a
// full turn as on the seam, so halving on the parameter's jump stops that far short of the seam;
// this halving does not.
std::optional<double> seamCrossing(SSIFace face, int axis, const std::function<Vec3d(double)>& pointAt, double a,
                                   double b, double tol);

// The box of a surface's control points.
AABB controlBox(const NURBSSurface& surface);

// The least and greatest of (p - base) · direction over the surface's control points: how far along
// a line through `base` the surface can reach (it lies within their hull). Exact at a cylinder's or
// plane's ends in any placement, where the corners of the control points' box reach past them as
// soon as the surface lies across the coordinate axes.
std::pair<double, double> extentAlong(const NURBSSurface& surface, const Vec3d& base, const Vec3d& direction);

// The nine-point rational ellipse C ± A1 ± A2 (conjugate semi-diameters A1, A2 about the centre C),
// the form in which a plane cuts a cylinder: from C + A1, reaching C + A2 at a quarter of its range
// 0 … 1 and C − A1 at a half. Throws what the curve's constructor throws.
NURBSCurve ninePointEllipse(Vec3d c, Vec3d a1, Vec3d a2, double tol);

// An intersection curve whose three curves are all finite, or nothing.
std::optional<SSIIntersectionCurve> checkedCurve(SSIIntersectionCurve curve);

// The result of the curves built: intersecting, or disjoint when there are none. Throws
// SSIError::NonFiniteCurve for a curve whose 3D curve or a pcurve is not finite.
SSIResult resultOf(std::vector<SSIIntersectionCurve> curves);

}  // namespace zintrel::ssi
