// Loops are read coedge by coedge. The strict read-out (the outer loop for splitting) fails as a
// whole on any missing record, because a split graph with a gap in its boundary would leak; the
// lenient one (whole faces, holes) does without a missing (u, v) curve, which the 3D curves stand
// in for, so a face that is not cut loses nothing. A coedge without its edge or curve, or a hole
// loop the store lacks, is a gap in the face itself: read without it, a face left whole would cover
// what it does not, so the lenient read-out refuses it too (splittingFailure).
#include "ZintrelCore/Boolean/FaceReadouts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Intersection/internal/SSIRoutines.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

// A loop's curves as far as they can be read; uv may be shorter than curves3D.
struct LoopReadout {
    std::vector<NURBSCurve> curves3D;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> curveHints;
    std::vector<NURBSCurve2D> uv;

    void reserve(size_t uses) {
        curves3D.reserve(uses);
        seamHints.reserve(uses);
        curveHints.reserve(uses);
        uv.reserve(uses);
    }

    // One use of an edge: its curve in the loop's sense, its hints and its (u, v) curve where it has
    // one. A curve that cannot be reversed throws its own error before anything is added.
    void append(const Coedge& coedge, const Curve& record, const Pcurve2D* pcurve) {
        curves3D.push_back(coedge.isForward ? record.geometry : record.geometry.reversed());
        seamHints.push_back(coedge.seamHint);
        curveHints.push_back(record.geometryHint);
        if (pcurve) uv.push_back(pcurve->geometry);
    }
};

// The records the read-outs look up, found in place in the store's maps (shared, not copied): each
// record is looked up once, and only the curves a read-out keeps are copied out of it. Every face
// of both operands is read, most of them whole, so the lookups are a good share of a boolean.
struct Records {
    explicit Records(const BRepDocument& document)
        : loops(document.allLoops()),
          coedges(document.allCoedges()),
          edges(document.allEdges()),
          curves(document.allCurves()),
          pcurves(document.allPcurves()) {}

    IDMap<LoopID, Loop> loops;
    IDMap<CoedgeID, Coedge> coedges;
    IDMap<EdgeID, Edge> edges;
    IDMap<CurveID, Curve> curves;
    IDMap<Pcurve2DID, Pcurve2D> pcurves;
};

// A coedge with its edge's curve record, when the coedge, its edge and the curve are all stored.
struct CoedgeCurve {
    const Coedge* coedge;
    const Curve* curve;
};

std::optional<CoedgeCurve> coedgeCurve(const CoedgeID& id, const Records& records) {
    const Coedge* coedge = records.coedges.find(id);
    if (!coedge) return std::nullopt;
    const Edge* edge = records.edges.find(coedge->edge);
    if (!edge) return std::nullopt;
    const Curve* curve = records.curves.find(edge->curve);
    if (!curve) return std::nullopt;
    return CoedgeCurve{coedge, curve};
}

// Which loop of a face a read-out is of: its outer loop, or a hole by its place. Named ("outer loop",
// "hole 0") only in an error: a face with many holes reads them all, and fails on none.
struct LoopName {
    std::optional<size_t> hole;

    std::string text() const { return hole ? "hole " + std::to_string(*hole) : std::string("outer loop"); }
};

[[noreturn]] void refuseLoop(const LoopName& loopName, size_t index, const std::string& fault) {
    throw BooleanError(BooleanError::SplittingFailure{
        "The " + loopName.text() + " of a face cannot be read: its coedge " + std::to_string(index) + " " + fault});
}

// The loop's coedges in order; `loopName` names it in the error of a coedge that is missing, lacks
// its edge or the edge's curve, or whose curve cannot be reversed.
LoopReadout readLoopLeniently(const Loop& loop, const LoopName& loopName, const Records& records) {
    LoopReadout out;
    out.reserve(loop.coedges.size());
    for (size_t k = 0; k < loop.coedges.size(); ++k) {
        const CoedgeID& id = loop.coedges[k];
        const Coedge* coedge = records.coedges.find(id);
        if (!coedge) refuseLoop(loopName, k, "(" + id.description() + ") is not in the store");
        const Edge* edge = records.edges.find(coedge->edge);
        if (!edge) refuseLoop(loopName, k, "(" + id.description() + ") has no edge in the store");
        const Curve* record = records.curves.find(edge->curve);
        if (!record) refuseLoop(loopName, k, "(" + id.description() + ") has no curve in the store for its edge");
        try {
            out.append(*coedge, *record, records.pcurves.find(coedge->pcurve));
        } catch (const NURBSCurveError& error) {
            refuseLoop(loopName, k, "(" + id.description() + ") has a curve that cannot be reversed: " + error.what());
        }
    }
    return out;
}

