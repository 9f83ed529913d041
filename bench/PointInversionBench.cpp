// Speed of numerical point inversion on a rational bicubic 8 × 8 patch, from points 1e-3 off the
// surface along its normal (the foot point is interior) and from points on it, 1024 of each visited
// in turn. With the system's tolerance 1e-9 an off-surface point is not accepted (it stays 1e-3
// away), so that case runs the iterations out and throws ConvergenceFailed; with tolerance 2e-5 the
// foot point 1e-3 away is accepted after the iterations (below 100 tolerances).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "BenchmarkSurfaces.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace {

using zintrel::NURBSSurface;
using zintrel::Vec2d;
using zintrel::Vec3d;
using zintrel::benchmarks::rationalBicubic;

// Points at scattered interior parameters, moved `offset` along the unit normal.
std::vector<Vec3d> points(const NURBSSurface& surface, double offset) {
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> t(0.05, 0.95);
    std::vector<Vec3d> result(1024);
    for (Vec3d& p : result) {
        const double u = t(rng);
        const double v = t(rng);
        const auto [point, normal] = surface.pointAndNormal(u, v);
        p = point + normal * offset;
    }
    return result;
}

void invert(benchmark::State& state, double offset, double tolerance) {
    const NURBSSurface surface = rationalBicubic();
    const std::vector<Vec3d> targets = points(surface, offset);
    std::size_t i = 0;
    std::size_t failures = 0;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(zintrel::invertPoint(surface, targets[i], tolerance, 50));
        } catch (const zintrel::PointInversionError&) {
            ++failures;
        }
        i = (i + 1) & 1023;
    }
    state.counters["failed"] =
        benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgIterations);
}

void offSurfaceSystemTolerance(benchmark::State& state) {
    invert(state, 1e-3, 1e-9);
}
void offSurfaceAccepted(benchmark::State& state) {
    invert(state, 1e-3, 2e-5);
}
void onSurface(benchmark::State& state) {
    invert(state, 0, 1e-9);
}

BENCHMARK(offSurfaceSystemTolerance)->Unit(benchmark::kMicrosecond);
BENCHMARK(offSurfaceAccepted)->Unit(benchmark::kMicrosecond);
BENCHMARK(onSurface)->Unit(benchmark::kMicrosecond);

}  // namespace
