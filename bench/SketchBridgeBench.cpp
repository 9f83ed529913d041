// Speed of the sketch bridge on 50 slots (a stadium each: two lines and two arcs joined by four
// coincidences and held by four tangencies), 200 segments and 400 stored constraints, every end
// point started up to 0.3 away from its slot.
//
// - solve: the sketch translated, solved with the settings every caller uses, and written back.
// - dragStep: the solved sketch with one end moved by (0.2, 0.1), solved as the sketch editor does
//   on each pointer move (at most 15 iterations, tolerance 1e-5, the translation of the drag's
//   first step reused).
// - dragStepUntranslated: the same step translating the sketch anew, as a drag's first step does.
// - segmentStatuses: every segment graded from the rank analysis of the solved sketch.
// - chainSegmentStatuses/<hold>: the same for the solved 200-side chain of BenchmarkSketches.hpp,
//   held by its joints alone, loosely, half or fully, by equal sides, or made of lines and tangent
//   arcs (0-5): what a drag's release grades.
#include <benchmark/benchmark.h>

#include "BenchmarkSketches.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

namespace {

using namespace zintrel;
using DOdi::EndpointRef;

using benchmarks::slotsSketch;

const SketchConstraintBridge bridge{ConstraintSolver()};

void solve(benchmark::State& state) {
    const DOdi::Sketch start = slotsSketch();
    bool converged = true;
    for (auto _ : state) {
        DOdi::Sketch sketch = start;
        converged = bridge.solve(sketch).converged && converged;
        benchmark::DoNotOptimize(sketch);
    }
    state.counters["converged"] = converged;
}
BENCHMARK(solve)->Unit(benchmark::kMillisecond);

void dragStepOf(benchmark::State& state, SketchSolveCache* cache) {
    DOdi::Sketch solved = slotsSketch();
    bridge.solve(solved);
    const EndpointRef dragged = EndpointRef::end(0);
    for (auto _ : state) {
        DOdi::Sketch sketch = solved;
        sketch.moveEndpoint(dragged, {0.2, 0.1});
        benchmark::DoNotOptimize(bridge.solve(sketch, {dragged}, {}, 15, 1e-5, cache));
    }
}

void dragStep(benchmark::State& state) {
    SketchSolveCache cache;
    dragStepOf(state, &cache);
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond);

void dragStepUntranslated(benchmark::State& state) { dragStepOf(state, nullptr); }
BENCHMARK(dragStepUntranslated)->Unit(benchmark::kMillisecond);

void segmentStatuses(benchmark::State& state) {
    DOdi::Sketch solved = slotsSketch();
    bridge.solve(solved);
    for (auto _ : state) benchmark::DoNotOptimize(bridge.segmentStatuses(solved));
}
BENCHMARK(segmentStatuses)->Unit(benchmark::kMillisecond);

void chainSegmentStatuses(benchmark::State& state) {
    DOdi::Sketch solved = benchmarks::chainSketch(static_cast<benchmarks::ChainHold>(state.range(0)));
    if (!bridge.solve(solved).converged) state.SkipWithError("the chain did not solve");
    for (auto _ : state) benchmark::DoNotOptimize(bridge.segmentStatuses(solved));
}
BENCHMARK(chainSegmentStatuses)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
