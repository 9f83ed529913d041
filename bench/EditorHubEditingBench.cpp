// Editing commands of the hub on large assemblies.
//
// - AddMate: addMate on an assembly of 20 inline parts of 50 features with 30 mates (19 stacking
//   the parts' extrudes, 11 parallel), the whole command with its undo step and solve; solveMs is
//   the mate solve of the same 31 mates by itself, run after each command, and hubShareMs the mean
//   difference in CPU time (as noisy as the solve is). Goal: the hub's share under 1 ms. Counted
//   exactly under callgrind, one addMate is the solve's instructions plus about 0.65 million.
// - Duplicate, Remove: duplicating the middle entry of an assembly of 1,000 entries (each an inline
//   part of a sketch and its extrude), which shares its part, and removing the copy again, which
//   unshares it; each with its undo step. Goal: under 1 ms each.
// The undo history is emptied between iterations, outside the timed part.
#include <benchmark/benchmark.h>

#include <chrono>

#include "EditorHubBenchSupport.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

namespace zintrel {
namespace {

using namespace benchmarks;
using Clock = std::chrono::steady_clock;

struct AssemblyWindow {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<EditorHub> hub = idleWindow(main);

    explicit AssemblyWindow(DOdi::Assembly assembly) {
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        session = OpenFileSession::create(fiftyFeaturePart(), std::nullopt, services);
        session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bench"), std::move(assembly)});
        hub->documentSessions().setPrimarySession(session);
        hub->setupScenes();
    }
    // What the end queued on the main executor holds the session and the hub: it runs, or they and
    // their documents are never freed.
    ~AssemblyWindow() {
        session->stopAll();
        main->runReady();
    }

    const DOdi::Assembly& assembly() const { return std::get<DOdi::Assembly>(session->document()->content); }
    // Outside the timed part: the history, and the tasks cancelled meanwhile.
    void forget() {
        hub->undoCheckpoints().setUndoManager({});
        main->runReady();
    }
};

const UUID& extrudeId(const DOdi::AssemblyEntry& entry, int index) {
    return std::get<DOdi::InlinePart>(entry.kind).part.features[static_cast<std::size_t>(2 * index + 1)].id();
}

DOdi::Assembly matedAssembly() {
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < 20; ++i) {
        DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(fiftyFeaturePart());
        entry.transform.position = {3.0 * i, 0, 0};
        entries.push_back(std::move(entry));
    }
    std::vector<DOdi::AssemblyMate> mates;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        mates.emplace_back(UUID::random(), DOdi::MateKind::coincident,
                           DOdi::GeometricReference(entries[i].id(), extrudeId(entries[i], 0), DOdi::FaceSelector::extrudeTop()),
                           DOdi::GeometricReference(entries[i + 1].id(), extrudeId(entries[i + 1], 0),
                                                    DOdi::FaceSelector::extrudeBottom()),
                           0.0, false);
    }
    for (std::size_t i = 0; i < 11; ++i) {
        mates.emplace_back(UUID::random(), DOdi::MateKind::parallel,
                           DOdi::GeometricReference(entries[i].id(), extrudeId(entries[i], 1), DOdi::FaceSelector::extrudeTop()),
                           DOdi::GeometricReference(entries[i + 2].id(), extrudeId(entries[i + 2], 1), DOdi::FaceSelector::extrudeTop()),
                           std::nullopt, false);
    }
    return DOdi::Assembly("Mated", std::move(entries), {}, std::move(mates));
}

DOdi::AssemblyMate newMate(const DOdi::Assembly& assembly) {
    return DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::parallel,
                              DOdi::GeometricReference(assembly.entries[3].id(), extrudeId(assembly.entries[3], 2),
                                                       DOdi::FaceSelector::extrudeTop()),
                              DOdi::GeometricReference(assembly.entries[17].id(), extrudeId(assembly.entries[17], 2),
                                                       DOdi::FaceSelector::extrudeTop()),
                              std::nullopt, false);
}

// Each iteration times the whole addMate, then the solve of the same assembly alone; the counter
// hubShareMs is the mean difference in CPU time, iteration by iteration.
void AddMate(benchmark::State& state) {
    AssemblyWindow window(matedAssembly());
    const DOdi::Assembly original = window.assembly();
    const DOdi::AssemblyMate mate = newMate(original);
    DOdi::Assembly withMate = original;
    withMate.mates.push_back(mate);
    LogCapture quiet;  // the "[addMate]" line of every call
    double share = 0;
    double solveTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = bench::threadCPUSeconds();
        window.hub->assemblyEditing().addMate(mate);
        const double addCpu = bench::threadCPUSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const double solveStart = bench::threadCPUSeconds();
        benchmark::DoNotOptimize(AssemblyMateBridge::solve(withMate, original.entries[0].id(), std::nullopt, {}));
        const double solveCpu = bench::threadCPUSeconds() - solveStart;
        share += addCpu - solveCpu;
        solveTotal += solveCpu;
        window.hub->updateAssembly(original, false);
        window.forget();
        quiet.clear();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["hubShareMs"] = 1000 * share / iterations;
    state.counters["solveMs"] = 1000 * solveTotal / iterations;
}
BENCHMARK(AddMate)->UseManualTime()->Unit(benchmark::kMillisecond);

DOdi::Assembly thousandEntries() {
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        const DOdi::Sketch sketch = square(1 + i % 7);
        entries.push_back(DOdi::AssemblyEntry::inlinePart(
            DOdi::PartV1_0(UUID::random(), "Part " + std::to_string(i), {sketch, extrusion(sketch.id())}, {}, DOdi::UnitSystem::mmgs, {})));
    }
    return DOdi::Assembly("Large", std::move(entries), {}, {});
}

void DuplicateAndRemove(benchmark::State& state) {
    const bool timeRemove = state.range(0) == 1;
    AssemblyWindow window(thousandEntries());
    const UUID middle = window.assembly().entries[500].id();
    for (auto _ : state) {
        auto start = Clock::now();
        window.hub->assemblyEditing().duplicateAssemblyEntry(middle);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const UUID copy = *window.hub->documentSessions().newlyCreatedFeatureID();
        start = Clock::now();
        window.hub->assemblyEditing().removeAssemblyEntry(copy);
        if (timeRemove) seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (window.assembly().entries.size() != 1000 || !window.assembly().sharedParts.empty()) std::abort();
        window.forget();
    }
    state.SetLabel(timeRemove ? "remove" : "duplicate");
}
BENCHMARK(DuplicateAndRemove)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