std::vector<NURBSCurve2D> loopPcurves(const Loop& loop, const Records& records) {
    std::vector<NURBSCurve2D> curves;
    for (const CoedgeID& id : loop.coedges) {
        const Coedge* coedge = records.coedges.find(id);
        if (!coedge) continue;
        if (const Pcurve2D* pcurve = records.pcurves.find(coedge->pcurve)) curves.push_back(pcurve->geometry);
    }
    return curves;
}

// The curve moved square onto the plane, control point by control point: the same curve (the move
// is affine), its parameters and weights kept, lying in the plane.
NURBSCurve movedOntoPlane(const NURBSCurve& curve, const AnalyticSurfaceKind::Plane& plane) {
    const Vec3d n = normalize(plane.normal);
    std::vector<Vec3d> points = copiedList(curve.controlPoints());
    for (Vec3d& p : points) p = p - n * dot(p - plane.origin, n);
    return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), curve.tolerance());
}

// The (u, v) image of a 3D curve on the target surface, with the curve's own parameters. On a flat
// patch whose parameters are affine (the caps and sides of extrusions) every point of the plane has
// parameters, also off the patch: the image is exact, control point by control point, wherever the
// curve runs. Otherwise (a disk turned about its axis, in polar parameters) control points mapped
// one by one make a curve that runs elsewhere than the image of the curve (a circle off the axis, a
// line not through it): the pcurve is fitted to the curve where it lies on the surface, on the side
// of the disk's seam its points lie on (the curve crosses no seam: an end on it belongs to the side
// the rest of the curve lies on, not to whichever side the inversion reads there). Where it cannot
// be, its control points mapped one by one through the hint, else the segment between its mapped
// ends; nothing where those do not map. The curve of a face taken to lie in the same plane may lie
// up to the coincidence distance off it (a part placed on custom planes written to ten decimals:
// a bore's cap 1.15e-9 off the turned end disk it lies in), farther than a fit on a face with a pole
// holds (7.7e-10 for a circle of radius 2): its image is that of its foot on a flat face's plane.
// A curve whose control points lie within `inPlaneFactor` tolerances of a flat patch's plane maps
// through the patch's parameters (model units): far beyond the coincidence distance such a curve
// may lie off it, and apart from the snap distance, whose floor (1e-4 for everyday parts) would take
// a curve standing that far off the plane as lying in it.
constexpr double inPlaneFactor = 1000;

std::optional<NURBSCurve2D> mapOntoSurface(const NURBSCurve& given, const NURBSSurface& surface,
                                           const std::optional<SurfaceGeometry>& hint, double tol) {
    if (const auto patch = ssi::affinePatch(surface, tol)) {
        const Vec3d normal = normalize(cross(patch->eU, patch->eV));
        const bool inPlane = std::all_of(given.controlPoints().begin(), given.controlPoints().end(), [&](Vec3d p) {
            return std::abs(dot(p - patch->origin, normal)) <= inPlaneFactor * tol;
        });
        if (inPlane) return ssi::affinePcurve(given, *patch);
    }
    const AnalyticSurfaceKind kind = classifySurface(hint);
    const auto* plane = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value());
    const NURBSCurve curve = plane ? movedOntoPlane(given, *plane) : given;
    // A fit that fails falls back to the control points, and those to the segment.
    if (auto fitted = ssi::unlessCurveFails([&] { return fitPcurveHinted(curve, surface, hint, tol); }))
        return std::move(*fitted);
    std::vector<Vec2d> points;
    for (const Vec3d& p : curve.controlPoints()) {
        const auto uv = invertPointAnalytical(surface, p, hint, tol);
        if (!uv) break;
        points.push_back(*uv);
    }
    if (!points.empty() && points.size() == curve.controlPoints().size())
        if (auto mapped = unlessFails<NURBSCurveError>(
                [&] { return NURBSCurve2D(curve.degree(), points, curve.weights(), curve.knots(), tol); }))
            return std::move(*mapped);
    const ClosedRange r = curve.parameterRange();
    const auto a = invertPointAnalytical(surface, curve.point(r.lower), hint, tol);
    const auto b = invertPointAnalytical(surface, curve.point(r.upper), hint, tol);
    if (!a || !b) return std::nullopt;
    return NURBSCurve2D::line(*a, *b, exactCurveRecordTolerance);
}

