// Point inversion on NURBS surfaces: the sampled start and Gauss-Newton refinement of invertPoint,
// and the closed forms of invertPointAnalytical for plane, extruded and revolved hints.
#include "ZintrelCore/Projection/PointInversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Projection/internal/InversionLimits.hpp"

namespace zintrel {
namespace {

std::string pointInversionErrorMessage(const PointInversionError::Case& value) {
    return std::visit(Overloaded{
                          [](const PointInversionError::ConvergenceFailed& c) {
                              return "Point inversion failed to converge for " + formatVector(c.point) +
                                     " after " + std::to_string(c.iterations) +
                                     " iterations (error: " + formatDouble(c.finalError) + ")";
                          },
                          [](const PointInversionError::InitialGuessFailed& c) {
                              return "Could not find initial guess for point inversion: " +
                                     formatVector(c.point);
                          },
                      },
                      value);
}

using projection::infinity;

// ---- Numerical inversion -------------------------------------------------------------------------

// Grid intervals of the start: 20 per direction over the whole ranges, then 10 across a window of
// ±localWindow around the best sample (absolute parameter units, steps of 0.02).
constexpr int coarseGridIntervals = 20;
constexpr int localGridIntervals = 10;
constexpr double localWindow = 0.1;
// Where the normal equations are singular (isSingularForm) the step is the gradient damped by
// gradientDamping, each direction's scale floored at smallestGradientShare of the mean of the two
// (a pole, where one partial derivative vanishes).
constexpr double gradientDamping = 0.1;
constexpr double smallestGradientShare = 1e-10;
// After the last step a result this many tolerances away is still accepted.
constexpr double inversionAcceptanceFactor = 100;

struct GridStart {
    Vec2d uv;
    double distance;
};

// The best sample of the coarse grid (u outer, v inner; the first of equal distances wins), then of
// the local grid around it, whose window moves with every improvement during its scan. The current
// guess survives only when no sampled distance is a number.
GridStart findBetterInitialGuess(const NURBSSurface& surface, Vec3d point, Vec2d currentGuess,
                                 double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    GridStart best{currentGuess, infinity};
    const auto consider = [&](double u, double v) {
        const double d = length(point - surface.point(u, v));
        if (d < best.distance) best = {{u, v}, d};
    };
    // The coarse grid's points are the surface's own, evaluated once and kept with it.
    const std::vector<Vec3d>& samples = surface.sampleGrid(coarseGridIntervals);
    for (int i = 0; i <= coarseGridIntervals; ++i) {
        const double u = ru.lower + (ru.upper - ru.lower) * i / coarseGridIntervals;
        for (int j = 0; j <= coarseGridIntervals; ++j) {
            const double d = length(point - samples[i * (coarseGridIntervals + 1) + j]);
            if (d < best.distance) best = {{u, rv.lower + (rv.upper - rv.lower) * j / coarseGridIntervals}, d};
        }
    }
    if (best.distance < tolerance) return best;
    for (int i = 0; i <= localGridIntervals; ++i) {
        const double offsetU = (static_cast<double>(i) / localGridIntervals - 0.5) * 2 * localWindow;
        for (int j = 0; j <= localGridIntervals; ++j) {
            const double offsetV = (static_cast<double>(j) / localGridIntervals - 0.5) * 2 * localWindow;
            consider(clampToRange(best.uv.x + offsetU, ru), clampToRange(best.uv.y + offsetV, rv));
        }
    }
    return best;
}

// The Gauss-Newton step (du, dv) for the residual r = P − S(u, v): the 2 × 2 normal equations
// [Su·Su Su·Sv; Su·Sv Sv·Sv]·(du, dv) = (r·Su, r·Sv), the step's length capped at maxStep; where they
// are singular, the gradient damped by gradientDamping and not capped.
Vec2d gaussNewtonStep(const NURBSSurface::PartialDerivatives& d, Vec3d r, double maxStep) {
    const double a = dot(d.du, d.du);
    const double b = dot(d.du, d.dv);
    const double c = dot(d.dv, d.dv);
    const double det = a * c - b * b;
    const double rsu = dot(r, d.du);
    const double rsv = dot(r, d.dv);
    if (isSingularForm(a, b, c)) {
        const double floor = std::max(smallestGradientShare * (a + c) / 2, std::numeric_limits<double>::min());
        return {gradientDamping * rsu / std::max(a, floor), gradientDamping * rsv / std::max(c, floor)};
    }
    Vec2d step{(c * rsu - b * rsv) / det, (a * rsv - b * rsu) / det};
    const double stepLength = length(step);
    if (stepLength > maxStep) step = step * (maxStep / stepLength);
    return step;
}

// ---- The cheaper start and knowing when to stop

// The span-following grid: every knot span of each direction sampled at its ends and middle, at
// least minSpanGridIntervals intervals across a range; a direction with more spans than the coarse
// grid has intervals is not used (the caller takes the full start).
constexpr int minSpanGridIntervals = 4;
// Local minima of that grid's distances refined at most, nearest first.
constexpr std::size_t maxSpanGridStarts = 4;
// The foot point is found when r = P − S(u, v) stands this close to perpendicular on Su and Sv
// (cosines), or the remaining parameter step is this small against the ranges' spans.
constexpr double stationaryCosine = 1e-9;
constexpr double stationaryStep = 1e-14;

// The distinct knots inside a range: the ends of the spans a curve is made of. Read on every
// analytic inversion of an arc's surface: one allocation, not one per doubling.
std::vector<double> spanEnds(std::span<const double> knots, ClosedRange range) {
    std::vector<double> ends;
    ends.reserve(knots.size());
    for (const double k : knots) {
        if (range.contains(k) && (ends.empty() || k > ends.back())) ends.push_back(k);
    }
    return ends;
}

// The span-following grid is sampled on every inversion, so its samples, distances and starts stay
// in fixed arrays rather than in lists allocated each time. A direction has at most this many spans
// (two samples each within the coarse grid's intervals) and this many samples: ten spans of two,
// or one of four, and the last end.
constexpr std::size_t maxGridSpans = coarseGridIntervals / 2;
constexpr std::size_t maxSpanSamples = coarseGridIntervals + 1;

struct SpanSamples {
    std::array<double, maxSpanSamples> at{};
    std::size_t count = 0;
};

// The parameters at which the span-following grid samples one direction: the range's distinct
// knots and the middle of each span; none for a direction with too many spans.
SpanSamples spanSamples(std::span<const double> knots, ClosedRange range) {
    // The distinct knots inside the range, as spanEnds lists them; filling the array means one end
    // more than a usable grid has.
    std::array<double, maxGridSpans + 2> ends{};
    std::size_t endCount = 0;
    for (const double k : knots) {
        if (!range.contains(k) || (endCount > 0 && !(k > ends[endCount - 1]))) continue;
        ends[endCount++] = k;
        if (endCount == ends.size()) return {};
    }
    if (endCount < 2) return {};
    SpanSamples samples;
    const std::size_t perSpan = std::max<std::size_t>(2, (minSpanGridIntervals + endCount - 2) / (endCount - 1));
    for (std::size_t k = 0; k + 1 < endCount; ++k) {
        for (std::size_t m = 0; m < perSpan; ++m) {
            samples.at[samples.count++] = ends[k] + (ends[k + 1] - ends[k]) * static_cast<double>(m) / perSpan;
        }
    }
    samples.at[samples.count++] = ends[endCount - 1];
    return samples;
}

struct GridStarts {
    std::array<GridStart, maxSpanGridStarts> at{};
    std::size_t count = 0;
};

// Starts from the span-following grid: the samples nearer the point than each of their grid
// neighbours, nearest first (the first met among equal distances), at most maxSpanGridStarts.
GridStarts spanGridStarts(const NURBSSurface& surface, Vec3d point) {
    const SpanSamples us = spanSamples(surface.knotsU(), surface.parameterRangeU());
    const SpanSamples vs = spanSamples(surface.knotsV(), surface.parameterRangeV());
    if (us.count == 0 || vs.count == 0) return {};
    std::array<double, maxSpanSamples * maxSpanSamples> distance;
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return distance[i * vs.count + j]; };
    for (std::size_t i = 0; i < us.count; ++i) {
        for (std::size_t j = 0; j < vs.count; ++j) at(i, j) = length(point - surface.point(us.at[i], vs.at[j]));
    }
    GridStarts starts;
    for (std::size_t i = 0; i < us.count; ++i) {
        for (std::size_t j = 0; j < vs.count; ++j) {
            const double d = at(i, j);
            bool nearest = !std::isnan(d);
            for (std::size_t ni = i == 0 ? 0 : i - 1; ni <= std::min(i + 1, us.count - 1) && nearest; ++ni) {
                for (std::size_t nj = j == 0 ? 0 : j - 1; nj <= std::min(j + 1, vs.count - 1) && nearest; ++nj) {
                    nearest = !(at(ni, nj) < d);
                }
            }
            if (!nearest) continue;
            // A row collapsed to a point (a pole, an apex) is one start, however many samples it has.
            const Vec2d uv{us.at[i], vs.at[j]};
            const auto samePoint = [&](const GridStart& other) {
                return other.distance == d && surface.point(other.uv.x, other.uv.y) == surface.point(uv.x, uv.y);
            };
            // Only the nearest are kept, in order: a start as far as one passed over ranks behind the
            // ones that passed it over, so it would not be kept either.
            const auto kept = starts.at.begin() + static_cast<std::ptrdiff_t>(starts.count);
            if (std::any_of(starts.at.begin(), kept, samePoint)) continue;
            const auto place = std::upper_bound(starts.at.begin(), kept, d,
                                                [](double x, const GridStart& s) { return x < s.distance; });
            if (place == starts.at.end()) continue;
            std::move_backward(place, std::min(kept, starts.at.end() - 1), std::min(kept + 1, starts.at.end()));
            *place = {uv, d};
            starts.count = std::min(starts.count + 1, starts.at.size());
        }
    }
    return starts;
}

enum class Ending { onSurface, footPoint, budgetSpent };

struct Refined {
    Vec2d uv;
    Ending ending;
};

// Whether the distance from the point no longer falls along the parameter direction `along`: r is
// perpendicular to it, or the parameter sits on a bound that r pushes against.
bool isStationaryAlong(Vec3d r, Vec3d along, double x, ClosedRange range) {
    const double slope = dot(r, along);
    if (std::abs(slope) <= stationaryCosine * length(r) * length(along)) return true;
    return (x >= range.upper && slope > 0) || (x <= range.lower && slope < 0);
}

// A row of the surface collapsed to a point (a ball's pole, a cone's apex, or a circle a rounding
// across where the profile's end lies a rounding off the axis): the partial along it is this small
// against the other one, or smaller.
constexpr double collapsedPartial = 1e-6;
// From a collapsed row, the directions leaving it are compared this far into the range (a share of
// its width) at this many places along the row.
constexpr double leavingShare = 1e-3;
constexpr int leavingSamples = 32;

// Where the steps stand on a collapsed row, the partial along it vanishes and tells nothing of which
// way the point lies: every curve across the row leaves the one point, and the steps would run down
// the one the start lies on, however far from the point it turns (a point 5e-3 from a ball's pole,
// a quarter turn round from the start, stayed at the pole). The parameters a hair off the row, on
// the curve across it that passes nearest to the point; nothing where no row collapses here.
std::optional<Vec2d> leavingACollapsedRow(const NURBSSurface& surface, Vec3d point, Vec2d uv,
                                          const NURBSSurface::PartialDerivatives& d) {
    const double su = length(d.du);
    const double sv = length(d.dv);
    const bool alongU = su <= collapsedPartial * sv;
    if (!alongU && !(sv <= collapsedPartial * su)) return std::nullopt;
    // The row runs along `along` (u for alongU); the curves across it along the other direction.
    const ClosedRange along = alongU ? surface.parameterRangeU() : surface.parameterRangeV();
    const ClosedRange across = alongU ? surface.parameterRangeV() : surface.parameterRangeU();
    const double at = alongU ? uv.y : uv.x;
    const double h = leavingShare * across.width();
    const double off = at - across.lower < across.upper - at ? at + h : at - h;
    std::optional<Vec2d> best;
    double nearest = infinity;
    for (int k = 0; k <= leavingSamples; ++k) {
        const double t = along.lower + along.width() * k / leavingSamples;
        const Vec2d candidate = alongU ? Vec2d{t, off} : Vec2d{off, t};
        const double distance = length(point - surface.point(candidate.x, candidate.y));
        if (distance < nearest) {
            nearest = distance;
            best = candidate;
        }
    }
    return best;
}

// At most `iterations` Gauss-Newton steps from `start` (each capped at maxStep and clamped to the
// ranges): ends on the surface (a residual below the tolerance), at a foot point (the distance
// gradient vanishes in both directions, or the step does), or with the budget spent.
Refined refine(const NURBSSurface& surface, Vec3d point, Vec2d start, double tolerance, int64_t iterations,
               double maxStep) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const double smallestStep = stationaryStep * std::max(ru.width(), rv.width());
    double u = start.x;
    double v = start.y;
    bool leftCollapsedRow = false;
    for (int64_t k = 0; k < iterations; ++k) {
        const Vec3d r = point - surface.point(u, v);
        if (length(r) < tolerance) return {{u, v}, Ending::onSurface};
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(u, v);
        // Where the parameterisation degenerates (a pole, where Su vanishes) the distance may still
        // fall along another direction than the two partials show: no verdict there.
        const bool regular = !isSingularForm(d.du, d.dv);
        if (regular && isStationaryAlong(r, d.du, u, ru) && isStationaryAlong(r, d.dv, v, rv))
            return {{u, v}, Ending::footPoint};
        if (!leftCollapsedRow) {
            if (const auto off = leavingACollapsedRow(surface, point, {u, v}, d)) {
                leftCollapsedRow = true;
                u = off->x;
                v = off->y;
                continue;
            }
        }
        const Vec2d step = gaussNewtonStep(d, r, maxStep);
        const double nextU = clampToRange(u + step.x, ru);
        const double nextV = clampToRange(v + step.y, rv);
        // A state that no longer changes repeats itself to the last iteration (NaN included).
        if (isSameValue(nextU, u) && isSameValue(nextV, v)) break;
        const bool vanishing =
            regular && !(std::abs(nextU - u) > smallestStep) && !(std::abs(nextV - v) > smallestStep);
        u = nextU;
        v = nextV;
        if (vanishing) return {{u, v}, Ending::footPoint};
    }
    return {{u, v}, Ending::budgetSpent};
}

