// The quit sequence with five windows, each holding a saved part of about 1 MB (its cached mesh)
// with a change not yet written: the restore list written, then the five documents encoded and
// written atomically (flushed to the disk) one after another on the calling thread, as quitting
// does. "cpu" is the CPU time of the whole process over the sequence.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "BenchmarkDocuments.hpp"
#include "app/Shell/Logic/AppDelegate.hpp"
#include "Support/CPUTime.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;
namespace fs = std::filesystem;

constexpr int windowCount = 5;

// A part whose cache holds a mesh of about 1 MB in a file (28,000 vertices).
DOdi::PartV1_0 megabytePart(const std::string& name) {
    DOdi::PartV1_0 part(UUID::random(), name, {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
    part.cache.cachedMesh = benchmarks::stripMesh(28000);
    return part;
}

void QuitWithFiveChangedMegabyteDocuments(benchmark::State& state) {
    LogCapture quiet;
    const fs::path scratch = benchmarks::scratchFolder("zintrel-quit-bench");
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    const auto main = std::make_shared<ManualExecutor>();
    std::vector<DOdi::PartV1_0> parts;
    std::vector<fs::path> files;
    for (int i = 0; i < windowCount; ++i) {
        parts.push_back(megabytePart("Part " + std::to_string(i + 1)));
        files.push_back(scratch / ("document-" + std::to_string(i) + ".zpart"));
        FileIOActor().save({DOdi::newDocumentMetadata(parts.back().name), parts.back()}, files.back());
    }
    state.counters["bytesPerDocument"] = static_cast<double>(fs::file_size(files.front()));
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto process = std::make_shared<EditorProcess>(FileRegistry::Configuration{main});
        std::vector<std::shared_ptr<EditorHub>> hubs;
        for (int i = 0; i < windowCount; ++i) {
            const std::shared_ptr<EditorHub> hub = EditorHub::create(process);
            SessionServices services;
            services.main = main;
            const std::shared_ptr<OpenFileSession> session = OpenFileSession::create(parts[i], files[i], services);
            session->setHasUnsavedChanges(true);
            hub->documentSessions().setPrimarySession(session);
            hubs.push_back(hub);
        }
        const std::shared_ptr<AppDelegate> delegate = AppDelegate::create({}, nullptr, {}, process);
        const double cpuBefore = bench::processCPUSeconds();
        state.ResumeTiming();

        delegate->applicationShouldTerminate();

        state.PauseTiming();
        cpu += bench::processCPUSeconds() - cpuBefore;
        for (const auto& hub : hubs) {
            if (hub->hasUnsavedChanges()) state.SkipWithError("a document was not saved");
            hub->documentSessions().primarySession()->stopAll();
        }
        hubs.clear();
        main->runReady();
        state.ResumeTiming();
    }
    state.counters["cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}
BENCHMARK(QuitWithFiveChangedMegabyteDocuments)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
