// The document scene's picking, assembly display and dragging on the main thread: a hover over
// the Test Scene part (a full B-rep hit test, and the face overlay when the face changes), a click
// among ten assembly parts of 100,000 triangles in all, one frame applying twenty part updates with
// their face maps, a drag step and a drag's commit in an assembly of twenty entries tied by thirty
// mates, a mate surface pick on the wheel-axle, and the overlay of one face alone (a cylinder's
// round top, a plate's top with fifty round holes, a cylinder's side). The figures are CPU time of
// the main thread's work; the renderer's upload runs later on its own thread.
#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>
#include <chrono>
#include <functional>
#include <thread>

#include "GraphicsBenchSupport.hpp"
#include "RenderScenes.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;

// Frames until the scene's refresh has come to rest, and one more to take its last result.
void settle(VulkanDocumentScene& scene, const std::function<bool()>& done) {
    while (!done()) {
        scene.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    scene.update();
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
    settle(scene, [&] {
        return scene.currentDisplayedQuality() == TriangulationQuality::standard && scene.refreshTask()->isFinished();
    });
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
        const double before = bench::threadCPUSeconds();
        scene.handleInput(InputEvent::PointerMove{x, y});
        cpu += bench::threadCPUSeconds() - before;
        hits += scene.selectedFaceId() ? 1 : 0;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["planar_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["faces"] = static_cast<double>(scene.cachedSnapshot()->faces().size());
}
BENCHMARK(BM_HoverTestScene)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));

// An assembly document of `count` cubes whose refresh computes nothing: the test hands the updates in.
struct QuietAssembly {
    bench::HeadlessScene headless{640, 480};
    std::shared_ptr<render::AssemblyDocument> document;
    std::unique_ptr<VulkanDocumentScene> scene;

    QuietAssembly(int count, double spacing) : QuietAssembly(cylinders(count, spacing)) {}
    static DOdi::Assembly cylinders(int count, double spacing) {
        DOdi::Assembly assembly("Bench", {}, {}, {});
        for (int i = 0; i < count; ++i) {
            DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cylinder(1, 2));
            entry.transform.position = {spacing * (i % 5), spacing * (i / 5), 0};
            assembly.entries.push_back(std::move(entry));
        }
        return assembly;
    }
    explicit QuietAssembly(DOdi::Assembly assembly) {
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
    // Every part shown with the same mesh in its own frame, framed by resetCamera().
    void showAll(const std::shared_ptr<const Mesh>& mesh) {
        std::vector<PerPartMeshUpdate> updates;
        for (const auto& entry : document->allAssemblyPartsWithTransforms()) {
            PerPartMeshUpdate update;
            update.entryId = entry.id;
            update.untransformedMesh = mesh;
            update.generation = scene->refreshGeneration();
            updates.push_back(std::move(update));
        }
        hand(std::move(updates));
        scene->update();
        scene->resetCamera();
    }
    // Where a world point shows in the 640 x 480 view.
    Vec2f screenOf(Vec3d world) const {
        const OrbitCamera& camera = scene->orbitCamera();
        const Vec4f clip = camera.getProjectionMatrix() *
                           (camera.getViewMatrix() * Vec4f(static_cast<float>(world.x), static_cast<float>(world.y),
                                                           static_cast<float>(world.z), 1));
        return {(clip.x / clip.w + 1) * 320.0F, (clip.y / clip.w + 1) * 240.0F};
    }
};

void BM_AssemblyPickTenParts(benchmark::State& state) {
    QuietAssembly view(10, 3);
    // Ten spheres of 10,000 triangles (100,000 in all), one per part.
    const auto sphere = std::make_shared<const Mesh>(render::uvSphere(1.2F, 100, 51));
    const auto triangles = static_cast<double>(10 * sphere->indices.size() / 3);
    view.showAll(sphere);
    int step = 0, hits = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto x = static_cast<float>(100 + (step * 41) % 440), y = static_cast<float>(120 + (step * 29) % 240);
        ++step;
        const double before = bench::threadCPUSeconds();
        hits += view.scene->hitTestAssemblyParts(x, y) ? 1 : 0;
        cpu += bench::threadCPUSeconds() - before;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["triangles"] = triangles;
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AssemblyPickTenParts)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(100));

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
        const double before = bench::threadCPUSeconds();
        view.scene->update();
        cpu += bench::threadCPUSeconds() - before;
        state.PauseTiming();
        if (view.scene->assemblyFaceMap().size() != 20) state.SkipWithError("the updates were not applied");
        view.scene->refresh();  // a new generation, so that the next round applies anew
        view.headless.runFrames(2);
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplyTwentyPartUpdates)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(30));

