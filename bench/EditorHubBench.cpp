// The editor hub on a large assembly and in a sketch drag.
//
// The assembly has four levels: a root of 10 sub-assemblies, each of 10 sub-assemblies of 10 parts,
// 1,110 entries holding 1,000 parts of 50 features (25 square sketches, each extruded). The
// selection is a feature of the last part, so every search walks the whole tree.
//
// - SelectedPathAndCurrentPart: the path of the selected feature found, then the current part read
//   (copied out). Goal: under 200 µs.
//   SelectThenPathAndCurrentPart: the same after a new selection (alternating between the
//   last two parts' last features), which walks the tree again: the selection's assignment runs
//   the scene switch, which finds the path the reads after it reuse.
// - AllPartsWithTransforms: the 1,000 occurrences with their world placements. Goal: under 1 ms.
//   Each occurrence is a copy of its part (the data source hands out values); CopyParts copies
//   the same 1,000 parts alone, AssemblyComponentPathMap walks the tree copying no part.
// - CurrentPartWrite/Assembly, /PartDocument: a part caching a 10 MB mesh written back as the
//   current part, inside the assembly and as a part document; the mesh is shared, never copied
//   (checked). Goal: under 300 µs.
// - SwitchSceneUnchanged/PartDocument, /Assembly: choosing the active scene again when nothing
//   changed. Goal: under 5 µs.
// - DragStep: one step of a point drag as the sketch scene hands it over: the 200-segment slots
//   sketch (one corner moved) written through updateCurrentSketch into a part of 50 features where
//   an extrude keeps profiles of it, with the scenes wired. DragStepProfiles is the kernel's part
//   edit alone (stale marks, replacement, profile regeneration); the hub's share is the difference.
//   Goal for the hub's share: under 0.2 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchmarkSketches.hpp"
#include "EditorHubBenchSupport.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {
namespace {

using namespace benchmarks;

DOdi::Assembly level(int depth) {
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < 10; ++i) {
        DOdi::AssemblyEntry entry = depth == 2 ? DOdi::AssemblyEntry::inlinePart(fiftyFeaturePart())
                                               : DOdi::AssemblyEntry::inlineAssembly(level(depth + 1));
        entry.transform.position = {static_cast<double>(i), 0, static_cast<double>(depth)};
        entries.push_back(std::move(entry));
    }
    return DOdi::Assembly("Level", std::move(entries), {}, {});
}

const DOdi::PartV1_0& lastPart(const DOdi::Assembly& root) {
    const DOdi::Assembly* at = &root;
    while (const DOdi::Assembly* sub = at->entries.back().subAssembly()) at = sub;
    return std::get<DOdi::InlinePart>(at->entries.back().kind).part;
}

// A window on a document, its session kept alive with it.
struct Window {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<EditorHub> hub = idleWindow(main);

    explicit Window(DOdi::PartV1_0 part, DOdi::DocumentContent content) {
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        session = OpenFileSession::create(std::move(part), std::nullopt, services);
        session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bench"), std::move(content)});
        hub->documentSessions().setPrimarySession(session);
        hub->setupScenes();
    }
    // What the end queued on the main executor holds the session and the hub: it runs, or they and
    // their documents are never freed.
    ~Window() {
        session->stopAll();
        main->runReady();
    }
};

Window& assemblyWindow() {
    static Window window(fiftyFeaturePart(), level(0));
    static const bool selected = [] {
        const DOdi::Assembly& root = std::get<DOdi::Assembly>(window.session->document()->content);
        window.hub->documentSessions().setSelectedFeatureID(lastPart(root).features.back().id());
        return true;
    }();
    (void)selected;
    return window;
}

// The assembly's window, or a new one (kept in `own`) on a part document of 50 features with its
// last feature selected.
Window* benchWindow(bool inAssembly, std::unique_ptr<Window>& own) {
    if (inAssembly) return &assemblyWindow();
    const DOdi::PartV1_0 part = fiftyFeaturePart();
    own = std::make_unique<Window>(part, part);
    own->hub->documentSessions().setSelectedFeatureID(part.features.back().id());
    return own.get();
}

void SelectedPathAndCurrentPart(benchmark::State& state) {
    Window& window = assemblyWindow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.hub->documentSessions().selectedPartPath());
        benchmark::DoNotOptimize(window.hub->currentPart());
    }
    state.counters["pathLength"] =
        static_cast<double>(window.hub->documentSessions().selectedPartPath().size());
}
BENCHMARK(SelectedPathAndCurrentPart)->Unit(benchmark::kMicrosecond);

void SelectThenPathAndCurrentPart(benchmark::State& state) {
    Window& window = assemblyWindow();
    const DOdi::Assembly& root = std::get<DOdi::Assembly>(window.session->document()->content);
    const DOdi::Assembly& last = *root.entries.back().subAssembly()->entries.back().subAssembly();
    const UUID ids[2] = {std::get<DOdi::InlinePart>(last.entries[8].kind).part.features.back().id(),
                         std::get<DOdi::InlinePart>(last.entries[9].kind).part.features.back().id()};
    int turn = 0;
    for (auto _ : state) {
        window.hub->documentSessions().setSelectedFeatureID(ids[turn ^= 1]);
        benchmark::DoNotOptimize(window.hub->documentSessions().selectedPartPath());
        benchmark::DoNotOptimize(window.hub->currentPart());
    }
    window.hub->documentSessions().setSelectedFeatureID(lastPart(root).features.back().id());
}
BENCHMARK(SelectThenPathAndCurrentPart)->Unit(benchmark::kMicrosecond);

