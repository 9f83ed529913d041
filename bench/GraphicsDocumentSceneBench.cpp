// The document scene: from a refresh to the first mesh on screen for a part of 50
// features (25 separate extruded rectangles), cold and with its stored geometry matching, with
// the scene's own share of that time (setup, scheduling, waiting for a frame, upload); the main
// thread's application of a 200,000-triangle update; and an unchanged assembly (two instances of
// that part and one of another) refreshed again, to every pass of every part applied. Frames are
// polled as fast as the main thread can, as by a display clock that never sleeps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "DrilledPlate.hpp"
#include "GraphicsBenchSupport.hpp"
#include "RenderScenes.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;

// 25 rectangles of 4 x 3 in a 5 x 5 grid, each extruded into a body of its own: 50 features.
DOdi::PartV1_0 fiftyFeaturePart() {
    DOdi::PartV1_0 part(UUID::random(), "Fifty features", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    for (int i = 0; i < 25; ++i) {
        const DOdi::Profile rectangle = DOdi::Profile::rectangle({6.0 * (i % 5), 5.0 * (i / 5)}, 4, 3);
        DOdi::Sketch sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, rectangle.segments, {}, {}, {});
        DOdi::Extrude extrude(UUID::random(), "Extrude", sketch.id(), 2.0 + i % 3, Angle::zero(),
                              DOdi::BooleanOperation::none);
        part.cache.setProfile(extrude.id(), {DOdi::Profile{rectangle.segments, std::nullopt}}, {});
        part.features.emplace_back(std::move(sketch));
        part.features.emplace_back(std::move(extrude));
    }
    return part;
}

// The scene's own share of the time to the first mesh: all but evaluating and tessellating.
double sceneShare(const VulkanDocumentScene::AppliedTiming& t) {
    return t.setupTime + t.detachedSchedulingLatency + t.mainThread.mainActorWait + t.mainThread.upload;
}

void measureFirstMesh(benchmark::State& state, bool cached) {
    bench::HeadlessScene headless(640, 480);
    DOdi::PartV1_0 part = fiftyFeaturePart();
    if (cached) {
        // What a first refresh's standard pass has the window's part evaluation publish, stored
        // with the part as the hub stores it (and a saved file brings it).
        auto document = std::make_shared<render::PartDocument>(part);
        VulkanDocumentScene scene(document);
        scene.attachToScene(headless.scene);
        std::shared_ptr<const PartEvaluation> published;
        while (!published || !published->mesh) {
            scene.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            published = document->partEvaluator()->latest();
        }
        part.cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);
    }
    double latency = 0, own = 0, cpu = 0;
    for (auto _ : state) {
        auto document = std::make_shared<render::PartDocument>(part);
        VulkanDocumentScene scene(document);
        scene.attachToScene(headless.scene);  // attaching with nothing cached starts the refresh
        const double cpuBefore = bench::processCPUSeconds();
        while (!scene.cachedMesh()) scene.update();
        cpu += bench::processCPUSeconds() - cpuBefore;
        const auto& timing = *scene.lastAppliedTiming();
        latency += timing.mainThread.totalLatency;
        own += sceneShare(timing);
        state.SetIterationTime(timing.mainThread.totalLatency);
        // Let the finer passes end before the next round, and the coarse pass of the stored shape,
        // which starts once the stored mesh shows.
        while ((scene.refreshTask() && !scene.refreshTask()->isFinished()) || scene.heldPassesRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        headless.scene->clearAllEntities();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_mesh_ms"] = 1e3 * latency / n;
    state.counters["scene_share_ms"] = 1e3 * own / n;
    state.counters["cpu_ms"] = 1e3 * cpu / n;
}

// The process's CPU time of one refresh of an unchanged assembly, the first refresh left out:
// two inline instances of the 50-feature part and one of a 12-feature part, none with stored
// geometry.
void BM_AssemblyRefreshUnchanged(benchmark::State& state) {
    bench::HeadlessScene headless(640, 480);
    const DOdi::PartV1_0 fifty = fiftyFeaturePart();
    DOdi::PartV1_0 twelve = fifty;
    twelve.features.erase(twelve.features.begin() + 12, twelve.features.end());
    twelve.name = "Twelve features";
    std::vector<DOdi::AssemblyEntry> entries;
    for (const DOdi::PartV1_0* part : std::array<const DOdi::PartV1_0*, 3>{&fifty, &fifty, &twelve}) {
        DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(*part);
        entry.transform.position = {40.0 * static_cast<double>(entries.size()), 0, 0};
        entries.push_back(std::move(entry));
    }
    auto document = std::make_shared<render::AssemblyDocument>(DOdi::DocumentV1_0{
        DOdi::newDocumentMetadata("Assembly"), DOdi::Assembly("Assembly", std::move(entries), {}, {})});
    VulkanDocumentScene scene(document);
    scene.attachToScene(headless.scene);
    const auto waiting = [&] {
        return !scene.pendingPartUpdates()->withLock(
            [](const std::vector<PerPartMeshUpdate>& list) { return list.empty(); });
    };
    const auto settle = [&] {
        while ((scene.refreshTask() && !scene.refreshTask()->isFinished()) || waiting()) scene.update();
    };
    settle();
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = bench::processCPUSeconds();
        scene.refresh();
        settle();
        cpu += bench::processCPUSeconds() - cpuBefore;
    }
    if (scene.assemblyMeshCacheCount() != 3) state.SkipWithError("not every part was shown");
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AssemblyRefreshUnchanged)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

