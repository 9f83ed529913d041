// Part evaluation's stages: the regions of an n × n grid of unit squares (graph building, walks and
// the per-region profiles), the conversion of profiles into oriented curve loops with hints, and the
// evaluation of a primitive part into a fresh store. The built-in scenes are timed by stage: their
// profiles turned into hinted loops, their bodies built with every boolean operation off, and the
// whole evaluation (the boolean operations are the difference).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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
        benchmark::DoNotOptimize(finder.findRegions());
    }
}
BENCHMARK(BM_GridRegions)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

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

// While the boolean operations cannot make a whole scene, its longest leading run of
// sketch-and-feature pairs that evaluates, with the number of pairs it holds.
void BM_SceneEvaluablePrefix(benchmark::State& state) {
    PartV1_0 part = scene(state.range(0));
    std::size_t pairs = part.features.size() / 2;
    for (; pairs > 0; --pairs) {
        PartV1_0 prefix = part;
        prefix.features.erase(prefix.features.begin() + static_cast<std::ptrdiff_t>(2 * pairs), prefix.features.end());
        try {
            evaluate(prefix);
            part = std::move(prefix);
            break;
        } catch (const EvaluationError&) {
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(evaluate(part));
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_SceneEvaluablePrefix)->ArgName("boolean")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel::DOdi
