// What a face of a typical part holds in memory: the bytes the allocator hands out for a store's
// records (mallinfo2's in-use bytes, its own bookkeeping included) over the store's faces, for
// three parts: a 4096-gon extruded (flat side faces), a box less 10 × 10 through holes cut one after
// another as part evaluation cuts them, each body before it removed (cylinders, and two flat faces
// holding every hole), and a tube less a slanted rod of another radius (faces trimmed by traced
// curves, with fitted (u, v) curves). Each part is measured as built and once more as read back
// from its own saved bytes into a fresh store: what the built store holds beyond that is kept by
// the building (caches, spare room in lists), not by the records themselves. Beside them, where the
// bytes lie: the geometry's arrays and the records themselves. Each part's label gives the size and
// hash of its saved bytes, so that a change meant to leave what is stored alone can show it does.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "BooleanBenchSupport.hpp"
#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {

using benchmarks::box;
using benchmarks::cylinder;
using benchmarks::tolerance;

// Bytes the allocator has handed out and not taken back, from its arenas and mapped on their own.
// The store's blocks of a huge page (2 MiB) and more come straight from the system and are not
// among them: no part measured here has a map that large.
double bytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The bytes the allocator gave a block (its chunk, with the chunk's header), nothing for none.
double blockBytes(const void* block) {
    return block != nullptr
               ? static_cast<double>(malloc_usable_size(const_cast<void*>(block)) + sizeof(std::size_t))
               : 0;
}

// A curve keeps its four lists in one block.
double curveArrayBytes(const NURBSCurve& curve) {
    return blockBytes(curve.listsBlock());
}

// A surface keeps its nets and knots in one block.
double surfaceArrayBytes(const NURBSSurface& surface) {
    return blockBytes(surface.listsBlock());
}

// Where a store's bytes lie: the arrays of its surfaces', curves' and (u, v) curves' lists, and its
// records as they lie in its maps (their own size times their count). The rest is the lists' shared
// blocks, the loops' and faces' lists of identifiers, and the maps' tables and the store's indexes.
struct Breakdown {
    double surfaceArrays = 0;
    double curveArrays = 0;
    double pcurveArrays = 0;
    double records = 0;
};

Breakdown breakdownOf(const BRepDocument& store) {
    Breakdown b;
    for (const auto& [id, surface] : store.allSurfaces())
        b.surfaceArrays += surfaceArrayBytes(surface.geometry);
    for (const auto& [id, curve] : store.allCurves()) b.curveArrays += curveArrayBytes(curve.geometry);
    for (const auto& [id, pcurve] : store.allPcurves())
        b.pcurveArrays += curveArrayBytes(pcurve.geometry.curve3D());
    const auto records = [](int64_t count, std::size_t size) {
        return static_cast<double>(count) * static_cast<double>(size);
    };
    b.records = records(store.surfaceCount(), sizeof(Surface)) + records(store.curveCount(), sizeof(Curve)) +
                records(store.pcurveCount(), sizeof(Pcurve2D)) +
                records(store.vertexCount(), sizeof(Vertex)) + records(store.edgeCount(), sizeof(Edge)) +
                records(store.coedgeCount(), sizeof(Coedge)) + records(store.loopCount(), sizeof(Loop)) +
                records(store.faceCount(), sizeof(Face)) + records(store.shellCount(), sizeof(Shell)) +
                records(store.shapeCount(), sizeof(Shape));
    return b;
}

ShapeID extrudedNGon(BRepDocument& store, int n) {
    std::vector<Vec3d> corners;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        corners.push_back({10 * std::cos(angle), 10 * std::sin(angle), 0});
    }
    std::vector<NURBSCurve> sides;
    for (std::size_t i = 0; i < corners.size(); ++i)
        sides.push_back(NURBSCurve::line(corners[i], corners[(i + 1) % corners.size()], tolerance));
    return extrude(store, sides, {}, Plane{{0, 0, 1}, {0, 0, 0}}, 3, Angle::zero());
}

// A box of 10 less k × k through holes of radius 3/k, cut one after another; the store keeps the
// last body alone, as part evaluation's store does.
ShapeID drilledBox(BRepDocument& store, int k) {
    ShapeID body = box(store, {0, 0, 0}, {10, 10, 10});
    const double spacing = 10.0 / k;
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            const ShapeID tool =
                cylinder(store, {spacing * (i + 0.5), spacing * (j + 0.5), -1}, {0, 0, 1}, 0.3 * spacing, 12);
            const ShapeID next = subtract(store, tool, body);
            store.removeShape(tool);
            store.removeShape(body);
            body = next;
        }
    }
    return body;
}

