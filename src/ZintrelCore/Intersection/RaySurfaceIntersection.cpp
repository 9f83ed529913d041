// Ray–surface intersection: closed-form roots on the classified plane, cylinder, sphere and cone,
// each turned into face parameters and tested against the face; and the numerical route's box test,
// sampled starts and Newton refinement.
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <variant>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A denominator or leading coefficient smaller than this is zero: the ray runs parallel to the
// plane, the axis or a generator. (Newton's systems ask isSingularForm and isSingularWith.)
constexpr double degenerate = 1e-14;

// ---- Analytic route ------------------------------------------------------------------------------

// Hit points are inverted with this many tolerances (the closed-form roots carry the rounding of
// the quadratic), and an analytic inversion must lead back within this many of those.
constexpr double hitInversionFactor = 100;
constexpr double hitVerificationFactor = 100;
// Parameters this many tolerances outside the surface's ranges are still on the face.
constexpr double rangeSlackFactor = 10;
// Roots this many tolerances apart in t are one contact (a tangent ray's double root, or two
// crossings of a surface thinner than that).
constexpr double duplicateFactor = 100;

bool isWithin(double x, ClosedRange range, double slack) {
    return x >= range.lower - slack && x <= range.upper + slack;
}

// The kept hit within `within` of t in ray parameter, if any.
RaySurfaceHit* hitNear(std::vector<RaySurfaceHit>& hits, double t, double within) {
    const auto found = std::find_if(hits.begin(), hits.end(),
                                    [&](const RaySurfaceHit& hit) { return std::abs(hit.t - t) < within; });
    return found == hits.end() ? nullptr : &*found;
}

// What the route keeps with a surface for one hint and tolerance: the hint's classification and,
// where the surface agrees with the hint, the closed form of a hit's parameters made ready
// (PreparedAnalyticInversion at the hit inversion's tolerance). A hit then costs the closed form
// and one surface point to verify it, where inverting it measured the surface anew each time.
struct AnalyticFrame {
    SurfaceGeometry hint;
    double tolerance;
    AnalyticSurfaceKind kind;
    std::optional<PreparedAnalyticInversion> inversion;
    // Whether the hint turns a whole turn in u (an extruded whole circle, a whole revolution) or in
    // v (a revolved whole circle): the surface goes on across its seam there.
    std::array<bool, 2> wholeTurn{false, false};
};

// A hit a hair before the seam of a surface that goes on across it, whose closed form reads an
// angle a rounding short of the start (the inversion keeps such angles down to its tolerance, in
// radians) lies at the other end of the range: it is taken there. This share of the range, far
// more than that slack, bounds how far it may lie.
constexpr double seamWrapShare = 1e-6;

double wrappedAcrossSeam(double x, ClosedRange range) {
    const double reach = seamWrapShare * range.width();
    if (x < range.lower && x >= range.lower - reach) return x + range.width();
    if (x > range.upper && x <= range.upper + reach) return x - range.width();
    return x;
}

// Its address tells the route's frames among the data kept with a surface.
constexpr char analyticFrameKind = 0;

// The frame kept with the surface for the hint and tolerance, made (and kept) on first use. A
// surface keeps a few; one it would not keep lives in `holder` for the caller's call.
const AnalyticFrame& analyticFrame(const NURBSSurface& surface, const SurfaceGeometry& hint, double tolerance,
                                   std::shared_ptr<const AnalyticFrame>& holder) {
    if (const AnalyticFrame* kept = surface.findDerived<AnalyticFrame>(
            &analyticFrameKind,
            [&](const AnalyticFrame& frame) { return frame.tolerance == tolerance && frame.hint == hint; }))
        return *kept;
    holder = surface.keepDerived(
        &analyticFrameKind,
        std::make_shared<const AnalyticFrame>(AnalyticFrame{
            hint, tolerance, classifySurface(hint),
            PreparedAnalyticInversion::make(surface, hint, hitInversionFactor * tolerance), wholeTurnsOf(hint)}));
    return *holder;
}

struct Ray {
    Vec3d origin;
    Vec3d direction;
    const NURBSSurface& surface;
    const std::optional<SurfaceGeometry>& hint;
    double tolerance;
    const AnalyticFrame* frame;  // none without a hint
};