// Where a refinement stopped against an end of a range whose iso-curve is also the iso-curve at
// the other end (the seam of a closed surface: both copies are one curve in space), the same
// parameters from the other copy, where the surface goes on past the seam; nothing elsewhere. A
// point just beside the seam has its nearest grid samples on the seam, both copies at equal
// distances up to rounding: which one the start takes depends on where the part lies, and from the
// wrong one the steps run into the range's end.
std::optional<Vec2d> acrossSeam(const NURBSSurface& surface, Vec2d uv, double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto otherEnd = [](double x, ClosedRange r) -> std::optional<double> {
        if (x <= r.lower) return r.upper;
        if (x >= r.upper) return r.lower;
        return std::nullopt;
    };
    const Vec3d here = surface.point(uv.x, uv.y);
    if (const auto u = otherEnd(uv.x, ru); u && length(surface.point(*u, uv.y) - here) < tolerance) return Vec2d{*u, uv.y};
    if (const auto v = otherEnd(uv.y, rv); v && length(surface.point(uv.x, *v) - here) < tolerance) return Vec2d{uv.x, *v};
    return std::nullopt;
}

// ---- Analytic inversion --------------------------------------------------------------------------

// Slacks, in multiples of the tolerance argument, which is a length (model units): a plane point
// may lie this far off the plane (model units); parameters this far outside the surface's ranges
// are still on the face (parameter units); a point this far off the circle a revolved arc point
// turns on is still on the face (model units); a point short of a full turn by seamSnapSlack
// tolerances along the circle it turns on is the seam at angle 0 (see arcSlack). The
// parameter slack takes the length tolerance's number as the inversion's rules fix it; each answer
// is then verified in space (verifiedSlack).
constexpr double planeDistanceSlack = 1000;
constexpr double rangeSlack = 10;
constexpr double revolvedArcDeviationSlack = 2000;
using projection::collapsedScale;
using projection::seamSnapSlack;

