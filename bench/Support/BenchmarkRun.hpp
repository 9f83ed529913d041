// How every benchmark program runs its benchmarks, and the smoke run the tests make of each: with
// ZINTREL_BENCH_SMOKE set (to anything but "0"), a program runs each of its benchmarks once, on its
// smallest case, for one iteration. The smoke run shows that every program still builds, runs and
// is clean under the sanitizers at a fraction of the cost of the full sweep; its figures mean nothing.
#pragma once

#include <benchmark/benchmark.h>

namespace zintrel::bench {

// Whether this process is a smoke run (the environment's ZINTREL_BENCH_SMOKE).
bool smokeRun();

// The fixed number of iterations a benchmark asks for, or one in a smoke run: the count of
// `->Iterations(…)` when a benchmark registers.
benchmark::IterationCount iterations(benchmark::IterationCount count);

// The size of a benchmark's fixed workload (a benchmark without cases of its own, say a million
// points): `measured` when figures are taken, `smoke` in a smoke run, which goes through the same
// code on less data. Under the sanitizers the measured sizes take seconds to tens of seconds each
// and show nothing that the smaller ones do not.
template <class Size>
Size workload(Size measured, Size smoke) {
    return smokeRun() ? smoke : measured;
}

// Google Benchmark's main (flags, filter, reports), and in a smoke run only the smallest case of
// each benchmark the command line selects, each for one iteration. Returns the exit status.
int runBenchmarks(int argc, char** argv);

}  // namespace zintrel::bench
