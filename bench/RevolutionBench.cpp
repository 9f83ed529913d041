// Speed of revolving a square ring (x ∈ [1, 4], z ∈ [0, 3] less x ∈ [2, 3], z ∈ [1, 2], in the xz
// plane) about the z axis by 270°: ten faces, 24 edges, 16 vertices. Each iteration builds into a
// fresh store at tolerance 1e-9. The stage counters are milliseconds per revolve: the face generation
// and the solid builder's four stages as it reports them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <vector>

#include "ZintrelCore/Modeling/Revolution.hpp"
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

namespace {

using zintrel::Angle;
using zintrel::Axis;
using zintrel::NURBSCurve;
using zintrel::Plane;
using zintrel::Vec3d;

constexpr double tolerance = 1e-9;
const Plane profilePlane{{0, -1, 0}, {0, 0, 0}};
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};
const Angle threeQuarterTurn = Angle::deg(270);

// The loop of straight sides through the corners (x, z) of the xz plane, in order.
std::vector<NURBSCurve> polygon(const std::vector<std::pair<double, double>>& corners) {
    std::vector<NURBSCurve> loop;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto [x0, z0] = corners[i];
        const auto [x1, z1] = corners[(i + 1) % corners.size()];
        loop.push_back(NURBSCurve::line(Vec3d{x0, 0, z0}, Vec3d{x1, 0, z1}, tolerance));
    }
    return loop;
}

// Counter-clockwise seen from −y; the hole clockwise.
const std::vector<NURBSCurve> boundary = polygon({{1, 0}, {4, 0}, {4, 3}, {1, 3}});
const std::vector<std::vector<NURBSCurve>> holes{polygon({{2, 1}, {2, 2}, {3, 2}, {3, 1}})};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The entry point: checks, faces and builder.
void revolveRing(benchmark::State& state) {
    for (auto _ : state) {
        zintrel::BRepDocument store(tolerance);
        benchmark::DoNotOptimize(
            zintrel::revolve(store, boundary, holes, profilePlane, zAxis, threeQuarterTurn));
    }
}

// The face generation and the builder as part evaluation runs them, with each stage's time.
void revolveRingByStage(benchmark::State& state) {
    double faces = 0;
    zintrel::ReconTimingInfo total{0, 0, 0, 0, 0};
    for (auto _ : state) {
        zintrel::BRepDocument store(tolerance);
        const auto start = std::chrono::steady_clock::now();
        std::vector<zintrel::TrimmedFace> list = zintrel::generateRevolveTrimmedFaces(
            boundary, holes, profilePlane, zAxis, threeQuarterTurn, std::nullopt, std::nullopt, tolerance);
        faces += millisecondsSince(start);
        // Handed over as the revolve entry point hands them.
        const zintrel::TimedSolid built = zintrel::buildSolidWithTiming(store, std::move(list), tolerance);
        total.validateMs += built.timing.validateMs;
        total.verticesMs += built.timing.verticesMs;
        total.matchMs += built.timing.matchMs;
        total.createMs += built.timing.createMs;
        total.faceCount = built.timing.faceCount;
    }
    const auto perRevolve = [](double ms) {
        return benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
    };
    state.counters["facesMs"] = perRevolve(faces);
    state.counters["validateMs"] = perRevolve(total.validateMs);
    state.counters["verticesMs"] = perRevolve(total.verticesMs);
    state.counters["matchMs"] = perRevolve(total.matchMs);
    state.counters["createMs"] = perRevolve(total.createMs);
    state.counters["faceCount"] = static_cast<double>(total.faceCount);
}

}  // namespace

BENCHMARK(revolveRing)->Unit(benchmark::kMillisecond);
BENCHMARK(revolveRingByStage)->Unit(benchmark::kMillisecond);