bool isWithin(double t, ClosedRange range, double slack) {
    return !(t < range.lower - slack) && !(t > range.upper + slack);
}

// The answer is checked on the surface itself: a hint that does not describe the surface, or a
// parameter law the closed form does not know, must not give parameters of another point. The
// point must lie within this many tolerances of the surface point at the answer, or (where the
// hint accepts points off the surface) on its normal there: within this many tolerances of the
// normal line and no further along it than the hint's own slack.
constexpr double verifiedSlack = 100;

// Parameters past a range end (within rangeSlack of it) are on the face only where the surface,
// carried on past its edge, reaches them within as far of the edge as an answer may lie off the
// surface (verifiedSlack tolerances, in space). The slack in parameter units alone is a share of the
// face's size: 1e-8 of a disk 3e4 across put the ends of a line across it 1.5e-4 past its rim,
// farther than the booleans join a cut's end to the boundary, and the cut was refused as ending
// inside the disk. Plane parameters run on unclamped.
bool isWithinEdgeSlack(const NURBSSurface& surface, Vec2d uv, double tolerance) {
    const Vec2d inside{clampToRange(uv.x, surface.parameterRangeU()),
                       clampToRange(uv.y, surface.parameterRangeV())};
    if (inside == uv) return true;
    return length(surface.point(uv.x, uv.y) - surface.point(inside.x, inside.y)) <= verifiedSlack * tolerance;
}

bool isFootPoint(const NURBSSurface& surface, Vec3d point, Vec2d uv, double normalSlack, double tangentSlack) {
    const Vec3d r = point - surface.point(uv.x, uv.y);
    const double distance = length(r);
    if (distance <= tangentSlack) return true;
    if (!(distance <= normalSlack)) return false;
    const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(uv.x, uv.y);
    const Vec3d n = normalize(cross(d.du, d.dv));
    if (n == Vec3d{}) return false;
    return length(r - n * dot(r, n)) <= tangentSlack;
}

// ---- The parameter law of the arc that is there

// The parameter at which a curve of the surface that runs once along a circular arc reaches
// `angle`; curve(s) is its point at parameter s (spans between the `ends`), angleOf(X) the angle of
// a point X from the arc's start in the arc's sense. The arc may be made any way the kernel makes
// arcs (equal quarter arcs, the circle maker's two half circles of two spans each, ...): on each
// span it is one rational quadratic, and every rational quadratic parameterisation of a circular
// arc is a Möbius transformation of the half-angle tangent. So with φ the angle from the span's
// start, tan(φ/2) = a·s / (1 + c·s) on the span's local parameter s, the two constants fixed by the
// angles measured at the span's end and middle. Nothing when the angles measured do not increase
// along the spans, a span turns by half a turn or more, or the span's law is not of this form
// (then the verification of the answer fails, too).
constexpr double startRounding = 1e-12;

// The angles measured at span ends may wrap past a full turn: they increase along the arc.
double angleAfter(double measured, double previous) {
    return measured <= previous ? measured + twoPi : measured;
}

// The curve's start measures the arc's start angle 0 up to rounding, or a hair past a turn.
double startAngleOf(double measured) {
    if (measured > pi) measured -= twoPi;
    if (std::abs(measured) < startRounding) measured = 0;
    return measured;
}

// The law of one span from s0 to s1, whose ends measure a0 < a1 (less than half a turn apart) and
// whose middle measures a0 + mu: valid when the middle lies between the ends.
struct ArcSpanLaw {
    double s0 = 0;
    double s1 = 0;
    double a0 = 0;
    double a = 0;
    double c = 0;
    bool valid = false;

    ArcSpanLaw() = default;
    ArcSpanLaw(double s0_, double s1_, double a0_, double a1, double mu) : s0(s0_), s1(s1_), a0(a0_) {
        const double delta = a1 - a0;
        valid = mu > 0 && mu < delta;
        if (!valid) return;
        const double endTangent = std::tan(delta / 2);
        const double middleTangent = std::tan(mu / 2);
        c = (endTangent - 2 * middleTangent) / (middleTangent - endTangent);
        a = endTangent * (1 + c);
    }

    double parameter(double angle) const {
        const double x = std::tan((angle - a0) / 2);
        const double local = x / (a - x * c);
        return s0 + (s1 - s0) * local;
    }
};

// Measures the spans one after another up to the one that reaches the angle (the last one for an
// angle beyond the arc), and only those.
template <class Curve, class AngleOf>
std::optional<double> arcParameter(const std::vector<double>& ends, const Curve& curve, const AngleOf& angleOf,
                                   double angle) {
    if (ends.size() < 2 || std::isnan(angle)) return std::nullopt;
    double a0 = startAngleOf(angleOf(curve(ends[0])));
    double a1 = a0;
    std::size_t span = 0;
    for (; span + 1 < ends.size(); ++span) {
        a1 = angleAfter(angleOf(curve(ends[span + 1])), a0);
        if (!(a1 > a0)) return std::nullopt;
        if (angle <= a1 || span + 2 == ends.size()) break;
        a0 = a1;
    }
    const double s0 = ends[span];
    const double s1 = ends[span + 1];
    if (!(a1 - a0 < pi)) return std::nullopt;
    const ArcSpanLaw law(s0, s1, a0, a1, angleAfter(angleOf(curve((s0 + s1) / 2)), a0) - a0);
    if (!law.valid) return std::nullopt;
    return law.parameter(angle);
}

// The same law measured over every span at once, for many angles: the angles at the span ends up
// to the first that does not increase, and the law of each span up to there. Answers as
// arcParameter would for the same measurements.
class ArcLaw {
public:
    template <class Curve, class AngleOf>
    ArcLaw(std::vector<double> ends, const Curve& curve, const AngleOf& angleOf) : ends_(std::move(ends)) {
        if (ends_.size() < 2) return;
        double a0 = startAngleOf(angleOf(curve(ends_[0])));
        endAngles_.push_back(a0);
        for (std::size_t span = 0; span + 1 < ends_.size(); ++span) {
            const double a1 = angleAfter(angleOf(curve(ends_[span + 1])), a0);
            if (!(a1 > a0)) break;
            endAngles_.push_back(a1);
            const double s0 = ends_[span];
            const double s1 = ends_[span + 1];
            spans_.push_back(a1 - a0 < pi ? ArcSpanLaw(s0, s1, a0, a1,
                                                       angleAfter(angleOf(curve((s0 + s1) / 2)), a0) - a0)
                                          : ArcSpanLaw());
            a0 = a1;
        }
    }

