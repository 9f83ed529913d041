// B-rep tessellation of evaluated solids and the binary STL write of the result. Every case reports
// the triangle count and the largest chord deviation of its mesh (the farthest any mesh edge, sampled
// at its fifths, strays from the exact surface), so that times compare at equal deviation. Wall time
// and the whole process's processor time are reported: the faces run on the worker pool.
//
// BM_MeshAtReferenceDeviation meshes the solids the reference mesher is compared on (the peer
// benchmarks' t1-t6: box less a cylinder, box and cylinder united, two crossing cylinders in common,
// a box with 25 holes, a sphere, a torus) at the largest maxError whose measured deviation is no
// larger than the reference's at its deflection 0.01, and prints beside its triangles, deviation and
// time the goals: at most twice the reference's triangles and at most its time for the planar and
// cylindrical solids, less than its time for the sphere and the torus. The reference's figures are
// its own at deflection 0.01 as the peer benchmarks measured them on the development machine (CPU
// ms of the whole process); the ratio of times itself comes from the peer benchmarks, which time
// both in one process.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "BooleanBenchSupport.hpp"
#include "ZintrelCore/Support/MeshDeviation.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Files/AtomicWrite.hpp"
#include "ZintrelCore/Files/FileExporter.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelCore/Tessellation/TurnedPartDesigns.hpp"

namespace {

using namespace zintrel;

using meshcheck::AnalyticSurface;
using meshcheck::meshDeviation;

// The largest distance from the surface of the points of the mesh's edges at the given fractions.
double largestChordDeviation(const Mesh& mesh, const AnalyticSurface& surface,
                             std::initializer_list<double> fractions) {
    double largest = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vec3f a = mesh.vertices[mesh.indices[t + k]],
                        b = mesh.vertices[mesh.indices[t + (k + 1) % 3]];
            for (const double s : fractions) {
                const Vec3d p{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
                largest = std::max(largest, surface.distance(p));
            }
        }
    }
    return largest;
}

void tessellate(benchmark::State& state, const DOdi::PartV1_0& part, const AnalyticSurface& surface) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
    const Triangulation::Options options(0.01, state.range(0), 1e-6, 0, false, 1.0, 4, 5);
    Mesh mesh;
    for (auto _ : state) {
        mesh = Triangulation::triangulate(*evaluated.store, options);
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
    // At the fifths, where the tessellation measures, and at the middles, where a chord strays most.
    state.counters["deviation"] = largestChordDeviation(mesh, surface, {0.2, 0.4, 0.6, 0.8});
    state.counters["middleDeviation"] = largestChordDeviation(mesh, surface, {0.5});
}

// Torus R 10, r 3 at maxError 0.01; the argument is maxDepth (4 as the default preset, 8 reaches the
// error everywhere).
void BM_TessellateTorus(benchmark::State& state) {
    tessellate(state, DOdi::Primitives::torus(10, 3), meshcheck::torus({0, 0, 0}, {0, 0, 1}, 10, 3));
}
BENCHMARK(BM_TessellateTorus)
    ->DenseRange(4, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Sphere r 10 at maxError 0.01.
void BM_TessellateSphere(benchmark::State& state) {
    tessellate(state, DOdi::Primitives::sphere(10), meshcheck::sphere({0, 0, 0}, 10));
}
BENCHMARK(BM_TessellateSphere)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ---- Binary STL ----
// The torus's mesh at maxError 0.01 (the argument is maxDepth) written as binary STL: by the writer
// (BM_WriteTorusSTL), the bytes alone (BM_WriteTorusSTLBytesAlone: a buffer of the file's size,
// ready beforehand, written the same way, the floor the writer's cost is read against), and the
// export the application makes (BM_ExportTorusSTL: the file's bytes through a scratch file renamed
// over the target, with the same write of ready bytes as its floor).

Mesh torusMeshForSTL(int maxDepth) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(DOdi::Primitives::torus(10, 3));
    return Triangulation::triangulate(*evaluated.store, Triangulation::Options(0.01, maxDepth, 1e-6, 0, false, 1, 4, 5));
}

