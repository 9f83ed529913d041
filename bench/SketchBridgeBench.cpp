// Speed of the sketch bridge on 50 slots (a stadium each: two lines and two arcs joined by four
// coincidences and held by four tangencies), 200 segments and 400 stored constraints, every end
// point started up to 0.3 away from its slot.
//
// - solve: the sketch translated, solved with the settings every caller uses, and written back.
// - dragStep: the solved sketch with one end moved by (0.2, 0.1), solved as the sketch editor does
//   on each pointer move (at most 15 iterations, tolerance 1e-5).
// - segmentStatuses: every segment graded from the rank analysis of the solved sketch.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

namespace {

using namespace zintrel;
using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;

constexpr int slotCount = 50;

DOdi::Sketch slots() {
    std::mt19937 rng{1};
    std::uniform_real_distribution<double> jitter(-0.3 / std::sqrt(2.0), 0.3 / std::sqrt(2.0));
    const auto near = [&](double x, double y) { return Vec2d{x + jitter(rng), y + jitter(rng)}; };
    std::vector<ProfileSegment> segments;
    std::vector<SketchConstraint> constraints;
    for (int k = 0; k < slotCount; ++k) {
        const double x = 30.0 * (k % 10);
        const double y = 20.0 * (k / 10);
        const double length = 12;
        const double radius = 3;
        const auto first = static_cast<std::int64_t>(segments.size());
        segments.push_back(ProfileSegment::line(near(x, y), near(x + length, y)));
        segments.push_back(ProfileSegment::arc(near(x + length, y), near(x + length, y + 2 * radius), radius,
                                               ArcDirection::counterclockwise));
        segments.push_back(ProfileSegment::line(near(x + length, y + 2 * radius), near(x, y + 2 * radius)));
        segments.push_back(ProfileSegment::arc(near(x, y + 2 * radius), near(x, y), radius, ArcDirection::counterclockwise));
        for (std::int64_t i = 0; i < 4; ++i) {
            const std::int64_t a = first + i;
            const std::int64_t b = first + (i + 1) % 4;
            constraints.push_back(SketchConstraint::coincident(EndpointRef::end(a), EndpointRef::start(b)));
            constraints.push_back(SketchConstraint::tangent(a, b));
        }
    }
    return DOdi::Sketch(UUID(), "Slots", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {}, {});
}

const SketchConstraintBridge bridge{ConstraintSolver()};

void solve(benchmark::State& state) {
    const DOdi::Sketch start = slots();
    bool converged = true;
    for (auto _ : state) {
        DOdi::Sketch sketch = start;
        converged = bridge.solve(sketch).converged && converged;
        benchmark::DoNotOptimize(sketch);
    }
    state.counters["converged"] = converged;
}
BENCHMARK(solve)->Unit(benchmark::kMillisecond);

void dragStep(benchmark::State& state) {
    DOdi::Sketch solved = slots();
    bridge.solve(solved);
    const EndpointRef dragged = EndpointRef::end(0);
    for (auto _ : state) {
        DOdi::Sketch sketch = solved;
        sketch.moveEndpoint(dragged, {0.2, 0.1});
        benchmark::DoNotOptimize(bridge.solve(sketch, {dragged}, {}, 15, 1e-5));
    }
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond);

void segmentStatuses(benchmark::State& state) {
    DOdi::Sketch solved = slots();
    bridge.solve(solved);
    for (auto _ : state) benchmark::DoNotOptimize(bridge.segmentStatuses(solved));
}
BENCHMARK(segmentStatuses)->Unit(benchmark::kMillisecond);

}  // namespace
