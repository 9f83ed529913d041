// File sessions: undo checkpoints of a part caching a mesh of 10^6 vertices (the mesh is shared, so
// a snapshot costs the part's features), the memory 1,000 such snapshots add, the memory of a
// history of 1,000 edits of a part of 50 features, the delay from a
// write of a watched file to its watcher's callback on a run loop, how long an auto-save of a
// 10 MB document and of a 110 MB part of 2,000 sketches holds the main thread (the worker's write
// apart), and the longest main-thread step of opening a part of 50 features.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "BenchmarkDocuments.hpp"
#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "SharedUIModel/FileSessions/FileWatcher.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Concurrency/RunLoopExecutor.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "Support/BenchmarkRun.hpp"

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

// Bytes the allocator hands out now: small blocks and those it maps on their own (large vectors).
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

fs::path scratchFolder() {
    static const fs::path folder = benchmarks::scratchFolder("zintrel-sessions-bench");
    return folder;
}

// The caller's side of a checkpoint: a copy of the part on screen goes onto the stack.
void BM_UndoPush(benchmark::State& state) {
    const DOdi::PartV1_0& part = meshPart();  // made before the timing starts
    DocumentUndoManager manager;
    for (auto _ : state) {
        manager.pushCheckpoint(part);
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
        const double before = heapInUse();
        DocumentUndoManager manager;
        for (int i = 0; i < 1000; ++i) {
            if (distinct) part.name = "Part " + std::to_string(i);
            manager.pushCheckpoint(part);
        }
        added = heapInUse() - before;
        benchmark::DoNotOptimize(manager);
    }
    state.counters["addedBytes"] = added;
}
BENCHMARK(BM_ThousandSnapshotsMemory)->Arg(0)->Arg(1)->Iterations(bench::iterations(3))->Unit(benchmark::kMillisecond);

// A part of 50 features (sketches of the boolean test scene's first one, with its segments and
// constraints, each with an id of its own) caching the mesh of 10^6 vertices.
DOdi::PartV1_0 fiftyFeatureMeshPart() {
    DOdi::PartV1_0 part = DOdi::testBooleanSceneDocument();
    const DOdi::Sketch base = *part.features.front().sketch();
    part.features.clear();
    for (int i = 0; i < 50; ++i) {
        part.features.emplace_back(DOdi::Sketch(UUID::random(), "Sketch " + std::to_string(i), base.plane,
                                                base.segments(), base.constraints(), base.constructionSegmentIndices(),
                                                base.referenceGeometry));
    }
    part.cache.cachedMesh = benchmarks::millionVertexMesh();
    return part;
}

// Heap bytes that the history of 1,000 edits of that part holds (goal: under 20 MB): before each
// edit a checkpoint, then one feature renamed, as a user's session of edits does. Argument 0: the
// cached mesh stays the same object; 1: each edit caches a mesh of its own (10^5 vertices, about
// 3 MB), as re-tessellation after an edit does. The second argument is the number of edits.
void BM_ThousandFeatureEditsMemory(benchmark::State& state) {
    const bool remeshed = state.range(0) == 1;
    const auto edits = static_cast<int>(state.range(1));
    const DOdi::PartV1_0 start = fiftyFeatureMeshPart();
    const std::shared_ptr<const Mesh> smallMesh = benchmarks::stripMesh(100000);
    double added = 0;
    double kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DOdi::PartV1_0 part = start;
        const double before = heapInUse();
        state.ResumeTiming();
        DocumentUndoManager manager;
        for (int i = 0; i < edits; ++i) {
            manager.pushCheckpoint(part);
            part.features[static_cast<std::size_t>(i * 7) % part.features.size()].setName("Edit " + std::to_string(i));
            if (remeshed) part.cache.cachedMesh = std::make_shared<const Mesh>(*smallMesh);
        }
        state.PauseTiming();
        part = start;  // the part's own last mesh is not the history's
        added = heapInUse() - before;
        kept = static_cast<double>(manager.undoStack().size());
        benchmark::DoNotOptimize(manager);
        state.ResumeTiming();
    }
    state.counters["addedMB"] = added / 1e6;
    state.counters["steps"] = kept;
}
BENCHMARK(BM_ThousandFeatureEditsMemory)->Args({0, 1000})->Args({1, 1000})->Iterations(bench::iterations(2))->Unit(benchmark::kMillisecond);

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

