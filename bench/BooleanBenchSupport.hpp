// What the boolean benchmarks share: one operation timed on operands that stay in the store, its
// result removed outside the timing, and the driver's own stage times summed and reported in ms per
// iteration.
#pragma once

#include <benchmark/benchmark.h>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"

namespace zintrel::benchmarks {

// Runs the operation once inside the timing; adds its stages' times to the total and removes the shape
// it made (never an operand it handed back) outside it.
inline void timeBoolean(benchmark::State& state, BooleanOp operation, const ShapeID& a, const ShapeID& b,
                        BRepDocument& store, BooleanTimingInfo& total) {
    const BooleanResult result = performBooleanOperation(operation, a, b, store);
    state.PauseTiming();
    if (result.timing) {
        total.ssiMs += result.timing->ssiMs;
        total.trimMs += result.timing->trimMs;
        total.splitMs += result.timing->splitMs;
        total.classifyMs += result.timing->classifyMs;
        total.buildMs += result.timing->buildMs;
    }
    if (result.shape && *result.shape != a && *result.shape != b) store.removeShape(*result.shape);
    state.ResumeTiming();
}

inline void reportStages(benchmark::State& state, const BooleanTimingInfo& total) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ssi_ms"] = total.ssiMs / n;
    state.counters["trim_ms"] = total.trimMs / n;
    state.counters["split_ms"] = total.splitMs / n;
    state.counters["classify_ms"] = total.classifyMs / n;
    state.counters["build_ms"] = total.buildMs / n;
}

}  // namespace zintrel::benchmarks
