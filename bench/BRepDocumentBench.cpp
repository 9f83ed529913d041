// The B-rep store on the sizes part evaluation and the caches reach: adding 100,000 vertices and
// edges, look-ups by identifier, taking a snapshot (which must not grow with the store), the first
// write after a snapshot, validation of 10,000 faces, the binary form of a large snapshot, adding a
// body to a store that already holds many, and removing many bodies from a large store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"

namespace zintrel {
namespace {

constexpr double tolerance = 1e-9;

std::shared_ptr<BRepDocument> storeOfVertices(int64_t count, std::vector<VertexID>* ids = nullptr) {
    auto store = std::make_shared<BRepDocument>(tolerance);
    for (int64_t i = 0; i < count; ++i) {
        const VertexID id = store->addVertex({double(i), 0, 0});
        if (ids) ids->push_back(id);
    }
    return store;
}

// Closed tetrahedra side by side, entered as the solid builder enters a body (without its vertex
// search, which scans the store): 4 faces, 6 edges, 12 coedges with partners each.
std::shared_ptr<BRepDocument> storeOfTetrahedra(int64_t count, Vec3d origin = {}) {
    constexpr std::array<std::array<int, 3>, 4> faceCorners{{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};
    constexpr std::array<std::array<int, 2>, 6> pairs{{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
    auto store = std::make_shared<BRepDocument>(tolerance);
    const Pcurve2DID pcurve = store->addPcurve(NURBSCurve2D::line({0, 0}, {1, 0}, tolerance));
    for (int64_t n = 0; n < count; ++n) {
        const Vec3d offset = origin + Vec3d{3.0 * double(n), 0, 0};
        const std::array<Vec3d, 4> corners{offset, offset + Vec3d{1, 0, 0}, offset + Vec3d{0, 1, 0},
                                           offset + Vec3d{0, 0, 1}};
        const ShapeID shape = store->addShape({});
        const ShellID shell = store->addShell({}, shape, true);
        std::array<VertexID, 4> vertices{store->addVertex(corners[0]), store->addVertex(corners[1]),
                                         store->addVertex(corners[2]), store->addVertex(corners[3])};
        std::array<EdgeID, 6> edges{EdgeID::generate(), EdgeID::generate(), EdgeID::generate(),
                                    EdgeID::generate(), EdgeID::generate(), EdgeID::generate()};
        for (std::size_t e = 0; e < pairs.size(); ++e) {
            const auto [a, b] = pairs[e];
            const CurveID curve =
                store->addCurve(NURBSCurve::line(corners[a], corners[b], tolerance), std::nullopt);
            edges[e] = store->addEdge(curve, 0, 1, vertices[a], vertices[b]);
        }
        std::vector<FaceID> faces;
        std::array<std::optional<CoedgeID>, 6> firstUse;
        for (const auto& fc : faceCorners) {
            const Vec3d first = corners[fc[0]];
            const SurfaceID surface = store->addSurface(
                NURBSSurface(
                    1, 1,
                    {{first, corners[fc[1]]}, {corners[fc[2]], corners[fc[1]] + corners[fc[2]] - first}},
                    {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, tolerance),
                std::nullopt);
            const LoopID loop = LoopID::generate();
            const FaceID face = store->addFace(surface, loop, {}, shell, true);
            std::vector<CoedgeID> coedges;
            for (int k = 0; k < 3; ++k) {
                const int from = fc[k];
                const int to = fc[(k + 1) % 3];
                std::size_t e = 0;
                while (!((pairs[e][0] == from && pairs[e][1] == to) ||
                         (pairs[e][0] == to && pairs[e][1] == from)))
                    ++e;
                const CoedgeID coedge = store->addCoedge(edges[e], pcurve, pairs[e][0] == from, loop,
                                                         std::nullopt, SeamHint::none);
                if (firstUse[e])
                    store->linkPartners(*firstUse[e], coedge);
                else
                    firstUse[e] = coedge;
                coedges.push_back(coedge);
            }
            store->addLoop(loop, coedges, face, true);
            faces.push_back(face);
        }
        store->updateShell(shell, faces);
        store->updateShape(shape, {shell});
    }
    return store;
}

// A 20 × 8 plate with four holes of radius 1.5 along its middle, extruded by 2, as part evaluation
// adds one more body to a part.
void extrudePlate(BRepDocument& store, benchmark::State& state) {
    static const auto profile = [] {
        const auto line = [](Vec3d a, Vec3d b) { return NURBSCurve::line(a, b, tolerance); };
        std::vector<NURBSCurve> boundary{line({0, 0, 0}, {20, 0, 0}), line({20, 0, 0}, {20, 8, 0}),
                                         line({20, 8, 0}, {0, 8, 0}), line({0, 8, 0}, {0, 0, 0})};
        std::vector<std::vector<NURBSCurve>> holes;
        for (int i = 0; i < 4; ++i)
            holes.push_back(
                {NURBSCurve::circle(1.5, Plane{{0, 0, 1}, {2.5 + 5 * i, 4, 0}}, tolerance).reversed()});
        return std::pair{boundary, holes};
    }();
    // Undone outside the timing, so that every iteration adds the plate to the same store.
    auto undo = std::make_unique<BRepDocument::Transaction>(store);
    benchmark::DoNotOptimize(
        extrude(store, profile.first, profile.second, Plane{{0, 0, 1}, {0, 0, 0}}, 2, Angle::zero()));
    state.PauseTiming();
    undo.reset();
    state.ResumeTiming();
}

// Adding a plate must cost the same whatever the store already holds: here nothing, or the
// 100,000 vertices of 25,000 earlier bodies (tetrahedra away from the plate).
void BM_ExtrudePlateIntoStoreOfVertices(benchmark::State& state) {
    const auto store = storeOfTetrahedra(state.range(0) / 4, {0, -100, 0});
    for (auto _ : state) extrudePlate(*store, state);
    state.counters["storeVertices"] = double(store->vertexCount());
}
BENCHMARK(BM_ExtrudePlateIntoStoreOfVertices)->Arg(0)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Part evaluation removes each body a cut replaced: removing 200 bodies from a store of 1,000 to
// 50,000 tetrahedra (42 records each). Each removal must cost what its body holds, whatever else
// the store holds. A store serves several rounds of removals, each taking 200 bodies spread over
// it, as long as it keeps nine tenths of its bodies: building one costs far more than the removals.
void BM_Remove200Shapes(benchmark::State& state) {
    constexpr int64_t removals = 200;
    const int64_t count = state.range(0);
    const int64_t rounds = std::max<int64_t>(1, count / removals / 10);
    std::shared_ptr<BRepDocument> store;
    std::vector<ShapeID> shapes;
    int64_t round = rounds;
    for (auto _ : state) {
        if (round == rounds) {
            state.PauseTiming();
            store.reset();
            store = storeOfTetrahedra(count);
            shapes = store->allShapeIDs();
            round = 0;
            state.ResumeTiming();
        }
        for (int64_t k = 0; k < removals; ++k)
            store->removeShape(shapes[std::size_t(k * count / removals + round)]);
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * removals);
}
BENCHMARK(BM_Remove200Shapes)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_AddVertices(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(storeOfVertices(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddVertices)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Each edge tests its curve and both vertices.
void BM_AddEdges(benchmark::State& state) {
    const int64_t count = state.range(0);
    std::vector<VertexID> vertices;
    const auto base = storeOfVertices(count, &vertices);
    const CurveID curve = base->addCurve(NURBSCurve::line({0, 0, 0}, {1, 0, 0}, tolerance), std::nullopt);
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_shared<BRepDocument>(base->snapshot(), tolerance);
        store->addVertex({0, 0, 0});  // the vertex map's one copy happens here, outside the timing
        state.ResumeTiming();
        for (int64_t i = 0; i < count; ++i)
            store->addEdge(curve, 0, 1, vertices[std::size_t(i)], vertices[std::size_t((i + 1) % count)]);
        benchmark::DoNotOptimize(store->edgeCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddEdges)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LookUpVertex(benchmark::State& state) {
    std::vector<VertexID> ids;
    const auto store = storeOfVertices(state.range(0), &ids);
    std::mt19937 rng{0};
    std::shuffle(ids.begin(), ids.end(), rng);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->vertex(ids[i]));
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_LookUpVertex)->Arg(100'000);

void BM_LookUpFace(benchmark::State& state) {
    const auto store = storeOfTetrahedra(state.range(0) / 4);
    std::vector<FaceID> ids = store->allFaceIDs();
    std::mt19937 rng{0};
    std::shuffle(ids.begin(), ids.end(), rng);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->face(ids[i]));
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_LookUpFace)->Arg(10'000);

// Records of one tetrahedron: 4 vertices, 6 edges and curves, 12 coedges, 4 loops, faces and
// surfaces, a shell and a shape.
constexpr int64_t recordsPerTetrahedron = 42;

// Must not depend on the size of the store: every one of the ten maps holds records.
void BM_Snapshot(benchmark::State& state) {
    const auto store = storeOfTetrahedra(state.range(0) / recordsPerTetrahedron);
    for (auto _ : state) benchmark::DoNotOptimize(store->snapshot());
}
BENCHMARK(BM_Snapshot)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kNanosecond);

// The price of sharing: the first write to a map after a snapshot copies that map once.
void BM_FirstWriteAfterSnapshot(benchmark::State& state) {
    const auto store = storeOfVertices(state.range(0));
    for (auto _ : state) {
        const BRepSnapshot snapshot = store->snapshot();
        store->addVertex({0, 0, 0});
        benchmark::DoNotOptimize(snapshot.vertices().size());
    }
}
BENCHMARK(BM_FirstWriteAfterSnapshot)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_Validate(benchmark::State& state) {
    const auto store = storeOfTetrahedra(state.range(0) / 4);
    if (!store->validate().empty()) state.SkipWithError("the fixture is not valid");
    for (auto _ : state) benchmark::DoNotOptimize(store->validate());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Validate)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EncodeSnapshot(benchmark::State& state) {
    const BRepSnapshot snapshot = storeOfTetrahedra(state.range(0) / 4)->snapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Bytes payload = PayloadEncoder().encode(snapshot);
        bytes = payload.size();
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["payloadMB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_EncodeSnapshot)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeSnapshot(benchmark::State& state) {
    const Bytes payload = PayloadEncoder().encode(storeOfTetrahedra(state.range(0) / 4)->snapshot());
    for (auto _ : state) benchmark::DoNotOptimize(PayloadDecoder().decode<BRepSnapshot>(payload));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}
BENCHMARK(BM_DecodeSnapshot)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
