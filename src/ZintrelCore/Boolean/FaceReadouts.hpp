// Reading a face of the store for the boolean's stages: its loops as (u, v) curves, its outer loop
// and holes as curve lists, the face whole as one sub-face; the projection of a coplanar face's
// boundary onto another face; and the small services of face splitting (surface type, full-sphere
// poles, closed chains of curves, snapping a curve's ends). The store is only read. What cannot be
// read is left out, as each function says, except where that would leave a gap in a face: the
// lenient read-outs throw BooleanError (splittingFailure) for those.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFace.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel {

// The face's loops as its coedges' pcurves (as stored): the outer loop first when the loop exists
// (possibly without curves), then each hole that has at least one curve. Coedges, loops or pcurves
// missing from the store are skipped; a face missing from the store gives no loops.
TrimLoops extractUVLoops(const FaceID& faceID, const BRepDocument& document);

// A face's holes as extractExistingHoleLoopData reads them, with the control box of each kept hole's
// (u, v) loop (loopControlBox), read with its trimming loops for the split of the face to take.
struct ReadHoles {
    std::optional<HoleLoopData> holes;
    std::vector<std::optional<ControlBox>> boxes;
};

// The face as trimming sees it: its (u, v) loops (extractUVLoops) with each loop's control box, and
// the curves of its loops in space, a stretch within `distance` of which runs along its boundary;
// on a face turned a whole turn whose hint gives the axis, the rims its outer loop steps along
// without an edge as well. `holes`, when given, receives the face's holes read in the same pass
// where they read without a fault; where a hole loop, a coedge, its edge or the edge's curve is
// missing or a curve cannot be reversed it stays empty, for extractExistingHoleLoopData to say why.
TrimFace readTrimFace(const FaceID& faceID, const BRepDocument& document, double distance,
                      std::optional<ReadHoles>* holes = nullptr);

// The boundary of one face carried into the plane of another (coplanar) face: each coedge of the
// source face's loops, its holes' included, mapped onto the target surface (exactly, wherever it runs,
// on a flat patch with affine parameters; else through the analytic inversion, control point by
// control point, else as the segment between its mapped ends), cut to its stretches across the
// target face (those along the target's boundary left out) and appended to the target's entry in the
// table (created when missing) with the edge curve's hint, paired face −1 and the pcurve again as the
// paired pcurve. Pieces shorter than 10·tolerance in parameter and coedges that do not map are left
// out; a curve that cannot be reversed, evaluated or cut fails with BooleanError ssiFailure.
void projectCoplanarBoundary(const FaceID& fromFaceID, const NURBSSurface& ontoSurface,
                             const std::optional<SurfaceGeometry>& ontoSurfaceHint, const TrimFace& target,
                             SSITable& perFaceData, int64_t faceIndex, const BRepDocument& document, double tolerance);

// The outer loop, read strictly: nothing when the loop, any coedge, edge, curve or pcurve is missing,
// a 3D curve cannot be reversed, or the loop has no curves.
std::optional<BoundaryData> extractBoundaryCurves(const Face& face, const BRepDocument& document);

// The hole loops, read leniently (a missing pcurve only drops the (u, v) entry): holes without curves
// are dropped, and holesUV is emptied when some kept hole lacks (u, v) data. Nothing when no hole is
// kept. A hole loop the store lacks, or a coedge that is missing, lacks its edge or the edge's curve,
// or whose curve cannot be reversed, would leave a gap: BooleanError (splittingFailure) naming the
// loop, the coedge and the fault.
std::optional<HoleLoopData> extractExistingHoleLoopData(const Face& face, const BRepDocument& document);

// A sub-face's optional list (hints, holes): absent when there is nothing in it.
template <class T>
std::optional<std::vector<T>> presentUnlessEmpty(std::vector<T> list) {
    if (list.empty()) return std::nullopt;
    return list;
}

// The face whole as one sub-face, with its surface record; the outer loop read leniently (empty when
// the loop is missing, outerLoopUV then present and empty; refused as the holes are for a coedge
// without its edge or curve), holes from extractExistingHoleLoopData.
SubFace faceToSubFace(const Face& face, const BRepDocument& document, const Surface& surface);
// The same, the surface record moved into the sub-face instead of copied, and the holes taken from
// `read` (as readTrimFace read them) where given.
SubFace faceToSubFace(const Face& face, const BRepDocument& document, Surface&& surface,
                      std::optional<ReadHoles>* read = nullptr);

// The surface kind for pcurve fitting, from the hint alone: planar for a plane, extruded or revolution
// for a straight profile, general otherwise.
SurfaceType determineSurfaceType(const Surface& surface, const std::optional<SurfaceGeometry>& hint);

// Whether the surface is a whole sphere (a hint turning a whole turn in u, wholeTurnsOf, and a surface
// that classifies as a sphere), whose parameter rectangle collapses at both poles.
bool hasDegeneratePoles(const std::optional<AnalyticSurfaceKind>& kind, const std::optional<SurfaceGeometry>& hint);

// Of the curves `candidates` (indices into curves3D), the one with an end nearest `point`, strictly
// within `tolerance`: its place in `candidates` and whether that end is its start. Ends that meet
// are taken before ends that only lie near: a slot or notch narrower than the tolerance has an end
// of the cut across it within the tolerance of the cut along its other side, and joining those
// would leave the slot's end out of its loop. The first in `candidates` of equally near ends wins.
struct NearestEnd {
    size_t place;
    bool atStart;
};
std::optional<NearestEnd> nearestEnd(Vec3d point, const std::vector<int64_t>& candidates,
                                     const std::vector<NURBSCurve>& curves3D, double tolerance);

// The curves (by index into curves3D) arranged into closed end-to-end chains, each next curve the
// one with an end nearest the chain's end (`nearestEnd`; a curve may be walked backwards); picked
// in ascending index order. A chain ends where its start is nearer its end than any curve's end.
// Nothing when some chain does not close or no index is given.
std::optional<std::vector<std::vector<int64_t>>> partitionIntoClosedChains(const std::vector<int64_t>& indices,
                                                                          const std::vector<NURBSCurve>& curves3D,
                                                                          double tolerance);

// The same curve with a knot inserted a thousandth of its range inside each end asked for, where
// its degree is two or more, that end is clamped and its span is longer than twice that: moving
// the end control point then bends only that stretch. (A line stays one span: moved, it stays a line.)
NURBSCurve withShortEndSpans(const NURBSCurve& curve, bool atStart, bool atEnd);

// The curve moved to end exactly at the points given, by its end control points. A move wider than
// a billionth of the curve's size bends only the end stretch (withShortEndSpans), not the whole end
// span: the curve's pcurves, and the curves of the faces beside it, run along the curve as it was,
// and an end span may reach a quarter turn along it. The curve unchanged when that cannot be built.
NURBSCurve withEndsMovedTo(const NURBSCurve& curve, std::optional<Vec3d> start, std::optional<Vec3d> end);

// The curve moved to end exactly at the points where they differ by more than 1e-14
// (withEndsMovedTo); the curve unchanged when that cannot be built.
NURBSCurve snapCurveEndpoints(const NURBSCurve& curve, Vec3d start, Vec3d end);

}  // namespace zintrel