std::filesystem::path benchSTLPath() {
    return std::filesystem::temp_directory_path() / ("zintrel-bench-" + std::to_string(::getpid()) + ".stl");
}

void countSTL(benchmark::State& state, const Mesh& mesh) {
    state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(84 + 50 * (mesh.indices.size() / 3)));
}

void BM_WriteTorusSTL(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(static_cast<int>(state.range(0)));
    const auto path = benchSTLPath();
    for (auto _ : state) STLExporter::exportBinary(mesh, path);
    std::filesystem::remove(path);
    countSTL(state, mesh);
}
BENCHMARK(BM_WriteTorusSTL)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_WriteTorusSTLBytesAlone(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(static_cast<int>(state.range(0)));
    const Bytes bytes = STLExporter::binaryBytes(mesh);
    const auto path = benchSTLPath();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) state.SkipWithError("write failed");
        if (file != nullptr) std::fclose(file);
    }
    std::filesystem::remove(path);
    countSTL(state, mesh);
}
BENCHMARK(BM_WriteTorusSTLBytesAlone)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The file's bytes made in memory by the writer (BM_AssembleTorusSTL: binaryBytes) against a copy of
// the same bytes ready beforehand (BM_AssembleTorusSTLCopyAlone): the writer's own work apart from
// the file system, whose cost varies from one write to the next by more than the whole assembly.
void BM_AssembleTorusSTL(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(4);
    for (auto _ : state) benchmark::DoNotOptimize(STLExporter::binaryBytes(mesh));
    countSTL(state, mesh);
}
BENCHMARK(BM_AssembleTorusSTL)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_AssembleTorusSTLCopyAlone(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(4);
    const Bytes bytes = STLExporter::binaryBytes(mesh);
    for (auto _ : state) {
        Bytes copy = bytes;
        benchmark::DoNotOptimize(copy.data());
    }
    countSTL(state, mesh);
}
BENCHMARK(BM_AssembleTorusSTLCopyAlone)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_ExportTorusSTL(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(4);
    const auto path = benchSTLPath();
    for (auto _ : state) FileExporter::exportMesh(mesh, path, ExportFormat::stl);
    std::filesystem::remove(path);
    countSTL(state, mesh);
}
BENCHMARK(BM_ExportTorusSTL)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ExportTorusSTLBytesAlone(benchmark::State& state) {
    const Mesh mesh = torusMeshForSTL(4);
    const Bytes bytes = STLExporter::binaryBytes(mesh);
    const auto path = benchSTLPath();
    for (auto _ : state) writeFileAtomically(path, bytes);
    std::filesystem::remove(path);
    countSTL(state, mesh);
}
BENCHMARK(BM_ExportTorusSTLBytesAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- At the reference's deviation, beside the goals ----

struct ReferenceCase {
    const char* name;
    std::function<std::shared_ptr<BRepDocument>()> make;  // a store holding the solid alone
    std::vector<AnalyticSurface> surfaces;
    bool curvedBothWays;  // a sphere or torus: its goal is time alone
    // The reference mesher at deflection 0.01: its triangles, its measured deviation and its CPU ms.
    double referenceTriangles, referenceDeviation, referenceMs;
};

std::vector<AnalyticSurface> boxPlanes() {
    std::vector<AnalyticSurface> planes;
    for (const double c : {0.0, 10.0})
        for (const Vec3d normal : {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}}) planes.push_back(meshcheck::plane(c * normal, normal));
    return planes;
}

// The result of one boolean of two operands, alone in its store.
std::shared_ptr<BRepDocument> booleanAlone(BooleanOp operation,
                                           const std::function<std::pair<ShapeID, ShapeID>(BRepDocument&)>& make) {
    auto store = std::make_shared<BRepDocument>(benchmarks::tolerance);
    const auto [a, b] = make(*store);
    (void)boolean(*store, operation, a, b);
    store->removeShape(a);
    store->removeShape(b);
    return store;
}

