// Passes over the per-face tables of intersection curves, between filing and face splitting:
// dropping copies of one cut filed more than once under a face (found from two face pairs, in both
// directions, or as an overlapping piece), and the cut points where three faces meet (two curves
// on one face, from two different faces of the other solid, crossing inside it), which the copies
// of those curves on the other two faces must be cut at too; and lines where the other solid touches
// itself, filed from both its faces that touch there, which part nothing. They edit the tables in
// place and never throw; only that last one reports anything (the faces it changed).
#pragma once

#include <functional>
#include <optional>
#include <set>

#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {

// A face's unit normal at a point of its parameter plane, the face given by its index in its
// operand; nothing where its surface is not at hand.
using FaceNormalAt = std::function<std::optional<Vec3d>(int64_t face, Vec2d uv)>;

// Lines filed twice under a face, each copy crossing one of two faces of the other solid away from
// their boundaries, where those two faces touch along the line (a hole whose wall touches a side)
// and bound the other solid from opposite sides within this face: the other solid is no wider than
// the line there, so the line parts nothing on this face, and it ends inside the face where the
// touch ends. A copy lying along another (its ends and middle within 10·tolerance of it), each of
// the two outward normals leaning across the line within this face by more than 0.1, is dropped,
// and the other copy loses the stretch between its ends (all of it where they match; a blind hole
// touches a side along part of the side's line, which goes on parting the face below the hole's
// floor). The other lists keep their order, and a face left without curves loses its entry.
// `ownNormal` gives the table's faces' normals (either way round), `otherNormal` the other solid's
// faces' outward normals. Gives the faces that lost lines.
std::set<int64_t> dropLinesWhereTheOtherSolidTouchesItself(SSITable& table, const FaceNormalAt& ownNormal,
                                                           const FaceNormalAt& otherNormal, double tolerance);

// Per face with two curves or more: a curve whose ends (either way round) and middle lie within
// 10·tolerance of an earlier kept curve's is dropped; of two collinear straight curves overlapping
// by more than that, the longer chord goes (the shorter on equal chords stays the earlier); a curve
// lying along another (within 10·tolerance or 1.5 of the other's 32 sample spacings) goes. The lists
// of a face that lost a curve are rebuilt in their former order.
void deduplicateSSICurvesExtended(SSITable& table, double tolerance);

// Whether the chord J lies along the chord I and overlaps it by more than `tolerance`: both chords
// longer than the tolerance, their directions within |u_I × u_J| ≤ 0.01, startJ and the given
// middles (an absent one is not tested) within the tolerance of the line through I.
bool curvesAreCollinearOverlapping(Vec3d startI, Vec3d endI, Vec3d startJ, Vec3d endJ, std::optional<Vec3d> midI,
                                   std::optional<Vec3d> midJ, double tolerance);

// Whether `other` lies along `curve`: each of five evenly spaced points of `other` lies within
// max(tolerance, 1.5·L/32) of one of 32 evenly spaced points of `curve`, L the length of the
// 32-chord polyline of `curve`, and within max(100·tolerance, 1e-4) of `curve` itself.
bool curveGeometricallySubsumes(const NURBSCurve& curve, const NURBSCurve& other, double tolerance);

// For every pair of curves on a source face that came from two different faces g and h of the other
// operand and cross in the source face's parameter plane, the crossing is filed as an extra cut
// point under g and under h, on the copy of each curve there (the first curve of that face paired
// back to the source face whose middle lies within the snap distance max(1000·tolerance, 1e-4) of
// the source curve's middle), at the source curve's parameter. Appends to targetSplitPoints.
void computeTriplePointSplits(const SSITable& sourceFaceData, SplitTable& targetSplitPoints,
                              const SSITable& targetFaceData, double tolerance);

// The ends of a face's intersection curves that close on nothing. Where two closed solids' surfaces
// meet they meet in closed loops, which the faces' boundaries cut into pieces; so every end of a
// piece filed under a face lies on an end of another piece (or of itself, a closed curve) within
// `joinDistance` (model units), on another piece within `boundaryDistance` (parameter units; a
// line where the face touches the other solid runs between two loops), or on the face's boundary:
// within `boundaryDistance` of one of its trim loops or of an end of its surface's parameter
// ranges (a seam, a rim or a pole that has no edge). Any other end belongs to a curve left incomplete, along which the face
// would not be cut. The ends' points in space, in filing order; nothing for a face whose cuts close.
std::vector<Vec3d> openCurveEnds(const FaceSSIData& data, const NURBSSurface& surface, const TrimLoops& loops,
                                 double joinDistance, double boundaryDistance);

// The open ends (as openCurveEnds finds them) of the face's curves that run along the boundary of
// the face they were found with are lines where an edge of the other solid touches this face: an
// edge lying on it that ends inside it with nothing to go on cutting the face (a block's corner on
// a hole's floor circle, the block beside the hole, its edge up the wall). Such a line parts
// nothing, the face lying on one side of the other solid on both sides of it, so those curves are
// dropped, again until no open end is one of theirs; the other lists in their former order. Gives
// the open ends left, of curves of other kinds, which are faults.
std::vector<Vec3d> dropLinesOfTouchThatEndInside(FaceSSIData& data, const NURBSSurface& surface,
                                                 const TrimLoops& loops, double joinDistance,
                                                 double boundaryDistance);

}  // namespace zintrel
