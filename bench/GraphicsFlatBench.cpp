// The flat renderers on lavapipe: the main thread's cost of update() (gathering and writing line
// and circle instances, recording the frame) by primitive count, a polygon rebuild, and a
// sketch-sized frame through the render thread at 1280x800 with 4x multisampling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "GraphicsBenchSupport.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace {

using namespace zintrel;

// Segments anywhere in the view; only their count matters for update().
std::vector<VulkanLineSegment> randomSegments(int64_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> coordinate(-50, 50);
    std::vector<VulkanLineSegment> segments;
    for (int64_t i = 0; i < count; ++i) {
        segments.emplace_back(Vec2f{coordinate(rng), coordinate(rng)}, Vec2f{coordinate(rng), coordinate(rng)}, 0.2F,
                              2.0F, Color(0.9F, 0.9F, 0.9F, 1));
    }
    return segments;
}

std::vector<VulkanCircle> randomCircles(int64_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> coordinate(-50, 50);
    std::vector<VulkanCircle> circles;
    for (int64_t i = 0; i < count; ++i) {
        circles.emplace_back(Vec2f{coordinate(rng), coordinate(rng)}, 0.3F, 4.0F, Color(1, 1, 1, 1),
                             Color(0.2F, 0.4F, 1, 1), 1.5F);
    }
    return circles;
}

// A ring of `points` around (x, y), counter-clockwise, or clockwise for holes.
std::vector<Vec2f> ring(float x, float y, float radius, int points, bool clockwise) {
    std::vector<Vec2f> out;
    for (int i = 0; i < points; ++i) {
        const float angle = (clockwise ? -1.0F : 1.0F) * 2 * renderPi * static_cast<float>(i) / static_cast<float>(points);
        out.push_back({x + radius * std::cos(angle), y + radius * std::sin(angle)});
    }
    return out;
}

std::vector<VulkanPolygon> regions(int64_t count) {
    std::vector<VulkanPolygon> polygons;
    for (int64_t i = 0; i < count; ++i) {
        const float x = -45.0F + 3.0F * static_cast<float>(i % 30), y = -45.0F + 3.0F * static_cast<float>(i / 30);
        polygons.emplace_back(ring(x, y, 1.4F, 32, false), std::vector<std::vector<Vec2f>>{ring(x, y, 0.6F, 16, true)}, 0.1F,
                              Color(0.2F, 0.5F, 0.3F, 0.6F));
    }
    return polygons;
}

void lookAtSketch(VulkanScene& scene) {
    const Mat4f projection = matrix_ortho_right_hand(-64, 64, 50, -50, 0.1F, 100);
    const Mat4f view = Mat4f::fromRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -10}, {0, 0, 0, 1});
    scene.setCamera(view, projection, {0, 0, 10});
}

// The recorded frame is dropped again, untimed, so the next update() finds a free slot.
void discardFrame(VulkanScene& scene) {
    scene.handOff().pendingFrame->withLock([](std::optional<PendingFrame>& frame) { frame.reset(); });
    scene.handOff().frameSync->reset();
}

void BM_FlatUpdateMainThread(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 800);
    std::mt19937 rng{7};
    headless.scene->createLineEntity(randomSegments(state.range(0), rng));
    headless.scene->createCircleEntity(randomCircles(state.range(0), rng));
    lookAtSketch(*headless.scene);
    for (auto _ : state) {
        headless.scene->update();
        state.PauseTiming();
        discardFrame(*headless.scene);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_FlatUpdateMainThread)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PolygonRebuild(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 800);
    const std::vector<VulkanPolygon> polygons = regions(1000);
    const EntityId entity = headless.scene->createPolygonEntity(polygons);
    lookAtSketch(*headless.scene);
    for (auto _ : state) {
        headless.scene->updatePolygonEntity(entity, polygons);
        headless.scene->update();
        state.PauseTiming();
        discardFrame(*headless.scene);
        state.ResumeTiming();
    }
    state.counters["vertices"] = static_cast<double>(headless.scene->polygonRenderer()->lastVertexCount());
}
BENCHMARK(BM_PolygonRebuild)->Unit(benchmark::kMillisecond);

// A sketch as the editor shows it: short segments (a grid of 2,000 pieces of 2 to 4 units, some
// 25 to 50 pixels), 500 end-point markers and 50 filled regions with holes.
void BM_SketchFrame(benchmark::State& state) {
    bench::HeadlessScene headless(1280, 800);
    std::mt19937 rng{11};
    std::uniform_real_distribution<float> length(2, 4);
    std::vector<VulkanLineSegment> segments;
    std::vector<VulkanCircle> markers;
    for (int i = 0; i < 2000; ++i) {
        const Vec2f start{-60.0F + 3.0F * static_cast<float>(i % 40), -45.0F + 1.8F * static_cast<float>(i / 40)};
        const Vec2f end = start + (i % 2 == 0 ? Vec2f{length(rng), 0} : Vec2f{0, length(rng)});
        segments.emplace_back(start, end, 0.2F, 2.0F, Color(0.9F, 0.9F, 0.9F, 1));
        if (i % 4 == 0) markers.emplace_back(start, 0.3F, 4.0F, Color(1, 1, 1, 1), Color(0.2F, 0.4F, 1, 1), 1.5F);
    }
    headless.scene->createLineEntity(std::move(segments));
    headless.scene->createCircleEntity(std::move(markers));
    headless.scene->createPolygonEntity(regions(50));
    lookAtSketch(*headless.scene);
    headless.measureFrames(state);
}
BENCHMARK(BM_SketchFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
