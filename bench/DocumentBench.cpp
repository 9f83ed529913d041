// The document model's costs: copying a part whose cache holds large evaluated geometry (every
// sketch drag step copies the part), the feature hash of a large part, and the stored form of it.
#include <benchmark/benchmark.h>

#include <memory>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

// A snapshot of `faceCount` faces, each with its own outer loop, and a mesh of as many triangles.
void fillCache(DOdi::PartV1_0& part, int faceCount) {
    BRepMaps maps;
    Mesh mesh;
    // All faces share this one shell ID. Only the loop and face maps are filled, so the shell and
    // surface IDs have no entries of their own here; the snapshot serves as bulk to copy, not as a
    // solid to walk.
    const ShellID shell = ShellID::generate();
    for (int i = 0; i < faceCount; ++i) {
        const FaceID face = FaceID::generate();
        const LoopID loop = LoopID::generate();
        // Loop and face name each other by ID, which is why both IDs are generated before either
        // record is inserted.
        maps.loops.insertOrAssign(loop, Loop{loop, {}, face, true});
        maps.faces.insertOrAssign(face, Face{face, SurfaceID::generate(), loop, {}, shell, true});
        // Taken before this triangle's vertices are appended, so it is the index of the first of
        // them: for i = 2 the mesh already holds 6 vertices and the triangle's indices are 6, 7,
        // 8.
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        const float x = static_cast<float>(i);
        mesh.vertices.insert(mesh.vertices.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        mesh.normals.insert(mesh.normals.end(), 3, Vec3f{0, 0, 1});
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
    part.cache.cachedBRep = std::make_shared<const BRepSnapshot>(std::move(maps));
    part.cache.cachedMesh = std::make_shared<const Mesh>(std::move(mesh));
}

void BM_CopyPartWithCachedGeometry(benchmark::State& state) {
    DOdi::PartV1_0 part = DOdi::Primitives::box(10, 20, 30);
    fillCache(part, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The copy dies at the end of each pass, so its destruction is timed along with the
        // copying.
        DOdi::PartV1_0 copy = part;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["faces"] = static_cast<double>(part.cache.cachedBRep->faces().size());
}
// With 0 the snapshot and mesh exist but are empty; with 10000 they hold 10,000 faces and 30,000
// vertices. The gap between the two times is the part of the copy's cost that depends on the
// cached geometry's size.
BENCHMARK(BM_CopyPartWithCachedGeometry)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CopyBooleanTestScene(benchmark::State& state) {
    const DOdi::PartV1_0 part = DOdi::testBooleanSceneDocument();
    for (auto _ : state) {
        DOdi::PartV1_0 copy = part;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyBooleanTestScene)->Unit(benchmark::kMicrosecond);

void BM_FeatureHashOfBooleanTestScene(benchmark::State& state) {
    const DOdi::PartV1_0 part = DOdi::testBooleanSceneDocument();
    for (auto _ : state) benchmark::DoNotOptimize(part.computeFeatureHash());
}
BENCHMARK(BM_FeatureHashOfBooleanTestScene)->Unit(benchmark::kMicrosecond);

DOdi::DocumentV1_0 booleanSceneDocument() {
    // A fixed date keeps this metadata field the same from run to run.
    return {DOdi::newDocumentMetadata("Boolean Test Scene", Date(0)), DOdi::testBooleanSceneDocument()};
}

void BM_EncodeBooleanTestScenePayload(benchmark::State& state) {
    const DOdi::DocumentV1_0 document = booleanSceneDocument();
    // Kept outside the loop because the encoded bytes are gone after each pass; the last pass's
    // size then stands for all of them in the throughput.
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes bytes = PayloadEncoder().encode(document);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeBooleanTestScenePayload)->Unit(benchmark::kMicrosecond);

void BM_DecodeBooleanTestScenePayload(benchmark::State& state) {
    // Encoded once, before the loop, so that only decoding is timed and each pass reads the same
    // bytes.
    const Bytes bytes = PayloadEncoder().encode(booleanSceneDocument());
    for (auto _ : state) {
        DOdi::DocumentV1_0 document = PayloadDecoder().decode<DOdi::DocumentV1_0>(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeBooleanTestScenePayload)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zintrel