void BM_FirstMeshFiftyFeaturesCold(benchmark::State& state) { measureFirstMesh(state, false); }
BENCHMARK(BM_FirstMeshFiftyFeaturesCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(5));

void BM_FirstMeshFiftyFeaturesCached(benchmark::State& state) { measureFirstMesh(state, true); }
BENCHMARK(BM_FirstMeshFiftyFeaturesCached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(5));

// A ready-made update of a 200,000-triangle sphere (the GPU arrays built, as a pass builds them).
PendingMeshUpdate sphereUpdate(int64_t generation) {
    static const std::shared_ptr<const Mesh> mesh = std::make_shared<const Mesh>(render::uvSphere(1, 500, 201));
    GeometryResult result;
    result.mesh = mesh;
    result.gpuVertices = makeGPUVertices(*mesh);
    result.gpuIndices = mesh->indices;
    result.wireframeEdgeIndices = extractEdges(mesh->indices);
    result.quality = TriangulationQuality::preview;
    return PendingMeshUpdate(std::move(result), generation, 0, 0, 0);
}

// A drag of the last hole's depth on a plate drilled with 100 holes: a tick every `interval_ms`
// writes the part and refreshes the scene, as the extrude panel's slider does, while frames are
// polled every millisecond. For every tick that got a mesh on screen before the next tick: the
// milliseconds from the tick to its first mesh shown (the preview pass) and to its standard mesh;
// ticks that got none were superseded (their passes cancelled by the next tick's refresh).
void BM_DragLastHoleDepth(benchmark::State& state) {
    const int holes = 100;
    const auto interval = std::chrono::milliseconds(state.range(0));
    const int ticks = static_cast<int>(bench::workload<int64_t>(20, 2));
    bench::HeadlessScene headless(640, 480);
    const DOdi::PartV1_0 part = benchmarks::drilledPlate(bench::workload(holes, 3));
    const std::size_t last = static_cast<std::size_t>(bench::workload(holes, 3));
    auto document = std::make_shared<render::PartDocument>(part);
    VulkanDocumentScene scene(document);
    scene.attachToScene(headless.scene);
    const auto settle = [&] {
        while (!scene.cachedMesh() || (scene.refreshTask() && !scene.refreshTask()->isFinished())) {
            scene.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        scene.update();
    };
    settle();
    double worstFirst = 0, worstStandard = 0, totalFirst = 0;
    // Of the first meshes shown: evaluating, tessellating, waiting (for a thread, then for a frame).
    std::array<double, 3> stages{};
    int shown = 0, superseded = 0, standard = 0;
    int64_t step = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (int tick = 0; tick < ticks; ++tick) {
            document->setPart(benchmarks::withExtrudeHeight(part, last, -benchmarks::depthAt(step++)));
            const Clock::time_point at = Clock::now();
            scene.refresh();
            std::optional<double> first;
            std::optional<TriangulationQuality> shownQuality;
            const bool lastTick = tick + 1 == ticks;
            // The last tick is not superseded: its standard mesh is waited for.
            while (lastTick ? shownQuality != TriangulationQuality::standard : Clock::now() - at < interval) {
                const Mesh* before = scene.cachedMesh().get();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                scene.update();
                // A mesh shown: of this tick's refresh, the only one whose results the scene shows.
                if (scene.cachedMesh().get() == before || !scene.lastAppliedTiming()) continue;
                const VulkanDocumentScene::AppliedTiming& applied = *scene.lastAppliedTiming();
                shownQuality = applied.quality;
                const double latency = 1e3 * applied.mainThread.totalLatency;
                if (!first) {
                    first = latency;
                    stages[0] += 1e3 * applied.evalTime;
                    stages[1] += 1e3 * applied.triTime;
                    stages[2] += 1e3 * (applied.detachedSchedulingLatency + applied.mainThread.mainActorWait);
                }
                if (applied.quality == TriangulationQuality::standard) {
                    worstStandard = std::max(worstStandard, latency);
                    ++standard;
                }
            }
            if (first) {
                worstFirst = std::max(worstFirst, *first);
                totalFirst += *first;
                ++shown;
            } else {
                ++superseded;
            }
        }
        settle();
    }
    state.counters["first_mesh_worst_ms"] = worstFirst;
    state.counters["first_mesh_mean_ms"] = shown > 0 ? totalFirst / shown : 0;
    state.counters["standard_worst_ms"] = worstStandard;
    state.counters["first_evaluate_ms"] = shown > 0 ? stages[0] / shown : 0;
    state.counters["first_tessellate_ms"] = shown > 0 ? stages[1] / shown : 0;
    state.counters["first_waiting_ms"] = shown > 0 ? stages[2] / shown : 0;
    state.counters["shown"] = shown;
    state.counters["standard"] = standard;
    state.counters["superseded"] = superseded;
}
BENCHMARK(BM_DragLastHoleDepth)
    ->ArgName("interval_ms")
    ->Arg(16)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(2));

void BM_ApplyTwoHundredThousandTriangles(benchmark::State& state) {
    bench::HeadlessScene headless(640, 480);
    auto document = std::make_shared<render::PartDocument>(DOdi::Primitives::cube(10));
    VulkanDocumentScene::Settings settings;
    settings.passes = {};  // refreshes that compute nothing: the updates come from here
    VulkanDocumentScene scene(document, settings);
    scene.attachToScene(headless.scene);
    int64_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.refresh();
        PendingMeshUpdate update = sphereUpdate(scene.refreshGeneration());
        triangles = static_cast<int64_t>(update.mesh->indices.size() / 3);
        scene.boxes().pendingUpdate->withLock([&](std::optional<PendingMeshUpdate>& slot) { slot = std::move(update); });
        state.ResumeTiming();
        scene.update();
        state.PauseTiming();
        if (!scene.cachedMesh()) state.SkipWithError("the update was not applied");
        headless.runFrames(2);  // the renderer releases what the update replaced
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["upload_ms"] = 1e3 * scene.lastAppliedTiming()->mainThread.upload;
}
BENCHMARK(BM_ApplyTwoHundredThousandTriangles)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
