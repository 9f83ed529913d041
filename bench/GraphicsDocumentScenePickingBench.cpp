// The document scene's picking and assembly display on the main thread: a hover over the Test
// Scene part (a full B-rep hit test, and the face overlay when the face changes), a click among
// ten assembly parts of 100,000 triangles in all, and one frame applying twenty part updates with
// their face maps. The figures are CPU time of the main thread's work; the renderer's upload runs
// later on its own thread.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <thread>

#include "GraphicsBenchSupport.hpp"
#include "RenderScenes.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

namespace {

using namespace zintrel;

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Hovering the Test Scene part seen from above (framed by resetCamera in a 640 x 480 view): the
// pointer goes from solid to solid, so every move hits a face and most change it (a new overlay
// where the face is planar).
void BM_HoverTestScene(benchmark::State& state) {
    bench::HeadlessScene headless(640, 480);
    auto document = std::make_shared<render::PartDocument>(DOdi::testSceneDocument());
    VulkanDocumentScene scene(document);
    scene.setViewportSize(640, 480);
    scene.attachToScene(headless.scene);
    while (!(scene.currentDisplayedQuality() == TriangulationQuality::standard && scene.refreshTask()->isFinished())) {
        scene.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    scene.update();
    scene.resetCamera();
    scene.setFaceSelectionEnabled(true);
    // Where the thirteen solids show, looked up in the render tool's picture of part:testScene.
    constexpr std::array<std::array<float, 2>, 13> solids{{{285, 133}, {355, 133}, {422, 137}, {215, 205}, {280, 198},
                                                          {355, 205}, {425, 203}, {285, 275}, {355, 275}, {425, 275},
                                                          {285, 345}, {355, 345}, {425, 345}}};
    std::size_t step = 0;
    int hits = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto [x, y] = solids[step++ % solids.size()];
        const double before = threadCPUSeconds();
        scene.handleInput(InputEvent::PointerMove{x, y});
        cpu += threadCPUSeconds() - before;
        hits += scene.selectedFaceId() ? 1 : 0;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["planar_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["faces"] = static_cast<double>(scene.cachedSnapshot()->faces().size());
}
BENCHMARK(BM_HoverTestScene)->Unit(benchmark::kMillisecond)->Iterations(200);

// An assembly document of `count` cubes whose refresh computes nothing: the test hands the updates in.
struct QuietAssembly {
    bench::HeadlessScene headless{640, 480};
    std::shared_ptr<render::AssemblyDocument> document;
    std::unique_ptr<VulkanDocumentScene> scene;

    QuietAssembly(int count, double spacing) {
        DOdi::Assembly assembly("Bench", {}, {}, {});
        for (int i = 0; i < count; ++i) {
            DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cylinder(1, 2));
            entry.transform.position = {spacing * (i % 5), spacing * (i / 5), 0};
            assembly.entries.push_back(std::move(entry));
        }
        document = std::make_shared<render::AssemblyDocument>(
            DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bench"), std::move(assembly)});
        VulkanDocumentScene::Settings settings;
        settings.passes = {};
        scene = std::make_unique<VulkanDocumentScene>(document, settings);
        scene->setViewportSize(640, 480);
        scene->attachToScene(headless.scene);
    }
    void hand(std::vector<PerPartMeshUpdate> updates) {
        scene->pendingPartUpdates()->withLock([&](std::vector<PerPartMeshUpdate>& list) { list = std::move(updates); });
    }
};

void BM_AssemblyPickTenParts(benchmark::State& state) {
    QuietAssembly view(10, 3);
    // Ten spheres of 10,000 triangles (100,000 in all), one per part.
    const auto sphere = std::make_shared<const Mesh>(render::uvSphere(1.2F, 100, 51));
    std::vector<PerPartMeshUpdate> updates;
    for (const auto& entry : view.document->allAssemblyPartsWithTransforms()) {
        PerPartMeshUpdate update;
        update.entryId = entry.id;
        update.untransformedMesh = sphere;
        update.generation = view.scene->refreshGeneration();
        updates.push_back(std::move(update));
    }
    const auto triangles = static_cast<double>(10 * sphere->indices.size() / 3);
    view.hand(std::move(updates));
    view.scene->update();
    view.scene->resetCamera();
    int step = 0, hits = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto x = static_cast<float>(100 + (step * 41) % 440), y = static_cast<float>(120 + (step * 29) % 240);
        ++step;
        const double before = threadCPUSeconds();
        hits += view.scene->hitTestAssemblyParts(x, y) ? 1 : 0;
        cpu += threadCPUSeconds() - before;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["triangles"] = triangles;
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AssemblyPickTenParts)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ApplyTwentyPartUpdates(benchmark::State& state) {
    QuietAssembly view(20, 3);
    // One evaluated cylinder's B-rep and standard mesh with its GPU arrays, as a pass hands them in.
    const DOdi::PartV1_0 part = DOdi::Primitives::cylinder(1, 2);
    const auto store = DOdi::evaluate(part).store;
    const auto snapshot = std::make_shared<const BRepSnapshot>(store->snapshot());
    const auto mesh = std::make_shared<const Mesh>(Triangulation::triangulate(*store, Triangulation::Options::defaultOptions()));
    const auto shared = std::make_shared<const DOdi::PartV1_0>(part);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PerPartMeshUpdate> updates;
        for (const auto& entry : view.document->allAssemblyPartsWithTransforms()) {
            PerPartMeshUpdate update;
            update.entryId = entry.id;
            update.untransformedMesh = mesh;
            update.gpuVertices = makeGPUVertices(*mesh);
            update.gpuIndices = mesh->indices;
            update.wireframeEdgeIndices = extractEdges(mesh->indices);
            update.snapshot = snapshot;
            update.quality = TriangulationQuality::standard;
            update.generation = view.scene->refreshGeneration();
            update.material = partMaterial(part);
            update.part = shared;
            updates.push_back(std::move(update));
        }
        view.hand(std::move(updates));
        state.ResumeTiming();
        const double before = threadCPUSeconds();
        view.scene->update();
        cpu += threadCPUSeconds() - before;
        state.PauseTiming();
        if (view.scene->assemblyFaceMap().size() != 20) state.SkipWithError("the updates were not applied");
        view.scene->refresh();  // a new generation, so that the next round applies anew
        view.headless.runFrames(2);
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplyTwentyPartUpdates)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
