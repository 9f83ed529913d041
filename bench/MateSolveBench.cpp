// Speed of the assembly mate solve: 20 cylinders (radius 1, height 2) stacked into a column, the
// first fixed; each sits on the one below by a coincident mate (19) and the first eleven are also
// coaxial with the one below (11), 30 mates in all. Every entry starts up to 0.3 off its place and
// turned by up to 0.05 radians.
#include <benchmark/benchmark.h>

#include <random>

#include "ZintrelCore/Document/Assembly.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

namespace {

using namespace zintrel;
using DOdi::FaceSelector;

// Times one assembly solve over a column of displaced parts. The column is built once, before
// timing, and stays const, so each iteration solves from the same displaced start instead of from
// an earlier result. The parts share one sketch id and one extrude id, so a mate tells its two
// faces apart by entry id.
constexpr int entryCount = 20;

DOdi::PartV1_0 cylinder(const UUID& sketchId, const UUID& extrudeId) {
    const DOdi::ProfileSegment circle = DOdi::ProfileSegment::circle({0, 0}, 1);
    const DOdi::Sketch sketch(sketchId, "Sketch", DOdi::SketchPlane::xy, {circle}, {}, {}, {});
    DOdi::DocCache cache;
    // The profile is filed under the extrude's id, not the sketch's.
    cache.setProfile(extrudeId, {DOdi::Profile{{circle}, std::nullopt}}, {});
    return {UUID::random(), "Cylinder",
            {sketch, DOdi::Extrude(extrudeId, "Extrude", sketchId, 2, Angle::zero(), DOdi::BooleanOperation::none)},
            std::move(cache), DOdi::UnitSystem::mmgs, {}};
}

struct Column {
    DOdi::Assembly assembly;
    UUID fixed;
};

Column column() {
    std::mt19937 rng{1};
    // Dividing by the square root of 3 bounds the whole offset vector, not each axis, by 0.3.
    std::uniform_real_distribution<double> offset(-0.3 / std::sqrt(3.0), 0.3 / std::sqrt(3.0));
    // These are quaternion x and y parts, about half the angle: 0.025 turns an entry by about 0.05
    // radians around that axis.
    std::uniform_real_distribution<double> tilt(-0.025, 0.025);
    const UUID sketchId = UUID::random();
    const UUID extrudeId = UUID::random();
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < entryCount; ++i) {
        DOdi::EntryTransform at{{offset(rng), offset(rng), 2.0 * i + offset(rng)}, {tilt(rng), tilt(rng), 0, 1}};
        // Entry 0 still consumes its random draws before being reset to identity.
        if (i == 0) at = DOdi::EntryTransform::identity;
        const Vec4d& q = at.rotation;
        at.rotation = q / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        entries.push_back({UUID::random(), DOdi::InlinePart{cylinder(sketchId, extrudeId)}, at});
    }
    std::vector<DOdi::AssemblyMate> mates;
    for (int i = 1; i < entryCount; ++i) {
        const UUID below = entries[i - 1].id();
        const UUID above = entries[i].id();
        mates.push_back({UUID::random(), DOdi::MateKind::coincident, {below, extrudeId, FaceSelector::extrudeTop()},
                         DOdi::GeometricReference{above, extrudeId, FaceSelector::extrudeBottom()}, std::nullopt, false});
        // Entries 12 to 19 get only the coincident mate, which leaves them free to slide and spin
        // in the contact plane.
        if (i <= 11)
            mates.push_back({UUID::random(), DOdi::MateKind::coaxial, {below, extrudeId, FaceSelector::extrudeSide(0)},
                             DOdi::GeometricReference{above, extrudeId, FaceSelector::extrudeSide(0)}, std::nullopt,
                             false});
    }
    // The id must be copied out before entries is moved into the assembly.
    const UUID fixed = entries[0].id();
    return {DOdi::Assembly(UUID::random(), "Column", std::move(entries), {}, std::move(mates)), fixed};
}

void solveColumn(benchmark::State& state) {
    const Column c = column();
    bool converged = true;
    for (auto _ : state) {
        const auto result = AssemblyMateBridge::solve(c.assembly, c.fixed, std::nullopt, {});
        // A single failed solve keeps this false, so the counter reads 1 only if every iteration
        // converged.
        converged = result.converged && converged;
        benchmark::DoNotOptimize(result);
    }
    state.counters["converged"] = converged;
    state.counters["mates"] = static_cast<double>(c.assembly.mates.size());
}
BENCHMARK(solveColumn)->Unit(benchmark::kMillisecond);

}  // namespace