// Twenty cylinders of radius 1 and height 2 in a column, each coaxial with the one below and the
// first eleven pairs also stacked (top on bottom): thirty mates. The entries start off their
// solved places, so the first solve has work to do; the first entry is held fixed.
DOdi::Assembly matedColumn() {
    DOdi::Assembly assembly = QuietAssembly::cylinders(20, 0);
    const auto face = [&](std::size_t i, DOdi::FaceSelector selector) {
        UUID extrude;
        for (const DOdi::Feature& feature : std::get<DOdi::InlinePart>(assembly.entries[i].kind).part.features) {
            if (const auto* found = std::get_if<DOdi::Extrude>(&feature.value())) extrude = found->id();
        }
        return DOdi::GeometricReference(assembly.entries[i].id(), extrude, selector);
    };
    for (std::size_t i = 1; i < assembly.entries.size(); ++i) {
        assembly.entries[i].transform.position = {0.3 * static_cast<double>(i % 3), 0.2, 2.5 * static_cast<double>(i)};
        assembly.mates.emplace_back(UUID::random(), DOdi::MateKind::coaxial, face(i - 1, DOdi::FaceSelector::extrudeSide(0)),
                                    face(i, DOdi::FaceSelector::extrudeSide(0)), std::nullopt, false);
        if (i <= 11) {
            assembly.mates.emplace_back(UUID::random(), DOdi::MateKind::coincident, face(i - 1, DOdi::FaceSelector::extrudeTop()),
                                        face(i, DOdi::FaceSelector::extrudeBottom()), std::nullopt, false);
        }
    }
    return assembly;
}

// A press on the column's top entry, ready to drag it.
struct MatedColumnDrag {
    QuietAssembly view{matedColumn()};
    Vec2f grip;

    MatedColumnDrag() {
        view.showAll(std::make_shared<const Mesh>(render::uvSphere(1.0F, 24, 12)));
        grip = view.screenOf(view.document->currentAssembly()->entries.back().transform.position);
    }
    void press() {
        view.scene->handleInput(InputEvent::PointerDown{grip.x, grip.y, PointerButton::left, KeyModifiers::none, 1});
        if (!view.scene->isDraggingPart()) throw std::runtime_error("the press missed the column's top");
    }
    void drag(float dx) { view.scene->handleInput(InputEvent::PointerDrag{dx, 0, PointerButton::left}); }
    void release() { view.scene->handleInput(InputEvent::PointerUp{grip.x, grip.y, PointerButton::left}); }
};

// One drag event: the assembly copied, linked entries resolved, twenty iterations of the mate
// solve and every entity moved.
void BM_DragStepTwentyEntriesThirtyMates(benchmark::State& state) {
    MatedColumnDrag column;
    column.press();
    double cpu = 0;
    int step = 0;
    for (auto _ : state) {
        const double before = bench::threadCPUSeconds();
        column.drag(step++ % 2 == 0 ? 8.0F : -8.0F);
        cpu += bench::threadCPUSeconds() - before;
    }
    column.release();
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["mates"] = static_cast<double>(column.view.document->currentAssembly()->mates.size());
}
BENCHMARK(BM_DragStepTwentyEntriesThirtyMates)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

// The release after a drag of three steps: the solve with the solver's own settings, the undo
// checkpoint, the stored assembly and the entities placed anew from it.
void BM_DragCommitTwentyEntriesThirtyMates(benchmark::State& state) {
    MatedColumnDrag column;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        column.press();
        for (int step = 0; step < 3; ++step) column.drag(5);
        state.ResumeTiming();
        const double before = bench::threadCPUSeconds();
        column.release();
        cpu += bench::threadCPUSeconds() - before;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DragCommitTwentyEntriesThirtyMates)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