// The parameters of a root's ray point: the frame's closed form when the surface point there lies
// within hitVerificationFactor of the inversion's tolerance of it, else invertHitPointAnalytical's
// (which measures and verifies anew, then tries numerical inversion).
std::optional<Vec2d> hitParameters(const Ray& ray, Vec3d point) {
    const double inversionTolerance = hitInversionFactor * ray.tolerance;
    if (ray.frame && ray.frame->inversion) {
        if (const std::optional<Vec2d> uv = ray.frame->inversion->parameters(point);
            uv && length(point - ray.surface.point(uv->x, uv->y)) < hitVerificationFactor * inversionTolerance)
            return uv;
    }
    return invertHitPointAnalytical(point, ray.surface, ray.hint, inversionTolerance);
}

enum class Duplicates { kept, merged };

// Keeps the root t (already known to lie ahead of the origin) when its ray point inverts onto the
// face within the ranges' slack, marked as a double root when `doubleRoot`; with Duplicates::merged
// not when a kept hit lies within duplicateFactor tolerances in t, which is then a double root: the
// two roots are one contact.
void keepRoot(const Ray& ray, double t, Duplicates duplicates, std::vector<RaySurfaceHit>& hits,
              bool doubleRoot = false) {
    if (duplicates == Duplicates::merged) {
        if (RaySurfaceHit* kept = hitNear(hits, t, duplicateFactor * ray.tolerance)) {
            kept->doubleRoot = true;
            return;
        }
    }
    const Vec3d point = ray.origin + ray.direction * t;
    auto uv = hitParameters(ray, point);
    if (uv && ray.frame) {
        if (ray.frame->wholeTurn[0]) uv->x = wrappedAcrossSeam(uv->x, ray.surface.parameterRangeU());
        if (ray.frame->wholeTurn[1]) uv->y = wrappedAcrossSeam(uv->y, ray.surface.parameterRangeV());
    }
    const double slack = rangeSlackFactor * ray.tolerance;
    if (!uv || !isWithin(uv->x, ray.surface.parameterRangeU(), slack) ||
        !isWithin(uv->y, ray.surface.parameterRangeV(), slack))
        return;
    hits.push_back({t, *uv, point, doubleRoot});
}

// Roots count when they lie ahead of the origin, less than a tolerance behind it at most.
bool isAhead(double t, double tolerance) {
    return t > -tolerance;
}

std::vector<RaySurfaceHit> sortedByT(std::vector<RaySurfaceHit> hits) {
    // A quadric's hits, at most two, are sorted by one comparison (without the stable sort's buffer).
    if (hits.size() < 2) return hits;
    if (hits.size() == 2) {
        if (hits[1].t < hits[0].t) std::swap(hits[0], hits[1]);
        return hits;
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RaySurfaceHit& a, const RaySurfaceHit& b) { return a.t < b.t; });
    return hits;
}

// Plane through P with normal n: t = ((P − o)·n) / (d·n); a root a tolerance behind still counts.
std::vector<RaySurfaceHit> planeHits(const Ray& ray, const AnalyticSurfaceKind::Plane& plane) {
    const double den = dot(ray.direction, plane.normal);
    if (std::abs(den) < degenerate) return {};
    const double t = dot(plane.origin - ray.origin, plane.normal) / den;
    std::vector<RaySurfaceHit> hits;
    if (t >= -ray.tolerance) keepRoot(ray, t, Duplicates::kept, hits);
    return hits;
}

// A quadratic a·t² + b·t + c whose coefficients are sums of products of the ray's and the surface's
// numbers carries their rounding: `scale` holds the magnitudes of those terms before they cancel.
struct Quadratic {
    double a;
    double b;
    double c;
    double aScale;
    double bScale;
    double cScale;
};

// Units in the last place of the discriminant's terms that are still rounding noise: the products
// of up to three rounded factors, summed and subtracted.
constexpr double discriminantNoiseUlps = 16;

