// Tessellating an edited B-rep again at the cost of what changed. A face's mesh depends only on
// what its records hold, not on their identifiers: its surface, its loops in order, their coedges'
// directions, seam hints and pcurves, and their edges' spans, curves and end positions (which also
// fix the samples of its edges and seam, but where a curve of a face beside it crowds an edge or
// row of it: such a face is meshed again). A face of the edited B-rep that holds exactly what a face
// of the kept tessellation held (found by a signature of its loops' end positions, then compared
// whole) takes that face's triangles under its own identifier instead of being meshed again. An
// evaluation renames every record a boolean rebuilds, even faces it left as they were, so the
// match is by content. Dragging a value of a part's last feature then meshes the faces that
// feature made or cut, not the whole part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

// The face meshes of one tessellation, with the B-rep and the settings they were made from. Never
// changed once made; shared by readers on any thread.
struct KeptFaceMeshes {
    std::shared_ptr<const BRepSnapshot> snapshot;
    Options options = Options::defaultOptions();
    IDMap<FaceID, std::shared_ptr<const FaceTriangulationResult>> faces;
    // Every face by its signature (faceSignature).
    std::unordered_multimap<std::uint64_t, FaceID> bySignature;
    // The faces one of whose edges or rows was sampled finer because a curve of a face along it lay
    // close (EdgeDiscretization::crowdedLevels, crowdedRows): their samples depend on other faces
    // too, so they are meshed again rather than taken.
    std::unordered_set<FaceID> crowded;
};

struct ReusingTessellation {
    // Exactly the mesh triangulate makes of the B-rep at those settings.
    Mesh mesh;
    // Its face meshes, for the next tessellation to reuse.
    std::shared_ptr<const KeptFaceMeshes> kept;
    // How many faces were taken from the kept tessellation rather than meshed.
    std::size_t reusedFaces = 0;
};

// A hash of the face's orientation, its loops' sizes and its edges' end positions in loop order:
// equal for faces that hold the same (see above).
std::uint64_t faceSignature(const BRepSnapshot& document, const FaceID& face);

// Whether the face of `now` holds what the face of `before` held (see above), so that it meshes
// alike; false when either lacks the face or a record it reads.
bool meshesAlike(const BRepSnapshot& now, const FaceID& faceNow, const BRepSnapshot& before, const FaceID& faceBefore);

// As triangulate, taking the mesh of each face from a face of `previous` (when given, made at equal
// settings and not in the UV layout, whose place of a face depends on every face before it) for
// which meshesAlike holds, and meshing the others (sampling only their edges and seams) on the
// worker pool. Throws what triangulate throws; the token is looked at as there and between faces.
ReusingTessellation triangulateReusing(std::shared_ptr<const BRepSnapshot> snapshot, const Options& options,
                                       const KeptFaceMeshes* previous,
                                       const CancellationToken& cancellation = CancellationToken());

}  // namespace zintrel::Triangulation
