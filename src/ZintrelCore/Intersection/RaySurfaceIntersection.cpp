// Ray–surface intersection: closed-form roots on the classified plane, cylinder, sphere and cone,
// each turned into face parameters and tested against the face; and the numerical route's box test,
// sampled starts and Newton refinement.
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <variant>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A denominator, leading coefficient or determinant smaller than this is zero: the ray runs
// parallel to the plane, the axis or a generator, or the Newton system is singular.
constexpr double degenerate = 1e-14;

// ---- Analytic route ------------------------------------------------------------------------------

// Hit points are inverted with this many tolerances (the closed-form roots carry the rounding of
// the quadratic), and an analytic inversion must lead back within this many of those.
constexpr double hitInversionFactor = 100;
constexpr double hitVerificationFactor = 100;
constexpr int64_t hitInversionIterations = 50;
// Parameters this many tolerances outside the surface's ranges are still on the face.
constexpr double rangeSlackFactor = 10;
// Roots this many tolerances apart in t are one crossing (a tangent ray's double root).
constexpr double duplicateFactor = 100;

bool isWithin(double x, ClosedRange range, double slack) {
    return x >= range.lower - slack && x <= range.upper + slack;
}

bool hasHitNear(const std::vector<RaySurfaceHit>& hits, double t, double within) {
    return std::any_of(hits.begin(), hits.end(),
                       [&](const RaySurfaceHit& hit) { return std::abs(hit.t - t) < within; });
}

struct Ray {
    Vec3d origin;
    Vec3d direction;
    const NURBSSurface& surface;
    const std::optional<SurfaceGeometry>& hint;
    double tolerance;
};

enum class Duplicates { kept, merged };

// Keeps the root t (already known to lie ahead of the origin) when its ray point inverts onto the
// face within the ranges' slack; with Duplicates::merged not when a kept hit lies within
// duplicateFactor tolerances in t.
void keepRoot(const Ray& ray, double t, Duplicates duplicates, std::vector<RaySurfaceHit>& hits) {
    if (duplicates == Duplicates::merged && hasHitNear(hits, t, duplicateFactor * ray.tolerance)) return;
    const Vec3d point = ray.origin + ray.direction * t;
    const auto uv =
        invertHitPointAnalytical(point, ray.surface, ray.hint, hitInversionFactor * ray.tolerance);
    const double slack = rangeSlackFactor * ray.tolerance;
    if (!uv || !isWithin(uv->x, ray.surface.parameterRangeU(), slack) ||
        !isWithin(uv->y, ray.surface.parameterRangeV(), slack))
        return;
    hits.push_back({t, *uv, point});
}

// Roots count when they lie ahead of the origin, less than a tolerance behind it at most.
bool isAhead(double t, double tolerance) {
    return t > -tolerance;
}