std::shared_ptr<BRepDocument> evaluatedAlone(const DOdi::PartV1_0& part) {
    return DOdi::evaluate(part).store;
}

const std::vector<ReferenceCase>& referenceCases() {
    using benchmarks::box;
    using benchmarks::cylinder;
    static const std::vector<ReferenceCase> cases = [] {
        std::vector<ReferenceCase> v;
        auto cut = boxPlanes();
        cut.push_back(meshcheck::cylinder({5, 5, 0}, {0, 0, 1}, 2));
        v.push_back({"BoxLessCylinder",
                     [] {
                         return booleanAlone(BooleanOp::subtraction, [](BRepDocument& store) {
                             return std::pair{box(store, {0, 0, 0}, {10, 10, 10}), cylinder(store, {5, 5, -1}, {0, 0, 1}, 2, 12)};
                         });
                     },
                     cut, false, 196, 0.00487, 1.47});
        auto fused = boxPlanes();
        fused.push_back(meshcheck::cylinder({5, 5, 0}, {0, 0, 1}, 4.9));
        fused.push_back(meshcheck::plane({0, 0, 15}, {0, 0, 1}));
        v.push_back({"BoxAndCylinderUnited",
                     [] {
                         return booleanAlone(BooleanOp::union_, [](BRepDocument& store) {
                             return std::pair{box(store, {0, 0, 0}, {10, 10, 10}), cylinder(store, {5, 5, 5}, {0, 0, 1}, 4.9, 10)};
                         });
                     },
                     fused, false, 292, 0.00493, 2.69});
        v.push_back({"CrossingCylindersInCommon",
                     [] {
                         return booleanAlone(BooleanOp::intersection, [](BRepDocument& store) {
                             return std::pair{cylinder(store, {0, 0, -10}, {0, 0, 1}, 5, 20),
                                              cylinder(store, {-10, 0, 0}, {1, 0, 0}, 5, 20)};
                         });
                     },
                     {meshcheck::cylinder({0, 0, 0}, {0, 0, 1}, 5), meshcheck::cylinder({0, 0, 0}, {1, 0, 0}, 5)}, false, 320,
                     0.00495, 2.05});
        auto holes = boxPlanes();
        for (const double x : {1.0, 3.0, 5.0, 7.0, 9.0})
            for (const double y : {1.0, 3.0, 5.0, 7.0, 9.0}) holes.push_back(meshcheck::cylinder({x, y, 0}, {0, 0, 1}, 0.6));
        v.push_back({"BoxWith25Holes",
                     [] {
                         auto store = std::make_shared<BRepDocument>(benchmarks::tolerance);
                         ShapeID body = box(*store, {0, 0, 0}, {10, 10, 10});
                         std::vector<ShapeID> made{body};
                         for (const double x : {1.0, 3.0, 5.0, 7.0, 9.0}) {
                             for (const double y : {1.0, 3.0, 5.0, 7.0, 9.0}) {
                                 const ShapeID tool = cylinder(*store, {x, y, -1}, {0, 0, 1}, 0.6, 12);
                                 body = subtract(*store, tool, body);
                                 made.push_back(tool);
                                 made.push_back(body);
                             }
                         }
                         for (const ShapeID& shape : made)
                             if (shape != body) store->removeShape(shape);
                         return store;
                     },
                     holes, false, 2712, 0.00437, 23.1});
        v.push_back({"Sphere", [] { return evaluatedAlone(DOdi::Primitives::sphere(10)); },
                     {meshcheck::sphere({0, 0, 0}, 10)}, true, 10108, 0.02058, 54.9});
        v.push_back({"Torus", [] { return evaluatedAlone(DOdi::Primitives::torus(10, 3)); },
                     {meshcheck::torus({0, 0, 0}, {0, 0, 1}, 10, 3)}, true, 12540, 0.00982, 98.3});
        return v;
    }();
    return cases;
}

