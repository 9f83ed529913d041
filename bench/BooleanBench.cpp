// Speed of the solid booleans through the driver, on operands made by extrusion in one store: a box
// of 10 less a through cylinder of radius 2 (goal 1.4 ms), 25 through holes of radius 0.6 cut one
// after another on a 5×5 grid (goal 60 ms) and the same in k × k holes for k up to 10, a box united
// with a cylinder standing on it, two perpendicular cylinders of radius 5 intersected, and a strip cut
// across a row of those holes. The single operations report the stages' times (ms per operation) as
// counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BooleanBenchSupport.hpp"
#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"

namespace {

using namespace zintrel;
using benchmarks::addStages;
using benchmarks::box;
using benchmarks::cylinder;
using benchmarks::reportStages;
using benchmarks::timeBoolean;
using benchmarks::tolerance;

template <class Make>
void runSingle(benchmark::State& state, BooleanOp operation, Make make) {
    BRepDocument store(tolerance);
    const auto [a, b] = make(store);
    BooleanTimingInfo total;
    for (auto _ : state) timeBoolean(state, operation, a, b, store, total);
    reportStages(state, total);
}

void BM_BoxMinusThroughCylinder(benchmark::State& state) {
    runSingle(state, BooleanOp::subtraction, [](BRepDocument& store) {
        return std::pair{box(store, {0, 0, 0}, {10, 10, 10}), cylinder(store, {5, 5, -1}, {0, 0, 1}, 2, 12)};
    });
}
BENCHMARK(BM_BoxMinusThroughCylinder)->Unit(benchmark::kMillisecond);

void BM_BoxUnionCylinder(benchmark::State& state) {
    runSingle(state, BooleanOp::union_, [](BRepDocument& store) {
        return std::pair{box(store, {0, 0, 0}, {10, 10, 10}), cylinder(store, {5, 5, 5}, {0, 0, 1}, 4.9, 10)};
    });
}
BENCHMARK(BM_BoxUnionCylinder)->Unit(benchmark::kMillisecond);

void BM_PerpendicularCylindersIntersected(benchmark::State& state) {
    runSingle(state, BooleanOp::intersection, [](BRepDocument& store) {
        return std::pair{cylinder(store, {0, 0, -10}, {0, 0, 1}, 5, 20), cylinder(store, {-10, 0, 0}, {1, 0, 0}, 5, 20)};
    });
}
BENCHMARK(BM_PerpendicularCylindersIntersected)->Unit(benchmark::kMillisecond);

void BM_TwentyFiveThroughHoles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        BRepDocument store(tolerance);
        ShapeID body = box(store, {0, 0, 0}, {10, 10, 10});
        std::vector<ShapeID> tools;
        for (double x : {1.0, 3.0, 5.0, 7.0, 9.0}) {
            for (double y : {1.0, 3.0, 5.0, 7.0, 9.0}) tools.push_back(cylinder(store, {x, y, -1}, {0, 0, 1}, 0.6, 12));
        }
        state.ResumeTiming();
        for (const ShapeID& tool : tools) body = subtract(store, tool, body);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_TwentyFiveThroughHoles)->Unit(benchmark::kMillisecond);

// k × k through holes of radius 3/k at the cell centres of a box of 10, cut one after another, every
// body kept in the store: the series whose growth with the number of holes (a fit of time against
// k² over k = 1 … 10) says whether a cut costs what it changes or what the body holds. The stages'
// times are summed over the cuts; the last cut's time is reported beside them, and the store's
// fingerprint after the last cut ("stored_crc", geometryCRC), which a change that should leave every
// result as it was must leave as it was.
void BM_SequentialHoles(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const double spacing = 10.0 / k;
    BooleanTimingInfo total;
    double lastCutMs = 0;
    double storedCRC = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BRepDocument store(tolerance);
        ShapeID body = box(store, {0, 0, 0}, {10, 10, 10});
        std::vector<ShapeID> tools;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
                tools.push_back(cylinder(store, {spacing * (i + 0.5), spacing * (j + 0.5), -1}, {0, 0, 1}, 0.3 * spacing, 12));
        state.ResumeTiming();
        for (const ShapeID& tool : tools) {
            const auto start = std::chrono::steady_clock::now();
            const BooleanResult result = performBooleanOperation(BooleanOp::subtraction, body, tool, store);
            lastCutMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            body = *result.shape;
            addStages(total, result);
        }
        benchmark::DoNotOptimize(body);
        state.PauseTiming();
        storedCRC = benchmarks::geometryCRC(store);
        state.ResumeTiming();
    }
    reportStages(state, total);
    state.counters["holes"] = k * k;
    state.counters["last_cut_ms"] = lastCutMs;
    state.counters["stored_crc"] = storedCRC;
}
BENCHMARK(BM_SequentialHoles)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

// A strip through the box of the sequential holes drilled k × k, across the middle of a row of
// holes: each side of it cuts the top and bottom faces in pieces from the box's side to a hole's
// circle and from circle to circle, whose ends the boolean finds on the face's loops among every
// hole's before it cuts. The holes are drilled once; the strip is cut again at each iteration, its
// result removed. "stored_crc" is the store's fingerprint after the first cut (geometryCRC).
void BM_StripAcrossDrilledBox(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const double spacing = 10.0 / k;
    BRepDocument store(tolerance);
    ShapeID body = box(store, {0, 0, 0}, {10, 10, 10});
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            body = subtract(
                store,
                cylinder(store, {spacing * (i + 0.5), spacing * (j + 0.5), -1}, {0, 0, 1}, 0.3 * spacing, 12),
                body);
    const double y = spacing * (k / 2 + 0.5);
    const ShapeID strip = box(store, {-1, y - 0.1 * spacing, -1}, {11, y + 0.1 * spacing, 11});
    const BooleanResult first = performBooleanOperation(BooleanOp::subtraction, body, strip, store);
    const double storedCRC = benchmarks::geometryCRC(store);
    store.removeShape(*first.shape);
    BooleanTimingInfo total;
    for (auto _ : state) timeBoolean(state, BooleanOp::subtraction, body, strip, store, total);
    reportStages(state, total);
    state.counters["stored_crc"] = storedCRC;
}
BENCHMARK(BM_StripAcrossDrilledBox)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