// A press while a coincident mate is being created, alternating between the wheel's top and the
// axle's: the hit test over both parts' B-reps, the surface check, the reference and the overlay.
void BM_SurfacePickWheelAxle(benchmark::State& state) {
    bench::HeadlessScene headless(320, 240);
    auto document = std::make_shared<render::AssemblyDocument>(DOdi::wheelAxleAssemblyDocument());
    VulkanDocumentScene scene(document);
    scene.setViewportSize(320, 240);
    scene.attachToScene(headless.scene);
    settle(scene, [&] { return scene.refreshTask()->isFinished() && scene.assemblyMeshCacheCount() == 2; });
    scene.resetCamera();
    int picks = 0;
    scene.onSurfacePicked = [&](const DOdi::GeometricReference&, VulkanDocumentScene::SurfacePickingSlot) { ++picks; };
    scene.startSurfacePicking(DOdi::MateKind::coincident);
    // Where the fitted camera shows the two top faces (the render tool's picture of the assembly).
    constexpr std::array<std::array<float, 2>, 2> tops{{{187, 120}, {95, 120}}};
    std::size_t step = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto [x, y] = tops[step++ % tops.size()];
        const double before = bench::threadCPUSeconds();
        scene.handleInput(InputEvent::PointerDown{x, y, PointerButton::left, KeyModifiers::none, 1});
        cpu += bench::threadCPUSeconds() - before;
        state.PauseTiming();
        headless.runFrames(1);  // let the renderer retire the replaced overlays
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["pick_share"] = static_cast<double>(picks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SurfacePickWheelAxle)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(100));

// A 100 x 50 plate, 5 thick, with 5 x 10 round holes of radius 2 through it.
DOdi::PartV1_0 plateWithFiftyHoles() {
    const DOdi::Profile boundary = DOdi::Profile::rectangle({50, 25}, 100, 50);
    std::vector<DOdi::Profile> holes;
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    for (int i = 0; i < 50; ++i) {
        holes.push_back(DOdi::Profile::circle({5.0 + 10.0 * (i % 10), 5.0 + 10.0 * (i / 10)}, 2));
        segments.insert(segments.end(), holes.back().segments.begin(), holes.back().segments.end());
    }
    DOdi::PartV1_0 part(UUID::random(), "Plate", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    DOdi::Sketch sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, segments, {}, {}, {});
    DOdi::Extrude extrude(UUID::random(), "Extrude", sketch.id(), 5, Angle::zero(), DOdi::BooleanOperation::none);
    part.cache.setProfile(extrude.id(), {boundary}, holes);
    part.features.emplace_back(std::move(sketch));
    part.features.emplace_back(std::move(extrude));
    return part;
}

// The overlay of one face, as a hover that moves onto it or a mate pick rebuilds it: the face is
// the evaluated part's top (plane z = height, the most loops) or, for the side, its one curved face.
void BM_FaceOverlay(benchmark::State& state, const DOdi::PartV1_0& part, bool side) {
    const BRepSnapshot snapshot = DOdi::evaluate(part).store->snapshot();
    const Face* chosen = nullptr;
    for (const auto& [id, face] : snapshot.faces()) {
        const std::optional<DOdi::SketchPlane> plane = HitTesting::sketchPlaneForFace(id, snapshot);
        const bool wanted = side ? !plane : plane && plane->normal.z > 0.5;
        if (wanted && (chosen == nullptr || face.holeLoops.size() > chosen->holeLoops.size())) chosen = &face;
    }
    if (chosen == nullptr) {
        state.SkipWithError("no such face");
        return;
    }
    double cpu = 0;
    std::size_t triangles = 0;
    for (auto _ : state) {
        const double before = bench::threadCPUSeconds();
        const std::optional<Mesh> overlay = buildFaceOverlayMesh(*chosen, snapshot, 0.003);
        cpu += bench::threadCPUSeconds() - before;
        triangles = overlay ? overlay->indices.size() / 3 : 0;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["holes"] = static_cast<double>(chosen->holeLoops.size());
}
BENCHMARK_CAPTURE(BM_FaceOverlay, CylinderTop, DOdi::Primitives::cylinder(5, 10), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceOverlay, PlateWithFiftyHoles, plateWithFiftyHoles(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceOverlay, CylinderSide, DOdi::Primitives::cylinder(5, 10), true)->Unit(benchmark::kMillisecond);

}  // namespace