// Keeps the roots of the quadratic through keepRoot. A discriminant within its rounding noise of 0
// is a double root (a tangent ray, a ray through a cone's apex): the square root of that noise would
// spread the one root into two hits further apart than the duplicate test merges.
void keepQuadraticRoots(const Ray& ray, const Quadratic& q, Duplicates duplicates,
                        std::vector<RaySurfaceHit>& hits) {
    const double disc = q.b * q.b - 4 * q.a * q.c;
    if (disc < -ray.tolerance) return;
    const double noise = discriminantNoiseUlps * std::numeric_limits<double>::epsilon() *
                         (q.bScale * q.bScale + 4 * q.aScale * q.cScale);
    if (!(std::abs(disc) > noise)) {
        const double t = -q.b / (2 * q.a);
        if (isAhead(t, ray.tolerance)) keepRoot(ray, t, duplicates, hits, true);
        return;
    }
    const double s = std::sqrt(std::max(disc, 0.0));
    for (const double t : {(-q.b - s) / (2 * q.a), (s - q.b) / (2 * q.a)}) {
        if (isAhead(t, ray.tolerance)) keepRoot(ray, t, duplicates, hits);
    }
}

// Cylinder of radius r about the axis through A along â: |w⊥ + d⊥·t|² = r², with ⊥ the parts
// across the axis and w = o − A.
std::vector<RaySurfaceHit> cylinderHits(const Ray& ray, const AnalyticSurfaceKind::Cylinder& cylinder) {
    const Vec3d axis = cylinder.axisDirection;
    const Vec3d dAcross = ray.direction - axis * dot(ray.direction, axis);
    const double a = dot(dAcross, dAcross);
    if (a < degenerate) return {};
    const Vec3d w = ray.origin - cylinder.axisOrigin;
    const Vec3d wAcross = w - axis * dot(w, axis);
    const double wSquared = dot(wAcross, wAcross);
    const double rSquared = cylinder.radius * cylinder.radius;
    const Quadratic quadratic{a,
                              2 * dot(dAcross, wAcross),
                              wSquared - rSquared,
                              a,
                              2 * std::sqrt(a * wSquared),
                              wSquared + rSquared};
    std::vector<RaySurfaceHit> hits;
    hits.reserve(2);
    keepQuadraticRoots(ray, quadratic, Duplicates::merged, hits);
    return sortedByT(std::move(hits));
}

// Sphere: |q + d·t|² = radius² with q = o − center.
std::vector<RaySurfaceHit> sphereHits(const Ray& ray, Vec3d center, double radius) {
    const Vec3d q = ray.origin - center;
    const Vec3d direction = ray.direction;
    const double tolerance = ray.tolerance;
    const double A = dot(direction, direction);
    const double B = 2 * dot(q, direction);
    const double C = dot(q, q) - radius * radius;
    const double disc = B * B - 4 * A * C;
    if (disc < -tolerance) return {};
    std::vector<RaySurfaceHit> hits;
    hits.reserve(2);
    if (disc < tolerance) {
        // Tangent: the double root once.
        const double t = -B / (2 * A);
        if (isAhead(t, tolerance)) keepRoot(ray, t, Duplicates::kept, hits, true);
    } else {
        const double qSquared = dot(q, q);
        const Quadratic quadratic{A, B, C, A, 2 * std::sqrt(qSquared * A), qSquared + radius * radius};
        keepQuadraticRoots(ray, quadratic, Duplicates::kept, hits);
    }
    return sortedByT(std::move(hits));
}

// X on the cone: k·|X − apex|² = ((X − apex)·â)², k = cos²(halfAngle).
std::vector<RaySurfaceHit> coneHits(const Ray& ray, Vec3d apex, Vec3d axisDirection, Angle halfAngle) {
    const Vec3d direction = ray.direction;
    const double tolerance = ray.tolerance;
    const double cosine = std::cos(halfAngle.radians());
    const double k = cosine * cosine;
    const Vec3d q = ray.origin - apex;
    const Vec3d axis = axisDirection;
    const double dAxial = dot(direction, axis);
    const double qAxial = dot(q, axis);
    const double A = k * dot(direction, direction) - dAxial * dAxial;
    const double B = 2 * (k * dot(q, direction) - qAxial * dAxial);
    const double C = k * dot(q, q) - qAxial * qAxial;
    const double disc = B * B - 4 * A * C;
    if (disc < -tolerance) return {};
    std::vector<RaySurfaceHit> hits;
    hits.reserve(2);
    if (std::abs(A) < degenerate) {
        // Parallel to a generator: B·t + C = 0.
        if (std::abs(B) > degenerate) {
            const double t = -C / B;
            if (isAhead(t, tolerance)) keepRoot(ray, t, Duplicates::kept, hits);
        }
        return hits;
    }
    const Quadratic quadratic{A,
                              B,
                              C,
                              k * dot(direction, direction) + dAxial * dAxial,
                              2 * (k * std::abs(dot(q, direction)) + std::abs(qAxial * dAxial)),
                              k * dot(q, q) + qAxial * qAxial};
    keepQuadraticRoots(ray, quadratic, Duplicates::merged, hits);
    return sortedByT(std::move(hits));
}

