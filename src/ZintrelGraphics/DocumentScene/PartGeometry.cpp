#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"

#include <chrono>
#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/Model/SceneEntities.hpp"
#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"

namespace zintrel {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* flag(bool value) { return value ? "true" : "false"; }

// The geometry result of a mesh and the B-rep it came from, with its GPU arrays built.
GeometryResult resultOf(std::shared_ptr<const Mesh> mesh, std::shared_ptr<const BRepSnapshot> snapshot,
                        TriangulationQuality quality, double evalTime, double triTime, int64_t faceCount) {
    GeometryResult result;
    result.gpuVertices = makeGPUVertices(*mesh);
    result.gpuIndices = mesh->indices;
    result.wireframeEdgeIndices = extractEdges(mesh->indices);
    result.mesh = std::move(mesh);
    result.snapshot = std::move(snapshot);
    result.quality = quality;
    result.evalTime = evalTime;
    result.triTime = triTime;
    result.faceCount = faceCount;
    return result;
}

}  // namespace

PendingMeshUpdate::PendingMeshUpdate(GeometryResult result, int64_t generation_, double setupTime_, double latency,
                                     double refreshStartTime_)
    : mesh(std::move(result.mesh)),
      gpuVertices(std::move(result.gpuVertices)),
      gpuIndices(std::move(result.gpuIndices)),
      wireframeEdgeIndices(std::move(result.wireframeEdgeIndices)),
      snapshot(std::move(result.snapshot)),
      quality(result.quality),
      generation(generation_),
      setupTime(setupTime_),
      detachedSchedulingLatency(latency),
      evalTime(result.evalTime),
      triTime(result.triTime),
      faceCount(result.faceCount),
      refreshStartTime(refreshStartTime_) {}

Triangulation::Options passOptions(TriangulationQuality quality, bool debugUVPreview) {
    if (debugUVPreview) return Triangulation::Options::uvDebug(2, 4);
    switch (quality) {
        case TriangulationQuality::preview: return Triangulation::Options::preview();
        case TriangulationQuality::semiPreview: return Triangulation::Options::semiPreview();
        case TriangulationQuality::standard: return Triangulation::Options::defaultOptions();
        case TriangulationQuality::high: return Triangulation::Options::highQuality();
    }
    return Triangulation::Options::defaultOptions();
}

std::vector<MeshVertexGPU> makeGPUVertices(const Mesh& mesh) { return meshGPUVertices(mesh); }

std::vector<uint32_t> extractEdges(const std::vector<uint32_t>& indices) {
    return zintrel::extractEdges(std::span<const uint32_t>(indices));
}

GeometryResult processDocument(PartEvaluator& evaluator, const DOdi::PartV1_0& part, bool debugUVPreview,
                               TriangulationQuality quality, const CancellationToken& cancellation,
                               const CheckpointHook& hook) {
    const auto checkpoint = [&](RefreshCheckpoint point) {
        if (hook) hook(quality, point);
        cancellation.throwIfCancelled();
    };
    checkpoint(RefreshCheckpoint::beforeEvaluate);
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    const DOdi::DocCache& cache = part.cache;
    const bool hashMatch = cache.holdsGeometryFor(hash);
    const std::string name(qualityName(quality));
    PlatformLog::console("[CACHE] " + name + " | hasHash=" + flag(cache.featureHash.has_value()) +
                         " hashMatch=" + flag(hashMatch) + " hasBRep=" + flag(cache.cachedBRep != nullptr) +
                         " hasMesh=" + flag(cache.cachedMesh != nullptr) + " uvDebug=" + flag(debugUVPreview));
    if (hashMatch && cache.cachedBRep && cache.cachedMesh && !debugUVPreview) {
        const auto faces = static_cast<int64_t>(cache.cachedBRep->faces().size());
        PlatformLog::console("[CACHE] HIT (" + name + ") — skipping evaluate + triangulate, using cached " +
                             std::to_string(cache.cachedMesh->vertices.size()) + " verts, " + std::to_string(faces) +
                             " faces");
        return resultOf(cache.cachedMesh, cache.cachedBRep, quality, 0, 0, faces);
    }
    PlatformLog::console("[CACHE] MISS (" + name + ") — evaluating + triangulating");
    const auto evaluating = std::chrono::steady_clock::now();
    std::shared_ptr<const PartEvaluation> evaluation = evaluator.evaluate(part, cancellation);
    if (evaluation->error) std::rethrow_exception(evaluation->error);
    const double evalTime = secondsSince(evaluating);
    checkpoint(RefreshCheckpoint::afterEvaluate);
    const auto triangulating = std::chrono::steady_clock::now();
    std::shared_ptr<const Mesh> mesh;
    if (quality == TriangulationQuality::standard && !debugUVPreview) {
        evaluation = evaluator.withStandardMesh(evaluation, cancellation);
        mesh = evaluation->mesh;
    } else {
        // A store of the pass's own: the other passes read the evaluation at the same time.
        const BRepDocument store(*evaluation->snapshot, evaluation->store->tolerance());
        mesh = std::make_shared<const Mesh>(
            Triangulation::triangulate(store, passOptions(quality, debugUVPreview), cancellation));
    }
    const double triTime = secondsSince(triangulating);
    checkpoint(RefreshCheckpoint::afterTriangulate);
    const auto faces = static_cast<int64_t>(evaluation->snapshot->faces().size());
    return resultOf(std::move(mesh), evaluation->snapshot, quality, evalTime, triTime, faces);
}

std::shared_ptr<const PartEvaluation> RefreshPartEvaluator::evaluate(const DOdi::PartV1_0& part,
                                                                     const CancellationToken& cancellation) {
    // Held while the window answers, so that the part's other passes wait for this answer.
    const std::lock_guard lock(mutex_);
    if (!answer_) answer_ = window_->evaluate(part, cancellation);
    return answer_;
}

std::shared_ptr<const PartEvaluation> RefreshPartEvaluator::withStandardMesh(
    const std::shared_ptr<const PartEvaluation>& evaluation, const CancellationToken& cancellation) {
    return window_->withStandardMesh(evaluation, cancellation);
}

std::shared_ptr<const PartEvaluation> RefreshPartEvaluator::latest() const { return window_->latest(); }

std::shared_ptr<const PartEvaluation> RefreshPartEvaluator::ready(const DOdi::PartV1_0& part) {
    return window_->ready(part);
}

}  // namespace zintrel
