// B-rep tessellation of evaluated solids and the binary STL write of the result. Every case reports
// the triangle count and the largest chord deviation of its mesh (the farthest any mesh edge, sampled
// at its fifths, strays from the exact surface), so that times compare at equal deviation. Wall time
// and the whole process's processor time are reported: the faces run on the worker pool.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <initializer_list>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace {

using namespace zintrel;

double torusDistance(Vec3d p) {
    return std::abs(std::hypot(std::hypot(p.x, p.y) - 10, p.z) - 3);
}
double sphereDistance(Vec3d p) {
    return std::abs(length(p) - 10);
}

// The largest distance from the surface of the points of the mesh's edges at the given fractions.
double largestChordDeviation(const Mesh& mesh, double (*distance)(Vec3d),
                             std::initializer_list<double> fractions) {
    double largest = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vec3f a = mesh.vertices[mesh.indices[t + k]],
                        b = mesh.vertices[mesh.indices[t + (k + 1) % 3]];
            for (const double s : fractions) {
                const Vec3d p{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
                largest = std::max(largest, distance(p));
            }
        }
    }
    return largest;
}

void tessellate(benchmark::State& state, const DOdi::PartV1_0& part, double (*distance)(Vec3d)) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
    const Triangulation::Options options(0.01, state.range(0), 1e-6, 0, false, 1.0, 4, 5);
    Mesh mesh;
    for (auto _ : state) {
        mesh = Triangulation::triangulate(*evaluated.store, options);
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
    // At the fifths, where the tessellation measures, and at the middles, where a chord strays most.
    state.counters["deviation"] = largestChordDeviation(mesh, distance, {0.2, 0.4, 0.6, 0.8});
    state.counters["middleDeviation"] = largestChordDeviation(mesh, distance, {0.5});
}

// Torus R 10, r 3 at maxError 0.01; the argument is maxDepth (4 as the default preset, 8 reaches the
// error everywhere).
void BM_TessellateTorus(benchmark::State& state) {
    tessellate(state, DOdi::Primitives::torus(10, 3), torusDistance);
}
BENCHMARK(BM_TessellateTorus)
    ->DenseRange(4, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Sphere r 10 at maxError 0.01.
void BM_TessellateSphere(benchmark::State& state) {
    tessellate(state, DOdi::Primitives::sphere(10), sphereDistance);
}
BENCHMARK(BM_TessellateSphere)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The torus's mesh at maxError 0.01 written as binary STL.
void BM_WriteTorusSTL(benchmark::State& state) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(DOdi::Primitives::torus(10, 3));
    const Mesh mesh = Triangulation::triangulate(
        *evaluated.store, Triangulation::Options(0.01, state.range(0), 1e-6, 0, false, 1, 4, 5));
    const auto path =
        std::filesystem::temp_directory_path() / ("zintrel-bench-" + std::to_string(::getpid()) + ".stl");
    for (auto _ : state) STLExporter::exportBinary(mesh, path);
    std::filesystem::remove(path);
    state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(84 + 50 * (mesh.indices.size() / 3)));
}
BENCHMARK(BM_WriteTorusSTL)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