// Runs `hits` on the ray, with the frame kept with the surface for the hint when there is one.
template <class Hits>
std::vector<RaySurfaceHit> withRay(Vec3d origin, Vec3d direction, const NURBSSurface& surface,
                                   const std::optional<SurfaceGeometry>& hint, double tolerance, const Hits& hits) {
    std::shared_ptr<const AnalyticFrame> holder;
    const AnalyticFrame* frame = hint ? &analyticFrame(surface, *hint, tolerance, holder) : nullptr;
    return hits(Ray{origin, direction, surface, hint, tolerance, frame});
}

// ---- Numerical route -----------------------------------------------------------------------------

// The start grid has this many intervals per direction; at most maxNewtonStarts of its samples,
// nearest the ray first, are refined with rayNewtonIterations steps each.
constexpr int gridIntervals = 16;
constexpr std::size_t maxNewtonStarts = 20;
constexpr int64_t rayNewtonIterations = 20;
// A sample is a start when it lies closer to the ray than max(startDistanceFactor·tolerance, two
// grid cells of the surface's larger extent).
constexpr double startDistanceFactor = 10000;
constexpr double startCells = 2;
// After the last Newton step a residual of this many tolerances is still a hit.
constexpr double newtonFinalFactor = 10;
// Steps taken past a residual below the tolerance where the surface crosses the ray at a grazing
// angle, so that t is as sure as the residual.
constexpr int64_t maxPolishingSteps = 2;

double determinant(Vec3d a, Vec3d b, Vec3d c) {
    return dot(a, cross(b, c));
}

AABB controlPointBox(const NURBSSurface& surface) {
    std::vector<Vec3d> points;
    for (const auto& row : surface.controlPoints()) points.insert(points.end(), row.begin(), row.end());
    return AABB(points);
}

// The surface points of the 17 × 17 parameter grid, points[i][j] at u_i = ulo + (uhi − ulo)·i/16
// and v_j likewise.
using SampleGrid = std::array<std::array<Vec3d, gridIntervals + 1>, gridIntervals + 1>;

SampleGrid sampleArray(const NURBSSurface& surface) {
    const std::vector<Vec3d>& samples = surface.sampleGrid(gridIntervals);
    SampleGrid points;
    for (int i = 0; i <= gridIntervals; ++i) {
        for (int j = 0; j <= gridIntervals; ++j) points[i][j] = samples[i * (gridIntervals + 1) + j];
    }
    return points;
}

// The surface's larger extent: the length of the polyline through the grid's middle row (along u)
// or middle column (along v). Measured along the surface rather than straight from one range end
// to the other, so that a face closed in u or v (a full revolution, a full circle extruded), whose
// ends meet, still has its size.
double largerExtent(const SampleGrid& points) {
    constexpr int middle = gridIntervals / 2;
    double alongU = 0;
    double alongV = 0;
    for (int k = 1; k <= gridIntervals; ++k) {
        alongU += length(points[k][middle] - points[k - 1][middle]);
        alongV += length(points[middle][k] - points[middle][k - 1]);
    }
    return std::max(alongU, alongV);
}

struct GridStart {
    Vec2d uv;
    double distance;  // from the sample to its projection onto the ray
};

// A crossing of the ray with a grid cell's triangle may lie this far outside it in barycentric
// terms: between its samples the surface bulges away from the chords, so a crossing near a cell's
// edge can pass just beside both triangles that share it.
constexpr double triangleSlack = 0.1;

