// Speed of NURBS surface evaluation on a rational bicubic 8 × 8 patch: points, points with normals,
// derivatives and curvature, each at 1024 scattered interior parameters visited in turn. The
// "General" variants run the runtime-degree kernels that degrees above 3 use.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "BenchmarkSurfaces.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/NURBSSurfaceKernels.hpp"

namespace {

using zintrel::NURBSSurface;
using zintrel::Vec3d;
using zintrel::benchmarks::rationalBicubic;

// Times several evaluations of one surface through a shared loop. Each benchmark passes run() a
// small lambda, and run() builds the patch and the parameter table before timing starts. The fixed
// seed gives each benchmark the same sequence of parameters, so their times can be compared
// directly.
std::vector<std::pair<double, double>> parameters() {
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> t(0.001, 0.999);
    std::vector<std::pair<double, double>> uv(1024);
    // Braces evaluate left to right, so u is always drawn before v.
    for (auto& p : uv) p = {t(rng), t(rng)};
    return uv;
}

// Evaluate is a template parameter, so the lambda can be inlined and adds no indirect call to the
// timing.
template <class Evaluate>
void run(benchmark::State& state, Evaluate evaluate) {
    const NURBSSurface surface = rationalBicubic();
    const auto uv = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [u, v] = uv[i];
        // Without this the compiler could drop an evaluation whose result is unused.
        benchmark::DoNotOptimize(evaluate(surface, u, v));
        // The mask wraps 1023 back to 0 and must stay one less than the table size, itself a power
        // of two.
        i = (i + 1) & 1023;
    }
}

void point(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) { return s.point(u, v); });
}
void pointAndNormal(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) { return s.pointAndNormal(u, v); });
}
void partialDerivatives(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) { return s.partialDerivatives(u, v); });
}
void curvatureMagnitude(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) { return s.curvatureMagnitude(u, v); });
}
// Runs on the same patch as point, with the degrees passed as runtime arguments, so the difference
// between the two is the cost of the general path.
void pointGeneral(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) {
        return zintrel::surfacekernels::point(s, s.degreeU(), s.degreeV(), u, v);
    });
}
void pointAndNormalGeneral(benchmark::State& state) {
    run(state, [](const NURBSSurface& s, double u, double v) {
        return zintrel::surfacekernels::pointAndNormal(s, s.degreeU(), s.degreeV(), u, v);
    });
}

BENCHMARK(point);
BENCHMARK(pointAndNormal);
BENCHMARK(partialDerivatives);
BENCHMARK(curvatureMagnitude);
BENCHMARK(pointGeneral);
BENCHMARK(pointAndNormalGeneral);

}  // namespace