    std::optional<double> parameter(double angle) const {
        if (ends_.size() < 2 || std::isnan(angle)) return std::nullopt;
        std::size_t span = 0;
        for (; span + 1 < ends_.size(); ++span) {
            // The angles stopped increasing at this span's end.
            if (span + 1 >= endAngles_.size()) return std::nullopt;
            if (angle <= endAngles_[span + 1] || span + 2 == ends_.size()) break;
        }
        const ArcSpanLaw& law = spans_[span];
        if (!law.valid) return std::nullopt;
        return law.parameter(angle);
    }

private:
    std::vector<double> ends_;
    std::vector<double> endAngles_;
    std::vector<ArcSpanLaw> spans_;
};

// Plane: the fractions of the hint's ranges.
std::optional<Vec2d> invertOnPlane(Vec3d point, const SurfaceGeometry::Plane& hint, double tolerance) {
    const Vec3d n = normalize(cross(hint.uAxis, hint.vAxis));
    const Vec3d w = point - hint.origin;
    if (std::abs(dot(w, n)) > planeDistanceSlack * tolerance) return std::nullopt;
    // A range of no width has no fractions.
    if (hint.uRange.width() == 0 || hint.vRange.width() == 0) return std::nullopt;
    const double u = (dot(w, hint.uAxis) / length(hint.uAxis) - hint.uRange.lower) / hint.uRange.width();
    const double v = (dot(w, hint.vAxis) / length(hint.vAxis) - hint.vRange.lower) / hint.vRange.width();
    return Vec2d{u, v};
}

// The angle slacks below: the length the tolerance gives along the circle the point lies on, as
// an angle, never wider than the tolerance's number taken as an angle. Taken as angles alone, they
// followed no part's size: the fits hold a curve to 1e-7 of its size, 0.02 at scale 1e4, and a point
// 0.02 rad before a disk's seam (2000 units along its rim) kept its negative angle. Its u lay below
// the range, where the surface, carrying its first arc on, still reaches the point, and the fit
// continued it across the seam as u + 1, a point 24 units away: the line where a cross hole meets the
// disk could not be fitted. Taken as lengths alone, they would reach round circles smaller than a
// unit (a point a hair beside a disk's centre kept an angle of half a radian below the seam).
double arcSlack(double length, double radius) {
    return std::min(length, length / radius);
}

// An angle measured from an arc's start, by whole turns onto [−slack, 2π): the start angle may be
// stored negative or beyond a turn, so the raw difference can lie a turn off.
double turnFromStart(double a, double slack) {
    a = std::fmod(a, twoPi);
    if (a < -slack) a += twoPi;
    return a;
}

// Angles on an arc profile's plane, measured from the arc's start in the arc's sense.
struct ProfileArc {
    CurveElementType::Arc arc;
    ArcFrame frame;

    explicit ProfileArc(const CurveElementType::Arc& a) : arc(a), frame(arcFrame(a.plane.normal)) {}

    // The angle of p, from the tolerance short of the start (along the circle through p) on: the
    // start point itself may measure a rounding error short of its angle and stays at the start.
    // NaN for p on the arc's centre.
    double angle(Vec3d p, double tolerance) const {
        const Vec3d n = arc.plane.normal;  // used as stored (a unit vector)
        Vec3d q = p - arc.center;
        q = q - n * dot(q, n);
        const double len = length(q);
        if (!(len > tolerance)) return std::numeric_limits<double>::quiet_NaN();
        double theta = std::atan2(dot(q, frame.yAxis) / len, dot(q, frame.xAxis) / len);
        if (theta < 0) theta += twoPi;
        const double start = arc.startAngle.radians();
        return turnFromStart(arc.direction == ArcDirection::counterclockwise ? theta - start : start - theta,
                             arcSlack(tolerance, len));
    }
};

// Whether a profile lies in the plane through its first point perpendicular to d, and is not
// degenerate: the extruded closed form needs both.
bool isAcrossTheDirection(const CurveElementType& profile, Vec3d d, double tolerance) {
    if (const auto* line = profile.line()) {
        const Vec3d D = line->end - line->start;
        return !(std::abs(dot(D, d)) > tolerance) && dot(D, D) > tolerance * tolerance;
    }
    const auto& arc = *profile.arc();
    const Vec3d unitNormal = normalize(arc.plane.normal);
    return unitNormal != Vec3d{} && !(length(cross(unitNormal, d)) * std::abs(arc.radius) > tolerance) &&
           arc.sweep() > 0;
}

// Extruded: v from the height along the direction, u from the point moved back onto the profile's
// plane with the drafted sweep's scaling undone: the fraction along a line, and along an arc the
// parameter of the surface's own cross-section at that angle. The sweep scales every cross-section
// about the scaling centre C by s = tan(draft)·h + 1 at height h (v·|direction|); C itself may sit e
// above the profile's plane, and the scaling then lifts each point by e·(1 − s), so a surface
// point's measured height is h·(1 − tan(draft)·e).
struct ExtrudedFrame {
    double directionLength;
    Vec3d d;         // the unit direction
    Vec3d base;      // the line's start or the arc's centre
    Angle draftAngle;
    bool drafted;
    double heightStretch;
    Vec3d centre;  // the scaling centre moved onto the profile's plane

    // Nothing for a direction of no length, a profile not across it, or a draft that collapses
    // every cross-section.
    static std::optional<ExtrudedFrame> make(const SurfaceGeometry::Extruded& hint, double tolerance) {
        const double L = length(hint.direction);
        if (!(L > tolerance)) return std::nullopt;
        const Vec3d d = hint.direction / L;
        if (!isAcrossTheDirection(hint.profile, d, tolerance)) return std::nullopt;
        const Vec3d base = hint.profile.line() ? hint.profile.line()->start : hint.profile.arc()->center;
        const double t = std::tan(hint.draftAngle.radians());
        const bool drafted = !(std::abs(t) <= noDraftTangent);  // a draft that is not a number undoes nothing
        const double centreLift = dot(hint.scalingCenter - base, d);
        const double heightStretch = drafted ? 1 - t * centreLift : 1;
        if (!(std::abs(heightStretch) > collapsedScale)) return std::nullopt;
        return ExtrudedFrame{L, d, base, hint.draftAngle, drafted, heightStretch, hint.scalingCenter - d * centreLift};
    }

    // The v of a point: its height over the profile's plane as a fraction of the direction.
    double height(Vec3d point) const { return dot(point - base, d) / heightStretch / directionLength; }

    // The sweep's own law undone; below the profile (within the slack) it continues the straight
    // line that the surface's extrapolation follows.
    Vec3d ontoProfilePlane(Vec3d x) const {
        const double measured = dot(x - base, d);
        Vec3d onPlane = x - d * measured;
        if (drafted) {
            const double s = NURBSSurface::draftedSweepScale(draftAngle, measured / heightStretch);
            if (std::abs(s) > collapsedScale) onPlane = centre + (onPlane - centre) / s;
        }
        return onPlane;
    }
};

// The fraction along the profile line of a point on its plane.
double lineFraction(const CurveElementType::Line& line, Vec3d onProfilePlane) {
    const Vec3d D = line.end - line.start;
    return dot(D, onProfilePlane - line.start) / dot(D, D);
}