// The curve between a and b (clamped to its range), cut at a only where `cutAtA` and at b only where
// `cutAtB`: the ends that lie away from the range's ends, decided once for a curve and its pcurve.
NURBSCurve restricted(const NURBSCurve& curve, double a, double b, bool cutAtA, bool cutAtB) {
    const ClosedRange r = curve.parameterRange();
    a = std::max(std::min(a, r.upper), r.lower);
    b = std::max(std::min(b, r.upper), r.lower);
    NURBSCurve piece = curve;
    if (cutAtA && a > r.lower) piece = piece.split(a).second;
    if (cutAtB && b < r.upper) piece = piece.split(b).first;
    return piece;
}

// The rims of a face turned a whole turn about the axis of its hint, where its outer loop steps
// along them (`latentRim`): nothing where it steps along none, or its surface or the hint's axis is
// not to be had. A rim's circle is that of its end of the profile, the corner of the surface's net
// at that end of v (the net interpolates its corners).
std::optional<LatentRims> latentRimsOf(const TrimLoops& loops, const Face& face, const BRepDocument& document,
                                       double m) {
    if (loops.empty() || loops.front().empty()) return std::nullopt;
    const std::vector<NURBSCurve2D>& outer = loops.front();
    const auto stepAt = [&](size_t i) {
        const NURBSCurve2D& next = outer[(i + 1) % outer.size()];
        return std::pair{outer[i].point(outer[i].parameterRange().upper), next.point(next.parameterRange().lower)};
    };
    // A step across the parameter plane at one v, found in (u, v) before the surface is read.
    const auto steps = [&](size_t i) {
        const auto [a, b] = stepAt(i);
        return length(a - b) > m && std::abs(a.y - b.y) < m;
    };
    bool any = false;
    for (size_t i = 0; i < outer.size() && !any; ++i) any = steps(i);
    if (!any || !document.contains(face.surface)) return std::nullopt;
    const Surface surface = document.surface(face.surface);
    const auto* revolved =
        surface.geometryHint ? std::get_if<SurfaceGeometry::Revolved>(&surface.geometryHint->value()) : nullptr;
    if (!revolved || !(length(revolved->axis.direction) > 0)) return std::nullopt;
    LatentRims rims{revolved->axis.origin, normalize(revolved->axis.direction), {}};
    const NURBSSurface& net = surface.geometry;
    const ClosedRange rv = net.parameterRangeV();
    for (size_t i = 0; i < outer.size(); ++i) {
        if (!steps(i)) continue;
        const auto step = stepAt(i);
        const Vec2d a = step.first;
        const Vec2d b = step.second;
        // Splitting refuses the face if a cut reaches a rim that cannot be built.
        const auto rim = unlessFails<NURBSCurveError>(
            [&] { return split::latentRim(net, a, b, net.point(a.x, a.y), net.point(b.x, b.y), m); });
        if (!rim || !*rim) continue;
        // The row latentRim found the step on: the end of v that a lies at.
        const auto& row = a.y - rv.lower < rv.upper - a.y ? net.controlPoints().front() : net.controlPoints().back();
        const Vec3d w = row.front() - rims.origin;
        const double height = dot(w, rims.axis);
        rims.circles.push_back({height, length(w - rims.axis * height)});
    }
    if (rims.circles.empty()) return std::nullopt;
    return rims;
}

}  // namespace

TrimLoops extractUVLoops(const FaceID& faceID, const BRepDocument& document) {
    TrimLoops loops;
    if (!document.contains(faceID)) return loops;
    const Face face = document.face(faceID);
    const Records records(document);
    if (const Loop* outer = records.loops.find(face.outerLoop)) loops.push_back(loopPcurves(*outer, records));
    for (const LoopID& id : face.holeLoops) {
        const Loop* loop = records.loops.find(id);
        if (!loop) continue;
        std::vector<NURBSCurve2D> hole = loopPcurves(*loop, records);
        if (!hole.empty()) loops.push_back(std::move(hole));
    }
    return loops;
}

