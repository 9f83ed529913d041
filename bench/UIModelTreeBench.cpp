// The sidebar's tree.
//
// - OpenPartAndBuildTree/plain, /cachedMesh: loadDocument of a part file of 50 features (25 square
//   sketches, each extruded), then the tree's rows built from the window, wall time from the call
//   to the built tree (the file is read on a worker). With /cachedMesh the file also caches a 10 MB
//   mesh, which the read decodes. Goal: under 50 ms. cpuMs is the process's CPU time per
//   iteration (all threads), which the machine's load does not inflate.
// - RebuildAssemblyTree: the rows of an assembly of 200 inline parts of 50 features each, built
//   again as a tracked view does after every change. Goal: under 5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "BenchmarkDocuments.hpp"
#include "EditorHubBenchSupport.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "Support/CPUTime.hpp"

namespace zintrel {
namespace {

using namespace benchmarks;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path partFile(bool cachedMesh) {
    const fs::path path = scratchFolder("zintrel-tree-bench") / (cachedMesh ? "meshed.zpart" : "plain.zpart");
    DOdi::PartV1_0 part = fiftyFeaturePart();
    if (cachedMesh) part.cache.cachedMesh = tenMegabyteMesh();
    FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part}, path);
    return path;
}

void OpenPartAndBuildTree(benchmark::State& state) {
    const bool cachedMesh = state.range(0) == 1;
    // Opening a file writes the restore list: into a scratch folder, not the user's.
    ::setenv("XDG_DATA_HOME", scratchFolder("zintrel-tree-bench-data").c_str(), 1);
    const auto main = std::make_shared<ManualExecutor>();
    const auto process = std::make_shared<EditorProcess>(FileRegistry::Configuration{main});
    const fs::path path = partFile(cachedMesh);
    double cpuMs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto hub = EditorHub::create(process, std::make_shared<IdleSceneFactory>());
        hub->setupScenes();
        bool opened = false;
        const auto start = Clock::now();
        const double cpuStart = bench::processCPUSeconds();
        hub->windowDocuments().loadDocument(path, [&](std::exception_ptr error) {
            if (error) std::abort();
            opened = true;
        });
        if (!main->runUntil([&] { return opened; }, std::chrono::seconds(30))) std::abort();
        const std::vector<FeatureTreeNode> tree = FeatureTreeBuilder::buildRootNodes(*hub);
        cpuMs += 1e3 * (bench::processCPUSeconds() - cpuStart);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        rows = tree.at(0).children->size();
        hub->windowDocuments().closeSession();
        main->runReady();
    }
    if (rows != 25) std::abort();  // each extrude holding its sketch
    state.counters["cpuMs"] = cpuMs / static_cast<double>(state.iterations());
    state.SetLabel(cachedMesh ? "cachedMesh" : "plain");
    process->fileRegistry().removeAll();
}
BENCHMARK(OpenPartAndBuildTree)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void RebuildAssemblyTree(benchmark::State& state) {
    const auto main = std::make_shared<ManualExecutor>();
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < 200; ++i) entries.push_back(DOdi::AssemblyEntry::inlinePart(fiftyFeaturePart()));
    SessionServices services;
    services.main = main;
    services.sessionId = "BENCH";
    const auto session = OpenFileSession::create(fiftyFeaturePart(), std::nullopt, services);
    session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Large"), DOdi::Assembly("Large", entries, {}, {})});
    const auto hub = idleWindow(main);
    hub->documentSessions().setPrimarySession(session);
    for (auto _ : state) benchmark::DoNotOptimize(FeatureTreeBuilder::buildRootNodes(*hub));
    if (FeatureTreeBuilder::buildRootNodes(*hub).at(0).children->size() != 200) std::abort();
    session->stopAll();
}
BENCHMARK(RebuildAssemblyTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