// Starts where the ray (the direction taken as a unit vector) crosses the grid's polyhedron: each
// cell split into two triangles along its diagonal, each crossing ahead of the origin (less than a
// cell behind at most) giving the parameters at its barycentric position. Every crossing of the
// surface that is not grazing lies near one of these, however many other samples lie near the ray
// (a ray along a wall passes near a whole column of them).
std::vector<Vec2d> triangleStarts(Vec3d origin, Vec3d direction, const NURBSSurface& surface,
                                  const SampleGrid& points, double behind) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto parameters = [&](double i, double j) {
        return Vec2d{ru.lower + ru.width() * i / gridIntervals, rv.lower + rv.width() * j / gridIntervals};
    };
    std::vector<Vec2d> starts;
    // Möller–Trumbore: origin + direction·t = p0 + (p1 − p0)·b1 + (p2 − p0)·b2.
    const auto cross = [&](Vec3d p0, Vec3d p1, Vec3d p2, Vec2d uv0, Vec2d uv1, Vec2d uv2) {
        const Vec3d e1 = p1 - p0;
        const Vec3d e2 = p2 - p0;
        const Vec3d h = zintrel::cross(direction, e2);
        const double det = dot(e1, h);
        if (!(std::abs(det) > degenerate * length(e1) * length(e2))) return;
        const Vec3d w = origin - p0;
        const double b1 = dot(w, h) / det;
        const Vec3d q = zintrel::cross(w, e1);
        const double b2 = dot(direction, q) / det;
        const double t = dot(e2, q) / det;
        if (b1 < -triangleSlack || b2 < -triangleSlack || b1 + b2 > 1 + triangleSlack || t < -behind) return;
        const double c1 = std::max(std::min(b1, 1.0), 0.0);
        const double c2 = std::max(std::min(b2, 1.0 - c1), 0.0);
        starts.push_back(uv0 + (uv1 - uv0) * c1 + (uv2 - uv0) * c2);
    };
    for (int i = 0; i < gridIntervals; ++i) {
        for (int j = 0; j < gridIntervals; ++j) {
            const Vec2d uv00 = parameters(i, j);
            const Vec2d uv10 = parameters(i + 1, j);
            const Vec2d uv01 = parameters(i, j + 1);
            const Vec2d uv11 = parameters(i + 1, j + 1);
            cross(points[i][j], points[i + 1][j], points[i + 1][j + 1], uv00, uv10, uv11);
            cross(points[i][j], points[i + 1][j + 1], points[i][j + 1], uv00, uv11, uv01);
        }
    }
    return starts;
}

// Grid samples ahead of the origin (the direction taken as a unit vector) and within `threshold`
// of the ray, at most maxNewtonStarts: first those that lie at least as close to it as each of their
// grid neighbours (where the ray touches the surface or comes nearest to it without crossing the
// grid's polyhedron), then the others, each group nearest first (stable, u outer and v inner before
// sorting).
std::vector<GridStart> nearestSamples(Vec3d origin, Vec3d direction, const NURBSSurface& surface,
                                      const SampleGrid& points, double threshold, double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    std::array<std::array<double, gridIntervals + 1>, gridIntervals + 1> distance;
    for (int i = 0; i <= gridIntervals; ++i) {
        for (int j = 0; j <= gridIntervals; ++j) {
            const Vec3d p = points[i][j];
            const double t = dot(p - origin, direction);
            distance[i][j] = t < -tolerance ? infinity : length(p - (origin + direction * t));
        }
    }
    std::vector<GridStart> starts;
    std::vector<GridStart> others;
    for (int i = 0; i <= gridIntervals; ++i) {
        for (int j = 0; j <= gridIntervals; ++j) {
            const double d = distance[i][j];
            if (!(d < threshold)) continue;
            bool nearest = true;
            for (int di = -1; di <= 1 && nearest; ++di) {
                for (int dj = -1; dj <= 1 && nearest; ++dj) {
                    const int ni = i + di;
                    const int nj = j + dj;
                    if (ni < 0 || nj < 0 || ni > gridIntervals || nj > gridIntervals) continue;
                    nearest = !(distance[ni][nj] < d);
                }
            }
            (nearest ? starts : others)
                .push_back(
                    {{ru.lower + ru.width() * i / gridIntervals, rv.lower + rv.width() * j / gridIntervals}, d});
        }
    }
    const auto byDistance = [](const GridStart& a, const GridStart& b) { return a.distance < b.distance; };
    std::stable_sort(starts.begin(), starts.end(), byDistance);
    std::stable_sort(others.begin(), others.end(), byDistance);
    starts.insert(starts.end(), others.begin(), others.end());
    if (starts.size() > maxNewtonStarts) starts.resize(maxNewtonStarts);
    return starts;
}