Triangulation::Options referenceOptions(double maxError) {
    return Triangulation::Options(maxError, 8, 1e-7, 0, false, 1.0, 4, 5);
}

// The largest maxError (a bisection of its logarithm over [0.01 / 16, 0.02]) whose mesh strays no
// further than the reference's.
double matchedMaxError(const BRepDocument& store, const ReferenceCase& c) {
    const auto within = [&](double maxError) {
        return meshDeviation(Triangulation::triangulate(store, referenceOptions(maxError)), c.surfaces) <=
               c.referenceDeviation;
    };
    double lo = 0.01 / 16, hi = 0.02;
    if (within(hi)) return hi;
    for (int i = 0; i < 9; ++i) {
        const double middle = std::sqrt(lo * hi);
        (within(middle) ? lo : hi) = middle;
    }
    return lo;
}

void BM_MeshAtReferenceDeviation(benchmark::State& state, const ReferenceCase* c) {
    const std::shared_ptr<BRepDocument> store = c->make();
    const double maxError = matchedMaxError(*store, *c);
    const Triangulation::Options options = referenceOptions(maxError);
    Mesh mesh;
    for (auto _ : state) {
        mesh = Triangulation::triangulate(*store, options);
        benchmark::DoNotOptimize(mesh);
    }
    const double triangles = static_cast<double>(mesh.indices.size() / 3);
    state.counters["maxError"] = maxError;
    state.counters["triangles"] = triangles;
    state.counters["deviation"] = meshDeviation(mesh, c->surfaces);
    state.counters["refTriangles"] = c->referenceTriangles;
    state.counters["refDeviation"] = c->referenceDeviation;
    // The goals: CPU ms at most the reference's (below it for a sphere or torus), triangles at most
    // twice its count (none for a sphere or torus).
    state.counters["goalMs"] = c->referenceMs;
    state.counters["goalTriangles"] = c->curvedBothWays ? 0 : 2 * c->referenceTriangles;
    state.counters["triangleRatio"] = triangles / c->referenceTriangles;
}

[[maybe_unused]] const bool registered = [] {
    for (const ReferenceCase& c : referenceCases())
        benchmark::RegisterBenchmark((std::string("BM_MeshAtReferenceDeviation/") + c.name).c_str(),
                                     BM_MeshAtReferenceDeviation, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    return true;
}();

// ---- The turned parts of the tessellation tests' table, at the export's initial quality ----
// Each part of the table (a cut, a radius, an eighth of a turn: the arguments), evaluated once and
// meshed as the export dialog meshes it at its slider's initial position; the goal is 0.5 s on one
// core for every part. Run with --benchmark_filter=TurnedPart and read the worst.

const std::vector<double>& tableRadii() {
    static const std::vector<double> radii{0.05, 0.5, 6, 60, 1500, 5000};
    return radii;
}

void BM_TurnedPartAtExportQuality(benchmark::State& state) {
    const tessellationtest::Cut cut = tessellationtest::everyCut[state.range(0)];
    const double radius = tableRadii()[static_cast<std::size_t>(state.range(1))];
    const tessellationtest::Design design =
        tessellationtest::turnedDesign(cut, radius, static_cast<int>(state.range(2)));
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(DSLPRepParser::parseDocument(design.text));
    } catch (const ZintrelError& error) {
        state.SkipWithError(error.what());  // the tests' table names the parts the kernel refuses
        return;
    }
    const Triangulation::Options options(0.1 * std::pow(0.01, 0.67), 4, 1e-6, 0, false, 1.0, 4, 5);
    Mesh mesh;
    for (auto _ : state) {
        mesh = Triangulation::triangulateForExport(*evaluated.store, options);
        benchmark::DoNotOptimize(mesh);
    }
    state.SetLabel(std::string(tessellationtest::cutName(cut)) + " r " + std::to_string(radius));
    state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
}
BENCHMARK(BM_TurnedPartAtExportQuality)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), benchmark::CreateDenseRange(0, 5, 1),
                   benchmark::CreateDenseRange(0, 7, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
