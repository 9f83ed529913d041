// Planar triangulation: Delaunay triangulation of uniformly random points in input order, and the
// constrained triangulation of a plate with many round holes and an interior grid, as a face in
// parameter space gives it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"

namespace {

using zintrel::Vec2d;

std::vector<Vec2d> randomPoints(int64_t n) {
    std::mt19937_64 rng{42};
    std::uniform_real_distribution<double> coordinate(0, 1);
    std::vector<Vec2d> points(static_cast<std::size_t>(n));
    for (Vec2d& p : points) p = {coordinate(rng), coordinate(rng)};
    return points;
}

void BM_DelaunayRandomPoints(benchmark::State& state) {
    const std::vector<Vec2d> points = randomPoints(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(zintrel::DelaunayTriangulation::triangulate(points, 1e-9));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DelaunayRandomPoints)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 40 × 20 rectangle (corners only) with 5 × 5 round holes of 128 points each and a 16 × 16 grid
// of interior points: boundary edges far longer than the spacing must be forced in.
void BM_ConstrainedPlateWithHoles(benchmark::State& state) {
    const std::vector<Vec2d> boundary{{0, 0}, {40, 0}, {40, 20}, {0, 20}};
    std::vector<std::vector<Vec2d>> holes;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const Vec2d center{4 + 8.0 * i, 2 + 4.0 * j};
            std::vector<Vec2d> hole;
            for (int k = 0; k < 128; ++k) {
                const double angle = -zintrel::twoPi * k / 128;  // clockwise
                hole.push_back({center.x + 1.2 * std::cos(angle), center.y + 1.2 * std::sin(angle)});
            }
            holes.push_back(hole);
        }
    }
    std::vector<Vec2d> interior;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) interior.push_back({40.0 * (i + 0.5) / 16, 20.0 * (j + 0.5) / 16});
    for (auto _ : state)
        benchmark::DoNotOptimize(zintrel::ConstrainedDelaunay::triangulate(boundary, holes, interior, 1e-9));
}
BENCHMARK(BM_ConstrainedPlateWithHoles)->Unit(benchmark::kMillisecond);

}  // namespace