// A tube of radius 5 about z less a rod of radius 2 along x, tilted by 0.3 rad about y: they meet in
// curves that are traced and fitted, as most trimmed faces of a part are.
ShapeID tubeLessSlantedRod(BRepDocument& store) {
    const ShapeID tube = cylinder(store, {0, 0, -10}, {0, 0, 1}, 5, 20);
    const double a = 0.3;
    const Vec3d axis{std::cos(a), 0, std::sin(a)};
    const ShapeID rod = cylinder(store, Vec3d{0, 0, 1} - axis * 8, axis, 2, 16);
    const ShapeID result = subtract(store, rod, tube);
    store.removeShape(rod);
    store.removeShape(tube);
    return result;
}

// The FNV-1a hash of saved bytes: a change that should leave what is stored alone shows it did by
// the same hash before and after.
std::uint64_t savedBytesHash(const Bytes& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const auto byte : bytes) hash = (hash ^ static_cast<std::uint64_t>(byte)) * 1099511628211ULL;
    return hash;
}

// Builds the part in a fresh store and reports the store's bytes per face as built ("bytes_per_face")
// and as read back from its saved bytes ("read_back_bytes_per_face"), with the counts of faces, edges,
// curves, (u, v) curves and surfaces. Identifiers come from a fixed seed, so the label's size and
// hash of the saved bytes are the same from run to run while the kernel builds the same part.
void measure(benchmark::State& state, const std::function<ShapeID(BRepDocument&)>& make) {
    double built = 0;
    double readBack = 0;
    double faces = 0;
    std::unique_ptr<BRepDocument> kept;
    std::size_t savedSize = 0;
    std::uint64_t savedHash = 0;
    for (auto _ : state) {
        kept.reset();
        const UUID::ScopedDeterministicSeed seed(42);
        const double start = bytesInUse();
        auto store = std::make_unique<BRepDocument>(tolerance);
        benchmark::DoNotOptimize(make(*store));
        built = bytesInUse() - start;
        faces = static_cast<double>(store->faceCount());
        state.PauseTiming();
        const Bytes payload = PayloadEncoder().encode(store->snapshot());
        const double before = bytesInUse();
        auto copy = std::make_unique<BRepDocument>(PayloadDecoder().decode<BRepSnapshot>(payload), tolerance);
        readBack = bytesInUse() - before;
        kept = std::move(store);
        savedSize = payload.size();
        savedHash = savedBytesHash(payload);
        state.ResumeTiming();
    }
    char label[64];
    std::snprintf(label, sizeof label, "saved %zu B, FNV-1a %016llx", savedSize,
                  static_cast<unsigned long long>(savedHash));
    state.SetLabel(label);
    state.counters["faces"] = faces;
    state.counters["edges"] = static_cast<double>(kept->edgeCount());
    state.counters["curves"] = static_cast<double>(kept->curveCount());
    state.counters["pcurves"] = static_cast<double>(kept->pcurveCount());
    state.counters["surfaces"] = static_cast<double>(kept->surfaceCount());
    state.counters["bytes_per_face"] = faces > 0 ? built / faces : 0;
    state.counters["read_back_bytes_per_face"] = faces > 0 ? readBack / faces : 0;
    const Breakdown parts = breakdownOf(*kept);
    const auto perFace = [faces](double bytes) { return faces > 0 ? bytes / faces : 0; };
    state.counters["surface_arrays_per_face"] = perFace(parts.surfaceArrays);
    state.counters["curve_arrays_per_face"] = perFace(parts.curveArrays);
    state.counters["pcurve_arrays_per_face"] = perFace(parts.pcurveArrays);
    state.counters["records_per_face"] = perFace(parts.records);
}

void BM_BytesPerFaceExtruded4096Gon(benchmark::State& state) {
    measure(state, [](BRepDocument& store) { return extrudedNGon(store, 4096); });
}
BENCHMARK(BM_BytesPerFaceExtruded4096Gon)->Unit(benchmark::kMillisecond);

void BM_BytesPerFaceBoxLess100Holes(benchmark::State& state) {
    measure(state, [](BRepDocument& store) { return drilledBox(store, 10); });
}
BENCHMARK(BM_BytesPerFaceBoxLess100Holes)->Unit(benchmark::kMillisecond);

void BM_BytesPerFaceTubeLessSlantedRod(benchmark::State& state) {
    measure(state, [](BRepDocument& store) { return tubeLessSlantedRod(store); });
}
BENCHMARK(BM_BytesPerFaceTubeLessSlantedRod)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