// The loops are read once, each coedge looked up once for its (u, v) curve and its edge's curve: the
// (u, v) loops as extractUVLoops gives them, and every curve of the face's loops, in loop order, for
// the boundary.
TrimFace readTrimFace(const FaceID& faceID, const BRepDocument& document, double distance,
                      std::optional<ReadHoles>* holes) {
    TrimFace face{{}, {}, {}};
    if (!document.contains(faceID)) return face;
    const Face record = document.face(faceID);
    const Records records(document);
    std::vector<NURBSCurve> curves;
    std::vector<EdgeID> edgesOfCurves;
    // The holes as extractExistingHoleLoopData reads them, while every one reads without a fault.
    ReadHoles read;
    HoleLoopData& data = read.holes.emplace();
    bool clean = holes != nullptr;
    bool uvComplete = true;
    if (clean) {
        data.holes3D.reserve(record.holeLoops.size());
        data.holeSeamHints.reserve(record.holeLoops.size());
        data.holeHints.reserve(record.holeLoops.size());
        data.holesUV.reserve(record.holeLoops.size());
        read.boxes.reserve(record.holeLoops.size());
    }
    const auto readLoop = [&](const LoopID& id, bool isHole) {
        const Loop* loop = records.loops.find(id);
        if (!loop) {
            clean = clean && !isHole;
            return;
        }
        const bool kept = clean && isHole;
        std::vector<NURBSCurve2D> uv;
        uv.reserve(loop->coedges.size());
        LoopReadout hole;
        if (kept) hole.reserve(loop->coedges.size());
        for (const CoedgeID& coedgeID : loop->coedges) {
            const Coedge* coedge = records.coedges.find(coedgeID);
            if (!coedge) {
                clean = clean && !isHole;
                continue;
            }
            const Pcurve2D* pcurve = records.pcurves.find(coedge->pcurve);
            if (pcurve) uv.push_back(pcurve->geometry);
            const Edge* edge = records.edges.find(coedge->edge);
            const Curve* curve = edge ? records.curves.find(edge->curve) : nullptr;
            if (!curve) {
                clean = clean && !isHole;
                continue;
            }
            curves.push_back(curve->geometry);
            edgesOfCurves.push_back(coedge->edge);
            if (!kept || !clean) continue;
            try {
                hole.append(*coedge, *curve, pcurve);
            } catch (const NURBSCurveError&) {
                clean = false;
            }
        }
        std::optional<ControlBox> box;
        if (!isHole || !uv.empty()) {
            box = loopControlBox(uv);
            face.loops.push_back(std::move(uv));
            face.loopBoxes.push_back(box);
        }
        if (!kept || !clean || hole.curves3D.empty()) return;
        // A hole whose (u, v) loop is whole is the loop just read, and has its box.
        uvComplete = uvComplete && hole.uv.size() == hole.curves3D.size();
        data.holes3D.push_back(std::move(hole.curves3D));
        data.holeSeamHints.push_back(std::move(hole.seamHints));
        data.holeHints.push_back(std::move(hole.curveHints));
        data.holesUV.push_back(std::move(hole.uv));
        read.boxes.push_back(box);
    };
    face.loops.reserve(1 + record.holeLoops.size());
    face.loopBoxes.reserve(1 + record.holeLoops.size());
    readLoop(record.outerLoop, false);
    for (const LoopID& id : record.holeLoops) readLoop(id, true);
    if (clean) {
        if (data.holes3D.empty()) read.holes.reset();
        if (read.holes && !uvComplete) data.holesUV.clear();
        *holes = std::move(read);
    }
    // An edge the face's loops use twice is a seam: its curve goes to the seams, once (at its first
    // use). The uses are counted in one pass: a drilled plate's top has a loop per hole, and
    // counting each edge's uses along all of them made every read of it grow with the square of
    // its holes.
    std::unordered_map<EdgeID, size_t> usesOfEdges;
    usesOfEdges.reserve(edgesOfCurves.size());
    for (const EdgeID& edge : edgesOfCurves) ++usesOfEdges[edge];
    std::vector<NURBSCurve> edgeCurves;
    std::vector<NURBSCurve> seamCurves;
    for (size_t k = 0; k < curves.size(); ++k) {
        size_t& uses = usesOfEdges[edgesOfCurves[k]];
        if (uses == 1) {
            edgeCurves.push_back(std::move(curves[k]));
        } else if (uses > 1) {
            seamCurves.push_back(std::move(curves[k]));
            uses = 0;  // its later uses go nowhere
        }
    }
    face.boundary = CurvesNearby(std::move(edgeCurves), distance);
    face.seams = CurvesNearby(std::move(seamCurves), distance);
    face.rims = latentRimsOf(face.loops, record, document, distance);
    return face;
}

