// A B-rep document as one triangle mesh: the document is frozen into a snapshot, every edge and
// seam is sampled once, every face is tessellated in its own task on the worker pool, and the face
// meshes are concatenated in the order of their face identifiers, so the layout does not depend on
// which face finished first. Faces are not welded: a point on an edge is stored once per face, with
// that face's normal, at exactly the same position.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

// A mesh gathered in double precision.
class TriangulationContext {
public:
    std::vector<Vec3d> vertices;
    std::vector<Vec3d> normals;
    std::vector<int64_t> indices;

    // The new vertex's index (the vertex count before it).
    int64_t addVertex(Vec3d position, Vec3d normal);
    void addTriangle(int64_t a, int64_t b, int64_t c);
    // Positions and normals rounded to single precision, indices as 32-bit. Throws MeshError
    // indexRangeExceeded for an index outside 0 … 4,294,967,295.
    Mesh toMesh() const;
};

// What a tessellation achieved, besides its mesh.
struct TriangulationReport {
    Mesh mesh;
    // The largest distance from the exact surfaces of the triangles as the mesh stores them (corners
    // rounded to single precision), over every face: at their corners, edges and centroids, and at
    // the farthest point searched for on those that come close to the largest (faces of no analytic
    // description measured against their surface, at the point found by one Gauss-Newton step).
    double deviation = 0;
    // Every face meets maxError: false where a face's boundary strays beyond it (the refinement
    // cannot move it) or a safety limit stopped the refinement first.
    bool withinTolerance = true;
};

// Blocks until the mesh is ready; the calling thread helps with the face tasks. Throws, with no
// mesh: DocumentError for a missing record (before any face task starts, when the edge or seam
// sampling meets it), the first error of a face task (PolygonTriangulation::Error, DocumentError),
// or CancellationError when the token is cancelled before or during the call (the face tasks look
// at it inside their long loops, the merge between faces). The other face tasks are then
// cancelled, and every task has finished when this returns or throws. The document is only read,
// through one snapshot taken at the start. Every face is refined until it is within maxError.
TriangulationReport triangulateWithReport(const BRepDocument& document, const Options& options,
                                          const CancellationToken& cancellation = CancellationToken());
Mesh triangulate(const BRepDocument& document, const Options& options,
                 const CancellationToken& cancellation = CancellationToken());

// The mesh for a file: as triangulate, and when every edge of the document has exactly two uses (a
// closed solid) the mesh must close too. Otherwise ExportError invalidMesh "The tessellation of a
// closed solid is open at N edges": no reader may be handed a broken solid as if it were sound.
Mesh triangulateForExport(const BRepDocument& document, const Options& options,
                          const CancellationToken& cancellation = CancellationToken());

// Throws ExportError invalidMesh "The tessellation of a closed solid is open at N edges" when every
// edge of the document has two uses but the mesh does not close.
void checkClosedSolidMesh(const BRepDataProvider& document, const Mesh& mesh);

// The edges of the mesh, its vertices matched by equal position, that the triangles of three
// distinct points use more often one way than the other: 0 for closed, consistently wound surfaces,
// also where several of them (bodies of one part, or a solid touching itself along a line) meet
// along an edge.
int64_t openEdgeCount(const Mesh& mesh);

// Whether every edge of the document is used by exactly two coedges of its faces' loops.
bool isClosed(const BRepDataProvider& document);

// Each face (with its index) meshed as triangulateFaceToResult meshes it, in the order given. Faces
// go to the worker pool in batches of a few hundred loop points or more (a face with an interior
// grid fills one), consecutive ones together; a single batch is meshed on the calling thread, which
// helps with the batches otherwise. The first error of a face is thrown, once every batch has
// stopped (CancellationError when the token is cancelled).
std::vector<FaceTriangulationResult> triangulateFaces(
    const std::vector<std::pair<FaceID, int64_t>>& faces, const BRepSnapshot& snapshot,
    const Options& options, const EdgeDiscretization& edges, const SeamDiscretization& seams,
    const CancellationToken& cancellation = CancellationToken());

// The face meshes ordered by face identifier (as their upper-case text sorts), each one's indices
// shifted by the vertices before it. The token is looked at before each face.
Mesh mergeTriangulationResults(std::vector<FaceTriangulationResult> results,
                               const CancellationToken& cancellation = CancellationToken());

}  // namespace zintrel::Triangulation
