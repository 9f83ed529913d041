// What one pass of a part refresh makes off the main thread: the part's evaluation asked of the
// window's part evaluator (or the part's stored geometry reused when the feature hash still matches)
// and its mesh at the pass's quality, with the GPU vertex array and the wireframe edge list built
// beside it, so that the main thread only uploads. Also the update the main thread receives, with
// the pass's timings.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Document/PartEvaluator.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshPasses.hpp"
#include "ZintrelGraphics/Model/GPULayouts.hpp"

namespace zintrel {

struct GeometryResult {
    std::shared_ptr<const Mesh> mesh;
    std::vector<MeshVertexGPU> gpuVertices;
    std::vector<uint32_t> gpuIndices;            // the mesh's indices unchanged
    std::vector<uint32_t> wireframeEdgeIndices;  // every triangle edge once, as index pairs
    std::shared_ptr<const BRepSnapshot> snapshot;
    TriangulationQuality quality = TriangulationQuality::preview;
    // Seconds spent getting the evaluation (evaluating, or waiting for another caller's); 0 when
    // the stored geometry was used.
    double evalTime = 0;
    double triTime = 0;
    int64_t faceCount = 0;
};

struct PendingMeshUpdate {
    std::shared_ptr<const Mesh> mesh;
    std::vector<MeshVertexGPU> gpuVertices;
    std::vector<uint32_t> gpuIndices;
    std::vector<uint32_t> wireframeEdgeIndices;
    std::shared_ptr<const BRepSnapshot> snapshot;
    TriangulationQuality quality = TriangulationQuality::preview;
    int64_t generation = 0;
    double setupTime = 0;                  // seconds on the main thread before the task was created
    double detachedSchedulingLatency = 0;  // from the task's creation to the pass's start
    double evalTime = 0;
    double triTime = 0;
    int64_t faceCount = 0;
    double refreshStartTime = 0;  // seconds since 1970

    PendingMeshUpdate() = default;
    PendingMeshUpdate(GeometryResult result, int64_t generation_, double setupTime_, double latency,
                      double refreshStartTime_);
};

// The tessellation settings of a pass: the UV debug layout (size 2, four faces a row) for every
// pass while the preview is on, else the pass's preset (high uses the high-quality one).
Triangulation::Options passOptions(TriangulationQuality quality, bool debugUVPreview);

// One vertex per mesh vertex, its normal or (0, 1, 0) when the mesh has fewer normals.
std::vector<MeshVertexGPU> makeGPUVertices(const Mesh& mesh);
// Every undirected triangle edge once, in order of first appearance; trailing indices of no whole
// triangle are ignored.
std::vector<uint32_t> extractEdges(const std::vector<uint32_t>& indices);

// One pass: the stored geometry when the feature hash matches and both the B-rep and the mesh are
// stored (never with the UV preview), else the part's evaluation from `evaluator` with the
// evaluator's standard mesh for the standard pass, and a mesh of the pass's own for the others and
// for every pass of the UV preview. Prints the "[CACHE]" lines. Looks at `cancellation` before
// evaluating, between evaluating and tessellating and after (the evaluator and the tessellation
// look inside too) and calls `hook` at those points first. Throws CancellationError, the
// evaluation's EvaluationError or the tessellation's errors.
GeometryResult processDocument(PartEvaluator& evaluator, const DOdi::PartV1_0& part, bool debugUVPreview,
                               TriangulationQuality quality, const CancellationToken& cancellation,
                               const CheckpointHook& hook = {});

// The evaluator a refresh's passes of one part ask: the first pass that asks gets the window's
// evaluation, the others wait for that one answer, so a part is evaluated at most once per refresh
// even when the window's evaluator no longer keeps it (an assembly of more distinct parts than it
// keeps). A cancelled answer is not kept. Safe from any thread.
class RefreshPartEvaluator final : public PartEvaluator {
public:
    explicit RefreshPartEvaluator(std::shared_ptr<PartEvaluator> window) : window_(std::move(window)) {}
    std::shared_ptr<const PartEvaluation> evaluate(const DOdi::PartV1_0& part,
                                                   const CancellationToken& cancellation = CancellationToken()) override;
    std::shared_ptr<const PartEvaluation> withStandardMesh(
        const std::shared_ptr<const PartEvaluation>& evaluation,
        const CancellationToken& cancellation = CancellationToken()) override;
    std::shared_ptr<const PartEvaluation> latest() const override;
    std::shared_ptr<const PartEvaluation> ready(const DOdi::PartV1_0& part) override;
    const ObservableProperty<std::shared_ptr<const PartEvaluation>>& published() const override {
        return window_->published();
    }

private:
    const std::shared_ptr<PartEvaluator> window_;
    mutable std::mutex mutex_;
    std::shared_ptr<const PartEvaluation> answer_;
};

}  // namespace zintrel
