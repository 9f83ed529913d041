// The entry point of the application's benchmark programs: Google Benchmark's own, and then the
// application object ends before the program does, as the application's does. Left to the end of
// the process, the toolkit's font configuration would still hold memory that the leak checker
// cannot trace (it reports it as leaked under the sanitizers), and the objects the application
// owns would never be destroyed.
#include <benchmark/benchmark.h>

#include "Support/OffscreenApplication.hpp"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zintrel::bench::endOffscreenApplication();
    return 0;
}