// A main executor that runs on a run loop and notes how long each step takes, in wall and in this
// thread's processor time (the machine may be busy with other work).
class TimedExecutor final : public MainExecutor {
public:
    std::shared_ptr<RunLoopExecutor> loop = std::make_shared<RunLoopExecutor>();
    double longestWall = 0;
    double longestCPU = 0;

    void post(Task task) override { loop->post(timed(std::move(task))); }
    TaskHandle postAfter(Duration delay, Task task) override { return loop->postAfter(delay, timed(std::move(task))); }

    // Runs `step` as a main-thread step of its own, timed like the others.
    void runStep(const Task& step) { timed(step)(); }
    void resetLongest() { longestWall = longestCPU = 0; }

private:
    Task timed(Task task) {
        return [this, task = std::move(task)] {
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = bench::threadCPUSeconds();
            task();
            longestCPU = std::max(longestCPU, bench::threadCPUSeconds() - cpuStart);
            longestWall = std::max(longestWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        };
    }
};

// A part caching a mesh of about 250,000 vertices: a file of about 10 MB.
DOdi::PartV1_0 tenMegabytePart() {
    auto mesh = std::make_shared<Mesh>(*benchmarks::millionVertexMesh());
    mesh->vertices.resize(250000);
    mesh->normals.resize(250000);
    mesh->indices.resize(3 * 249998);
    DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    part.cache.cachedMesh = std::move(mesh);
    return part;
}

// Opens the part, saved at `fileName` in the scratch folder, through a registry on a timed main
// loop and runs the benchmark's iterations: each makes `startWrite` one main-thread step and runs
// the loop until the session is clean again (its write has ended); `during`, when given, runs as a
// step of its own `duringDelay` after the start. The counters give the file's size and the longest
// main-thread step, in wall time and in the main thread's own processor time.
void measureAutoSaves(benchmark::State& state, DOdi::PartV1_0 part, const std::string& fileName,
                      const std::function<void(OpenFileSession&)>& startWrite,
                      const std::function<void(OpenFileSession&)>& during = {},
                      std::chrono::milliseconds duringDelay = std::chrono::milliseconds(0)) {
    auto main = std::make_shared<TimedExecutor>();
    FileRegistry registry({main});
    const fs::path path = scratchFolder() / fileName;
    FileIOActor().save({DOdi::newDocumentMetadata("Measured"), std::move(part)}, path);
    std::shared_ptr<OpenFileSession> session;
    registry.open(path, [&](std::optional<std::shared_ptr<OpenFileSession>> opened, std::exception_ptr) { session = *opened; });
    main->loop->runUntil([&] { return session != nullptr; }, std::chrono::seconds(120));
    double longestWall = 0;
    double longestCPU = 0;
    for (auto _ : state) {
        main->resetLongest();
        main->runStep([&] { startWrite(*session); });
        if (during) main->postAfter(OpenFileSession::autoSaveDelay + duringDelay, [&] { during(*session); });
        if (!main->loop->runUntil([&] { return !session->hasUnsavedChanges(); }, std::chrono::seconds(120)))
            state.SkipWithError("no write");
        longestWall = std::max(longestWall, main->longestWall);
        longestCPU = std::max(longestCPU, main->longestCPU);
    }
    state.counters["fileMB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["longestMainStepMs"] = longestWall * 1e3;
    state.counters["longestMainStepCPUMs"] = longestCPU * 1e3;
    registry.removeAll();
    session.reset();
    main->loop->runUntil([] { return false; }, std::chrono::milliseconds(0));
}

// The main thread's part of an auto-save of a 10 MB document (building the document, queuing the
// write, and the completion step); the worker's write is the benchmark's time.
void BM_AutoSaveTenMegabytes(benchmark::State& state) {
    measureAutoSaves(state, tenMegabytePart(), "autosave.zpart", [](OpenFileSession& session) {
        session.setHasUnsavedChanges(true);
        session.flushAutoSave({});
    });
}
BENCHMARK(BM_AutoSaveTenMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);

// A part of `sketches` sketches of `segments` line segments each: 2,000 of 1,000 make a file of
// about 110 MB.
DOdi::PartV1_0 manySketchPart(int sketches, int segments) {
    DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    part.features.clear();
    part.cache = {};
    for (int k = 0; k < sketches; ++k) {
        std::vector<DOdi::ProfileSegment> lines;
        for (int i = 0; i < segments; ++i) {
            const double x = 0.5 * i;
            lines.push_back(DOdi::ProfileSegment::line({x, (i % 2) + 0.001 * k}, {x + 0.5, 1 - (i % 2) + 0.001 * k}));
        }
        part.features.emplace_back(DOdi::Sketch(UUID::random(), "Sketch " + std::to_string(k), DOdi::SketchPlane::xy,
                                                std::move(lines), {}, {}, {}));
    }
    return part;
}

// An edit as a window makes one through the session: a sketch renamed, marked modified, the
// auto-save asked for (it falls due 0.3 s later).
void renameASketch(OpenFileSession& session) {
    static int edits = 0;
    session.modifyPart([](DOdi::PartV1_0& part) { part.features[17].setName("Edit " + std::to_string(++edits)); });
    session.setHasUnsavedChanges(true);
    session.scheduleAutoSave();
}

// The longest main-thread step around the auto-save of a part of 2,000 sketches of 1,000 segments
// (a 110 MB file; goal: no step over 50 ms), as a user sees it: an edit, then the loop until the
// debounced write has ended. Argument 1: another edit comes 20 ms into the write, while the worker
// still copies the part it shares (it lets go of the share once it has its own copy, before it
// encodes): that edit copies the part on the main thread instead, which costs a pointer per
// feature and the one sketch it renames, since copies share the features they do not change.
void BM_AutoSaveLargePart(benchmark::State& state) {
    const int sketches = bench::workload(2000, 20);
    if (state.range(0) == 0) {
        measureAutoSaves(state, manySketchPart(sketches, 1000), "large.zpart", renameASketch);
    } else {
        measureAutoSaves(state, manySketchPart(sketches, 1000), "large.zpart", renameASketch, renameASketch,
                         std::chrono::milliseconds(20));
    }
}
BENCHMARK(BM_AutoSaveLargePart)->Arg(0)->Arg(1)->UseRealTime()->Iterations(bench::iterations(5))->Unit(benchmark::kMillisecond);

// Opening a part of 50 features through the registry and closing it again; the counters give the
// longest main-thread step (the open call, the completion with the lock check and the watchers).
void BM_OpenFiftyFeaturePart(benchmark::State& state) {
    auto main = std::make_shared<TimedExecutor>();
    FileRegistry registry({main});
    DOdi::PartV1_0 part = DOdi::testBooleanSceneDocument();
    part.features.resize(50, part.features.front());
    const fs::path path = scratchFolder() / "fifty.zpart";
    FileIOActor().save({DOdi::newDocumentMetadata("Fifty"), part}, path);
    double longestWall = 0;
    double longestCPU = 0;
    std::vector<double> steps;  // the longest step of each open
    for (auto _ : state) {
        std::shared_ptr<OpenFileSession> session;
        main->resetLongest();
        main->runStep([&] {
            registry.open(path, [&](std::optional<std::shared_ptr<OpenFileSession>> opened, std::exception_ptr) {
                session = *opened;
            });
        });
        if (!main->loop->runUntil([&] { return session != nullptr; }, std::chrono::seconds(30))) state.SkipWithError("no open");
        steps.push_back(main->longestWall);
        longestWall = std::max(longestWall, main->longestWall);
        longestCPU = std::max(longestCPU, main->longestCPU);
        state.PauseTiming();
        registry.close(session);
        main->loop->runUntil([] { return false; }, std::chrono::milliseconds(0));
        state.ResumeTiming();
    }
    state.counters["features"] = static_cast<double>(part.features.size());
    std::sort(steps.begin(), steps.end());
    state.counters["medianLongestStepMs"] = steps[steps.size() / 2] * 1e3;
    state.counters["longestMainStepMs"] = longestWall * 1e3;
    state.counters["longestMainStepCPUMs"] = longestCPU * 1e3;
}
BENCHMARK(BM_OpenFiftyFeaturePart)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zintrel
