// The entry point of the application's benchmark programs: the benchmarks' own, and then the
// application object ends before the program does, as the application's does. Left to the end of
// the process, the toolkit's font configuration would still hold memory that the leak checker
// cannot trace (it reports it as leaked under the sanitizers), and the objects the application
// owns would never be destroyed.
#include "Support/BenchmarkRun.hpp"
#include "Support/OffscreenApplication.hpp"

int main(int argc, char** argv) {
    const int status = zintrel::bench::runBenchmarks(argc, argv);
    zintrel::bench::endOffscreenApplication();
    return status;
}
