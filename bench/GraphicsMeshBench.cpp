// Meshes and text on lavapipe: frames per second of the lit sphere (100,000 and 1,000,000
// triangles) at 1280x800 with 4x multisampling, the main thread's cost of re-uploading a mesh (from
// a Mesh with its edges extracted, and precomputed) and of recording 1,000 mesh entities, and the
// text test scene's frame rate at 1280x720.
#include <benchmark/benchmark.h>

#include <cmath>

#include "GraphicsBenchSupport.hpp"
#include "RenderScenes.hpp"
#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"

namespace {

using namespace zintrel;

// A sphere of about `triangles` triangles (slices = 1.25 x stacks).
Mesh sphereOf(int64_t triangles) {
    const int stacks = static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 2.5))) + 1;
    const int slices = static_cast<int>(std::lround(static_cast<double>(triangles) / (2.0 * (stacks - 1))));
    return render::uvSphere(1.0F, slices, stacks);
}

void BM_SphereFrame(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 800);
    render::buildScene("sphere", headless.scene, 1280, 800);
    headless.scene->clearAllEntities();
    const Mesh sphere = sphereOf(state.range(0));
    headless.scene->createMeshEntity(sphere, false, false, std::nullopt,
                                     Material::pbr(render::solid::sphereColor, 0.1F, 0.3F));
    headless.measureFrames(state);
    state.counters["triangles"] = static_cast<double>(sphere.indices.size() / 3);
}
BENCHMARK(BM_SphereFrame)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The retired buffers are released between iterations, untimed (no render thread runs here).
void releaseRetired(VulkanScene& scene) { scene.stopRenderThread(); }

void BM_ReuploadMesh(benchmark::State& state) {
    bench::HeadlessScene headless(64, 64);
    const Mesh sphere = sphereOf(state.range(0));
    const EntityId id = headless.scene->createMeshEntity(sphere, true, false, std::nullopt, Material::brushedAluminum);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Mesh> copy = sphere;
        releaseRetired(*headless.scene);
        state.ResumeTiming();
        headless.scene->updateMeshEntity(id, std::move(copy));
    }
    state.counters["triangles"] = static_cast<double>(sphere.indices.size() / 3);
}
BENCHMARK(BM_ReuploadMesh)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReuploadPrecomputedMesh(benchmark::State& state) {
    bench::HeadlessScene headless(64, 64);
    const Mesh sphere = sphereOf(state.range(0));
    std::vector<MeshVertexGPU> vertices;
    for (std::size_t i = 0; i < sphere.vertices.size(); ++i) vertices.emplace_back(sphere.vertices[i], sphere.normals[i]);
    const std::vector<uint32_t> edges = extractEdges(sphere.indices);
    const EntityId id = headless.scene->createMeshEntity(sphere, true, false, std::nullopt, Material::brushedAluminum);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MeshVertexGPU> v = vertices;
        std::vector<uint32_t> i = sphere.indices, e = edges;
        releaseRetired(*headless.scene);
        state.ResumeTiming();
        headless.scene->updateMeshEntityPrecomputed(id, std::nullopt, std::move(v), std::move(i), std::move(e));
    }
}
BENCHMARK(BM_ReuploadPrecomputedMesh)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_RecordMeshEntities(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 800);
    render::buildScene("sphere", headless.scene, 1280, 800);
    headless.scene->clearAllEntities();
    const Mesh small = render::uvSphere(0.05F, 12, 8);
    for (int64_t i = 0; i < state.range(0); ++i) {
        const EntityId id = headless.scene->createMeshEntity(small, false, false, std::nullopt, Material::brushedAluminum);
        headless.scene->setMeshEntityTransform(
            id, Transform({-1.5F + 0.1F * static_cast<float>(i % 32), -1.0F + 0.1F * static_cast<float>(i / 32), 0},
                          {1, 1, 1}, Quatf{}));
    }
    // The first frame uploads every mesh; the recording afterwards is what a frame costs.
    headless.runFrames(2);
    headless.scene->stopRenderThread();
    for (auto _ : state) {
        headless.scene->update();
        state.PauseTiming();
        headless.scene->handOff().pendingFrame->withLock([](std::optional<PendingFrame>& frame) { frame.reset(); });
        headless.scene->handOff().frameSync->reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordMeshEntities)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_TextSceneFrame(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 720);
    render::buildScene("text", headless.scene, 1280, 720);
    headless.measureFrames(state);
}
BENCHMARK(BM_TextSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
