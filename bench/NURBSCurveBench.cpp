// Speed of NURBS curve evaluation on a rational cubic with ten control points, the shape of most
// edges and intersection curves the kernel evaluates. Parameters cycle through a fixed table of
// scattered values so that neither the span search nor the branches see one repeated input.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace {

using zintrel::NURBSCurve;
using zintrel::Vec3d;

constexpr size_t parameterCount = 1024;  // a power of two: the index wraps with a mask

// A rational curve of the given degree through ten control points on a rising, winding path, with
// weights away from 1 and a clamped uniform knot vector on 0 … 1.
NURBSCurve rationalCurve(int64_t degree) {
    const std::vector<Vec3d> points{{0, 0, 0},   {1, 2, 0.5}, {3, 3, 1},    {4, 1, 1.5}, {6, 0, 2},
                                    {7, 2, 2.5}, {9, 3, 3},   {10, 1, 3.5}, {12, 0, 4},  {13, 2, 4.5}};
    const std::vector<double> weights{1, 0.8, 1.3, 0.9, 1.1, 0.7, 1.2, 1, 0.85, 1};
    const int64_t n = static_cast<int64_t>(points.size());
    std::vector<double> knots;
    for (int64_t i = 0; i <= degree; ++i) knots.push_back(0);
    for (int64_t i = 1; i < n - degree; ++i)
        knots.push_back(static_cast<double>(i) / static_cast<double>(n - degree));
    for (int64_t i = 0; i <= degree; ++i) knots.push_back(1);
    return NURBSCurve(degree, points, weights, knots, 1e-9);
}

std::vector<double> scatteredParameters() {
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> inside(0.0, 1.0);
    std::vector<double> result(parameterCount);
    for (double& t : result) t = inside(rng);
    return result;
}

template <class Evaluate>
void run(benchmark::State& state, int64_t degree, Evaluate evaluate) {
    const NURBSCurve curve = rationalCurve(degree);
    const std::vector<double> parameters = scatteredParameters();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate(curve, parameters[i++ & (parameterCount - 1)]));
    }
}

void Point(benchmark::State& state) {
    run(state, state.range(0), [](const NURBSCurve& c, double t) { return c.point(t); });
}
void PointWithTwoDerivatives(benchmark::State& state) {
    run(state, state.range(0), [](const NURBSCurve& c, double t) { return c.derivatives(t, 2); });
}
void Tangent(benchmark::State& state) {
    run(state, state.range(0), [](const NURBSCurve& c, double t) { return c.tangent(t); });
}
void Curvature(benchmark::State& state) {
    run(state, state.range(0), [](const NURBSCurve& c, double t) { return c.curvature(t); });
}
void FrenetFrame(benchmark::State& state) {
    run(state, state.range(0), [](const NURBSCurve& c, double t) { return c.frenetFrame(t); });
}

// Degree 3 is the measured case; degree 5 shows the path for degrees without a specialised kernel.
BENCHMARK(Point)->Arg(3)->Arg(5);
BENCHMARK(PointWithTwoDerivatives)->Arg(3)->Arg(5);
BENCHMARK(Tangent)->Arg(3);
BENCHMARK(Curvature)->Arg(3)->Arg(5);
BENCHMARK(FrenetFrame)->Arg(3);

}  // namespace
