// Part evaluation's stages: the regions of an n × n grid of unit squares (graph building, walks and
// the per-region profiles) and the region under a pointer moving over it, the conversion of
// profiles into oriented curve loops with hints, and the evaluation of a primitive part into a fresh
// store. The built-in scenes (the Test Scene, goal under 1 s, and the Boolean Test Scene) are timed
// by stage: their profiles turned into hinted loops, their bodies built with every boolean operation
// off, the whole evaluation (the boolean operations are the difference), and each scene's
// subtractions of a tool from the body before it alone, with the boolean's own stages
// (intersection, trimming, splitting, classification, build) as counters in ms per scene.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "BooleanBenchSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel::DOdi {
namespace {

Sketch grid(int n) {
    std::vector<ProfileSegment> segments;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j < n; ++j) {
            segments.push_back(ProfileSegment::line({double(j), double(i)}, {double(j + 1), double(i)}));
            segments.push_back(ProfileSegment::line({double(i), double(j)}, {double(i), double(j + 1)}));
        }
    }
    return Sketch(UUID(), "Grid", SketchPlane::xy, std::move(segments), {}, {}, {});
}

void BM_GridRegions(benchmark::State& state) {
    const Sketch sketch = grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const RegionFinder finder(sketch);
        benchmark::DoNotOptimize(finder.regions().size());
    }
}
BENCHMARK(BM_GridRegions)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// The region under a pointer moving over the grid, asked of one finder as hover and clicks ask it:
// each query steps into the next cell along the diagonal.
void BM_GridRegionUnderPointer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RegionFinder finder(grid(n));
    int step = 0;
    for (auto _ : state) {
        const double at = step++ % n + 0.5;
        benchmark::DoNotOptimize(finder.regionContaining({at, at}));
    }
}
BENCHMARK(BM_GridRegionUnderPointer)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_ProfileCurvesWithHints(benchmark::State& state) {
    const Sketch sketch = grid(1);
    Profile boundary = Profile::rectangle({0, 0}, 10, 10);
    Profile hole = Profile::circle({1, 1}, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(toNURBSCurves(sketch, {boundary}, {hole}));
        benchmark::DoNotOptimize(boundaryCurveHints(sketch, boundary));
        benchmark::DoNotOptimize(holeCurveHints(sketch, {hole}));
    }
}
BENCHMARK(BM_ProfileCurvesWithHints)->Unit(benchmark::kMicrosecond);

void BM_EvaluatePrimitive(benchmark::State& state) {
    const PartV1_0 part = state.range(0) == 0 ? Primitives::cube(10) : Primitives::torus(4, 5.0 / 3);
    for (auto _ : state) benchmark::DoNotOptimize(evaluate(part));
}
BENCHMARK(BM_EvaluatePrimitive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

PartV1_0 scene(int64_t which) { return which == 0 ? testSceneDocument() : testBooleanSceneDocument(); }

void BM_SceneProfiles(benchmark::State& state) {
    const PartV1_0 part = scene(state.range(0));
    for (auto _ : state) {
        for (const Feature& feature : part.features) {
            if (feature.isSketch()) continue;
            const UUID sketchId = feature.extrude() ? feature.extrude()->sketchId : feature.revolve()->sketchId;
            const Sketch& sketch = *part.sketch(sketchId);
            const auto& entry = *part.cache.profile(feature.id());
            benchmark::DoNotOptimize(toNURBSCurves(sketch, entry.boundaryProfiles, entry.holeProfiles));
            benchmark::DoNotOptimize(boundaryCurveHints(sketch, entry.boundaryProfiles));
            benchmark::DoNotOptimize(holeCurveHints(sketch, entry.holeProfiles));
        }
    }
}
BENCHMARK(BM_SceneProfiles)->ArgName("boolean")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SceneBodies(benchmark::State& state) {
    PartV1_0 part = scene(state.range(0));
    for (Feature& feature : part.features) {
        if (auto* extrude = feature.extrude()) extrude->booleanOperation = BooleanOperation::none;
        if (auto* revolve = feature.revolve()) revolve->booleanOperation = BooleanOperation::none;
    }
    for (auto _ : state) benchmark::DoNotOptimize(evaluate(part));
}
BENCHMARK(BM_SceneBodies)->ArgName("boolean")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SceneEvaluation(benchmark::State& state) {
    const PartV1_0 part = scene(state.range(0));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(evaluate(part));
        } catch (const EvaluationError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}
BENCHMARK(BM_SceneEvaluation)->ArgName("boolean")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scene's bodies with every boolean operation off, in one store, and the subtractions the
// scene makes of each tool from the body built just before it (in these scenes, the one body each
// tool meets).
struct SceneOperands {
    EvaluatedPart bodies;
    std::vector<std::pair<ShapeID, ShapeID>> cuts;  // body, tool
};

SceneOperands sceneOperands(int64_t which) {
    PartV1_0 part = scene(which);
    std::vector<bool> subtracts;
    for (Feature& feature : part.features) {
        BooleanOperation* operation = nullptr;
        if (auto* extrude = feature.extrude()) operation = &extrude->booleanOperation;
        if (auto* revolve = feature.revolve()) operation = &revolve->booleanOperation;
        if (operation == nullptr) continue;
        subtracts.push_back(*operation == BooleanOperation::subtract);
        *operation = BooleanOperation::none;
    }
    SceneOperands operands{evaluate(part), {}};
    for (std::size_t i = 1; i < subtracts.size() && i < operands.bodies.bodies.size(); ++i) {
        if (subtracts[i]) operands.cuts.emplace_back(operands.bodies.bodies[i - 1], operands.bodies.bodies[i]);
    }
    return operands;
}

void BM_SceneBooleanStages(benchmark::State& state) {
    SceneOperands operands = sceneOperands(state.range(0));
    BRepDocument& store = *operands.bodies.store;
    BooleanTimingInfo total;
    for (auto _ : state) {
        for (const auto& [body, tool] : operands.cuts)
            benchmarks::timeBoolean(state, BooleanOp::subtraction, body, tool, store, total);
    }
    state.counters["cuts"] = static_cast<double>(operands.cuts.size());
    benchmarks::reportStages(state, total);
}
BENCHMARK(BM_SceneBooleanStages)->ArgName("boolean")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel::DOdi
