// Point inversion: the surface parameters (u, v) at which a NURBS surface passes through a 3D point.
// invertPoint works on any surface (sampled start, Gauss-Newton, clamped to the parameter ranges)
// and throws when it does not get close enough; invertPointAnalytical reads the face's analytic hint
// and answers in closed form, or with nothing, so callers try it first and fall back to invertPoint.
// Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

class PointInversionError : public ZintrelError {
public:
    // "Point inversion failed to converge for (x, y, z) after N iterations (error: e)".
    struct ConvergenceFailed {
        Vec3d point;         // the point that was inverted
        int64_t iterations;  // the iteration budget (a negative budget counts, and reads, as 0)
        double finalError;   // distance from the point to the surface at the last parameters
        bool operator==(const ConvergenceFailed&) const = default;
    };
    // "Could not find initial guess for point inversion: (x, y, z)". Declared for callers; nothing
    // here raises it.
    struct InitialGuessFailed {
        Vec3d point;
        bool operator==(const InitialGuessFailed&) const = default;
    };
    using Case = std::variant<ConvergenceFailed, InitialGuessFailed>;

    explicit PointInversionError(Case value);
    const Case& value() const { return value_; }
    bool operator==(const PointInversionError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// The parameters of the surface point nearest `point`, within the parameter ranges.
//
// Quick start: a grid that follows the knot spans (each span sampled at its ends and middle, at
// least 4 intervals a direction; not used where a direction has more than 10 spans); its samples
// nearer the point than their grid neighbours (at most 4, nearest first, a collapsed row counted
// once) are refined in turn. Full start, when none of those is accepted: the best of a 21 × 21 grid
// over the ranges, refined by an 11 × 11 grid of ±0.1 (parameter units) that follows every
// improvement. A start closer than `tolerance` is returned at once.
// Refinement: at most maxIterations Gauss-Newton steps on the normal equations, each capped at half
// the larger parameter span and clamped to the ranges (a damped gradient step where they are
// singular, as isSingularForm of Geometry/Tolerances.hpp judges at any size of the surface). It
// stops on the surface (a residual below `tolerance`, returned), at a foot point (where the
// parameterisation is regular and r = P − S stands perpendicular to Su and Sv within a cosine of
// 1e-9, or against a range bound it pushes on, or the step has shrunk below 1e-14 of the
// spans), or when the budget is spent. A result up to 100·tolerance away is accepted; otherwise
// the full start's result gives ConvergenceFailed with its distance: a point off the surface no
// longer runs the whole budget. A negative maxIterations counts as 0 (then only the full start is
// judged). Non-finite input ends in ConvergenceFailed, never in a hang. Cost: a point on the surface
// typically one span grid (a few dozen points) and a few steps; one off it the span grid, the
// full start's 121 local points (its 441 coarse ones are the surface's sampleGrid, evaluated once
// per surface) and a few steps per start. tolerance: model units.
Vec2d invertPoint(const NURBSSurface& surface, Vec3d point, double tolerance, int64_t maxIterations);

// The step budget every caller gives invertPoint. The points it is handed (a curve's samples, traced
// or ray-hit points, a circle's points) lie on the surface or within the caller's tolerance of it,
// which the quick start reaches in a few steps; the budget only ends a search that wanders (beside
// a pole or a seam) before its answer is judged.
inline constexpr int64_t inversionIterations = 50;

// Whether invertPoint must fail for the point, known without a search: every weight is positive, so
// the surface lies in the box of its control points, and the point lies farther from that box than
// invertPoint accepts a result (twice 100·tolerance, plus rounding). False where that is not
// certain (a weight not positive, a point or tolerance that is not a number). A ray meets the
// planes and quadrics of other faces far outside most of them; their hits end here rather than in
// the full start's grids. Cost: one pass over the control net.
bool isBeyondInversionReach(const NURBSSurface& surface, Vec3d point, double tolerance);

// The parameters of `point` on the face from its analytic hint, or nothing: no hint, no closed form
// for this hint, or the point is not on the hinted shape within the slack below. Never throws.
//
// Parameter conventions, as the faces are built:
// - plane: the fractions of the hint's own ranges (0 at the lower, 1 at the upper bound), not
//   clamped; nothing when the point is more than 1000·tolerance off the plane.
// - extruded: v is the fraction of the extrusion height, u the profile parameter on 0 … 1, each
//   tested against the surface's ranges with a slack of 10·tolerance. A draft undoes the drafted
//   sweep's scaling (NURBSSurface::draftedSweepScale of the height, about the scaling centre). The profile
//   must lie in the plane through its first point perpendicular to the direction.
// - revolved: u follows the turning in the sense of the signed angle, v runs along the profile,
//   both mapped into the surface's ranges (slack 10·tolerance); an arc profile must lie in a plane
//   through the axis, and the point within 2000·tolerance of the revolved circle.
// Along an arc (an arc profile, or the turning of a revolution) the parameter is that of the curve
// actually there: the angle is mapped through the parameter law of the surface's own row or column
// along the arc (each span a rational quadratic, whose half-angle tangent is a Möbius function of
// the span's parameter), so equal quarter arcs, the circle maker's two half circles and other exact
// arcs all map back onto their faces. Every answer is checked on the surface: the point must lie
// within 100·tolerance of S(u, v), or where the hint accepts points off the surface (plane, revolved
// arc) on its normal there within 100·tolerance and no further than that slack. A hint that does
// not describe the surface, a law that is not an exact arc, a zero-width range, a zero sweep or
// angle, or any result that is not a finite number gives nothing (the caller falls back to
// invertPoint). Cost: a few surface points per arc (its span ends up to the point's span, and
// that span's middle) and one point and first-derivative evaluation for the check.
std::optional<Vec2d> invertPointAnalytical(const NURBSSurface& surface, Vec3d point,
                                           const std::optional<SurfaceGeometry>& hint, double tolerance);

// invertPointAnalytical's closed form made ready for many points of one surface, hint and tolerance:
// what it measures on the surface for each point (the parameter law of every arc the surface is
// made of, read along one row or column instead of the point's own) and what it derives from the
// hint are measured once, so a point costs some arithmetic, an angle or two and no surface point.
// parameters() gives the closed form's answer for the point (invertPointAnalytical's, up to the
// rounding of where the laws were read), or nothing where it has none, but without
// invertPointAnalytical's check on the surface: the caller checks what it uses. make() gives
// nothing where the closed form cannot serve this surface: no hint, a hint without a closed form,
// a revolution whose middle row lies on the axis, or a hint whose answers for five of the
// surface's own points (away from its edges, its knots and its spans' middles) do not lead back
// within 100·tolerance of them (a hint that does not describe its surface). Holds no reference to
// the surface; copies share their tables; safe to read from several threads.
class PreparedAnalyticInversion {
public:
    static std::optional<PreparedAnalyticInversion> make(const NURBSSurface& surface,
                                                         const std::optional<SurfaceGeometry>& hint,
                                                         double tolerance);
    std::optional<Vec2d> parameters(Vec3d point) const;

    struct Form;

private:
    PreparedAnalyticInversion() = default;
    std::shared_ptr<const Form> form_;
};

// Kernel-internal: the fraction of an exact arc's parameter range reached `angle` radians after its
// start, for an arc of `sweep` radians made as the kernel makes arcs and revolutions:
// n = max(1, ⌈sweep / (π/2)⌉) rational quadratic pieces of δ = sweep / n on equal knot spans, each
// symmetric about its middle with middle weight cos(δ/2). On such a piece the half-angle tangent is
// linear in the piece parameter s: tan(φ/2) = (2s − 1)·tan(δ/4), φ measured from the piece's middle.
// Angles beyond the ends extend the end pieces (as their polynomials extrapolate) up to half a turn
// from their middles, and give ±infinity further out. Nothing for a sweep that is not positive and
// finite or needs more pieces than any revolution has, or an angle that is not a number. Analytic
// inversion and pcurve fitting map turning angles to surface parameters through this one function.
std::optional<double> arcFraction(double angle, double sweep);

}  // namespace zintrel
