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
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {
namespace {

// Scenes that do nothing, so the hub's own work is what is timed.
class IdleDocumentScene final : public DocumentSceneControl {
public:
    void setOnProcessingChanged(std::function<void(bool)>) override {}
    void setOnError(std::function<void(const std::exception&)>) override {}
    void setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane&)>) override {}
    void setOnNoFaceClicked(std::function<void()>) override {}
    void refresh() override {}
    void refreshAssemblyTransforms() override {}
    void refreshMaterial() override {}
    bool drainPendingToCache() override { return false; }
    bool showWireframe() const override { return false; }
    void setShowWireframe(bool) override {}
    bool debugUVPreview() const override { return false; }
    void setDebugUVPreview(bool) override {}
    bool faceSelectionEnabled() const override { return false; }
    void setFaceSelectionEnabled(bool) override {}
    void clearFaceSelection() override {}
    void setPartVisibility(std::optional<UUID>) override {}
    void setScopedVisibility(const UUID&) override {}
    std::optional<UUID> selectedAssemblyEntryId() const override { return std::nullopt; }
    DOdi::CameraState getCameraState() const override { return {}; }
    void applyCameraState(const DOdi::CameraState&) override {}
    void resetCamera() override {}
    void focusOnSelection() override {}
};

class IdleSketchScene final : public SketchSceneControl {
public:
    SketchEditor* editor() override { return nullptr; }
    const SketchEditor* editor() const override { return nullptr; }
    void setEditorMode(const SketchEditorMode&) override {}
    void setOnEditorModeChanged(std::function<void(const SketchEditorMode&)>) override {}
    void setOnShowSketchContextMenu(
        std::function<void(const std::vector<EditorAction::ConstraintEntry>&, const std::vector<EditorAction::ConstraintEntry>&,
                           float, float)>) override {}
    void setOnRequestConstraintValueInput(std::function<void(std::int64_t, double, DOdi::UnitKind, bool, float, float)>) override {}
    void setOnSelectionChanged(std::function<void(const std::vector<DOdi::EndpointRef>&)>) override {}
    void setPollDocumentCache(std::function<bool()>) override {}
    void refreshFromViewModel() override {}
    void updateSketch(const DOdi::Sketch&) override {}
    bool hasSelection() const override { return false; }
    bool canPaste() const override { return false; }
    void copySelection() override {}
    void cutSelection() override {}
    void deleteSelection() override {}
    void exitTool() override {}
    void pasteClipboard() override {}
    void pasteClipboardGeometryOnly() override {}
    void clearEditorSelection() override {}
    void resetCamera() override {}
    void centerOnSelection() override {}
};

class IdleSceneFactory final : public SceneFactory {
public:
    std::shared_ptr<DocumentSceneControl> makeDocumentScene(std::weak_ptr<CADDocumentDataSource>) override {
        return std::make_shared<IdleDocumentScene>();
    }
    std::shared_ptr<SketchSceneControl> makeSketchScene(std::weak_ptr<CADDocumentDataSource>) override {
        return std::make_shared<IdleSketchScene>();
    }
};

DOdi::Sketch square(double size) {
    using DOdi::ProfileSegment;
    return DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy,
                        {ProfileSegment::line({0, 0}, {size, 0}), ProfileSegment::line({size, 0}, {size, size}),
                         ProfileSegment::line({size, size}, {0, size}), ProfileSegment::line({0, size}, {0, 0})},
                        {}, {}, {});
}

DOdi::Extrude extrusion(const UUID& sketchId) {
    return DOdi::Extrude(UUID::random(), "Extrude", sketchId, 5, Angle::zero(), DOdi::BooleanOperation::none);
}

// 25 squares, each extruded.
DOdi::PartV1_0 fiftyFeaturePart() {
    std::vector<DOdi::Feature> features;
    for (int i = 0; i < 25; ++i) {
        const DOdi::Sketch sketch = square(1 + i);
        features.emplace_back(sketch);
        features.emplace_back(extrusion(sketch.id()));
    }
    return DOdi::PartV1_0(UUID::random(), "Part", std::move(features), {}, DOdi::UnitSystem::mmgs, {});
}

// About 10 MB: 280,000 vertices with normals and as many triangles' worth of indices.
std::shared_ptr<const Mesh> tenMegabyteMesh() {
    auto mesh = std::make_shared<Mesh>();
    constexpr std::uint32_t count = 280000;
    for (std::uint32_t i = 0; i < count; ++i) {
        mesh->vertices.push_back({static_cast<float>(i % 500), static_cast<float>(i / 500), 0});
        mesh->normals.push_back({0, 0, 1});
    }
    for (std::uint32_t i = 0; i + 2 < count; ++i) mesh->indices.insert(mesh->indices.end(), {i, i + 1, i + 2});
    return mesh;
}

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
    std::shared_ptr<RootViewModel> hub = RootViewModel::create(std::make_shared<IdleSceneFactory>());

    explicit Window(DOdi::PartV1_0 part, DOdi::DocumentContent content) {
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        session = OpenFileSession::create(std::move(part), std::nullopt, services);
        session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bench"), std::move(content)});
        hub->setPrimarySession(session);
        hub->setupScenes();
    }
    ~Window() { session->stopAll(); }
};

Window& assemblyWindow() {
    static Window window(fiftyFeaturePart(), level(0));
    static const bool selected = [] {
        const DOdi::Assembly& root = std::get<DOdi::Assembly>(window.session->document()->content);
        window.hub->setSelectedFeatureID(lastPart(root).features.back().id());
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
    own->hub->setSelectedFeatureID(part.features.back().id());
    return own.get();
}

void SelectedPathAndCurrentPart(benchmark::State& state) {
    Window& window = assemblyWindow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.hub->selectedPartPath());
        benchmark::DoNotOptimize(window.hub->currentPart());
    }
    state.counters["pathLength"] = static_cast<double>(window.hub->selectedPartPath().size());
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
        window.hub->setSelectedFeatureID(ids[turn ^= 1]);
        benchmark::DoNotOptimize(window.hub->selectedPartPath());
        benchmark::DoNotOptimize(window.hub->currentPart());
    }
    window.hub->setSelectedFeatureID(lastPart(root).features.back().id());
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
        if (!window->hub->setCurrentPart(part)) state.SkipWithError("the write landed nowhere");
    }
    if (window->hub->currentPart()->cache.cachedMesh.get() != mesh) state.SkipWithError("the mesh was copied");
}
BENCHMARK_CAPTURE(CurrentPartWrite, Assembly, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CurrentPartWrite, PartDocument, false)->Unit(benchmark::kMicrosecond);

void SwitchSceneUnchanged(benchmark::State& state, bool inAssembly) {
    std::unique_ptr<Window> partWindow;
    Window* window = benchWindow(inAssembly, partWindow);
    window->hub->switchScene();
    for (auto _ : state) window->hub->switchScene();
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
    window.hub->setSelectedFeatureID(part.features.front().id());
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
