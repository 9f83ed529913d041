// A window's document: opening an assembly with its linked files, and undo and redo of a large
// assembly.
//
// - OpenLinkedAssembly: loadDocument of an assembly linking 20 part files of 50 features each, until
//   all 20 linked sessions are present (wall time from the call; each file loads on a worker of its
//   own). Goal: under 200 ms. The counter longestMainStepMs is the longest single step the main
//   thread ran meanwhile (the open itself, each session's arrival with its scene rebuild), over all
//   iterations, in wall time; longestMainStepCpuMs the most CPU time one step spent (on a loaded
//   machine the wall time also counts time the thread waited to run). Goal: no step over 2 ms.
// - UndoRedo/transformOnly, /full: one undo and one redo (two steps per iteration) of an assembly
//   of 1,000 entries, each an inline part of a sketch and its extrude; the step restores an entry's
//   placement (the light path) or an added mate (the whole document). Goal: under 1 ms per step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "BenchmarkDocuments.hpp"
#include "EditorHubBenchSupport.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "Support/CPUTime.hpp"

namespace zintrel {
namespace {

using namespace benchmarks;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs posted work on the benchmark's thread, measuring each step.
class TimedExecutor final : public MainExecutor {
public:
    void post(Task task) override { inner->post(timed(std::move(task))); }
    TaskHandle postAfter(Duration delay, Task task) override { return inner->postAfter(delay, timed(std::move(task))); }

    std::shared_ptr<ManualExecutor> inner = std::make_shared<ManualExecutor>();
    Clock::duration longest{0};
    double longestCpuSeconds = 0;  // of this thread: what the step itself spent

private:
    Task timed(Task task) {
        return [this, task = std::move(task)] {
            const auto start = Clock::now();
            const double cpuStart = bench::threadCPUSeconds();
            task();
            longestCpuSeconds = std::max(longestCpuSeconds, bench::threadCPUSeconds() - cpuStart);
            longest = std::max(longest, Clock::now() - start);
        };
    }
};

struct LinkedProject {
    fs::path assembly;
    std::shared_ptr<TimedExecutor> main = std::make_shared<TimedExecutor>();
    // What the windows opening the project share, its file registry on the timed executor.
    std::shared_ptr<EditorProcess> process =
        std::make_shared<EditorProcess>(FileRegistry::Configuration{main});

    LinkedProject() {
        // Opening a file writes the restore list: into a scratch folder, not the user's.
        ::setenv("XDG_DATA_HOME", scratchFolder("zintrel-lifecycle-bench-data").c_str(), 1);
        const fs::path folder = scratchFolder("zintrel-lifecycle-bench");
        std::vector<DOdi::AssemblyEntry> entries;
        for (int i = 0; i < 20; ++i) {
            DOdi::PartV1_0 part = fiftyFeaturePart();
            part.name = "Part " + std::to_string(i);
            const std::string name = "part" + std::to_string(i) + ".zpart";
            FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part}, folder / name);
            entries.push_back(DOdi::AssemblyEntry::externalPart({name, part.id(), std::nullopt}));
        }
        assembly = folder / "linked.zassembly";
        FileIOActor().save(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Linked"), DOdi::Assembly("Linked", entries, {}, {})},
                           assembly);
    }
};

void OpenLinkedAssembly(benchmark::State& state) {
    static LinkedProject project;
    Clock::duration longest{0};
    double longestCpuSeconds = 0;
    for (auto _ : state) {
        const auto hub = EditorHub::create(project.process, std::make_shared<IdleSceneFactory>());
        hub->setupScenes();
        project.main->longest = {};
        project.main->longestCpuSeconds = 0;
        bool opened = false;
        const auto start = Clock::now();
        hub->windowDocuments().loadDocument(project.assembly, [&](std::exception_ptr error) {
            if (error) std::abort();
            opened = true;
        });
        if (!project.main->inner->runUntil(
                [&] { return opened && hub->documentSessions().linkedSessions().size() == 20; },
                std::chrono::seconds(30)))
            std::abort();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        longest = std::max(longest, project.main->longest);
        longestCpuSeconds = std::max(longestCpuSeconds, project.main->longestCpuSeconds);
        hub->windowDocuments().closeSession();
        project.main->inner->runReady();
    }
    state.counters["longestMainStepMs"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["longestMainStepCpuMs"] = 1e3 * longestCpuSeconds;
}
BENCHMARK(OpenLinkedAssembly)->UseManualTime()->Unit(benchmark::kMillisecond);

DOdi::PartV1_0 smallPart(int i) {
    const DOdi::Sketch sketch = square(1 + i % 7);
    return DOdi::PartV1_0(UUID::random(), "Part " + std::to_string(i), {sketch, extrusion(sketch.id())}, {},
                          DOdi::UnitSystem::mmgs, {});
}

struct LargeAssemblyWindow {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<EditorHub> hub = idleWindow(main);

    explicit LargeAssemblyWindow(bool transformOnly) {
        std::vector<DOdi::AssemblyEntry> entries;
        for (int i = 0; i < 1000; ++i) entries.push_back(DOdi::AssemblyEntry::inlinePart(smallPart(i)));
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        session = OpenFileSession::create(smallPart(0), std::nullopt, services);
        session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Large"), DOdi::Assembly("Large", entries, {}, {})});
        hub->documentSessions().setPrimarySession(session);
        hub->setupScenes();
        hub->pushUndoCheckpoint();
        DOdi::Assembly changed = std::get<DOdi::Assembly>(session->document()->content);
        if (transformOnly) {
            changed.entries[500].transform.position = {1, 2, 3};
        } else {
            changed.mates.emplace_back(UUID::random(), DOdi::MateKind::lock,
                                       DOdi::GeometricReference(changed.entries[0].id(), UUID::random(),
                                                                DOdi::FaceSelector::extrudeTop()),
                                       std::nullopt, std::nullopt, false);
        }
        hub->updateAssembly(changed, !transformOnly);
    }
    // What the end queued on the main executor holds the session and the hub: it runs, or they and
    // their documents are never freed.
    ~LargeAssemblyWindow() {
        session->stopAll();
        main->runReady();
    }
};

void UndoRedo(benchmark::State& state) {
    const bool transformOnly = state.range(0) == 1;
    LargeAssemblyWindow window(transformOnly);
    bool light = false;
    window.hub->undoCheckpoints().setOnUndoRedoPerformed([&](bool flag) { light = flag; });
    for (auto _ : state) {
        window.hub->undoCheckpoints().undo();
        window.hub->undoCheckpoints().redo();
    }
    if (light != transformOnly) std::abort();
    state.SetItemsProcessed(2 * static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(transformOnly ? "transformOnly" : "full");
}
BENCHMARK(UndoRedo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
