// Trimming intersection curves to the faces they were computed for. An intersection curve runs
// across the whole surfaces; trimming keeps the pieces that lie on both faces, each piece's 3D curve
// and both pcurves cut at the same parameters. Each stretch of a curve lies inside a face, along its
// boundary, or outside it: a piece inside one face that runs along the other's boundary is kept and
// flagged, so the boolean does not cut the other face along its own edge, and a piece along both
// faces' boundaries (faces meeting edge to edge) cuts neither and is left out. Trim loops: the
// face's loops of (u, v) curves, the outer loop first, then its holes; an empty list restricts
// nothing. Pure functions. Trimming throws BooleanError ssiFailure where a curve cannot be
// evaluated or cut: a curve left out would read as faces that do not meet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"

namespace zintrel {

using TrimLoops = std::vector<std::vector<NURBSCurve2D>>;

// The rims of a face turned a whole turn about an axis: where its outer loop steps along an end of
// its profile's range without an edge, the circle that end traces. The face has no curve in space
// there to measure against; a point lies from such a circle as far as its distance from the axis
// and its height along it lie from the circle's radius and height, in closed form.
struct LatentRims {
    struct Circle {
        double height;
        double radius;
    };
    Vec3d origin;
    Vec3d axis;  // of unit length
    std::vector<Circle> circles;

    // How far the point lies from the nearest rim.
    double distance(Vec3d point) const;
};

// A face as trimming sees it: its trim loops, and the curves of those loops in space, within whose
// distance a stretch of a curve runs along the face's boundary. Without curves in space, along the
// boundary means within 100·tolerance of the loops in (u, v).
struct TrimFace {
    TrimLoops loops;
    CurvesNearby boundary;
    // Per loop, its control box (`loopControlBox`), worked out once when the face is read: every
    // stretch of every curve on a face with many holes is tested against each hole. Without one box
    // per loop, each test works them out.
    std::vector<std::optional<ControlBox>> loopBoxes;
    // Its rims without edges, where it has any: a stretch beside one, closer than the boundary's
    // distance, is as much too close to cut as one beside an edge.
    std::optional<LatentRims> rims;
    // Its seams (edges its loops use twice, where its surface closes on itself), apart from its
    // other edges, within the same distance: a seam is where the surface's parameters start again,
    // no edge of the part. A curve on one runs along it; one beside it, closer than the distance,
    // is no sliver of the part, yet the stages would take it for one along the seam (see
    // trimSSICurves).
    CurvesNearby seams;
};

// The refusal of a cut beside a face's seam, with where the cut lies, so that the driver can move
// the seam away from it and try again: which operand's face (`ofA`), that face once the driver
// names it, and a point of the cut. Caught as a BooleanError it is the plain refusal.
class CutBesideASeam : public BooleanError {
public:
    CutBesideASeam(std::string message, bool ofShapeA, Vec3d point)
        : BooleanError(BooleanError::OperationFailed{std::move(message)}), ofA(ofShapeA), at(point) {}
    bool ofA;
    Vec3d at;
    std::optional<FaceID> face;
};

// Where a stretch of a curve lies on a face.
enum class FaceSide : uint8_t { outside, inside, boundary };

struct SidedInterval {
    ClosedRange range;
    FaceSide side;
};

// One piece of an intersection curve: its parameters are the intersection curve's over the piece's
// interval. At most one flag is set: onBoundaryOfB when the piece lies inside face A along the
// boundary of face B, onBoundaryOfA the other way round. curveHint is the intersection curve's own
// hint cut to the piece: a line between the piece's ends, an arc between their angles.
struct TrimmedSSICurve {
    NURBSCurve curve3D;
    NURBSCurve2D pcurveA;
    NURBSCurve2D pcurveB;
    SSICurveClassification classification = SSICurveClassification::transversal;
    bool onBoundaryOfB = false;
    bool onBoundaryOfA = false;
    std::optional<CurveElementType> curveHint;
};

struct InsideIntervalsResult {
    std::vector<ClosedRange> intervals;  // ascending, not overlapping
    int64_t boundaryHitCount = 0;        // meetings with loop curves and loop vertices, before merging
};

// A curve's hint for a piece of the curve: a line between the piece's ends, an arc between the
// angles of its ends in the arc's own frame (same centre, radius, plane and direction); nothing for
// nothing. A hint that would describe the whole curve for a piece of it would mislead every user of
// the piece.
std::optional<CurveElementType> hintCutToPiece(const std::optional<CurveElementType>& hint, const NURBSCurve& piece);

// What the operation keeps of a face: its surface, whether its outward side is the surface's
// normal side, and whether its pieces inside the other solid are kept (else those outside it).
struct KeptSide {
    const NURBSSurface* surface = nullptr;
    bool forward = true;
    bool keptInsideOther = false;
};

// What the operation keeps of each of the two faces, where trimming is told.
struct KeptSides {
    KeptSide a;
    KeptSide b;
};

// The pieces of every curve of an intersecting result on both faces, inside or along the boundary
// of each but not along both boundaries: curve by curve in the result's order, each curve's pieces
// in ascending parameter order. A closed curve kept whole comes back as two halves. Nothing for a
// coincident or disjoint result. Throws BooleanError ssiFailure for a curve that cannot be evaluated
// (too few control points, points or weights that are not numbers) or cut. Given what the
// operation keeps of each face, a stretch taken along an edge of one face from a hair off it, where
// the operation keeps the strip of that face between the stretch and the edge, is refused as a
// feature smaller than the modelling tolerance (operationFailed): uncut there, the face loses it.
std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimFace& faceA,
                                           const TrimFace& faceB, double tolerance,
                                           const std::optional<KeptSides>& kept = std::nullopt);