void AllPartsWithTransforms(benchmark::State& state) {
    Window& window = assemblyWindow();
    std::size_t count = 0;
    for (auto _ : state) {
        const auto parts = window.hub->allAssemblyPartsWithTransforms();
        count = parts.size();
        benchmark::DoNotOptimize(parts);
    }
    state.counters["parts"] = static_cast<double>(count);
}
BENCHMARK(AllPartsWithTransforms)->Unit(benchmark::kMicrosecond);

void CopyParts(benchmark::State& state) {
    Window& window = assemblyWindow();
    std::vector<const DOdi::PartV1_0*> sources;
    const DOdi::Assembly& root = std::get<DOdi::Assembly>(window.session->document()->content);
    for (const auto& a : root.entries)
        for (const auto& b : a.subAssembly()->entries)
            for (const auto& c : b.subAssembly()->entries) sources.push_back(&std::get<DOdi::InlinePart>(c.kind).part);
    for (auto _ : state) {
        std::vector<DOdi::PartV1_0> copies;
        copies.reserve(sources.size());
        for (const DOdi::PartV1_0* part : sources) copies.push_back(*part);
        benchmark::DoNotOptimize(copies);
    }
    state.counters["parts"] = static_cast<double>(sources.size());
}
BENCHMARK(CopyParts)->Unit(benchmark::kMicrosecond);

void AssemblyComponentPathMap(benchmark::State& state) {
    Window& window = assemblyWindow();
    for (auto _ : state) benchmark::DoNotOptimize(window.hub->assemblyComponentPathMap());
}
BENCHMARK(AssemblyComponentPathMap)->Unit(benchmark::kMicrosecond);

void CurrentPartWrite(benchmark::State& state, bool inAssembly) {
    std::unique_ptr<Window> partWindow;
    Window* window = benchWindow(inAssembly, partWindow);
    DOdi::PartV1_0 part = *window->hub->currentPart();
    part.cache.cachedMesh = tenMegabyteMesh();
    const Mesh* mesh = part.cache.cachedMesh.get();
    for (auto _ : state) {
        if (!window->hub->documentSessions().setCurrentPart(part))
            state.SkipWithError("the write landed nowhere");
    }
    if (window->hub->currentPart()->cache.cachedMesh.get() != mesh) state.SkipWithError("the mesh was copied");
}
BENCHMARK_CAPTURE(CurrentPartWrite, Assembly, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CurrentPartWrite, PartDocument, false)->Unit(benchmark::kMicrosecond);

void SwitchSceneUnchanged(benchmark::State& state, bool inAssembly) {
    std::unique_ptr<Window> partWindow;
    Window* window = benchWindow(inAssembly, partWindow);
    window->hub->sceneSwitching().switchScene();
    for (auto _ : state) window->hub->sceneSwitching().switchScene();
}
BENCHMARK_CAPTURE(SwitchSceneUnchanged, PartDocument, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SwitchSceneUnchanged, Assembly, true)->Unit(benchmark::kMicrosecond);

// The slots sketch first in a part of 50 features, with an extrude keeping the first slot's
// outline and regenerating it on every edit.
DOdi::PartV1_0 dragPart() {
    const DOdi::Sketch slots = benchmarks::slotsSketch(UUID::random());
    const DOdi::Extrude pad = extrusion(slots.id());
    DOdi::PartV1_0 part = fiftyFeaturePart();
    part.features.erase(part.features.begin() + 48, part.features.end());
    part.features.insert(part.features.begin(), {DOdi::Feature(slots), DOdi::Feature(pad)});
    const std::vector<DOdi::ProfileSegment> outline(slots.segments().begin(), slots.segments().begin() + 4);
    part.cache.setProfile(pad.id(), {DOdi::Profile{outline, std::vector<std::int64_t>{0, 1, 2, 3}}}, {});
    return part;
}

void DragStep(benchmark::State& state) {
    const DOdi::PartV1_0 part = dragPart();
    Window window(part, part);
    window.hub->documentSessions().setSelectedFeatureID(part.features.front().id());
    DOdi::Sketch sketch = *part.features.front().sketch();
    double dx = 0.01;
    for (auto _ : state) {
        sketch.moveEndpoint(DOdi::EndpointRef::end(0), {dx, 0});
        dx = -dx;
        window.hub->updateCurrentSketch(sketch);
    }
}
BENCHMARK(DragStep)->Unit(benchmark::kMicrosecond);

void DragStepProfiles(benchmark::State& state) {
    const DOdi::PartV1_0 start = dragPart();
    DOdi::PartV1_0 part = start;
    DOdi::Sketch sketch = *start.features.front().sketch();
    double dx = 0.01;
    for (auto _ : state) {
        sketch.moveEndpoint(DOdi::EndpointRef::end(0), {dx, 0});
        dx = -dx;
        DOdi::updateSketch(part, sketch);
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(DragStepProfiles)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zintrel