// A ray crossing the surface at a grazing angle crosses it again close by where the surface curves
// back towards it: both crossings may lie between the grid's chords, where no triangle shows them,
// and the starts near the ray all lead Newton to the one. From a crossing at H with unit normal n,
// moving s along the unit ray direction d rises s·(d·n) above the tangent plane while the surface
// rises ½·κ·(s·|d_t|)² (d_t the part of d in the tangent plane, κ the normal curvature along it):
// they meet again at s = 2·(d·n) / (κ·|d_t|²). The start there, from the parameter step δ with
// [Su Sv]·δ = d_t; nothing where the surface does not curve along the ray or the hit crosses it
// steeply (sin > grazingSine: the triangles find such crossings).
constexpr double grazingSine = 0.5;

std::optional<Vec2d> secondCrossingStart(Vec3d direction, const NURBSSurface& surface, const RaySurfaceHit& hit) {
    const Vec3d d = normalize(direction);
    const NURBSSurface::PartialDerivatives first = surface.partialDerivatives(hit.uv.x, hit.uv.y);
    const Vec3d n = normalize(cross(first.du, first.dv));
    const double rise = dot(d, n);
    if (n == Vec3d{} || !(std::abs(rise) < grazingSine)) return std::nullopt;
    const Vec3d along = d - n * rise;
    const double a = dot(first.du, first.du);
    const double b = dot(first.du, first.dv);
    const double c = dot(first.dv, first.dv);
    const double det = a * c - b * b;
    if (isSingularForm(a, b, c)) return std::nullopt;
    const double au = dot(along, first.du);
    const double av = dot(along, first.dv);
    const Vec2d step{(c * au - b * av) / det, (a * av - b * au) / det};
    const NURBSSurface::SecondDerivatives second = surface.secondDerivatives(hit.uv.x, hit.uv.y);
    const double bend = dot(n, second.duu * (step.x * step.x) + second.duv * (2 * step.x * step.y) +
                                   second.dvv * (step.y * step.y));
    if (!(std::abs(bend) > degenerate)) return std::nullopt;
    const double s = 2 * rise / bend;  // bend = κ·|d_t|² with the tangent step of d_t
    const Vec2d start = hit.uv + step * s;
    if (!std::isfinite(start.x) || !std::isfinite(start.y)) return std::nullopt;
    // Past the seam of a closed face the partner lies at the other end of the range.
    const auto across = [](double x, ClosedRange range, auto isClosed) {
        if (range.contains(x) || !isClosed()) return clampToRange(x, range);
        return clampToRange(x < range.lower ? x + range.width() : x - range.width(), range);
    };
    return Vec2d{across(start.x, surface.parameterRangeU(), [&] { return isClosedAcrossU(surface); }),
                 across(start.y, surface.parameterRangeV(), [&] { return isClosedAcrossV(surface); })};
}

// Gauss-Newton steps on the surface from `uv` towards the foot point of `target`, clamped to the
// ranges: how close the surface comes to a point near `uv`.
double localDistance(const NURBSSurface& surface, Vec2d uv, Vec3d target, int steps) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    for (int k = 0; k < steps; ++k) {
        const Vec3d r = target - surface.point(uv.x, uv.y);
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(uv.x, uv.y);
        const double a = dot(d.du, d.du);
        const double b = dot(d.du, d.dv);
        const double c = dot(d.dv, d.dv);
        const double det = a * c - b * b;
        if (isSingularForm(a, b, c)) break;
        const double rsu = dot(r, d.du);
        const double rsv = dot(r, d.dv);
        uv = {clampToRange(uv.x + (c * rsu - b * rsv) / det, ru), clampToRange(uv.y + (a * rsv - b * rsu) / det, rv)};
    }
    return length(target - surface.point(uv.x, uv.y));
}

// Gauss-Newton steps that bring two points of a touching contact onto the surface between them.
constexpr int contactSteps = 3;