std::optional<Vec2d> invertOnExtruded(const NURBSSurface& surface, Vec3d point,
                                      const SurfaceGeometry::Extruded& hint, double tolerance) {
    const std::optional<ExtrudedFrame> frame = ExtrudedFrame::make(hint, tolerance);
    if (!frame) return std::nullopt;
    const double v = frame->height(point);
    const double slack = rangeSlack * tolerance;
    const ClosedRange rv = surface.parameterRangeV();
    if (!isWithin(v, rv, slack)) return std::nullopt;
    const Vec3d onProfilePlane = frame->ontoProfilePlane(point);

    std::optional<double> u;
    if (const auto* line = hint.profile.line()) {
        u = lineFraction(*line, onProfilePlane);
    } else {
        const ProfileArc arc(*hint.profile.arc());
        // The cross-section at the point's height, the way the sweep made it.
        const double row = clampToRange(v, rv);
        u = arcParameter(
            spanEnds(surface.knotsU(), surface.parameterRangeU()),
            [&](double s) { return frame->ontoProfilePlane(surface.point(s, row)); },
            [&](Vec3d x) { return arc.angle(x, tolerance); }, arc.angle(onProfilePlane, tolerance));
    }
    if (!u || !isWithin(*u, surface.parameterRangeU(), slack)) return std::nullopt;
    return Vec2d{*u, v};
}

// The turning of a revolved face: about turnAxis (the axis in the sense of the revolution), from
// the radial direction ref of the profile's half-plane.
struct Turning {
    AxisFrame axis;
    Vec3d ref;
    Vec3d turnAxis;

    // The same turning measured from the opposite direction, half a turn on.
    Turning fromOppositeSide() const { return Turning{axis, -ref, turnAxis}; }

    // The angle of x about the axis from ref, from the tolerance short of ref (along the circle x
    // turns on) to a turn on; NaN on the axis.
    double angleOf(Vec3d x, double tolerance) const {
        const Vec3d r = axis.radial(x);
        const double len = length(r);
        if (!(len > 0)) return std::numeric_limits<double>::quiet_NaN();
        const Vec3d xHat = r / len;
        double theta = std::atan2(dot(turnAxis, cross(ref, xHat)), dot(ref, xHat));
        if (theta < -arcSlack(tolerance, len)) theta += twoPi;
        return theta;
    }

    // The angle of a point to be inverted: short of a full turn by seamSnapSlack tolerances or
    // less along the circle it turns on, it is the seam at angle 0.
    double snappedAngleOf(Vec3d x, double tolerance) const {
        const double theta = angleOf(x, tolerance);
        return theta > twoPi - arcSlack(seamSnapSlack * tolerance, length(axis.radial(x))) ? 0 : theta;
    }
};

// Whether a row of a revolved surface (its first point) stands off the axis.
bool isRowOffTheAxis(const NURBSSurface& surface, const AxisFrame& axis, double row, double tolerance) {
    return length(axis.radial(surface.point(surface.parameterRangeU().lower, row))) > tolerance;
}

// The turning law read along a row off the axis: the angles of the row's points about the axis.
template <class Law>
auto turningLaw(const NURBSSurface& surface, const Turning& turning, double row, double tolerance, Law&& law) {
    return law(
        spanEnds(surface.knotsU(), surface.parameterRangeU()), [&](double s) { return surface.point(s, row); },
        [&](Vec3d x) { return turning.angleOf(x, tolerance); });
}

// The turning as a row starts. A profile that runs through the axis (a cone on both sides of its
// apex) has the rows beyond the axis start on its far side, half a turn from the reference: their
// turning, and the angles of their points, are measured from there.
Turning rowTurning(const NURBSSurface& surface, const Turning& turning, double row) {
    const Vec3d start = turning.axis.radial(surface.point(surface.parameterRangeU().lower, row));
    return dot(start, turning.ref) < 0 ? turning.fromOppositeSide() : turning;
}

// The turning parameter u of a point off the axis at profile parameter v: its angle mapped through
// the parameter law of the surface's row at v (or, where that row lies on the axis, the middle
// row).
std::optional<double> turningParameter(const NURBSSurface& surface, const Turning& turning, Vec3d point, double v,
                                       double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    double row = clampToRange(v, rv);
    if (!isRowOffTheAxis(surface, turning.axis, row, tolerance)) row = (rv.lower + rv.upper) / 2;
    if (!isRowOffTheAxis(surface, turning.axis, row, tolerance)) return std::nullopt;
    const Turning fromRow = rowTurning(surface, turning, row);
    const double theta = fromRow.snappedAngleOf(point, tolerance);
    const auto u = turningLaw(surface, fromRow, row, tolerance, [&](std::vector<double> ends, auto curve, auto angleOf) {
        return arcParameter(ends, curve, angleOf, theta);
    });
    if (!u || !isWithin(*u, ru, rangeSlack * tolerance)) return std::nullopt;
    return u;
}

// The unit radial direction of the half-plane a revolved arc lies in (where the surface's turning
// starts): that of the arc's middle point, which lies on the arc's side of the axis even when the
// centre sits on the axis or a hair beyond it; for an arc too small to tell, the centre's; failing
// that, the first of â × n, â × X, â × Y that is not shorter than the tolerance (the last untested).
Vec3d revolvedArcReference(const CurveElementType::Arc& arc, const AxisFrame& axis, double tolerance) {
    const ArcFrame frame = arcFrame(arc.plane.normal);
    const double halfSweep = arc.sweep() * 0.5;
    const double middle =
        arc.startAngle.radians() + (arc.direction == ArcDirection::counterclockwise ? halfSweep : -halfSweep);
    const Vec3d middlePoint =
        arc.center + (frame.xAxis * std::cos(middle) + frame.yAxis * std::sin(middle)) * arc.radius;
    const Vec3d rM = axis.radial(middlePoint);
    const double rMLength = length(rM);
    if (rMLength >= tolerance) return rM / rMLength;
    const Vec3d rC = axis.radial(arc.center);
    const double rCLength = length(rC);
    if (rCLength > tolerance) return rC / rCLength;
    const Vec3d a = axis.direction;
    for (const Vec3d candidate : {cross(a, arc.plane.normal), cross(a, Vec3d{1, 0, 0})}) {
        if (length(candidate) >= tolerance) return normalize(candidate);
    }
    return normalize(cross(a, Vec3d{0, 1, 0}));
}

// Revolved: turning measured in the sense of the signed angle (about −axis for a negative one) and
// mapped by the angle's magnitude. Nothing for a revolution about no direction or by no or an
// endless angle.
std::optional<Vec3d> revolvedTurnAxis(const SurfaceGeometry::Revolved& hint, const AxisFrame& axis) {
    const double angle = hint.angle.radians();
    if (axis.direction == Vec3d{} || !(angle != 0)) return std::nullopt;
    if (!std::isfinite(angle)) return std::nullopt;
    return angle < 0 ? -axis.direction : axis.direction;
}

// Revolved arc: the point turned back into the arc's half-plane, then its angle about the arc's
// centre in the arc's own frame, mapped through the parameter law of the profile the surface turns
// (its first column).
struct RevolvedArcFrame {
    double slack;  // how far off the circle a point may lie
    Turning turning;
    CurveElementType::Arc arc;
    Vec3d rC;  // the centre's radial vector
    ArcFrame frame;

    // Nothing unless the arc lies in a plane through the axis and sweeps some angle: only those
    // turn into a sphere or a torus.
    static std::optional<RevolvedArcFrame> make(const CurveElementType::Arc& arc, const AxisFrame& axis,
                                                Vec3d turnAxis, double tolerance) {
        const double slack = revolvedArcDeviationSlack * tolerance;
        const Vec3d unitNormal = normalize(arc.plane.normal);
        const Vec3d rC = axis.radial(arc.center);
        if (unitNormal == Vec3d{} || std::abs(dot(unitNormal, axis.direction)) * std::abs(arc.radius) > slack ||
            std::abs(dot(unitNormal, rC)) > slack || !(arc.sweep() > 0))
            return std::nullopt;
        return RevolvedArcFrame{slack, Turning{axis, revolvedArcReference(arc, axis, tolerance), turnAxis}, arc, rC,
                                arcFrame(arc.plane.normal)};
    }