namespace {

// Files under the target face the stretches of a curve of the coplanar face's boundary that run
// across it (one along its boundary is an edge it has already), with their images on it; a face
// nothing crosses gets no entry.
void fileStretchesAcross(const NURBSCurve& curve, const std::optional<CurveElementType>& hint,
                         const NURBSSurface& ontoSurface,
                         const std::optional<SurfaceGeometry>& ontoSurfaceHint, const TrimFace& target,
                         SSITable& perFaceData, int64_t faceIndex, double tol) {
    const std::optional<NURBSCurve2D> pcurve = mapOntoSurface(curve, ontoSurface, ontoSurfaceHint, tol);
    if (!pcurve) return;
    const ClosedRange pr = pcurve->parameterRange();
    const bool sharedParameters = pr == curve.parameterRange();
    // Judged in space: along the curve where the two share their parameters, else along the pcurve
    // on the surface (its own parameter plane is no measure of space: a disk's polar parameters run
    // a turn round its centre, whatever its radius).
    const auto noLength = [&](double a, double b) {
        return sharedParameters ? noLengthBetween(curve, a, b, tol) : noLengthBetween(ontoSurface, *pcurve, a, b, tol);
    };
    const std::vector<SidedInterval> stretches = sharedParameters ? sidesAlongFace(*pcurve, &curve, target, tol)
                                                                  : sidesAlongFace(*pcurve, ontoSurface, target, tol);
    for (const SidedInterval& stretch : stretches) {
        if (stretch.side != FaceSide::inside) continue;
        const ClosedRange interval = stretch.range;
        if (noLength(interval.lower, interval.upper)) continue;
        const bool cutAtLower = !noLength(interval.lower, pr.lower);
        const bool cutAtUpper = !noLength(interval.upper, pr.upper);
        std::optional<NURBSCurve2D> piece2D;
        std::optional<NURBSCurve> piece3D;
        if (!cutAtLower && !cutAtUpper) {
            piece2D = *pcurve;
            piece3D = curve;
        } else {
            piece2D = NURBSCurve2D(restricted(pcurve->curve3D(), interval.lower, interval.upper, cutAtLower, cutAtUpper));
            piece3D = restricted(curve, interval.lower, interval.upper, cutAtLower, cutAtUpper);
            if (piece2D->controlPoints().size() <= static_cast<size_t>(piece2D->degree()) ||
                piece3D->controlPoints().size() <= static_cast<size_t>(piece3D->degree()))
                continue;
        }
        FaceSSIData& entry = perFaceData[faceIndex];
        entry.pcurves.push_back(*piece2D);
        entry.curves3D.push_back(std::move(*piece3D));
        entry.curveHints.push_back(hint);
        entry.pairedFaceIndices.push_back(-1);
        entry.pairedPcurves.push_back(std::move(*piece2D));
        entry.fileAlongPairedBoundary(true);
    }
}

}  // namespace

void projectCoplanarBoundary(const FaceID& fromFaceID, const NURBSSurface& ontoSurface,
                             const std::optional<SurfaceGeometry>& ontoSurfaceHint, const TrimFace& target,
                             SSITable& perFaceData, int64_t faceIndex, const BRepDocument& document, double tolerance) {
    if (!document.contains(fromFaceID)) return;
    const Face face = document.face(fromFaceID);
    const double tol = tolerance;
    // The holes bound the source face as its outer loop does: over a hole the target face does not
    // lie on the source face, and must be cut apart from the part that does.
    std::vector<LoopID> loops{face.outerLoop};
    loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
    const Records records(document);
    const std::vector<SSIFace> onto{{ontoSurface, ontoSurfaceHint}};
    for (const LoopID& loopID : loops) {
        const Loop* loop = records.loops.find(loopID);
        if (!loop) continue;
        for (const CoedgeID& id : loop->coedges) {
            const auto found = coedgeCurve(id, records);
            if (!found) continue;
            const Coedge& coedge = *found->coedge;
            const Curve& curveRecord = *found->curve;
            ssi::handlingCurveFailures([&] {
                const NURBSCurve curve = coedge.isForward ? curveRecord.geometry : curveRecord.geometry.reversed();
                // On a disk turned a whole turn the image jumps by the period where the curve
                // crosses the seam (a hole's circle across it): each piece between crossings is
                // carried alone.
                for (const NURBSCurve& piece : ssi::piecesAcrossSeams(curve, onto, tol))
                    fileStretchesAcross(piece, curveRecord.geometryHint, ontoSurface, ontoSurfaceHint, target,
                                        perFaceData, faceIndex, tol);
            }, [](const ZintrelError& error) {
                // Left out, the edge would leave the face uncut where the other face's boundary
                // crosses it.
                throw BooleanError(BooleanError::SSIFailure{
                    std::string("The boundary of a coplanar face cannot be carried onto it: ") + error.what()});
            });
        }
    }
}