std::vector<RaySurfaceHit> sortedByT(std::vector<RaySurfaceHit> hits) {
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

// Both roots of a·t² + b·t + c = 0 with √disc = s, the smaller first for a > 0.
void keepQuadraticRoots(const Ray& ray, double a, double b, double s, Duplicates duplicates,
                        std::vector<RaySurfaceHit>& hits) {
    for (const double t : {(-b - s) / (2 * a), (s - b) / (2 * a)}) {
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
    const double b = 2 * dot(dAcross, wAcross);
    const double c = dot(wAcross, wAcross) - cylinder.radius * cylinder.radius;
    const double disc = b * b - 4 * a * c;
    if (disc < -ray.tolerance) return {};
    std::vector<RaySurfaceHit> hits;
    keepQuadraticRoots(ray, a, b, std::sqrt(std::max(disc, 0.0)), Duplicates::merged, hits);
    return sortedByT(std::move(hits));
}

// ---- Numerical route -----------------------------------------------------------------------------

// The start grid has this many intervals per direction; at most maxNewtonStarts of its samples,
// nearest the ray first, are refined with newtonIterations steps each.
constexpr int gridIntervals = 16;
constexpr std::size_t maxNewtonStarts = 20;
constexpr int64_t newtonIterations = 20;
// A sample is a start when it lies closer to the ray than max(startDistanceFactor·tolerance, two
// grid cells of the surface's larger extent).
constexpr double startDistanceFactor = 10000;
constexpr double startCells = 2;
// After the last Newton step a residual of this many tolerances is still a hit.
constexpr double newtonFinalFactor = 10;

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

SampleGrid sampleGrid(const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    SampleGrid points;
    for (int i = 0; i <= gridIntervals; ++i) {
        const double u = ru.lower + ru.width() * i / gridIntervals;
        for (int j = 0; j <= gridIntervals; ++j) {
            points[i][j] = surface.point(u, rv.lower + rv.width() * j / gridIntervals);
        }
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

// Grid samples ahead of the origin (the direction taken as a unit vector) and within `threshold`
// of the ray, nearest first (stable, u outer and v inner before sorting), at most maxNewtonStarts.
std::vector<GridStart> gridStarts(Vec3d origin, Vec3d direction, const NURBSSurface& surface,
                                  const SampleGrid& points, double threshold, double tolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    std::vector<GridStart> starts;
    for (int i = 0; i <= gridIntervals; ++i) {
        for (int j = 0; j <= gridIntervals; ++j) {
            const Vec3d p = points[i][j];
            const double t = dot(p - origin, direction);
            if (t < -tolerance) continue;
            const double distance = length(p - (origin + direction * t));
            if (distance < threshold) {
                starts.push_back(
                    {{ru.lower + ru.width() * i / gridIntervals, rv.lower + rv.width() * j / gridIntervals},
                     distance});
            }
        }
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const GridStart& a, const GridStart& b) { return a.distance < b.distance; });
    if (starts.size() > maxNewtonStarts) starts.resize(maxNewtonStarts);
    return starts;
}

}  // namespace

std::optional<std::vector<RaySurfaceHit>> intersectRayAnalytical(Vec3d origin, Vec3d direction,
                                                                 const NURBSSurface& surface,
                                                                 const std::optional<SurfaceGeometry>& hint,
                                                                 double tolerance) {
    using Kind = AnalyticSurfaceKind;
    const Kind kind = classifySurface(hint);
    const Ray ray{origin, direction, surface, hint, tolerance};
    if (const auto* plane = std::get_if<Kind::Plane>(&kind.value())) return planeHits(ray, *plane);
    if (const auto* cylinder = std::get_if<Kind::Cylinder>(&kind.value()))
        return cylinderHits(ray, *cylinder);
    if (const auto* sphere = std::get_if<Kind::Sphere>(&kind.value())) {
        return intersectRaySphere(origin, direction, sphere->center, sphere->radius, surface, hint,
                                  tolerance);
    }
    if (const auto* cone = std::get_if<Kind::Cone>(&kind.value())) {
        return intersectRayCone(origin, direction, cone->apex, cone->axisDirection, cone->halfAngle, surface,
                                hint, tolerance);
    }
    return std::nullopt;
}

std::vector<RaySurfaceHit> intersectRaySphere(Vec3d origin, Vec3d direction, Vec3d center, double radius,
                                              const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance) {
    const Ray ray{origin, direction, surface, hint, tolerance};
    const Vec3d q = origin - center;
    const double A = dot(direction, direction);
    const double B = 2 * dot(q, direction);
    const double C = dot(q, q) - radius * radius;
    const double disc = B * B - 4 * A * C;
    if (disc < -tolerance) return {};
    std::vector<RaySurfaceHit> hits;
    if (disc < tolerance) {
        // Tangent: the double root once.
        const double t = -B / (2 * A);
        if (isAhead(t, tolerance)) keepRoot(ray, t, Duplicates::kept, hits);
    } else {
        keepQuadraticRoots(ray, A, B, std::sqrt(disc), Duplicates::kept, hits);
    }
    return sortedByT(std::move(hits));
}

std::vector<RaySurfaceHit> intersectRayCone(Vec3d origin, Vec3d direction, Vec3d apex, Vec3d axisDirection,
                                            Angle halfAngle, const NURBSSurface& surface,
                                            const std::optional<SurfaceGeometry>& hint, double tolerance) {
    // X on the cone: k·|X − apex|² = ((X − apex)·â)², k = cos²(halfAngle).
    const Ray ray{origin, direction, surface, hint, tolerance};
    const double cosine = std::cos(halfAngle.radians());
    const double k = cosine * cosine;
    const Vec3d q = origin - apex;
    const Vec3d axis = axisDirection;
    const double dAxial = dot(direction, axis);
    const double qAxial = dot(q, axis);
    const double A = k * dot(direction, direction) - dAxial * dAxial;
    const double B = 2 * (k * dot(q, direction) - qAxial * dAxial);
    const double C = k * dot(q, q) - qAxial * qAxial;
    const double disc = B * B - 4 * A * C;
    if (disc < -tolerance) return {};
    std::vector<RaySurfaceHit> hits;
    if (std::abs(A) < degenerate) {
        // Parallel to a generator: B·t + C = 0.
        if (std::abs(B) > degenerate) {
            const double t = -C / B;
            if (isAhead(t, tolerance)) keepRoot(ray, t, Duplicates::kept, hits);
        }
        return hits;
    }
    keepQuadraticRoots(ray, A, B, std::sqrt(std::max(disc, 0.0)), Duplicates::merged, hits);
    return sortedByT(std::move(hits));
}

std::optional<Vec2d> invertHitPointAnalytical(Vec3d hitPoint, const NURBSSurface& surface,
                                              const std::optional<SurfaceGeometry>& hint, double tolerance) {
    if (const auto uv = invertPointAnalytical(surface, hitPoint, hint, tolerance)) {
        if (length(hitPoint - surface.point(uv->x, uv->y)) < hitVerificationFactor * tolerance) return uv;
    }
    try {
        return invertPoint(surface, hitPoint, tolerance, hitInversionIterations);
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
    const SampleGrid points = sampleGrid(surface);
    const double threshold =
        std::max(startDistanceFactor * tolerance, startCells * largerExtent(points) / gridIntervals);

    std::vector<RaySurfaceHit> hits;
    for (const GridStart& start : gridStarts(origin, direction, surface, points, threshold, tolerance)) {
        const auto hit = newtonRefineRaySurface(origin, direction, surface, start.uv.x, start.uv.y, tolerance,
                                                newtonIterations);
        if (hit && !hasHitNear(hits, hit->t, duplicateFactor * tolerance)) hits.push_back(*hit);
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
    for (int64_t k = 0; k < maxIterations; ++k) {
        const RaySurfaceHit at = projected(u, v);
        const Vec3d r = residual(at);
        if (length(r) < tolerance) return at;
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(u, v);
        const Vec3d back = -direction;
        const double det = determinant(d.du, d.dv, back);
        if (std::abs(det) < degenerate) return std::nullopt;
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
    if (length(residual(at)) < newtonFinalFactor * tolerance) return at;
    return std::nullopt;
}

}  // namespace zintrel