    // (Δa, Δr): a point's offset from the centre along the axis and along ref (the centre's radial
    // coordinate is signed: it may lie on the axis or beyond it), as if turned into ref's
    // half-plane. The profile's own points (the surface's first column) lie in ref's half-plane,
    // on either side of the axis; other points are turned into it, so their distance from the axis
    // counts.
    Vec2d offset(Vec3d x, bool onProfile) const {
        const AxisFrame& axis = turning.axis;
        const Vec3d r = axis.radial(x);
        return Vec2d{axis.axial(x) - axis.axial(arc.center),
                     (onProfile ? dot(r, turning.ref) : length(r)) - dot(rC, turning.ref)};
    }

    double profileAngle(Vec3d x, bool onProfile, double tolerance) const {
        const Vec2d o = offset(x, onProfile);
        const Vec3d inPlane = turning.axis.direction * o.x + turning.ref * o.y;
        double phi = std::atan2(dot(inPlane, frame.yAxis), dot(inPlane, frame.xAxis));
        if (phi < 0) phi += twoPi;
        const double start = arc.startAngle.radians();
        return turnFromStart(arc.direction == ArcDirection::counterclockwise ? phi - start : start - phi,
                             arcSlack(tolerance, arc.radius));
    }

    // Whether a point lies on the circle its turning sweeps, within the slack.
    bool isOnTheCircle(Vec3d point) const {
        const Vec2d o = offset(point, false);
        return !(std::abs(std::sqrt(o.x * o.x + o.y * o.y) - arc.radius) > slack);
    }

    // The profile law along the surface's first column.
    template <class Law>
    auto profileLaw(const NURBSSurface& surface, double tolerance, Law&& law) const {
        const ClosedRange ru = surface.parameterRangeU();
        return law(
            spanEnds(surface.knotsV(), surface.parameterRangeV()), [&](double s) { return surface.point(ru.lower, s); },
            [&](Vec3d x) { return profileAngle(x, true, tolerance); });
    }
};

std::optional<Vec2d> invertOnRevolvedArc(const NURBSSurface& surface, Vec3d point,
                                         const CurveElementType::Arc& arc, const AxisFrame& axis,
                                         Vec3d turnAxis, double tolerance) {
    const std::optional<RevolvedArcFrame> frame = RevolvedArcFrame::make(arc, axis, turnAxis, tolerance);
    if (!frame || !frame->isOnTheCircle(point)) return std::nullopt;

    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto v = frame->profileLaw(surface, tolerance, [&](std::vector<double> ends, auto curve, auto angleOf) {
        return arcParameter(ends, curve, angleOf, frame->profileAngle(point, false, tolerance));
    });
    if (!v || !isWithin(*v, rv, rangeSlack * tolerance)) return std::nullopt;

    double u = ru.lower;
    if (!(length(axis.radial(point)) < tolerance)) {
        const auto turned = turningParameter(surface, frame->turning, point, *v, tolerance);
        if (!turned) return std::nullopt;
        u = *turned;
    }
    return Vec2d{u, *v};
}

// Revolved line: the fraction along the line from the axial coordinate, or from the radius where
// the line runs more across the axis than along it; the turning from the radial direction of the
// line's first end off the axis.
struct RevolvedLineFrame {
    AxisFrame axis;
    Vec3d A;
    Vec3d B;
    double rALength;
    double dA;  // the line's run along the axis
    double dR;  // and across it
    bool throughTheAxis;             // its ends lie on opposite sides of the axis, both off it
    std::optional<Turning> turning;  // none when both ends lie on the axis

    // Nothing for a line no longer than the tolerance. An end drawn onto the axis lies on it within
    // the revolve's snap to the axis, and no more: placed, the text's rounding leaves it a few 1e-9
    // off, on either side. Its side of the axis is no side, and its direction from the axis none to
    // measure turning from: a disk turned from a radius that ends 1.6e-9 off the axis, taken as
    // reaching through it, placed its points by their height along the axis over the disk's height
    // change (both roundings), and a cross hole meeting that disk found no line on it.
    static std::optional<RevolvedLineFrame> make(const CurveElementType::Line& line, const AxisFrame& axis,
                                                 Vec3d turnAxis, double tolerance) {
        const Vec3d A = line.start;
        const Vec3d B = line.end;
        const Vec3d D = B - A;
        if (dot(D, D) <= tolerance * tolerance) return std::nullopt;
        const Vec3d rA = axis.radial(A);
        const Vec3d rB = axis.radial(B);
        const double rALength = length(rA);
        const double rBLength = length(rB);
        const double onTheAxis = axisSnapDistance(tolerance);
        const bool aOff = rALength > onTheAxis;
        const bool bOff = rBLength > onTheAxis;
        std::optional<Turning> turning;
        if (rALength >= tolerance || rBLength >= tolerance)
            turning = Turning{axis, aOff || rALength >= rBLength ? rA / rALength : rB / rBLength, turnAxis};
        const bool through = aOff && bOff && dot(rA, rB) < 0;
        return RevolvedLineFrame{
            axis, A, B, rALength, axis.axial(B) - axis.axial(A), rBLength - rALength, through, turning};
    }

    // The fraction along the line of a point at rPLength from the axis. On a line through the axis
    // the distance from it falls and rises again: only the axial coordinate tells where a point is.
    double fraction(Vec3d point, double rPLength, double tolerance) const {
        if (std::abs(dR) < std::abs(dA) || (throughTheAxis && std::abs(dA) > tolerance))
            return (axis.axial(point) - axis.axial(A)) / dA;
        if (std::abs(dR) > tolerance) return (rPLength - rALength) / dR;
        return 0;
    }

    // Whether the point turns about the axis (else its u is the range's start).
    bool turns(double rPLength, double tolerance) const { return !(rPLength < tolerance) && turning; }

    // Whether the line at this fraction lies beyond the axis from the turning's reference.
    bool beyondTheAxis(double fraction) const {
        return throughTheAxis && dot(axis.radial(A + (B - A) * fraction), turning->ref) < 0;
    }
};

std::optional<Vec2d> invertOnRevolvedLine(const NURBSSurface& surface, Vec3d point,
                                          const CurveElementType::Line& line, const AxisFrame& axis,
                                          Vec3d turnAxis, double tolerance) {
    const std::optional<RevolvedLineFrame> frame = RevolvedLineFrame::make(line, axis, turnAxis, tolerance);
    if (!frame) return std::nullopt;
    const double rPLength = length(axis.radial(point));
    const ClosedRange rv = surface.parameterRangeV();
    const double v = rv.lower + (rv.upper - rv.lower) * frame->fraction(point, rPLength, tolerance);
    if (!isWithin(v, rv, rangeSlack * tolerance)) return std::nullopt;

    const ClosedRange ru = surface.parameterRangeU();
    double u = ru.lower;
    if (frame->turns(rPLength, tolerance)) {
        const auto turned = turningParameter(surface, *frame->turning, point, v, tolerance);
        if (!turned) return std::nullopt;
        u = *turned;
    }
    return Vec2d{u, v};
}

std::optional<Vec2d> invertOnRevolved(const NURBSSurface& surface, Vec3d point,
                                      const SurfaceGeometry::Revolved& hint, double tolerance) {
    const AxisFrame axis(hint.axis);
    const std::optional<Vec3d> turnAxis = revolvedTurnAxis(hint, axis);
    if (!turnAxis) return std::nullopt;
    if (const auto* line = hint.profile.line())
        return invertOnRevolvedLine(surface, point, *line, axis, *turnAxis, tolerance);
    return invertOnRevolvedArc(surface, point, *hint.profile.arc(), axis, *turnAxis, tolerance);
}

}  // namespace

PointInversionError::PointInversionError(Case value)
    : ZintrelError(pointInversionErrorMessage(value)), value_(value) {}