std::optional<BoundaryData> extractBoundaryCurves(const Face& face, const BRepDocument& document) {
    const Records records(document);
    const Loop* outer = records.loops.find(face.outerLoop);
    if (!outer) return std::nullopt;
    BoundaryData data;
    for (const CoedgeID& id : outer->coedges) {
        const auto found = coedgeCurve(id, records);
        if (!found) return std::nullopt;
        const Coedge& coedge = *found->coedge;
        const Curve& curve = *found->curve;
        const Pcurve2D* pcurve = records.pcurves.find(coedge.pcurve);
        if (!pcurve) return std::nullopt;
        try {
            data.curves3D.push_back(coedge.isForward ? curve.geometry : curve.geometry.reversed());
        } catch (const NURBSCurveError&) {
            return std::nullopt;
        }
        data.uvCurves.push_back(pcurve->geometry);
        data.seamHints.push_back(coedge.seamHint);
        data.curveHints.push_back(curve.geometryHint);
    }
    if (data.curves3D.empty()) return std::nullopt;
    return data;
}

namespace {

// extractExistingHoleLoopData with the records looked up in: a face read whole looks its outer loop
// and its holes up in one set.
std::optional<HoleLoopData> readHoles(const Face& face, const Records& records) {
    HoleLoopData data;
    data.holes3D.reserve(face.holeLoops.size());
    data.holeSeamHints.reserve(face.holeLoops.size());
    data.holeHints.reserve(face.holeLoops.size());
    data.holesUV.reserve(face.holeLoops.size());
    bool uvComplete = true;
    for (size_t h = 0; h < face.holeLoops.size(); ++h) {
        const LoopID& id = face.holeLoops[h];
        const LoopName name{h};
        const Loop* loop = records.loops.find(id);
        if (!loop)
            throw BooleanError(BooleanError::SplittingFailure{"The " + name.text() +
                                                              " of a face cannot be read: its loop (" +
                                                              id.description() + ") is not in the store"});
        LoopReadout hole = readLoopLeniently(*loop, name, records);
        if (hole.curves3D.empty()) continue;
        uvComplete = uvComplete && hole.uv.size() == hole.curves3D.size();
        data.holes3D.push_back(std::move(hole.curves3D));
        data.holeSeamHints.push_back(std::move(hole.seamHints));
        data.holeHints.push_back(std::move(hole.curveHints));
        data.holesUV.push_back(std::move(hole.uv));
    }
    if (data.holes3D.empty()) return std::nullopt;
    if (!uvComplete) data.holesUV.clear();
    return data;
}

}  // namespace

std::optional<HoleLoopData> extractExistingHoleLoopData(const Face& face, const BRepDocument& document) {
    return readHoles(face, Records(document));
}

SubFace faceToSubFace(const Face& face, const BRepDocument& document, const Surface& surface) {
    return faceToSubFace(face, document, Surface(surface));
}

SubFace faceToSubFace(const Face& face, const BRepDocument& document, Surface&& surface,
                      std::optional<ReadHoles>* read) {
    LoopReadout outer;
    const Records records(document);
    if (const Loop* loop = records.loops.find(face.outerLoop)) outer = readLoopLeniently(*loop, LoopName{}, records);
    const SurfaceType type = determineSurfaceType(surface, surface.geometryHint);
    SubFace sub{.surface = std::move(surface.geometry),
                .surfaceHint = std::move(surface.geometryHint),
                .outerLoop3D = {},
                .normalOutward = face.isForward,
                .surfaceType = type};
    if (outer.uv.size() == outer.curves3D.size()) sub.outerLoopUV = std::move(outer.uv);
    sub.outerLoopSeamHints = presentUnlessEmpty(std::move(outer.seamHints));
    sub.outerLoopHints = presentUnlessEmpty(std::move(outer.curveHints));
    sub.outerLoop3D = std::move(outer.curves3D);
    std::optional<HoleLoopData> holes =
        read && *read ? std::exchange((*read)->holes, std::nullopt) : readHoles(face, records);
    if (holes) {
        sub.holes3D = std::move(holes->holes3D);
        sub.holeSeamHints = presentUnlessEmpty(std::move(holes->holeSeamHints));
        sub.holeHints = presentUnlessEmpty(std::move(holes->holeHints));
        sub.holesUV = presentUnlessEmpty(std::move(holes->holesUV));
    }
    return sub;
}

