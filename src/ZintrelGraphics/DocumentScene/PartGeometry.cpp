/*
 * Prepares a finished pass on the calling thread for its hand-over to the main thread: geometryOf
 * derives the GPU vertices and edge list from the mesh, and PendingMeshUpdate takes the result
 * over with the refresh's timings.
 */
#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"

#include "ZintrelGraphics/Model/SceneEntities.hpp"
#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"

namespace zintrel {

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

std::vector<MeshVertexGPU> makeGPUVertices(const Mesh& mesh) { return meshGPUVertices(mesh); }

std::vector<uint32_t> extractEdges(const std::vector<uint32_t>& indices) {
    // The span argument selects the overload that does the work; passing the vector itself would
    // call this function again without end.
    return zintrel::extractEdges(std::span<const uint32_t>(indices));
}

GeometryResult geometryOf(DisplayedPass pass) {
    GeometryResult result;
    // The three arrays are read from the mesh first, because the move below leaves pass.mesh null.
    // The mesh must not be null on entry.
    result.gpuVertices = makeGPUVertices(*pass.mesh);
    result.gpuIndices = pass.mesh->indices;
    result.wireframeEdgeIndices = extractEdges(pass.mesh->indices);
    result.mesh = std::move(pass.mesh);
    result.snapshot = std::move(pass.snapshot);
    result.quality = pass.quality;
    result.evalTime = pass.evalTime;
    result.triTime = pass.triTime;
    result.faceCount = pass.faceCount;
    return result;
}

}  // namespace zintrel