Vec2d invertPoint(const NURBSSurface& surface, Vec3d point, double tolerance, int64_t maxIterations) {
    const int64_t iterations = std::max<int64_t>(maxIterations, 0);
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const double maxStep = 0.5 * std::max(ru.upper - ru.lower, rv.upper - rv.lower);
    const auto accepted = [&](Vec2d uv, double& error) {
        error = length(point - surface.point(uv.x, uv.y));
        return error < inversionAcceptanceFactor * tolerance;
    };

    // First the few nearest samples of a grid that follows the knot spans, each refined until it
    // reaches the surface, a foot point or the budget's end. A foot point off the surface there may
    // be a local one only (the grid is coarse), so the verdict is left to the full start below.
    // A refinement that runs into a seam goes on from the seam's other copy.
    const auto refineAcrossSeams = [&](Vec2d start) {
        Refined refined = refine(surface, point, start, tolerance, iterations, maxStep);
        double error = 0;
        if (refined.ending == Ending::onSurface || accepted(refined.uv, error)) return refined;
        if (const auto other = acrossSeam(surface, refined.uv, tolerance))
            refined = refine(surface, point, *other, tolerance, iterations, maxStep);
        return refined;
    };
    const GridStarts quickStarts = iterations > 0 ? spanGridStarts(surface, point) : GridStarts{};
    for (std::size_t k = 0; k < quickStarts.count; ++k) {
        const GridStart& start = quickStarts.at[k];
        if (start.distance < tolerance) return start.uv;
        const Refined refined = refineAcrossSeams(start.uv);
        if (refined.ending == Ending::onSurface) return refined.uv;
        double error = 0;
        if (accepted(refined.uv, error)) return refined.uv;
    }

    // Otherwise the full start: the dense grid and its moving local grid.
    const GridStart start = findBetterInitialGuess(
        surface, point, {(ru.lower + ru.upper) / 2, (rv.lower + rv.upper) / 2}, tolerance);
    if (start.distance < tolerance) return start.uv;
    const Refined refined = refineAcrossSeams(start.uv);
    if (refined.ending == Ending::onSurface) return refined.uv;
    double finalError = 0;
    if (accepted(refined.uv, finalError)) return refined.uv;
    throw PointInversionError(PointInversionError::ConvergenceFailed{point, iterations, finalError});
}

