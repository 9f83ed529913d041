// File sessions: undo checkpoints of a part caching a mesh of 10^6 vertices (the mesh is shared, so
// a snapshot costs the part's features), the memory 1,000 such snapshots add, and the delay from a
// write of a watched file to its watcher's callback on a run loop.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "BenchmarkDocuments.hpp"
#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"
#include "SharedUIModel/FileSessions/FileWatcher.hpp"
#include "ZintrelCore/Concurrency/RunLoopExecutor.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;

const DOdi::PartV1_0& meshPart() {
    static const DOdi::PartV1_0 part = [] {
        DOdi::PartV1_0 result = DOdi::testSimpleBoolDocument();
        result.cache.cachedMesh = benchmarks::millionVertexMesh();
        return result;
    }();
    return part;
}

fs::path scratchFolder() {
    static const fs::path folder = benchmarks::scratchFolder("zintrel-sessions-bench");
    return folder;
}

// The caller's side of a checkpoint: a copy of the part on screen goes onto the stack.
void BM_UndoPush(benchmark::State& state) {
    DocumentUndoManager manager;
    for (auto _ : state) {
        manager.pushCheckpoint(meshPart());
        if (manager.undoStack().size() == 1000) {
            state.PauseTiming();
            manager.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_UndoPush);

// An undo and a redo, each handing the current part over and getting the other back.
void BM_UndoThenRedo(benchmark::State& state) {
    DocumentUndoManager manager;
    manager.pushCheckpoint(meshPart());
    DOdi::PartV1_0 current = meshPart();
    for (auto _ : state) {
        current = *manager.undo(std::move(current));
        current = *manager.redo(std::move(current));
    }
    state.counters["steps"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UndoThenRedo);

// Heap bytes that 1,000 snapshots of the part add (goal: under 1 MB): of the same part (argument
// 0), and of a part renamed before each checkpoint (argument 1), whose snapshots share only the
// cached geometry.
void BM_ThousandSnapshotsMemory(benchmark::State& state) {
    const bool distinct = state.range(0) == 1;
    double added = 0;
    for (auto _ : state) {
        DOdi::PartV1_0 part = meshPart();
        const std::size_t before = mallinfo2().uordblks;
        DocumentUndoManager manager;
        for (int i = 0; i < 1000; ++i) {
            if (distinct) part.name = "Part " + std::to_string(i);
            manager.pushCheckpoint(part);
        }
        added = static_cast<double>(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(manager);
    }
    state.counters["addedBytes"] = added;
}
BENCHMARK(BM_ThousandSnapshotsMemory)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// From a save (a new file renamed over the watched one, as documents are saved) to the start of the
// watcher's callback on the main thread: the kernel event, the reader thread and one posted step.
void BM_WriteToOnChangeDelay(benchmark::State& state) {
    auto main = std::make_shared<RunLoopExecutor>();
    const fs::path file = scratchFolder() / "watched.zpart";
    std::ofstream(file) << "x";
    FileWatcher watcher(main);
    bool heard = false;
    watcher.setOnChange([&heard] { heard = true; });
    watcher.watch(file);
    for (auto _ : state) {
        heard = false;
        std::ofstream(scratchFolder() / "scratch") << "y";
        fs::rename(scratchFolder() / "scratch", file);
        if (!main->runUntil([&heard] { return heard; }, std::chrono::seconds(5))) state.SkipWithError("no report");
    }
}
BENCHMARK(BM_WriteToOnChangeDelay)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zintrel
