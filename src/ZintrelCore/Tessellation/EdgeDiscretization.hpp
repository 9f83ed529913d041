// The parameters at which every edge curve of a B-rep, and the seam of every face closed in u, is
// sampled, fixed once per tessellation before any face is meshed. Both faces that meet at an edge
// build their boundary from the same samples, including the same 3D points, so their meshes share
// those vertices exactly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

// A circle (the first or last row of a surface closed in u, or an edge that closes on itself) by
// four of its points, at the quarters of its range on a grid finer than any tolerance, in order of
// their coordinates: the same for every surface or edge along the circle, whichever way it runs.
using RowKey = std::array<int64_t, 12>;

struct EdgeDiscretization {
    // Per edge: ascending parameters covering its curve's whole range (not only the edge's span).
    IDMap<EdgeID, std::vector<double>> edgeParams;
    // Per edge, one per parameter: the point of the edge's curve there, except that the two range
    // ends are the positions of the edge's vertices, so that every face meeting at a vertex puts it
    // at the same place whichever edge it reaches it by.
    IDMap<EdgeID, std::vector<Vec3d>> edgePoints;
    // The edges sampled finer than the setting because a curve of a face using them lies closer
    // than their chords would stray: how many times their tolerance was halved. Every such edge of
    // the B-rep, also where only some edges were sampled: a face reading one reads finer samples.
    IDMap<EdgeID, int> crowdedLevels;
    // The circles sampled finer so (rows a full turn's faces fill, which their loops leave out, and
    // edges closing on themselves along the same circles): how many times their tolerance was
    // halved. The faces along a row read it through rowChords.
    std::map<RowKey, int> crowdedRows;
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

// Every edge, for a tolerance of maxError / 2; then every curve a face is meshed from (its loops'
// edges, and on a full turn's face the rows its loops leave out) whose chords come closer to a curve
// of another loop, or to a row of the face, than both may stray (the two circles of a thin tube's
// end, a shaft's step or groove narrower than the setting) sampled again, the tolerance of both
// halved until their chords keep clear of each other by what both may stray (at most twenty
// times); the two rows of one face are clear when they take as many chords, which the face joins
// point to point. The pairs are judged again at the levels their curves end with until none
// changes, and a level belongs to the curve (an edge, or a circle whether edge or row), so the
// polygons a face is meshed from never cross, the faces along a circle sample it alike, and an
// edge's samples depend on the B-rep alone. Throws DocumentError edgeNotFound or curveNotFound.
// A vertex missing from the snapshot leaves that end at its curve's end point. Looks at the token
// before each edge (a large part's edges take milliseconds, which a superseded tessellation must
// not spend) and throws CancellationError.
EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const Options& options,
                                   const CancellationToken& cancellation = CancellationToken());

// Only the edges given (each once, whatever repeats), sampled exactly as discretizeEdges samples
// them (reading every face's curves for the crowded ones), with every crowded circle's level.
// Throws DocumentError edgeNotFound or curveNotFound, and CancellationError.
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

// Chords along the stretch of a surface's first or last row that a face's loops leave out: those of
// the row's curve for maxError / 2, at the tolerance its crowded level (if any) asks for.
int64_t rowChords(const NURBSCurve& row, const Options& options, const EdgeDiscretization& edges);
// The row's circle's key.
RowKey rowKey(const NURBSCurve& row);

// What one face's triangulation reads when that face is meshed on its own: the edges of its loops
// sampled as discretizeEdges samples them and its seam as discretizeSeams does, at the cost of that
// face alone (a curve crowded by another of this face sampled finer as discretizeEdges does, judged
// from this face alone). A provider holds no vertices, so each edge ends at its curve's own end points: the
// mesh meets its neighbours' only as closely as the curves meet their vertices, not bit for bit.
// Throws DocumentError for a missing face, loop, coedge, edge, curve or surface.
struct FaceDiscretization {
    EdgeDiscretization edges;
    SeamDiscretization seams;
};
FaceDiscretization discretizeFace(const BRepDataProvider& document, const FaceID& faceID,
                                  const Options& options);

}  // namespace zintrel::Triangulation
