// Extrusion of the profiles part evaluation meets: a plate with four round holes, straight, and a
// 64-sided polygon with drafted walls. Each is timed as the whole extrude call (checks, faces,
// solid), and once more stage by stage: face generation, then the builder's own stage timings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"

namespace zintrel {
namespace {

constexpr double tolerance = 1e-9;

struct Profile {
    std::vector<NURBSCurve> boundary;
    std::vector<std::vector<NURBSCurve>> holes;
    double height;
    Angle draft;
};

std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners) {
    std::vector<NURBSCurve> sides;
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back(NURBSCurve::line(corners[i], corners[(i + 1) % corners.size()], tolerance));
    return sides;
}

// A 20 × 8 plate with four holes of radius 1.5 along its middle, extruded by 2.
Profile plateWithFourHoles() {
    Profile profile{polygon({{0, 0, 0}, {20, 0, 0}, {20, 8, 0}, {0, 8, 0}}), {}, 2, Angle::zero()};
    for (int i = 0; i < 4; ++i) {
        const Vec3d centre{2.5 + 5 * i, 4, 0};
        profile.holes.push_back({NURBSCurve::circle(1.5, Plane{{0, 0, 1}, centre}, tolerance).reversed()});
    }
    return profile;
}

// A regular 64-gon of radius 10 extruded by 3 with walls leaning out at tan θ = 0.05.
Profile draftedPolygon() {
    std::vector<Vec3d> corners;
    for (int i = 0; i < 64; ++i) {
        const double angle = 2 * 3.141592653589793 * i / 64;
        corners.push_back({10 * std::cos(angle), 10 * std::sin(angle), 0});
    }
    return {polygon(corners), {}, 3, Angle::rad(std::atan(0.05))};
}

const Plane sketchPlane{{0, 0, 1}, {0, 0, 0}};

void extrudeWhole(benchmark::State& state, const Profile& profile) {
    for (auto _ : state) {
        BRepDocument store(tolerance);
        benchmark::DoNotOptimize(
            extrude(store, profile.boundary, profile.holes, sketchPlane, profile.height, profile.draft));
    }
}

// Face generation timed here, the builder's four stages by the builder; each counter is the mean
// per extrusion in milliseconds.
void extrudeByStages(benchmark::State& state, const Profile& profile) {
    double generateMs = 0, validateMs = 0, verticesMs = 0, matchMs = 0, createMs = 0;
    int64_t faceCount = 0;
    for (auto _ : state) {
        BRepDocument store(tolerance);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<TrimmedFace> faces = generateTrimmedFaces(
            profile.boundary, profile.holes, sketchPlane, profile.height, profile.draft, {}, {}, tolerance);
        generateMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const TimedSolid built = buildSolidWithTiming(store, faces, tolerance);
        validateMs += built.timing.validateMs;
        verticesMs += built.timing.verticesMs;
        matchMs += built.timing.matchMs;
        createMs += built.timing.createMs;
        faceCount = built.timing.faceCount;
    }
    const auto mean = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["generateMs"] = mean(generateMs);
    state.counters["validateMs"] = mean(validateMs);
    state.counters["verticesMs"] = mean(verticesMs);
    state.counters["matchMs"] = mean(matchMs);
    state.counters["createMs"] = mean(createMs);
    state.counters["faces"] = static_cast<double>(faceCount);
}

void BM_ExtrudePlateWithFourHoles(benchmark::State& state) {
    extrudeWhole(state, plateWithFourHoles());
}
void BM_ExtrudePlateWithFourHolesByStages(benchmark::State& state) {
    extrudeByStages(state, plateWithFourHoles());
}
void BM_ExtrudeDrafted64Gon(benchmark::State& state) {
    extrudeWhole(state, draftedPolygon());
}
void BM_ExtrudeDrafted64GonByStages(benchmark::State& state) {
    extrudeByStages(state, draftedPolygon());
}

BENCHMARK(BM_ExtrudePlateWithFourHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudePlateWithFourHolesByStages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeDrafted64Gon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeDrafted64GonByStages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