SurfaceType determineSurfaceType(const Surface& /*surface*/, const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return SurfaceType::General{};
    const auto straight = [](const CurveElementType& profile) -> std::optional<NURBSCurve> {
        const auto* line = profile.line();
        if (!line) return std::nullopt;
        return unlessFails<NURBSCurveError>([&] {
            return NURBSCurve(1, {line->start, line->end}, {1, 1}, {0, 0, 1, 1}, exactCurveRecordTolerance);
        });
    };
    if (const auto* plane = std::get_if<SurfaceGeometry::Plane>(&hint->value()))
        return SurfaceType::Planar{plane->origin, plane->uAxis, plane->vAxis, plane->uRange, plane->vRange};
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        if (auto profile = straight(extruded->profile))
            return SurfaceType::Extruded{std::move(*profile), extruded->direction, extruded->draftAngle,
                                         extruded->scalingCenter};
        return SurfaceType::General{};
    }
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint->value())) {
        if (auto profile = straight(revolved->profile))
            return SurfaceType::Revolution{std::move(*profile), revolved->axis, revolved->angle, revolved->seamHint};
    }
    return SurfaceType::General{};
}

bool hasDegeneratePoles(const std::optional<AnalyticSurfaceKind>& kind, const std::optional<SurfaceGeometry>& hint) {
    if (!kind || !hint) return false;
    return wholeTurnsOf(*hint)[0] && std::holds_alternative<AnalyticSurfaceKind::Sphere>(kind->value());
}

std::optional<NearestEnd> nearestEnd(Vec3d point, const std::vector<int64_t>& candidates,
                                     const std::vector<NURBSCurve>& curves3D, double tolerance) {
    std::optional<NearestEnd> nearest;
    double distance = tolerance;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const NURBSCurve& c = curves3D[static_cast<size_t>(candidates[k])];
        for (const bool atStart : {true, false}) {
            const double d = length((atStart ? c.startPoint() : c.endPoint()) - point);
            if (d < distance) {
                distance = d;
                nearest = NearestEnd{k, atStart};
            }
        }
    }
    return nearest;
}

std::optional<std::vector<std::vector<int64_t>>> partitionIntoClosedChains(const std::vector<int64_t>& indices,
                                                                          const std::vector<NURBSCurve>& curves3D,
                                                                          double tolerance) {
    std::vector<int64_t> remaining(indices.begin(), indices.end());
    std::sort(remaining.begin(), remaining.end());
    remaining.erase(std::unique(remaining.begin(), remaining.end()), remaining.end());
    if (!remaining.empty() && (remaining.front() < 0 || remaining.back() >= static_cast<int64_t>(curves3D.size()))) return std::nullopt;
    std::vector<std::vector<int64_t>> chains;
    while (!remaining.empty()) {
        const int64_t s = remaining.front();
        remaining.erase(remaining.begin());
        std::vector<int64_t> chain{s};
        const Vec3d chainStart = curves3D[s].startPoint();
        Vec3d cursor = curves3D[s].endPoint();
        while (const std::optional<NearestEnd> next = nearestEnd(cursor, remaining, curves3D, tolerance)) {
            const auto taken = remaining.begin() + static_cast<std::ptrdiff_t>(next->place);
            const NURBSCurve& c = curves3D[static_cast<size_t>(*taken)];
            // Back at its start the chain is closed, though the next loop's ends lie within the
            // distance too: a slot 0.06 long in a plate 0.2 across, cut on a face 10 across (0.1),
            // went on into the plate's outline and left neither loop closed.
            if (length(cursor - chainStart) < length((next->atStart ? c.startPoint() : c.endPoint()) - cursor)) break;
            cursor = next->atStart ? c.endPoint() : c.startPoint();
            chain.push_back(*taken);
            remaining.erase(taken);
        }
        if (!(length(cursor - chainStart) < tolerance)) return std::nullopt;
        chains.push_back(std::move(chain));
    }
    if (chains.empty()) return std::nullopt;
    return chains;
}

