// What one pass of a part refresh brings the main thread: the mesh at the pass's quality that the
// window's part evaluation made (or the part's stored geometry, reused while the feature hash still
// matches), with the GPU vertex array and the wireframe edge list built beside it on the pass's
// thread, so that the main thread only uploads. Also the update the main thread receives, with the
// pass's timings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Document/PartEvaluator.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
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

// One vertex per mesh vertex, its normal or (0, 1, 0) when the mesh has fewer normals.
std::vector<MeshVertexGPU> makeGPUVertices(const Mesh& mesh);
// Every undirected triangle edge once, in order of first appearance; trailing indices of no whole
// triangle are ignored.
std::vector<uint32_t> extractEdges(const std::vector<uint32_t>& indices);

// A pass the window's part evaluation made, with its GPU arrays and edge list built (on the calling
// thread, the pass's, so that the main thread only uploads).
GeometryResult geometryOf(DisplayedPass pass);

}  // namespace zintrel