// Whether two hits are one crossing or one touching point: their ray parameters within
// duplicateFactor tolerances, or, for hits closer than `near`, the surface still within the
// tolerance of the point half-way between them. A tangent ray stays closer to the surface than the
// tolerance for a stretch of about √(8·radius·tolerance), and Newton stops anywhere along it; the
// foot point is sought from one hit's parameters, so a contact on a seam (hits at both ends of a
// range) counts as one too.
bool isSameContact(const NURBSSurface& surface, const RaySurfaceHit& a, const RaySurfaceHit& b, double near,
                   double tolerance) {
    if (std::abs(a.t - b.t) < duplicateFactor * tolerance) return true;
    if (!(length(a.point - b.point) < near)) return false;
    return localDistance(surface, a.uv, (a.point + b.point) * 0.5, contactSteps) < tolerance;
}

}  // namespace

std::optional<std::vector<RaySurfaceHit>> intersectRayAnalytical(Vec3d origin, Vec3d direction,
                                                                 const NURBSSurface& surface,
                                                                 const std::optional<SurfaceGeometry>& hint,
                                                                 double tolerance) {
    using Kind = AnalyticSurfaceKind;
    if (!hint) return std::nullopt;
    std::shared_ptr<const AnalyticFrame> holder;
    const AnalyticFrame& frame = analyticFrame(surface, *hint, tolerance, holder);
    const Ray ray{origin, direction, surface, hint, tolerance, &frame};
    const Kind& kind = frame.kind;
    if (const auto* plane = std::get_if<Kind::Plane>(&kind.value())) return planeHits(ray, *plane);
    if (const auto* cylinder = std::get_if<Kind::Cylinder>(&kind.value()))
        return cylinderHits(ray, *cylinder);
    if (const auto* sphere = std::get_if<Kind::Sphere>(&kind.value()))
        return sphereHits(ray, sphere->center, sphere->radius);
    if (const auto* cone = std::get_if<Kind::Cone>(&kind.value()))
        return coneHits(ray, cone->apex, cone->axisDirection, cone->halfAngle);
    return std::nullopt;
}

std::vector<RaySurfaceHit> intersectRaySphere(Vec3d origin, Vec3d direction, Vec3d center, double radius,
                                              const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance) {
    return withRay(origin, direction, surface, hint, tolerance,
                   [&](const Ray& ray) { return sphereHits(ray, center, radius); });
}

std::vector<RaySurfaceHit> intersectRayCone(Vec3d origin, Vec3d direction, Vec3d apex, Vec3d axisDirection,
                                            Angle halfAngle, const NURBSSurface& surface,
                                            const std::optional<SurfaceGeometry>& hint, double tolerance) {
    return withRay(origin, direction, surface, hint, tolerance,
                   [&](const Ray& ray) { return coneHits(ray, apex, axisDirection, halfAngle); });
}

std::optional<Vec2d> invertHitPointAnalytical(Vec3d hitPoint, const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance) {
    if (const auto uv = invertPointAnalytical(surface, hitPoint, hint, tolerance)) {
        if (length(hitPoint - surface.point(uv->x, uv->y)) < hitVerificationFactor * tolerance) return uv;
    }
    if (isBeyondInversionReach(surface, hitPoint, tolerance)) return std::nullopt;
    try {
        return invertPoint(surface, hitPoint, tolerance, inversionIterations);
    } catch (const PointInversionError&) {
        return std::nullopt;
    }
}

bool rayIntersectsAABB(Vec3d origin, Vec3d direction, const AABB& aabb) {
    double tmin = -infinity;
    double tmax = infinity;
    for (int axis = 0; axis < 3; ++axis) {
        const double o = origin[axis];
        const double d = direction[axis];
        const double lower = aabb.min[axis];
        const double upper = aabb.max[axis];
        if (std::abs(d) < degenerate) {
            if (o < lower || o > upper) return false;
            continue;
        }
        const double s1 = (lower - o) / d;
        const double s2 = (upper - o) / d;
        tmin = std::max(tmin, std::min(s1, s2));
        tmax = std::min(tmax, std::max(s1, s2));
        if (tmax < tmin) return false;
    }
    return tmax >= 0;
}