bool isBeyondInversionReach(const NURBSSurface& surface, Vec3d point, double tolerance) {
    const SurfaceNet<Vec3d> net = surface.controlPoints();
    for (const auto& row : surface.weights()) {
        if (!std::all_of(row.begin(), row.end(), [](double w) { return w > 0; })) return false;
    }
    if (net.empty() || net.front().empty()) return false;
    Vec3d lo = net.front().front();
    Vec3d hi = lo;
    for (const auto& row : net) {
        for (const Vec3d& q : row) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    const Vec3d nearest{std::clamp(point.x, lo.x, hi.x), std::clamp(point.y, lo.y, hi.y),
                        std::clamp(point.z, lo.z, hi.z)};
    // An evaluated point may stray from the hull by the rounding of its sums: hullRoundingShare of the
    // coordinates' size (unitless, never below 1), generous against the few units in the last place
    // a sum of control points rounds by.
    constexpr double hullRoundingShare = 1e-9;
    const double rounding = hullRoundingShare * std::max({1.0, length(lo), length(hi), length(point)});
    return length(point - nearest) > 2 * inversionAcceptanceFactor * tolerance + rounding;
}

std::optional<double> arcFraction(double angle, double sweep) {
    if (!(sweep > 0) || !std::isfinite(sweep) || std::isnan(angle)) return std::nullopt;
    const double quarterTurns = std::ceil(sweep / halfPi);
    if (!(quarterTurns <= static_cast<double>(NURBSSurface::maxRevolutionSegments))) return std::nullopt;
    const double pieces = std::max(quarterTurns, 1.0);
    const double delta = sweep / pieces;
    const double piece = std::max(std::min(std::floor(angle / delta), pieces - 1), 0.0);
    const double fromMiddle = angle - (piece + 0.5) * delta;
    if (!(std::abs(fromMiddle) < pi)) return fromMiddle > 0 ? infinity : -infinity;
    const double local = 0.5 + std::tan(fromMiddle * 0.5) / (2 * std::tan(delta * 0.25));
    return (piece + local) / pieces;
}

std::optional<Vec2d> invertPointAnalytical(const NURBSSurface& surface, Vec3d point,
                                           const std::optional<SurfaceGeometry>& hint, double tolerance) {
    if (!hint) return std::nullopt;
    // The closed form of each hint, and how far off the surface (along its normal) a point it
    // accepts may lie.
    double offSurfaceSlack = verifiedSlack;
    const std::optional<Vec2d> uv = std::visit(
        Overloaded{
            [&](const SurfaceGeometry::Plane& plane) {
                offSurfaceSlack = planeDistanceSlack;
                return invertOnPlane(point, plane, tolerance);
            },
            [&](const SurfaceGeometry::Extruded& extruded) {
                return invertOnExtruded(surface, point, extruded, tolerance);
            },
            [&](const SurfaceGeometry::Revolved& revolved) {
                if (revolved.profile.arc()) offSurfaceSlack = revolvedArcDeviationSlack;
                return invertOnRevolved(surface, point, revolved, tolerance);
            },
        },
        hint->value());
    // Degenerate hints and non-finite input end here rather than in parameters that are not numbers.
    if (!uv || !std::isfinite(uv->x) || !std::isfinite(uv->y)) return std::nullopt;
    if (!isFootPoint(surface, point, *uv, offSurfaceSlack * tolerance, verifiedSlack * tolerance))
        return std::nullopt;
    if (!std::holds_alternative<SurfaceGeometry::Plane>(hint->value()) &&
        !isWithinEdgeSlack(surface, *uv, tolerance))
        return std::nullopt;
    return uv;
}


// ---- The closed form made ready for many points

namespace {

// The surface's own points the prepared form must lead back to before it is used: fractions of
// the parameter ranges clear of the edges, where poles and apexes lie, and off the knots and the
// spans' middles, where each arc law is read and holds whatever the hint's arc.
constexpr std::array<std::array<double, 2>, 5> agreementSamples{
    {{0.31, 0.29}, {0.69, 0.37}, {0.23, 0.71}, {0.77, 0.63}, {0.53, 0.47}}};

bool isFinite(Vec2d uv) {
    return std::isfinite(uv.x) && std::isfinite(uv.y);
}

}  // namespace

struct PreparedAnalyticInversion::Form {
    struct Plane {
        SurfaceGeometry::Plane hint;
    };
    struct ExtrudedLine {
        ExtrudedFrame frame;
        CurveElementType::Line line;
    };
    struct ExtrudedArc {
        ExtrudedFrame frame;
        ProfileArc arc;
        ArcLaw law;  // of the profile row
    };
    struct RevolvedLine {
        RevolvedLineFrame frame;
        std::optional<ArcLaw> turningLaw;  // along the middle row; none when no point turns
        std::optional<Turning> middleTurning;  // as the middle row starts
    };
    struct RevolvedArc {
        RevolvedArcFrame frame;
        ArcLaw profileLaw;  // along the first column
        ArcLaw turningLaw;  // along the middle row
    };

    std::variant<Plane, ExtrudedLine, ExtrudedArc, RevolvedLine, RevolvedArc> kind;
    ClosedRange ru;
    ClosedRange rv;
    double tolerance;

    // The turning parameter of a point off the axis, from the law of the middle row.
    std::optional<double> turned(const Turning& turning, const ArcLaw& law, Vec3d point) const {
        const auto u = law.parameter(turning.snappedAngleOf(point, tolerance));
        if (!u || !isWithin(*u, ru, rangeSlack * tolerance)) return std::nullopt;
        return u;
    }

    std::optional<Vec2d> parameters(Vec3d point) const {
        const double slack = rangeSlack * tolerance;
        return std::visit(
            Overloaded{
                [&](const Plane& plane) { return invertOnPlane(point, plane.hint, tolerance); },
                [&](const ExtrudedLine& extruded) -> std::optional<Vec2d> {
                    const double v = extruded.frame.height(point);
                    if (!isWithin(v, rv, slack)) return std::nullopt;
                    const double u = lineFraction(extruded.line, extruded.frame.ontoProfilePlane(point));
                    if (!isWithin(u, ru, slack)) return std::nullopt;
                    return Vec2d{u, v};
                },
                [&](const ExtrudedArc& extruded) -> std::optional<Vec2d> {
                    const double v = extruded.frame.height(point);
                    if (!isWithin(v, rv, slack)) return std::nullopt;
                    const auto u =
                        extruded.law.parameter(extruded.arc.angle(extruded.frame.ontoProfilePlane(point), tolerance));
                    if (!u || !isWithin(*u, ru, slack)) return std::nullopt;
                    return Vec2d{*u, v};
                },
                [&](const RevolvedLine& revolved) -> std::optional<Vec2d> {
                    const RevolvedLineFrame& frame = revolved.frame;
                    const double rPLength = length(frame.axis.radial(point));
                    const double v = rv.lower + (rv.upper - rv.lower) * frame.fraction(point, rPLength, tolerance);
                    if (!isWithin(v, rv, slack)) return std::nullopt;
                    if (!frame.turns(rPLength, tolerance)) return Vec2d{ru.lower, v};
                    // A point on the other side of the axis than the middle row turns from the
                    // opposite direction.
                    const Turning& middle = *revolved.middleTurning;
                    const double f = (v - rv.lower) / (rv.upper - rv.lower);
                    const bool across = frame.beyondTheAxis(f) != frame.beyondTheAxis(0.5);
                    const auto u = turned(across ? middle.fromOppositeSide() : middle, *revolved.turningLaw, point);
                    if (!u) return std::nullopt;
                    return Vec2d{*u, v};
                },
                [&](const RevolvedArc& revolved) -> std::optional<Vec2d> {
                    const RevolvedArcFrame& frame = revolved.frame;
                    if (!frame.isOnTheCircle(point)) return std::nullopt;
                    const auto v = revolved.profileLaw.parameter(frame.profileAngle(point, false, tolerance));
                    if (!v || !isWithin(*v, rv, slack)) return std::nullopt;
                    if (length(frame.turning.axis.radial(point)) < tolerance) return Vec2d{ru.lower, *v};
                    const auto u = turned(frame.turning, revolved.turningLaw, point);
                    if (!u) return std::nullopt;
                    return Vec2d{*u, *v};
                },
            },
            kind);
    }
};

namespace {

using Form = PreparedAnalyticInversion::Form;

// The law of the turning, read along the middle row; nothing when that row lies on the axis.
std::optional<ArcLaw> middleRowTurningLaw(const NURBSSurface& surface, const Turning& turning, double tolerance) {
    const ClosedRange rv = surface.parameterRangeV();
    const double row = (rv.lower + rv.upper) / 2;
    if (!isRowOffTheAxis(surface, turning.axis, row, tolerance)) return std::nullopt;
    return turningLaw(surface, turning, row, tolerance,
                      [](std::vector<double> ends, auto curve, auto angleOf) { return ArcLaw(std::move(ends), curve, angleOf); });
}

std::optional<Form> extrudedForm(const NURBSSurface& surface, const SurfaceGeometry::Extruded& hint,
                                 double tolerance) {
    const std::optional<ExtrudedFrame> frame = ExtrudedFrame::make(hint, tolerance);
    if (!frame) return std::nullopt;
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    if (const auto* line = hint.profile.line()) return Form{Form::ExtrudedLine{*frame, *line}, ru, rv, tolerance};
    const ProfileArc arc(*hint.profile.arc());
    // The law along the profile row; every cross-section is the profile scaled, made with its law.
    ArcLaw law(
        spanEnds(surface.knotsU(), ru), [&](double s) { return frame->ontoProfilePlane(surface.point(s, rv.lower)); },
        [&](Vec3d x) { return arc.angle(x, tolerance); });
    return Form{Form::ExtrudedArc{*frame, arc, std::move(law)}, ru, rv, tolerance};
}

std::optional<Form> revolvedForm(const NURBSSurface& surface, const SurfaceGeometry::Revolved& hint,
                                 double tolerance) {
    const AxisFrame axis(hint.axis);
    const std::optional<Vec3d> turnAxis = revolvedTurnAxis(hint, axis);
    if (!turnAxis) return std::nullopt;
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    if (const auto* line = hint.profile.line()) {
        const std::optional<RevolvedLineFrame> frame = RevolvedLineFrame::make(*line, axis, *turnAxis, tolerance);
        if (!frame) return std::nullopt;
        std::optional<ArcLaw> turning;
        std::optional<Turning> middle;
        if (frame->turning) {
            middle = rowTurning(surface, *frame->turning, (rv.lower + rv.upper) / 2);
            turning = middleRowTurningLaw(surface, *middle, tolerance);
            if (!turning) return std::nullopt;
        }
        return Form{Form::RevolvedLine{*frame, std::move(turning), middle}, ru, rv, tolerance};
    }
    const std::optional<RevolvedArcFrame> frame =
        RevolvedArcFrame::make(*hint.profile.arc(), axis, *turnAxis, tolerance);
    if (!frame) return std::nullopt;
    std::optional<ArcLaw> turning = middleRowTurningLaw(surface, frame->turning, tolerance);
    if (!turning) return std::nullopt;
    ArcLaw profile = frame->profileLaw(
        surface, tolerance, [](std::vector<double> ends, auto curve, auto angleOf) { return ArcLaw(std::move(ends), curve, angleOf); });
    return Form{Form::RevolvedArc{*frame, std::move(profile), std::move(*turning)}, ru, rv, tolerance};
}

}  // namespace

std::optional<PreparedAnalyticInversion> PreparedAnalyticInversion::make(const NURBSSurface& surface,
                                                                         const std::optional<SurfaceGeometry>& hint,
                                                                         double tolerance) {
    if (!hint) return std::nullopt;
    std::optional<Form> form = std::visit(
        Overloaded{
            [&](const SurfaceGeometry::Plane& plane) -> std::optional<Form> {
                return Form{Form::Plane{plane}, surface.parameterRangeU(), surface.parameterRangeV(), tolerance};
            },
            [&](const SurfaceGeometry::Extruded& extruded) { return extrudedForm(surface, extruded, tolerance); },
            [&](const SurfaceGeometry::Revolved& revolved) { return revolvedForm(surface, revolved, tolerance); },
        },
        hint->value());
    if (!form) return std::nullopt;
    // The hint must describe the surface that is there.
    for (const auto& [fu, fv] : agreementSamples) {
        const Vec3d p = surface.point(form->ru.lower + (form->ru.upper - form->ru.lower) * fu,
                                      form->rv.lower + (form->rv.upper - form->rv.lower) * fv);
        const std::optional<Vec2d> uv = form->parameters(p);
        if (!uv || !isFinite(*uv) || !(length(p - surface.point(uv->x, uv->y)) < verifiedSlack * tolerance))
            return std::nullopt;
    }
    PreparedAnalyticInversion prepared;
    prepared.form_ = std::make_shared<const Form>(std::move(*form));
    return prepared;
}

std::optional<Vec2d> PreparedAnalyticInversion::parameters(Vec3d point) const {
    const std::optional<Vec2d> uv = form_->parameters(point);
    if (!uv || !isFinite(*uv)) return std::nullopt;
    return uv;
}

}  // namespace zintrel