// The same for faces known by their trim loops alone.
std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimLoops& faceALoops,
                                           const TrimLoops& faceBLoops, double tolerance);

// The stretches of the pcurve on the face, ascending, each inside the face or along its boundary
// (the stretches outside left out): the pcurve cut wherever it meets a loop curve or passes a loop
// vertex (between its ends), as for findInsideIntervalsDetailed, though where curve3D is given cuts
// at one place and stretches of no length are judged by their length in space (`noLengthBetween`)
// rather than in its parameters; a stretch whose quarter points and middle lie on the
// boundary (in space on curve3D, where both it and the face's boundary in space are given) runs
// along it, any other is inside when its middle is. Neighbouring stretches on the same side merge.
// The whole range inside for a face without loops.
std::vector<SidedInterval> sidesAlongFace(const NURBSCurve2D& pcurve, const NURBSCurve* curve3D, const TrimFace& face,
                                          double tolerance);
// The same for a pcurve whose curve in space is not at hand with its parameters (a curve of another
// face carried onto this one, fitted anew): its cuts at one place and stretches of no length are
// judged along the pcurve on the face's surface, in space as well.
std::vector<SidedInterval> sidesAlongFace(const NURBSCurve2D& pcurve, const NURBSSurface& surface, const TrimFace& face,
                                          double tolerance);

// The parameter intervals of the pcurve inside the loops: cut wherever it meets a loop curve or
// passes a loop vertex between its ends (cuts within 10·tolerance of the last kept one collapse), each stretch judged
// by its midpoint (inside the outer loop and outside every hole), inside stretches shorter than the
// tolerance dropped and the rest merged.
InsideIntervalsResult findInsideIntervalsDetailed(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops,
                                                  double tolerance);

// The overlaps of every interval of a with every interval of b that have positive length.
std::vector<ClosedRange> intersectIntervals(const std::vector<ClosedRange>& a, const std::vector<ClosedRange>& b);

// The intervals sorted by lower end, each merged into the previous one when it starts no more than
// `tolerance` after that one's end.
std::vector<ClosedRange> mergeAdjacentIntervals(std::vector<ClosedRange> intervals, double tolerance);

// Whether the pcurve leaves the loops' curves: some of its 9 samples lies more than 100·tolerance
// from 17 samples of every loop curve. True without loops.
bool pcurveIsInterior(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops, double tolerance);

// The curve parameter nearest to the point: for a straight segment the unclamped foot of the
// perpendicular (nothing when the segment has no length), otherwise the best of 65 samples.
std::optional<double> closestParameterOnCurve(const NURBSCurve2D& curve, Vec2d point);

}  // namespace zintrel
