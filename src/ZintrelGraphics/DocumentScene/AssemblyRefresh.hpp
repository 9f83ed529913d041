// Where an assembly refresh's passes land: the window's part evaluation makes every part of the
// flattened assembly in the refresh's passes, all at once (one child per part and pass), and each
// finished pass asks the refresh's collector whether it may still be shown and, if so, is appended
// with its GPU arrays and material to the hand-over list the main thread takes once per frame.
//
// The collector's decision is atomic per part: a pass coarser than one already accepted for the
// same part is refused. Accepting and appending are separate steps, so a coarser pass accepted
// earlier can still be appended after a finer one; the main thread therefore also remembers what it
// shows per entry key. The passes capture values and the hand-over box only, never the scene.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshPasses.hpp"
#include "ZintrelGraphics/Model/Material.hpp"

namespace zintrel {

// One accepted pass of one part.
struct PerPartMeshUpdate {
    UUID entryId;
    // The part's index in the refresh's display.
    std::size_t partIndex = 0;
    std::shared_ptr<const Mesh> untransformedMesh;  // part space
    std::vector<MeshVertexGPU> gpuVertices;
    std::vector<uint32_t> gpuIndices;
    std::vector<uint32_t> wireframeEdgeIndices;
    std::shared_ptr<const BRepSnapshot> snapshot;
    TriangulationQuality quality = TriangulationQuality::preview;
    int64_t generation = 0;
    Material material = Material::brushedAluminum;
    std::shared_ptr<const DOdi::PartV1_0> part;  // as evaluated
    // A preview pass the collector refused (a finer pass of the part came first): not shown, only
    // kept to stand in for the finer mesh while the camera moves. It carries the mesh alone.
    bool standInOnly = false;
};

using PartUpdateBox = Mutex<std::vector<PerPartMeshUpdate>>;

// Per refresh: the best quality accepted so far for each part (by its index in the refresh's part
// list). Safe from any thread.
class AssemblyCollector {
public:
    // False when a finer quality was already accepted for the part; otherwise records this one
    // (an equal quality is accepted again).
    bool shouldPost(std::size_t partIndex, TriangulationQuality quality);

private:
    std::mutex mutex_;
    std::map<std::size_t, TriangulationQuality> postedQualities_;
};

// The material of a part's properties: the catalogue's appearance for its id (the default one for
// an unknown id), tinted.
Material propertiesMaterial(const DOdi::PartProperties& properties);
Material partMaterial(const DOdi::PartV1_0& part);

// Sets where an assembly display's passes go (the request's deliver and fail), for the refresh of
// `generation`: a finished pass the collector accepts is appended to `box`, with its GPU arrays and
// its part's material, after `hook` at beforeStore (between the acceptance and the append); a
// preview pass it refuses is appended as a stand-in only (not in the UV preview); a pass
// that fails prints "⚠️ VulkanDocumentScene: Skipping part '<name>' (<quality>): <error>" unless its
// refresh is cancelled. Neither captures the scene.
void routeAssemblyPasses(DisplayRequest& request, int64_t generation, std::shared_ptr<PartUpdateBox> box,
                         CheckpointHook hook);

}  // namespace zintrel