namespace {

// A moved end bends a curve of degree two or more only along the end stretch of this share of its
// range: its end control point moves, and that point's basis function lives on the end span alone.
// A stretch twice as long already is short enough.
constexpr double bentEndShare = 1e-3;
// Moves up to this share of the curve's size (rounding, or the fits' own slack) bend the whole end
// span as they are.
constexpr double unbentMoveShare = 1e-9;
// An end this near the point it is snapped to stays where it is (model units): moving it would
// rebuild the curve for a change below rounding at everyday sizes. Kept apart from `samePoint`,
// which would leave ends up to the coincidence distance off the vertices they are snapped to.
constexpr double unmovedEndGap = 1e-14;

// The same curve with the knot u inserted once (Boehm's rule on the weighted points): one more
// control point, the spans about u split there.
NURBSCurve withKnotInserted(const NURBSCurve& curve, double u) {
    const auto p = static_cast<std::size_t>(curve.degree());
    const std::span<const double> knots = curve.knots();
    const std::span<const Vec3d> points = curve.controlPoints();
    const std::span<const double> weights = curve.weights();
    const auto k = static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), u) - knots.begin()) - 1;
    std::vector<Vec3d> newPoints;
    std::vector<double> newWeights;
    for (std::size_t i = 0; i <= points.size(); ++i) {
        if (i + p <= k) {
            newPoints.push_back(points[i]);
            newWeights.push_back(weights[i]);
        } else if (i > k) {
            newPoints.push_back(points[i - 1]);
            newWeights.push_back(weights[i - 1]);
        } else {
            const double a = (u - knots[i]) / (knots[i + p] - knots[i]);
            const double w = a * weights[i] + (1 - a) * weights[i - 1];
            newPoints.push_back((points[i] * (a * weights[i]) + points[i - 1] * ((1 - a) * weights[i - 1])) / w);
            newWeights.push_back(w);
        }
    }
    std::vector<double> newKnots = copiedList(knots);
    newKnots.insert(newKnots.begin() + static_cast<std::ptrdiff_t>(k) + 1, u);
    return NURBSCurve(curve.degree(), std::move(newPoints), std::move(newWeights), std::move(newKnots),
                      curve.tolerance());
}

}  // namespace

NURBSCurve withShortEndSpans(const NURBSCurve& curve, bool atStart, bool atEnd) {
    const auto p = static_cast<std::size_t>(curve.degree());
    const std::span<const double> knots = curve.knots();
    if (p < 2 || knots.size() < 2 * p + 2) return curve;
    const ClosedRange r = curve.parameterRange();
    const double stretch = bentEndShare * r.width();
    if (!(stretch > 0)) return curve;
    NURBSCurve shortened = curve;
    if (atStart && knots[p] == r.lower && knots[p + 1] - r.lower > 2 * stretch)
        shortened = withKnotInserted(shortened, r.lower + stretch);
    const std::span<const double> now = shortened.knots();
    if (atEnd && now[now.size() - p - 1] == r.upper && r.upper - now[now.size() - p - 2] > 2 * stretch)
        shortened = withKnotInserted(shortened, r.upper - stretch);
    return shortened;
}

NURBSCurve withEndsMovedTo(const NURBSCurve& curve, std::optional<Vec3d> start, std::optional<Vec3d> end) {
    if (curve.controlPoints().empty() || (!start && !end)) return curve;
    const double unbent = unbentMoveShare * AABB(curve.controlPoints()).diagonalLength();
    const auto bends = [&](const std::optional<Vec3d>& to, Vec3d from) { return to && length(*to - from) > unbent; };
    try {
        const NURBSCurve shortened =
            withShortEndSpans(curve, bends(start, curve.startPoint()), bends(end, curve.endPoint()));
        std::vector<Vec3d> points = copiedList(shortened.controlPoints());
        if (start) points.front() = *start;
        if (end) points.back() = *end;
        return NURBSCurve(shortened.degree(), std::move(points), shortened.weights(), shortened.knots(),
                          shortened.tolerance());
    } catch (const NURBSCurveError&) {
        return curve;
    }
}

NURBSCurve snapCurveEndpoints(const NURBSCurve& curve, Vec3d start, Vec3d end) {
    const bool moveStart = length(curve.startPoint() - start) > unmovedEndGap;
    const bool moveEnd = length(curve.endPoint() - end) > unmovedEndGap;
    if (!moveStart && !moveEnd) return curve;
    return withEndsMovedTo(curve, moveStart ? std::optional(start) : std::nullopt,
                           moveEnd ? std::optional(end) : std::nullopt);
}

}  // namespace zintrel
