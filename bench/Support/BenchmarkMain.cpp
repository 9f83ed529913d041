// The entry point of the benchmark programs that need nothing ended after their last benchmark.
#include "Support/BenchmarkRun.hpp"

int main(int argc, char** argv) {
    return zintrel::bench::runBenchmarks(argc, argv);
}
