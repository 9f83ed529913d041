// Speed of ray–surface intersection, per ray, over 1024 rays visited in turn. The analytic route on
// a cylinder (extruded full circle, and a line revolved through 300°), a sphere and a cone, each
// ray passing through two points of the face, so both roots are inverted and kept; the numerical
// route on the same cylinder and on a rational bicubic 8 × 8 patch crossed from above; and a ray
// that misses the patch's box.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <numbers>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "BenchmarkSurfaces.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"

namespace {

using zintrel::Angle;
using zintrel::ArcDirection;
using zintrel::Axis;
using zintrel::CurveElementType;
using zintrel::NURBSCurve;
using zintrel::NURBSSurface;
using zintrel::Plane;
using zintrel::SeamHint;
using zintrel::SurfaceGeometry;
using zintrel::Vec3d;
using zintrel::benchmarks::rationalBicubic;

constexpr double tolerance = 1e-9;
constexpr double pi = std::numbers::pi;
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

struct Face {
    NURBSSurface surface;
    std::optional<SurfaceGeometry> hint;
};

struct Ray {
    Vec3d origin;
    Vec3d direction;
};

// The unit circle about the origin in z = 0 extruded to height 2, as the extrusion builds it.
Face extrudedCylinder() {
    const NURBSCurve circle = NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0), Angle::rad(2 * pi),
                                              Plane{{0, 0, 1}, {0, 0, 0}}, tolerance);
    const CurveElementType::Arc arc{{0, 0, 0},
                                    1,
                                    Angle::rad(0),
                                    Angle::rad(2 * pi),
                                    Plane{{0, 0, 1}, {0, 0, 0}},
                                    ArcDirection::counterclockwise};
    return {NURBSSurface::draftedSweep(circle, NURBSCurve::line({0, 0, 0}, {0, 0, 2}, tolerance),
                                       Angle::zero(), Vec3d{0, 0, 0}, tolerance),
            SurfaceGeometry::Extruded{arc, {0, 0, 2}, Angle::zero(), {0, 0, 0}}};
}

Face revolved(const CurveElementType& profile, const NURBSCurve& curve, Angle angle) {
    return {NURBSSurface::revolved(curve, zAxis, angle, tolerance),
            SurfaceGeometry::Revolved{profile, zAxis, angle, SeamHint::none}};
}

Face revolvedCylinder() {
    const CurveElementType::Line line{{1, 0, 0}, {1, 0, 2}};
    return revolved(line, NURBSCurve::line(line.start, line.end, tolerance), Angle::deg(300));
}

// The unit sphere: the half circle from the south to the north pole turned a full turn.
Face sphere() {
    const CurveElementType::Arc arc{{0, 0, 0},
                                    1,
                                    Angle::deg(270),
                                    Angle::deg(90),
                                    Plane{{0, -1, 0}, {0, 0, 0}},
                                    ArcDirection::counterclockwise};
    const NURBSCurve curve = NURBSCurve::arc({0, 0, 0}, 1, Angle::deg(270), Angle::deg(450),
                                             Plane{{0, -1, 0}, {0, 0, 0}}, tolerance);
    return revolved(arc, curve, Angle::rad(2 * pi));
}

Face cone() {
    const CurveElementType::Line line{{1, 0, 0}, {2, 0, 1}};
    return revolved(line, NURBSCurve::line(line.start, line.end, tolerance), Angle::rad(2 * pi));
}

// Rays through two points of the face at scattered interior parameters, starting before the first.
std::vector<Ray> raysThroughTwoPoints(const NURBSSurface& surface) {
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> t(0.05, 0.95);
    std::vector<Ray> rays(1024);
    for (Ray& ray : rays) {
        const Vec3d p = surface.point(t(rng), t(rng));
        const Vec3d q = surface.point(t(rng), t(rng));
        const Vec3d direction = zintrel::normalize(q - p);
        ray = {p - direction, direction};
    }
    return rays;
}

// Slightly tilted rays from 10 above the patch's interior, downwards.
std::vector<Ray> raysFromAbove() {
    std::mt19937 rng{5};
    std::uniform_real_distribution<double> xy(1, 6);
    std::uniform_real_distribution<double> tilt(-0.2, 0.2);
    std::vector<Ray> rays(1024);
    for (Ray& ray : rays) ray = {{xy(rng), xy(rng), 10}, zintrel::normalize(Vec3d{tilt(rng), tilt(rng), -1})};
    return rays;
}

template <class Intersect>
void castRays(benchmark::State& state, const std::vector<Ray>& rays, Intersect intersect) {
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        hits += intersect(rays[i]);
        i = (i + 1) & 1023;
    }
    state.counters["hits"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

void analytic(benchmark::State& state, const Face& face) {
    const std::vector<Ray> rays = raysThroughTwoPoints(face.surface);
    castRays(state, rays, [&](const Ray& ray) {
        const auto hits =
            zintrel::intersectRayAnalytical(ray.origin, ray.direction, face.surface, face.hint, tolerance);
        benchmark::DoNotOptimize(hits);
        return hits->size();
    });
}

void numerical(benchmark::State& state, const NURBSSurface& surface, const std::vector<Ray>& rays) {
    castRays(state, rays, [&](const Ray& ray) {
        const auto hits =
            zintrel::intersectRaySurfaceNumerical(ray.origin, ray.direction, surface, tolerance);
        benchmark::DoNotOptimize(hits);
        return hits.size();
    });
}

void analyticExtrudedCylinder(benchmark::State& state) {
    analytic(state, extrudedCylinder());
}
void analyticRevolvedCylinder(benchmark::State& state) {
    analytic(state, revolvedCylinder());
}
void analyticSphere(benchmark::State& state) {
    analytic(state, sphere());
}
void analyticCone(benchmark::State& state) {
    analytic(state, cone());
}
void numericalExtrudedCylinder(benchmark::State& state) {
    const Face face = extrudedCylinder();
    numerical(state, face.surface, raysThroughTwoPoints(face.surface));
}
void numericalBicubic(benchmark::State& state) {
    numerical(state, rationalBicubic(), raysFromAbove());
}
void numericalBicubicBoxMissed(benchmark::State& state) {
    numerical(state, rationalBicubic(), std::vector<Ray>(1024, Ray{{20, 20, 10}, {0, 0, -1}}));
}

BENCHMARK(analyticExtrudedCylinder)->Unit(benchmark::kNanosecond);
BENCHMARK(analyticRevolvedCylinder)->Unit(benchmark::kNanosecond);
BENCHMARK(analyticSphere)->Unit(benchmark::kNanosecond);
BENCHMARK(analyticCone)->Unit(benchmark::kNanosecond);
BENCHMARK(numericalExtrudedCylinder)->Unit(benchmark::kMicrosecond);
BENCHMARK(numericalBicubic)->Unit(benchmark::kMicrosecond);
BENCHMARK(numericalBicubicBoxMissed)->Unit(benchmark::kNanosecond);

}  // namespace