std::vector<RaySurfaceHit> intersectRaySurfaceNumerical(Vec3d origin, Vec3d direction,
                                                        const NURBSSurface& surface, double tolerance) {
    if (!rayIntersectsAABB(origin, direction, controlPointBox(surface).expanded(tolerance))) return {};
    const SampleGrid points = sampleArray(surface);
    const double threshold =
        std::max(startDistanceFactor * tolerance, startCells * largerExtent(points) / gridIntervals);

    std::vector<Vec2d> starts = triangleStarts(origin, direction, surface, points, threshold);
    if (starts.size() > maxNewtonStarts) starts.resize(maxNewtonStarts);
    for (const GridStart& sample : nearestSamples(origin, direction, surface, points, threshold, tolerance))
        starts.push_back(sample.uv);

    std::vector<RaySurfaceHit> hits;
    const auto refine = [&](Vec2d start) {
        const auto hit = newtonRefineRaySurface(origin, direction, surface, start.x, start.y, tolerance,
                                                rayNewtonIterations);
        // Newton may end on a crossing behind the origin that the starts lay near: the same filter
        // as the grid samples'.
        if (!hit || hit->t < -tolerance) return;
        if (std::any_of(hits.begin(), hits.end(), [&](const RaySurfaceHit& kept) {
                return isSameContact(surface, kept, *hit, threshold, tolerance);
            }))
            return;
        hits.push_back(*hit);
    };
    for (const Vec2d start : starts) refine(start);
    // Each grazing crossing found may have its partner close by (hits found on the way join in).
    for (std::size_t k = 0; k < hits.size(); ++k) {
        if (const auto start = secondCrossingStart(direction, surface, hits[k])) refine(*start);
    }
    return sortedByT(std::move(hits));
}

std::optional<RaySurfaceHit> newtonRefineRaySurface(Vec3d origin, Vec3d direction,
                                                    const NURBSSurface& surface, double initialU,
                                                    double initialV, double tolerance,
                                                    int64_t maxIterations) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const double L = dot(direction, direction);
    // The surface point at (u, v), its ray parameter (re-projected every step) and the residual.
    const auto projected = [&](double u, double v) {
        const Vec3d p = surface.point(u, v);
        const double t = dot(p - origin, direction) / L;
        return RaySurfaceHit{t, {u, v}, p};
    };
    const auto residual = [&](const RaySurfaceHit& at) { return at.point - (origin + direction * at.t); };

    double u = initialU;
    double v = initialV;
    // The first state found within the tolerance of the ray, while steps polish it.
    std::optional<RaySurfaceHit> close;
    int64_t polishingSteps = 0;
    for (int64_t k = 0; k < maxIterations; ++k) {
        const RaySurfaceHit at = projected(u, v);
        const Vec3d r = residual(at);
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(u, v);
        if (!(length(r) < tolerance)) {
            // A polishing step that left the tolerance (a tangent ray) keeps what it started from.
            if (close) return close;
        } else {
            if (!close) close = at;
            // A surface crossing the ray at a grazing angle stays within the tolerance of it for a
            // stretch of |r| / sin(angle), where t is unsure: a few more steps towards the
            // crossing itself.
            const Vec3d n = cross(d.du, d.dv);
            const double sine = std::abs(dot(direction, n)) / (length(direction) * length(n));
            if (!(length(r) > tolerance * sine) || polishingSteps >= maxPolishingSteps) return at;
            ++polishingSteps;
        }
        const Vec3d back = -direction;
        if (isSingularWith(d.du, d.dv, back)) return close;
        const double det = determinant(d.du, d.dv, back);
        // Cramer's rule for [Su, Sv, −d]·(Δu, Δv, Δt) = −r; Δt is not needed, t is re-projected.
        const double stepU = determinant(-r, d.dv, back) / det;
        const double stepV = determinant(d.du, -r, back) / det;
        const double nextU = clampToRange(u + stepU, ru);
        const double nextV = clampToRange(v + stepV, rv);
        // A state that no longer changes repeats itself to the last iteration (NaN included).
        if (isSameValue(nextU, u) && isSameValue(nextV, v)) break;
        u = nextU;
        v = nextV;
    }
    const RaySurfaceHit at = projected(u, v);
    if (length(residual(at)) < tolerance) return at;
    if (close) return close;
    if (length(residual(at)) < newtonFinalFactor * tolerance) return at;
    return std::nullopt;
}

}  // namespace zintrel
