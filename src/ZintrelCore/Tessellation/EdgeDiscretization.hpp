// The parameters at which every edge curve of a B-rep, and the seam of every face closed in u, is
// sampled, fixed once per tessellation before any face is meshed. Both faces that meet at an edge
// build their boundary from the same samples, including the same 3D points, so their meshes share
// those vertices exactly.
#pragma once

#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

struct EdgeDiscretization {
    // Per edge: ascending parameters covering its curve's whole range (not only the edge's span).
    IDMap<EdgeID, std::vector<double>> edgeParams;
    // Per edge, one per parameter: the point of the edge's curve there, except that the two range
    // ends are the positions of the edge's vertices, so that every face meeting at a vertex puts it
    // at the same place whichever edge it reaches it by.
    IDMap<EdgeID, std::vector<Vec3d>> edgePoints;
};

struct SeamDiscretization {
    // Per face whose surface is closed in u: ascending v parameters along the iso-curve u = uMin.
    IDMap<FaceID, std::vector<double>> seamVParams;
};

// n + 1 parameters over the curve's range whose chords stray at most `tolerance` from it. On a
// curved curve (a curvature of 1e-10 or more at one of 21 samples) the chords share its bending out
// evenly: n = ⌈∫ √(κ / (8·tolerance)) ds⌉ limited to [2, 65536], the chords of a circle of curvature κ
// that stray the tolerance, with κ read from the turning angles of a fine polyline (so a bend over a
// stretch too short to matter, as where a fitted curve is pinned to its vertex, asks for nothing)
// and the parameters at equal steps of that integral: a circle gets chords of equal length however
// its parametrisation runs; and at least a chord per sixth of a turn the curve makes, whatever the
// tolerance, so a circle smaller than the tolerance is still a hexagon, not two points. A curve straight within 1e-10 gets n = 1, its two ends (every point
// between them lies on the chord already, and a point in the middle of a long edge would only fan
// out triangles that stray from a curved face), or for a seam n = ⌈L / (10·tolerance)⌉ limited to
// [2, 32] evenly spaced in its parameter, L the length of the 20-chord polyline. Then every chord
// the curve strays from by more than 1.1 tolerances at its quarters is cut into as many equal
// pieces as its stray asks for, until none does. A length or curvature that is not a finite number
// gives 1,024 chords (32 for a straight seam) with even parameter spacing.
std::vector<double> generateTriangulationEdgeSamples(const NURBSCurve& curve, double tolerance, bool forSeam);

// Every edge, for a tolerance of maxError / 2. Throws DocumentError edgeNotFound or curveNotFound.
// A vertex missing from the snapshot leaves that end at its curve's end point. Looks at the token
// before each edge (a large part's edges take milliseconds, which a superseded tessellation must
// not spend) and throws CancellationError.
EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const Options& options,
                                   const CancellationToken& cancellation = CancellationToken());

// Only the edges given (each once, whatever repeats), sampled exactly as discretizeEdges samples
// them. Throws DocumentError edgeNotFound or curveNotFound, and CancellationError.
EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const std::vector<EdgeID>& edges,
                                   const Options& options, const CancellationToken& cancellation = CancellationToken());

// Every face whose surface is closed in u (its own tolerance): its iso-curve u = uMin as a seam, for
// a tolerance of maxError / 2. Throws DocumentError faceNotFound or surfaceNotFound, and
// CancellationError when the token, looked at before each face, is cancelled.
SeamDiscretization discretizeSeams(const BRepDataProvider& document, const Options& options,
                                   const CancellationToken& cancellation = CancellationToken());
// Only the faces given, as discretizeSeams samples their seams.
SeamDiscretization discretizeSeams(const BRepDataProvider& document, const std::vector<FaceID>& faces,
                                   const Options& options, const CancellationToken& cancellation = CancellationToken());

// What one face's triangulation reads when that face is meshed on its own: the edges of its loops
// sampled as discretizeEdges samples them and its seam as discretizeSeams does, at the cost of that
// face alone. A provider holds no vertices, so each edge ends at its curve's own end points: the
// mesh meets its neighbours' only as closely as the curves meet their vertices, not bit for bit.
// Throws DocumentError for a missing face, loop, coedge, edge, curve or surface.
struct FaceDiscretization {
    EdgeDiscretization edges;
    SeamDiscretization seams;
};
FaceDiscretization discretizeFace(const BRepDataProvider& document, const FaceID& faceID,
                                  const Options& options);

}  // namespace zintrel::Triangulation
