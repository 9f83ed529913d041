#include "ZintrelCore/Boolean/BooleanDriver.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/BoundarySplitHints.hpp"
#include "ZintrelCore/Boolean/CurvesAHairApart.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/FaceSelection.hpp"
#include "ZintrelCore/Boolean/FaceSplitting.hpp"
#include "ZintrelCore/Boolean/LoopCleanup.hpp"
#include "ZintrelCore/Boolean/ResultChecks.hpp"
#include "ZintrelCore/Boolean/SeamMoving.hpp"
#include "ZintrelCore/Boolean/SSICleanup.hpp"
#include "ZintrelCore/Boolean/SharedVertices.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFaceClassification.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A face of an operand: its box, and for a face of a pair (the only faces whose surfaces the
// stages before splitting look at) its surface. Most faces of a body lie far from the tool, and
// copying every surface out of the store would cost each boolean in proportion to the whole body.
struct FaceInfo {
    FaceID faceID;
    SurfaceID surfaceID;
    AABB box;
    std::optional<NURBSSurface> pairedSurface;  // read once the face is in a pair
    std::optional<SurfaceGeometry> surfaceHint;
    bool isForward = true;  // the face's outward side is its surface's normal side

    const NURBSSurface& surface() const { return *pairedSurface; }
};

std::vector<FaceID> collectFaceIDs(const ShapeID& shape, const BRepDocument& store) {
    std::vector<FaceID> faces;
    for (const ShellID& shell : store.shape(shape).shells) {
        const Shell record = store.shell(shell);
        faces.insert(faces.end(), record.faces.begin(), record.faces.end());
    }
    return faces;
}

// How messages name face `index` of an operand ("Face 3 of shape A").
std::string faceName(size_t index, const char* operand) {
    return "Face " + std::to_string(index) + " of shape " + operand;
}

// How messages name a pair of faces ("Face 3 of shape A and face 5 of shape B").
std::string pairName(int64_t i, int64_t j) {
    return faceName(static_cast<size_t>(i), "A") + " and face " + std::to_string(j) + " of shape B";
}

// A stage's error again: a Failure's message led by the face's name ("Face 3 of shape A: …"), any
// other as it was.
template <class Failure>
[[noreturn]] void rethrowNaming(const BooleanError& error, const std::string& face) {
    const auto* failure = std::get_if<Failure>(&error.value());
    if (!failure) throw error;
    throw BooleanError(Failure{face + ": " + failure->message});
}

// Every face the operand's shells list, with its box (its surface is read in place for it); a face's
// index is its position in the list. A face or surface the store lacks is damaged input: the solid
// without that face would have a gap, so the operation fails (splittingFailure naming the face)
// rather than build around it.
std::vector<FaceInfo> collectFaceInfo(const std::vector<FaceID>& faceIDs, const BRepDocument& store,
                                      double tolerance, const char* operand) {
    const IDMap<FaceID, Face> faces = store.allFaces();
    const IDMap<SurfaceID, Surface> surfaces = store.allSurfaces();
    std::vector<FaceInfo> infos;
    infos.reserve(faceIDs.size());
    std::vector<Vec3d> points;
    for (size_t i = 0; i < faceIDs.size(); ++i) {
        const FaceID& id = faceIDs[i];
        const auto refuse = [&](const std::string& fault) {
            throw BooleanError(BooleanError::SplittingFailure{faceName(i, operand) + ": " + fault});
        };
        const Face* face = faces.find(id);
        if (!face) refuse("its shell lists " + id.description() + ", which is not in the store");
        const Surface* surface = surfaces.find(face->surface);
        if (!surface) refuse("A face to cut has no surface in the store");
        points.clear();
        for (const auto& row : surface->geometry.controlPoints()) points.insert(points.end(), row.begin(), row.end());
        if (points.empty()) refuse("its surface has no control points");
        const AABB box = AABB(points).expanded(tolerance);
        infos.push_back({id, face->surface, box, std::nullopt, std::nullopt, face->isForward});
    }
    return infos;
}

// Per face index: the points where curves running along the face's boundary end.
using BoundaryHints = std::map<int64_t, std::vector<Vec3d>>;

bool boxesOverlap(const AABB& a, const AABB& b) {
    return !(b.min.x > a.max.x || a.min.x > b.max.x || b.min.y > a.max.y || a.min.y > b.max.y || b.min.z > a.max.z ||
             a.min.z > b.max.z);
}

// The box holding every face's box (the faces hold the solid).
AABB boxOf(const std::vector<FaceInfo>& faces) {
    AABB box = faces.front().box;
    for (const FaceInfo& face : faces) box = box.unionWith(face.box);
    return box;
}

// A pcurve moved with its 3D curve: where an end of the 3D curve was snapped onto a registered
// point, the pcurve's end control point (its end, the curve being clamped) goes to that point's
// parameters on the face, when they lie within `reach` (in parameter) of where it ended. Filed as
// trimming left them, the pcurves would end as far from the edge's vertex as the snap moved the
// curve (up to the snap tolerance), so the face's loop would not meet its vertices. A point on the
// seam of a closed surface has two parameters there; the one on the pcurve's side counts.
NURBSCurve2D snapPcurveEnds(const NURBSCurve2D& pcurve, const FaceInfo& face, Vec3d start, Vec3d end,
                            double tolerance) {
    constexpr double reach = 1e-3;  // parameter units: more is another side of a seam
    // Store tolerances (model units): the answer of the inversion lies on the face this near the
    // point; farther, it found another point of the surface and the end is left as trimming left it.
    constexpr double onFaceFactor = 100;
    if (pcurve.controlPoints().size() < 2) return pcurve;
    const NURBSSurface& surface = face.surface();
    const auto onFace = [&](Vec3d p, Vec2d near) -> std::optional<Vec2d> {
        auto uv = invertPointAnalytical(surface, p, face.surfaceHint, tolerance);
        if (!uv || !(length(surface.point(uv->x, uv->y) - p) < onFaceFactor * tolerance)) return std::nullopt;
        if (isClosedAcrossU(surface)) {
            const double period = surface.parameterRangeU().width();
            uv->x += period * std::round((near.x - uv->x) / period);
        }
        if (isClosedAcrossV(surface)) {
            const double period = surface.parameterRangeV().width();
            uv->y += period * std::round((near.y - uv->y) / period);
        }
        return uv;
    };
    const ClosedRange r = pcurve.parameterRange();
    std::array<std::optional<Vec3d>, 2> ends;
    for (const auto& [index, target, at] : {std::tuple{size_t{0}, start, r.lower}, std::tuple{size_t{1}, end, r.upper}}) {
        const Vec2d current = pcurve.point(at);
        if (!(length(surface.point(current.x, current.y) - target) > tolerance)) continue;
        const auto uv = onFace(target, current);
        if (!uv || !(length(*uv - current) < reach)) continue;
        ends[index] = Vec3d{uv->x, uv->y, 0};
    }
    if (!ends[0] && !ends[1]) return pcurve;
    // Bent along the end stretches alone, as the curve is (snapCurveEndpoints).
    return NURBSCurve2D(withEndsMovedTo(pcurve.curve3D(), ends[0], ends[1]));
}

void fileCurve(FaceSSIData& data, const NURBSCurve2D& pcurve, const NURBSCurve& curve,
               const std::optional<CurveElementType>& hint, int64_t paired, const NURBSCurve2D& pairedPcurve,
               bool alongPairedBoundary) {
    data.pcurves.push_back(pcurve);
    data.curves3D.push_back(curve);
    data.curveHints.push_back(hint);
    data.pairedFaceIndices.push_back(paired);
    data.pairedPcurves.push_back(pairedPcurve);
    data.fileAlongPairedBoundary(alongPairedBoundary);
}

bool isPlane(const std::optional<SurfaceGeometry>& hint) {
    return std::holds_alternative<AnalyticSurfaceKind::Plane>(classifySurface(hint).value());
}

// Each face's loops as trimming sees them, read from the store once however many pairs it is in,
// and its holes read with them, kept for the face's split (a face that meets the other operand is
// the one cut, and holds the holes of every earlier cut).
class TrimFaces {
public:
    TrimFaces(const std::vector<FaceInfo>& infos, const BRepDocument& store, double distance)
        : infos_(infos), store_(store), distance_(distance), faces_(infos.size()), holes_(infos.size()) {}

    const TrimFace& of(int64_t index) {
        std::optional<TrimFace>& face = faces_[static_cast<size_t>(index)];
        if (!face)
            face = readTrimFace(infos_[static_cast<size_t>(index)].faceID, store_, distance_,
                                &holes_[static_cast<size_t>(index)]);
        return *face;
    }

    // The face's holes as read with its loops, for its split to take (nothing where they were not).
    std::optional<ReadHoles>& holesOf(int64_t index) { return holes_[static_cast<size_t>(index)]; }

    // A whole sphere has no trim loops that restrict anything: trimming gets none.
    const TrimFace& forTrimming(int64_t index) {
        const FaceInfo& info = infos_[static_cast<size_t>(index)];
        if (hasDegeneratePoles(classifySurface(info.surfaceHint), info.surfaceHint)) return unrestricted_;
        return of(index);
    }

private:
    const std::vector<FaceInfo>& infos_;
    const BRepDocument& store_;
    double distance_;
    std::vector<std::optional<TrimFace>> faces_;
    std::vector<std::optional<ReadHoles>> holes_;
    TrimFace unrestricted_;
};

// The bounds of one operation, derived from the store's tolerance and floored by the modelling
// tolerance of the model worked on (modellingFloor).
struct Tolerances {
    explicit Tolerances(double storeTolerance)
        : t(storeTolerance),
          snap(booleanSnapDistance(t)),
          coincidence(coincidenceDistance(t)),
          loop(booleanMergeDistance(t)) {}

    double t;            // the store's
    double snap;         // trimmed curves' ends this near meet at one registered point
    // A point this near a surface lies on it: flat faces this near each other's planes lie in one
    // plane, and coincident ones whose boxes' corners lie this near are one face.
    double coincidence;
    double loop;         // loop gaps and vertex merging of the result's build
};

// One operand as the stages read it: its faces in shell order with their boxes, which of them have
// a box meeting the box of a face of the other operand, and those faces' surfaces. `name` is how messages call
// it ("A", "B").
struct Operand {
    const char* name;
    std::vector<FaceID> faceIDs;
    std::vector<FaceInfo> faces;
    std::vector<bool> paired;
};

// The curves filed under one operand's faces, per face the points where curves running along its
// boundary end, and the faces still cut by other curves that lost a line where an edge of the other
// solid touches them (the pieces of those are checked as faces no curve cuts are).
struct Cuts {
    SSITable curves;
    BoundaryHints boundaryHints;
    std::set<int64_t> linesOfTouchDropped;
};

// One operand's faces split into sub-faces: per sub-face the index of the face it comes from
// (`faceOf`), that index again where no curve cuts the face, else −1 (`whole`), whether it is the
// face as stored, its boundary not cut at the ends of curves along it either (`carried`), and, once
// classified, which side of the other solid it lies on.
struct Pieces {
    std::vector<SubFace> subFaces;
    std::vector<int64_t> faceOf;
    std::vector<int64_t> whole;
    std::vector<bool> carried;
    std::vector<FaceID> source;  // the operand's face each piece comes from
    std::vector<FaceClassification> classes;
};

// The faces the result is built from: the kept pieces of A's faces, then those of B's.
struct Selection {
    std::vector<TrimmedFace> faces;
    std::vector<int> carriedFrom;  // per face: 0 or 1 for a face of A or B as stored, else −1
    std::vector<WholeHoles> wholeHoles;  // per face: the holes of A's or B's face it took whole
    // Per face: the operand's face it is, read out whole and not turned over, where it is one.
    std::vector<std::optional<FaceID>> readWhole;
    // Per face: the operand's face it is a piece of (or is, whole), where it is not turned over.
    std::vector<std::optional<FaceID>> pieceOf;
    size_t bodyFaceEnd = 0;  // where B's pieces begin
    size_t keptCount = 0;    // how many pieces were kept before the clean-up
    size_t bodyPieces = 0;   // how many pieces A's faces were split into
};

[[noreturn]] void fail(std::string message) {
    throw BooleanError(BooleanError::OperationFailed{std::move(message)});
}

// Solids that do not meet: a subtraction leaves the body as it was, a union or an intersection fails.
BooleanResult whenApart(BooleanOp operation, const ShapeID& shapeA) {
    if (operation == BooleanOp::subtraction) return {shapeA, std::nullopt};
    fail("No intersection: shapes are disjoint");
}

// Both operands' faces with their boxes. An operand without faces fails (emptyShape)
// before any face is read.
std::pair<Operand, Operand> readOperands(const ShapeID& shapeA, const ShapeID& shapeB, const BRepDocument& store,
                                         double t) {
    Operand a{"A", collectFaceIDs(shapeA, store), {}, {}};
    Operand b{"B", collectFaceIDs(shapeB, store), {}, {}};
    if (a.faceIDs.empty()) throw BooleanError(BooleanError::EmptyShape{"Shape A has no faces"});
    if (b.faceIDs.empty()) throw BooleanError(BooleanError::EmptyShape{"Shape B has no faces"});
    for (Operand* operand : {&a, &b}) {
        operand->faces = collectFaceInfo(operand->faceIDs, store, t, operand->name);
        operand->paired.assign(operand->faces.size(), false);
    }
    return {std::move(a), std::move(b)};
}

// The surfaces of the faces that are in a pair, read from the store.
void readPairedSurfaces(Operand& operand, const BRepDocument& store) {
    for (size_t i = 0; i < operand.faces.size(); ++i) {
        if (!operand.paired[i]) continue;
        FaceInfo& face = operand.faces[i];
        Surface surface = store.surface(face.surfaceID);
        face.pairedSurface = std::move(surface.geometry);
        face.surfaceHint = std::move(surface.geometryHint);
    }
}

// Every pair of faces, one of each operand, whose boxes overlap (touching counts) and whose surfaces
// no flat face's plane keeps apart (a surface wholly beside the plane of the other face, farther
// than the coincidence distance, never meets it: the surface intersection answers disjoint), in A's
// order then B's; each face of a pair is
// marked paired and has its surface read. Turned, the boxes of slanted faces reach far past them and
// overlap many more (a box less a rod turned about a slanted axis: 14 pairs where 2 meet); the
// planes leave the pairs that meet. No pair does not make the solids disjoint: one may hold the
// other whole, which classification decides.
std::vector<std::pair<int64_t, int64_t>> pairOverlappingFaces(Operand& a, Operand& b, const BRepDocument& store,
                                                              const Tolerances& tolerance) {
    std::vector<std::pair<int64_t, int64_t>> candidates;
    for (size_t i = 0; i < a.faces.size(); ++i) {
        for (size_t j = 0; j < b.faces.size(); ++j) {
            if (!boxesOverlap(a.faces[i].box, b.faces[j].box)) continue;
            candidates.emplace_back(static_cast<int64_t>(i), static_cast<int64_t>(j));
            a.paired[i] = true;
            b.paired[j] = true;
        }
    }
    readPairedSurfaces(a, store);
    readPairedSurfaces(b, store);
    // The plane of each flat face of a candidate pair.
    const auto planesOf = [](const Operand& operand) {
        std::vector<std::optional<AnalyticSurfaceKind::Plane>> planes(operand.faces.size());
        for (size_t k = 0; k < operand.faces.size(); ++k) {
            if (!operand.paired[k]) continue;
            const AnalyticSurfaceKind kind = classifySurface(operand.faces[k].surfaceHint);
            if (const auto* plane = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value())) planes[k] = *plane;
        }
        return planes;
    };
    const std::vector<std::optional<AnalyticSurfaceKind::Plane>> planesA = planesOf(a);
    const std::vector<std::optional<AnalyticSurfaceKind::Plane>> planesB = planesOf(b);
    const auto apart = [&](const std::optional<AnalyticSurfaceKind::Plane>& plane, const FaceInfo& other) {
        return plane && surfaceBesidePlane(*plane, other.surface(), tolerance.coincidence);
    };
    std::fill(a.paired.begin(), a.paired.end(), false);
    std::fill(b.paired.begin(), b.paired.end(), false);
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (const auto& [i, j] : candidates) {
        const auto ia = static_cast<size_t>(i);
        const auto jb = static_cast<size_t>(j);
        if (apart(planesA[ia], b.faces[jb]) || apart(planesB[jb], a.faces[ia])) continue;
        pairs.emplace_back(i, j);
        a.paired[ia] = true;
        b.paired[jb] = true;
    }
    return pairs;
}

// Whether two flat faces lie in one plane: each face's surface within the coincidence distance of
// the other's plane, where the classifier finds a point of one lying on the other. The surface
// intersection tells parallel planes apart by the store's tolerance, and the planes of a part placed
// away from the origin, written to ten decimals, lie a few of those apart where the design has one
// plane (a bolt hole's cap and the top of a turned flange's disk): the faces were left uncut by each
// other's boundary, and the hole's rim was paired with itself.
bool inOnePlane(const FaceInfo& fa, const FaceInfo& fb, double coincidence) {
    const AnalyticSurfaceKind kindA = classifySurface(fa.surfaceHint);
    const AnalyticSurfaceKind kindB = classifySurface(fb.surfaceHint);
    const auto* planeA = std::get_if<AnalyticSurfaceKind::Plane>(&kindA.value());
    const auto* planeB = std::get_if<AnalyticSurfaceKind::Plane>(&kindB.value());
    return planeA && planeB && surfaceInPlane(*planeA, fb.surface(), coincidence) &&
           surfaceInPlane(*planeB, fa.surface(), coincidence);
}

// Coincident faces i of A and j of B: a plane that is not the other face itself gets the other
// face's boundary projected onto it as curves.
void fileCoincidentBoundaries(int64_t i, int64_t j, const Operand& a, const Operand& b, TrimFaces& trimA,
                              TrimFaces& trimB, Cuts& cutsA, Cuts& cutsB, const BRepDocument& store,
                              const Tolerances& tolerance) {
    const FaceInfo& fa = a.faces[static_cast<size_t>(i)];
    const FaceInfo& fb = b.faces[static_cast<size_t>(j)];
    const double t = tolerance.t;
    const bool sameFace = length(fa.box.min - fb.box.min) < tolerance.coincidence &&
                          length(fa.box.max - fb.box.max) < tolerance.coincidence;
    try {
        if (!sameFace && isPlane(fa.surfaceHint))
            projectCoplanarBoundary(fb.faceID, fa.surface(), fa.surfaceHint, trimA.of(i), cutsA.curves, i, store, t);
        if (!sameFace && isPlane(fb.surfaceHint))
            projectCoplanarBoundary(fa.faceID, fb.surface(), fb.surfaceHint, trimB.of(j), cutsB.curves, j, store, t);
    } catch (const BooleanError& error) {
        rethrowNaming<BooleanError::SSIFailure>(error, pairName(i, j));
    }
}

// Whether the (u, v) curve runs along a seam of the surface (the first or last u, or v, of a surface
// closed that way, each of its ends and its middle there in space): the face goes on across it, so a
// curve there lies along no edge of the face.
bool alongSeam(const NURBSCurve2D& pcurve, const NURBSSurface& surface, double t) {
    const ClosedRange r = pcurve.parameterRange();
    const auto onSeam = [&](SurfaceEdge first, SurfaceEdge last) {
        for (const double f : {0.0, 0.5, 1.0}) {
            const Vec2d uv = pcurve.point(r.lower + r.width() * f);
            if (!onSurfaceEdge(surface, uv, first, t) && !onSurfaceEdge(surface, uv, last, t)) return false;
        }
        return true;
    };
    return (isClosedAcrossU(surface) && onSeam(SurfaceEdge::uMin, SurfaceEdge::uMax)) ||
           (isClosedAcrossV(surface) && onSeam(SurfaceEdge::vMin, SurfaceEdge::vMax));
}

// The pieces of the intersection of faces i of A and j of B, trimmed to both faces, each filed under
// the faces it cuts. Every end point snaps to the first registered point within the snap tolerance,
// so that curves of different pairs that meet end exactly at one point; a piece along a face's
// boundary does not cut that face, its ends mark where the boundary must get vertices.
void fileIntersectionPieces(int64_t i, int64_t j, const SSIResult& result, const Operand& a, const Operand& b,
                            TrimFaces& trimA, TrimFaces& trimB, PointRegistry& registry, Cuts& cutsA,
                            Cuts& cutsB, double t, double coincidence, BooleanOp operation) {
    const FaceInfo& fa = a.faces[static_cast<size_t>(i)];
    const FaceInfo& fb = b.faces[static_cast<size_t>(j)];
    // What the operation keeps of each face: trimming refuses a strip it would lose.
    const KeptSides kept{
        {&fa.surface(), fa.isForward, shouldKeepFace(FaceClassification::inside(), FaceSource::a, operation)},
        {&fb.surface(), fb.isForward,
         shouldKeepFace(FaceClassification::inside(), FaceSource::b, operation)}};
    std::vector<TrimmedSSICurve> pieces;
    const double smallerOperand = std::min(boxOf(a.faces).diagonalLength(), boxOf(b.faces).diagonalLength());
    try {
        pieces = trimSSICurves(result, trimA.forTrimming(i), trimB.forTrimming(j), t, kept);
    } catch (const CutBesideASeam& refusal) {
        CutBesideASeam named(pairName(i, j) + ": " + std::get<BooleanError::OperationFailed>(refusal.value()).message,
                             refusal.ofA, refusal.at);
        named.face = refusal.ofA ? fa.faceID : fb.faceID;
        throw named;
    } catch (const BooleanError& error) {
        if (std::holds_alternative<BooleanError::OperationFailed>(error.value()))
            rethrowNaming<BooleanError::OperationFailed>(error, pairName(i, j));
        rethrowNaming<BooleanError::SSIFailure>(error, pairName(i, j));
    }
    for (const TrimmedSSICurve& piece : pieces) {
        // A line along which the faces only touch, their surfaces tangent there and neither crossing
        // the other, separates nothing on either face: both sides of it lie on one side of the other
        // solid. Filed as a cut, it would end inside a face wherever the contact stops short of the
        // face's boundary (a boss whose wall touches a side of the body while its floor lies inside
        // the body), or leave a slit where both sides of it are kept. One along a face's boundary
        // still marks where that boundary must get vertices.
        if (piece.classification == SSICurveClassification::tangent &&
            (!piece.onBoundaryOfA || alongSeam(piece.pcurveA, fa.surface(), t)) &&
            (!piece.onBoundaryOfB || alongSeam(piece.pcurveB, fb.surface(), t)))
            continue;
        // A piece that lies wholly within the snap distance of a point snaps to that point, and the
        // feature it bounds with it (a step a micrometre high lost its wall, its floor's edge slanting
        // up to the top's); one within the coincidence distance is the rounding of a touch at a corner.
        // Where both operands are larger than everyday parts the bound is the modelling tolerance of
        // the smaller, above the snap: the short sides of a step's wall 2e-4 to 1e-2 high on a plate
        // 2e5 long were kept, and the split of the tool's wall lost one, leaving a triangle the
        // clean-up dropped as an orphan. Not the scale of both together: a slot 1e-3 wide in an
        // everyday plate, its top cut off by a tool 1e6 across, is a feature of the plate.
        const double floor = std::max(registry.distance(), modellingTolerance(smallerOperand));
        if (collapsesToAPoint(piece.curve3D, floor) && !collapsesToAPoint(piece.curve3D, coincidence)) {
            std::ostringstream text;
            text << std::setprecision(3) << pairName(i, j) << " meet in a curve "
                 << AABB(piece.curve3D.controlPoints()).diagonalLength()
                 << " across, within the modelling tolerance (" << floor
                 << ") of one point: a feature smaller than the modelling tolerance, at "
                 << pointText(piece.curve3D.midPoint());
            throw BooleanError(BooleanError::OperationFailed{text.str()});
        }
        const ClosedRange range = piece.curve3D.parameterRange();
        const Vec3d s = registry.findOrRegister(piece.curve3D.point(range.lower));
        const Vec3d e = registry.findOrRegister(piece.curve3D.point(range.upper));
        const NURBSCurve curve = snapCurveEndpoints(piece.curve3D, s, e);
        // Each piece keeps the hint of the curve it was cut from, not the pair's first curve's.
        const ClosedRange snapped = curve.parameterRange();
        const auto endsInto = [&](std::vector<Vec3d>& hints) {
            hints.push_back(curve.point(snapped.lower));
            hints.push_back(curve.point(snapped.upper));
        };
        const NURBSCurve2D pcurveA = snapPcurveEnds(piece.pcurveA, fa, s, e, t);
        const NURBSCurve2D pcurveB = snapPcurveEnds(piece.pcurveB, fb, s, e, t);
        if (piece.onBoundaryOfA) {
            endsInto(cutsA.boundaryHints[i]);
        } else {
            fileCurve(cutsA.curves[i], pcurveA, curve, piece.curveHint, j, pcurveB, piece.onBoundaryOfB);
        }
        if (piece.onBoundaryOfB) {
            endsInto(cutsB.boundaryHints[j]);
        } else {
            fileCurve(cutsB.curves[j], pcurveB, curve, piece.curveHint, i, pcurveA, piece.onBoundaryOfA);
        }
    }
}

// Each pair intersected, its curves trimmed to both faces and filed, timing the intersections and
// the trimming apart. A failed intersection fails the operation (ssiFailure naming the pair): read
// as "the faces do not meet", it would leave both faces uncut.
void intersectPairs(const std::vector<std::pair<int64_t, int64_t>>& pairs, const Operand& a, const Operand& b,
                    TrimFaces& trimA, TrimFaces& trimB, Cuts& cutsA, Cuts& cutsB, const BRepDocument& store,
                    const Tolerances& tolerance, BooleanOp operation, BooleanTimingInfo& timing,
                    const CancellationToken& cancellation) {
    const double t = tolerance.t;
    PointRegistry registry(tolerance.snap);
    for (const auto& [i, j] : pairs) {
        cancellation.throwIfCancelled();
        const FaceInfo& fa = a.faces[static_cast<size_t>(i)];
        const FaceInfo& fb = b.faces[static_cast<size_t>(j)];
        auto start = Clock::now();
        const auto intersect = [&, indexA = i, indexB = j] {
            try {
                return computeSSI(fa.surface(), fa.surfaceHint, fb.surface(), fb.surfaceHint, t);
            } catch (const CurveTouchesFaceBound& touch) {
                std::ostringstream text;
                text << std::setprecision(3) << pairName(indexA, indexB)
                     << " meet in a curve that comes within " << touch.margin
                     << " of an edge of one of them without crossing it: a wall thinner than the "
                        "modelling tolerance, a feature smaller than the modelling tolerance, at "
                     << pointText(touch.at);
                throw BooleanError(BooleanError::OperationFailed{text.str()});
            }
        };
        const SSIResult result =
            inOnePlane(fa, fb, tolerance.coincidence)
                ? SSIResult::coincident()
                : ssi::handlingCurveFailures(
                      intersect, [indexA = i, indexB = j](const ZintrelError& error) -> SSIResult {
                          throw BooleanError(BooleanError::SSIFailure{pairName(indexA, indexB) +
                                                                      " cannot be intersected: " + error.what()});
                      });
        timing.ssiMs += millisecondsSince(start);
        start = Clock::now();
        if (result.relation == SSISurfaceRelation::coincident) {
            fileCoincidentBoundaries(i, j, a, b, trimA, trimB, cutsA, cutsB, store, tolerance);
        } else if (result.relation == SSISurfaceRelation::intersecting && !result.curves.empty()) {
            fileIntersectionPieces(i, j, result, a, b, trimA, trimB, registry, cutsA, cutsB, t,
                                   tolerance.coincidence, operation);
        }
        timing.trimMs += millisecondsSince(start);
    }
}

// Every cut of every face closes, on another cut or on the face's boundary. An end inside a face
// means that some pair's curve is missing or was traced short: the face would be split short of
// it or not at all, and the result would come out wrong, or as the body unchanged, though reported
// as made. Only a line along an edge of the other solid that touches the face may end inside it,
// parting nothing: it is dropped, and a face it leaves without cuts is a face no curve cuts.
void requireClosedCuts(Cuts& cuts, const Operand& operand, TrimFaces& loops, double t) {
    for (auto entry = cuts.curves.begin(); entry != cuts.curves.end();) {
        const auto& [index, data] = *entry;
        const FaceInfo& face = operand.faces[static_cast<size_t>(index)];
        const double joinDistance = curveChainDistance(t, face.surface());
        const double boundaryDistance = booleanMergeDistance(t);
        const TrimLoops& trims = loops.of(index).loops;
        std::vector<Vec3d> open = openCurveEnds(data, face.surface(), trims, joinDistance, boundaryDistance);
        if (open.empty()) {
            ++entry;
            continue;
        }
        const size_t before = data.curves3D.size();
        open = dropLinesOfTouchThatEndInside(entry->second, face.surface(), trims, joinDistance, boundaryDistance);
        if (!open.empty())
            throw BooleanError(BooleanError::SSIFailure{"Intersection curves on face " + std::to_string(index) +
                                                        " of shape " + operand.name + " end inside it at " +
                                                        pointText(open.front())});
        if (entry->second.curves3D.empty()) {
            entry = cuts.curves.erase(entry);
            continue;
        }
        if (entry->second.curves3D.size() < before) cuts.linesOfTouchDropped.insert(index);
        ++entry;
    }
}

// The points where curves along a rim of a fully revolved face end go to every face of the operand
// that rim bounds: the rim becomes an edge where they lie (`cutRimsWhereCurvesEnd`), on the faces
// either side of it. A face across the rim that the other solid meets otherwise (a flange's step
// lying in the tool's floor, whose rim with the flange's wall the floor's circle runs along) gets
// no such points of its own, and would meet the wall's new edges with none.
void shareRimHints(Cuts& cuts, const Operand& operand, TrimFaces& trims, double snap) {
    std::vector<std::pair<int64_t, Vec3d>> onRims;
    for (const auto& [index, hints] : cuts.boundaryHints) {
        if (hints.empty()) continue;
        const std::optional<LatentRims>& rims = trims.of(index).rims;
        if (!rims) continue;
        for (const Vec3d& h : hints)
            if (rims->distance(h) < snap) onRims.emplace_back(index, h);
    }
    for (const auto& [from, h] : onRims) {
        for (size_t g = 0; g < operand.faces.size(); ++g) {
            const auto index = static_cast<int64_t>(g);
            if (index == from || !operand.paired[g]) continue;
            const AABB box = operand.faces[g].box.expanded(snap);
            if (h.x < box.min.x || h.y < box.min.y || h.z < box.min.z || h.x > box.max.x || h.y > box.max.y ||
                h.z > box.max.z)
                continue;
            const std::optional<LatentRims>& rims = trims.of(index).rims;
            if (rims && rims->distance(h) < snap) cuts.boundaryHints[index].push_back(h);
        }
    }
}

// One copy of each curve per face, every cut closed, and per operand the cut points where three
// faces meet, found from the other operand's curves. Gives A's cut points, then B's.
std::pair<SplitTable, SplitTable> settleCuts(Cuts& cutsA, Cuts& cutsB, const Operand& a, const Operand& b,
                                             TrimFaces& trimA, TrimFaces& trimB, double t) {
    // Before the copies of one cut are merged: a line where the other solid touches itself comes
    // as two copies, which would merge into one cut ending inside the face.
    for (auto [cuts, own, other] : {std::tuple{&cutsA, &a, &b}, std::tuple{&cutsB, &b, &a}}) {
        const auto normalOf = [](const Operand* operand, bool outward) {
            return [operand, outward](int64_t index, Vec2d uv) -> std::optional<Vec3d> {
                const FaceInfo& face = operand->faces[static_cast<size_t>(index)];
                if (!face.pairedSurface) return std::nullopt;
                const Vec3d normal = face.surface().normal(uv.x, uv.y);
                return outward && !face.isForward ? normal * -1.0 : normal;
            };
        };
        const std::set<int64_t> touched =
            dropLinesWhereTheOtherSolidTouchesItself(cuts->curves, normalOf(own, false), normalOf(other, true), t);
        cuts->linesOfTouchDropped.insert(touched.begin(), touched.end());
    }
    deduplicateSSICurvesExtended(cutsA.curves, t);
    deduplicateSSICurvesExtended(cutsB.curves, t);
    shareRimHints(cutsA, a, trimA, Tolerances(t).snap);
    shareRimHints(cutsB, b, trimB, Tolerances(t).snap);
    // Before the cut points, which name curves by their place in a face's list.
    requireClosedCuts(cutsA, a, trimA, t);
    requireClosedCuts(cutsB, b, trimB, t);
    SplitTable splitsB;
    computeTriplePointSplits(cutsA.curves, splitsB, cutsB.curves, t);
    SplitTable splitsA;
    computeTriplePointSplits(cutsB.curves, splitsA, cutsA.curves, t);
    return {std::move(splitsA), std::move(splitsB)};
}

// The vertices where the split of a face put corners on a rim of it that has no edge (a fully
// revolved face's end, `LatentRims`), for the face across that rim: the rim is an edge of both in
// the result, and must have the same vertices on each. A cut ending on the rim gives its end, and
// a curve that only touches it gives the point of touch, which the split alone finds: a cross hole
// whose wall touches a rod's end disk along a line (the faces only touch along it, and neither keeps
// it) meets the rod's wall in a curve that comes down to the rim at one point and turns back, and
// the wall's rim was cut there while the disk's stayed whole, leaving the wall's arcs unpaired.
// Per face, the points of the other faces' pieces that lie on rims of both.
std::vector<std::vector<Vec3d>> cornersOnSharedRims(const Operand& operand, const SSITable& table,
                                                    const std::vector<std::vector<SubFace>>& split,
                                                    TrimFaces& trims, double snap) {
    std::vector<std::vector<Vec3d>> corners(operand.faces.size());
    for (size_t i = 0; i < operand.faces.size(); ++i) {
        const auto from = static_cast<int64_t>(i);
        if (!table.contains(from) || !operand.paired[i]) continue;
        const std::optional<LatentRims>& rims = trims.of(from).rims;
        if (!rims) continue;
        for (const SubFace& sub : split[i]) {
            for (const NURBSCurve& curve : sub.outerLoop3D) {
                const Vec3d p = curve.startPoint();
                if (rims->distance(p) >= snap) continue;
                for (size_t g = 0; g < operand.faces.size(); ++g) {
                    if (g == i || !operand.paired[g]) continue;
                    const std::optional<LatentRims>& across = trims.of(static_cast<int64_t>(g)).rims;
                    if (across && across->distance(p) < snap) corners[g].push_back(p);
                }
            }
        }
    }
    return corners;
}

// Every face of an operand split along its curves, at its triple points; a face left whole whose
// boundary carries the ends of curves running along it is cut there, and a rim it shares with a
// face whose split put corners on it is cut at those corners. A face that cannot be split fails the
// operation (splittingFailure), its message naming the face.
Pieces splitOperand(const Operand& operand, const Cuts& cuts, const SplitTable& splits, TrimFaces& trims,
                    const BRepDocument& store, double tolerance, const CancellationToken& cancellation) {
    const SSITable& table = cuts.curves;
    std::vector<std::vector<SubFace>> split(operand.faces.size());
    for (size_t i = 0; i < operand.faces.size(); ++i) {
        cancellation.throwIfCancelled();
        const Face face = store.face(operand.faces[i].faceID);
        const auto index = static_cast<int64_t>(i);
        const auto entry = table.find(index);
        const auto found = splits.find(index);
        const std::optional<std::vector<TriplePointSplit>> extra =
            found == splits.end() ? std::nullopt : std::optional(found->second);
        try {
            std::optional<ReadHoles>* holes = &trims.holesOf(index);
            split[i] = entry == table.end()
                           ? splitFace(face, store, {}, {}, std::nullopt, extra, tolerance, holes)
                           : splitFace(face, store, entry->second.pcurves, entry->second.curves3D,
                                       entry->second.curveHints, extra, tolerance, holes);
        } catch (const BooleanError& error) {
            rethrowNaming<BooleanError::SplittingFailure>(error, faceName(i, operand.name));
        }
    }
    const std::vector<std::vector<Vec3d>> corners =
        cornersOnSharedRims(operand, table, split, trims, Tolerances(tolerance).snap);
    Pieces all;
    for (size_t i = 0; i < operand.faces.size(); ++i) {
        const auto index = static_cast<int64_t>(i);
        std::vector<SubFace>& subFaces = split[i];
        bool boundaryCut = false;
        try {
            const auto hinted = cuts.boundaryHints.find(index);
            const bool alongBoundary = hinted != cuts.boundaryHints.end() && !hinted->second.empty();
            if (alongBoundary || !corners[i].empty()) {
                std::vector<Vec3d> onRims = corners[i];
                if (alongBoundary) onRims.insert(onRims.end(), hinted->second.begin(), hinted->second.end());
                for (SubFace& sub : subFaces) {
                    bool rimsCut = false;
                    sub = cutRimsWhereCurvesEnd(std::move(sub), onRims, tolerance, rimsCut);
                    boundaryCut = boundaryCut || rimsCut;
                }
            }
            if (alongBoundary && subFaces.size() == 1) {
                subFaces = applyBoundarySplitHints(subFaces.front(), hinted->second, tolerance);
                boundaryCut = true;
            }
        } catch (const BooleanError& error) {
            rethrowNaming<BooleanError::SplittingFailure>(error, faceName(i, operand.name));
        }
        const bool uncut = !table.contains(index) && subFaces.size() == 1;
        for (SubFace& sub : subFaces) {
            all.subFaces.push_back(std::move(sub));
            all.faceOf.push_back(index);
            all.whole.push_back(uncut ? index : -1);
            all.carried.push_back(uncut && !boundaryCut);
            all.source.push_back(operand.faces[i].faceID);
        }
    }
    return all;
}

// Each sub-face classified against the other operand's solid, which lies within its faces' boxes:
// sub-faces clear of them lie outside.
void classifyPieces(Pieces& pieces, const Operand& operand, const Operand& other, const BRepDocument& store,
                    double t) {
    const std::vector<int64_t>& faceOf = pieces.faceOf;
    const char* name = operand.name;
    const auto named = [&faceOf, name](size_t k) { return faceName(static_cast<size_t>(faceOf[k]), name); };
    pieces.classes = classifySubFacesWithTiming(pieces.subFaces, other.faceIDs, store, t, boxOf(other.faces), named)
                         .first;
}

// A face that no intersection curve cuts lies all on the side of the other solid its sub-face was
// classified on, unless the intersection missed a curve that closes within the face (a loop round
// a tool that pierces only this face): a point of it found across the other solid fails the
// operation with ssiFailure, where classifying by one sample would keep or drop the whole face and
// report the body unchanged or wrong as made. Only a paired face can cross the other's boundary.
// So do the pieces of a face that lost a line along which an edge of the other solid touches it
// (`linesOfTouch`): were that line a cut with a curve missing from its end, a piece would lie across.
void requireOneSidedUncutFaces(const Pieces& pieces, const Operand& operand, const Operand& other,
                               const std::set<int64_t>& linesOfTouch, const BRepDocument& store, double t) {
    std::optional<std::vector<OtherSurface>> others;
    for (size_t k = 0; k < pieces.subFaces.size(); ++k) {
        const int64_t face = pieces.faceOf[k];
        const bool whole = pieces.whole[k] >= 0;
        if ((!whole && !linesOfTouch.contains(face)) || !operand.paired[static_cast<size_t>(face)]) continue;
        if (!others) others = collectOtherSurfaces(other.faceIDs, store);
        std::optional<Vec3d> across;
        try {
            across = pointAcrossTheOtherSolid(pieces.subFaces[k], pieces.classes[k], *others, t);
        } catch (const BooleanError& error) {
            rethrowNaming<BooleanError::ClassificationFailure>(error, faceName(static_cast<size_t>(face), operand.name));
        }
        if (!across) continue;
        throw BooleanError(BooleanError::SSIFailure{
            faceName(static_cast<size_t>(face), operand.name) + " reaches " +
            (pieces.classes[k].isInside() ? "outside" : "inside") + " shape " + other.name + " at " +
            pointText(*across) +
            (whole ? " though no intersection curve cuts it"
                   : " where only a line along an edge of it, ending inside the face, would part it")});
    }
}

// The body handed back as it was must be the result: pieces of it dropped while the tool gives
// nothing to close the gap are a classification at odds with itself (a cut missed or misplaced, a
// sample on the other solid's boundary), and no shape built from it would be right.
BooleanResult bodyAsItWas(const Selection& selection, const ShapeID& shapeA) {
    if (selection.bodyFaceEnd < selection.bodyPieces)
        throw BooleanError(BooleanError::ClassificationFailure{
            std::to_string(selection.bodyPieces - selection.bodyFaceEnd) +
            " pieces of shape A's faces are dropped, yet no face of shape B is kept to close the gap"});
    return {shapeA, std::nullopt};
}

// The pieces the operation keeps, or its result where that is settled without a build: solids that
// do not meet, a union whose body lies within the tool (the tool as it was: built from the pieces,
// it would carry the body's outline on its faces as extra faces, where the same union the other
// way round hands back the body unchanged), a subtraction whose body lies within the tool
// (nothing), or a tool that keeps nothing (the body as it was; for an intersection the body's kept
// faces alone, or a failure when none is kept).
std::variant<BooleanResult, Selection> selectFaces(BooleanOp operation, const ShapeID& shapeA,
                                                   const ShapeID& shapeB, Pieces& piecesA, Pieces& piecesB) {
    const auto allOutside = [](const std::vector<FaceClassification>& classes) {
        return std::all_of(classes.begin(), classes.end(), [](const FaceClassification& c) { return c.isOutside(); });
    };
    if (allOutside(piecesA.classes) && allOutside(piecesB.classes)) return whenApart(operation, shapeA);
    if (operation == BooleanOp::union_ &&
        std::none_of(piecesA.classes.begin(), piecesA.classes.end(),
                     [](const FaceClassification& c) { return c.isOutside(); }))
        return BooleanResult{shapeB, std::nullopt};
    Selection selection;
    selection.bodyPieces = piecesA.subFaces.size();
    for (size_t k = 0; k < piecesA.subFaces.size(); ++k) {
        if (!shouldKeepFace(piecesA.classes[k], FaceSource::a, operation)) continue;
        selection.wholeHoles.push_back({0, std::move(piecesA.subFaces[k].wholeHoles)});
        selection.faces.push_back(subFaceToTrimmedFace(std::move(piecesA.subFaces[k]), false));
        selection.carriedFrom.push_back(piecesA.carried[k] ? 0 : -1);
        selection.readWhole.push_back(piecesA.carried[k] ? std::optional(piecesA.source[k]) : std::nullopt);
        selection.pieceOf.push_back(piecesA.source[k]);
    }
    selection.bodyFaceEnd = selection.faces.size();
    if (operation == BooleanOp::subtraction && selection.bodyFaceEnd == 0)
        return BooleanResult{std::nullopt, std::nullopt};
    for (size_t k = 0; k < piecesB.subFaces.size(); ++k) {
        if (!shouldKeepFace(piecesB.classes[k], FaceSource::b, operation)) continue;
        const bool turnedOver = operation == BooleanOp::subtraction;
        selection.wholeHoles.push_back({1, std::move(piecesB.subFaces[k].wholeHoles)});
        selection.faces.push_back(subFaceToTrimmedFace(std::move(piecesB.subFaces[k]), turnedOver));
        selection.carriedFrom.push_back(piecesB.carried[k] ? 1 : -1);
        selection.readWhole.push_back(piecesB.carried[k] && !turnedOver ? std::optional(piecesB.source[k])
                                                                         : std::nullopt);
        selection.pieceOf.push_back(turnedOver ? std::nullopt : std::optional(piecesB.source[k]));
    }
    selection.keptCount = selection.faces.size();
    if (selection.faces.size() == selection.bodyFaceEnd) {
        if (operation != BooleanOp::intersection) return bodyAsItWas(selection, shapeA);
        if (selection.bodyFaceEnd == 0) fail("No intersection: tool contributes no faces");
    }
    return selection;
}

// Which faces of the result the store notes as needing no turning (BRepDocument::noteOrientedFace):
// the body's faces (the clean-up passes drop none of them, so each keeps its place) that the
// orientation pass left unturned, whose (u, v) curves, every one given, are still the same after the
// clean-up passes (which cut, shorten or reverse loops), and whose loops the builder stored coedge
// for curve. Those curves, read back, are all the orientation pass reads of a face. Pieces of cut
// faces are noted too: a face a cut crosses is mostly crossed again (a drilled plate's top), and the
// holes its pieces take whole are then taken as they are.
class NotesOfUnturnedFaces {
public:
    NotesOfUnturnedFaces(const std::vector<TrimmedFace>& faces, const std::vector<bool>& unturned,
                         const Selection& selection)
        : unturned_(std::min(selection.bodyFaceEnd, faces.size())) {
        for (size_t f = 0; f < unturned_.size(); ++f)
            if (unturned[f]) unturned_[f] = loopsOf(faces[f]);
    }

    // The places of the faces that the clean-up passes left as the orientation pass did.
    std::vector<size_t> stillUnturned(const std::vector<TrimmedFace>& faces) const {
        std::vector<size_t> places;
        for (size_t f = 0; f < unturned_.size() && f < faces.size(); ++f)
            if (unturned_[f] && sameLoops(faces[f], *unturned_[f])) places.push_back(f);
        return places;
    }

    // The faces of the built shape at those places whose loops hold a coedge for every curve (the
    // builder leaves out a closed curve no other face shares), with their places: the faces to note.
    std::vector<std::pair<size_t, FaceID>> built(const BRepDocument& store, const ShapeID& shape,
                                                 const std::vector<size_t>& places) const {
        std::vector<std::pair<size_t, FaceID>> kept;
        if (places.empty()) return kept;
        const std::vector<ShellID> shells = store.shape(shape).shells;
        if (shells.size() != 1) return kept;
        const std::vector<FaceID> built = store.shell(shells.front()).faces;
        // Read in place: a drilled plate's top has a loop per hole, each a list a copy would allocate.
        const IDMap<FaceID, Face> faces = store.allFaces();
        const IDMap<LoopID, Loop> loops = store.allLoops();
        const auto coedgesOf = [&loops](const LoopID& id) -> std::optional<size_t> {
            const Loop* loop = loops.find(id);
            return loop ? std::optional(loop->coedges.size()) : std::nullopt;
        };
        for (size_t f : places) {
            if (f >= built.size()) continue;
            const Face* face = faces.find(built[f]);
            if (!face) continue;
            const std::vector<std::vector<NURBSCurve2D>>& pcurves = unturned_[f]->pcurves;
            bool whole = face->holeLoops.size() + 1 == pcurves.size() &&
                         coedgesOf(face->outerLoop) == pcurves.front().size();
            for (size_t h = 0; whole && h < face->holeLoops.size(); ++h)
                whole = coedgesOf(face->holeLoops[h]) == pcurves[h + 1].size();
            if (whole) kept.emplace_back(f, built[f]);
        }
        return kept;
    }

private:
    // What the orientation pass reads of a face: its sense and every loop's (u, v) curves, outer
    // first. Nothing for a face with a loop whose curves are not all given.
    struct Loops {
        bool normalOutward;
        std::vector<std::vector<NURBSCurve2D>> pcurves;
        bool operator==(const Loops&) const = default;
    };
    static std::optional<Loops> loopsOf(const TrimmedFace& face) {
        if (!face.outerLoopPcurves || face.outerLoopPcurves->size() != face.outerLoop.size()) return std::nullopt;
        Loops loops{face.normalOutward, {*face.outerLoopPcurves}};
        for (size_t h = 0; h < face.holes.size(); ++h) {
            if (!face.holePcurves || h >= face.holePcurves->size() ||
                (*face.holePcurves)[h].size() != face.holes[h].size())
                return std::nullopt;
            loops.pcurves.push_back((*face.holePcurves)[h]);
        }
        return loops;
    }
    // Whether the face's loops read as `loops` would, compared where they lie instead of copied out
    // first: every face of a drilled body is such a face, and every curve of theirs was copied twice.
    // A curve the passes left in place is a copy of the one kept, holding the very lists (copies of
    // a curve share them), the same without a look at them; any other is compared field by field.
    // The curve's own comparison cannot take that short cut: there a NaN equals nothing, itself included.
    static bool sameCurve(const NURBSCurve2D& now, const NURBSCurve2D& kept) {
        const NURBSCurve& a = now.curve3D();
        const NURBSCurve& b = kept.curve3D();
        const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
        const bool copy = a.controlPoints().data() == b.controlPoints().data() && a.degree() == b.degree() &&
                          bits(a.tolerance()) == bits(b.tolerance()) &&
                          bits(a.parameterRange().lower) == bits(b.parameterRange().lower) &&
                          bits(a.parameterRange().upper) == bits(b.parameterRange().upper);
        return copy || now == kept;
    }
    static bool sameCurves(const std::vector<NURBSCurve2D>& now, const std::vector<NURBSCurve2D>& kept) {
        if (now.size() != kept.size()) return false;
        for (size_t i = 0; i < now.size(); ++i)
            if (!sameCurve(now[i], kept[i])) return false;
        return true;
    }
    static bool sameLoops(const TrimmedFace& face, const Loops& loops) {
        if (face.normalOutward != loops.normalOutward || loops.pcurves.size() != 1 + face.holes.size()) return false;
        if (!face.outerLoopPcurves || face.outerLoopPcurves->size() != face.outerLoop.size() ||
            !sameCurves(*face.outerLoopPcurves, loops.pcurves.front()))
            return false;
        for (size_t h = 0; h < face.holes.size(); ++h) {
            if (!face.holePcurves || h >= face.holePcurves->size() ||
                (*face.holePcurves)[h].size() != face.holes[h].size() ||
                !sameCurves((*face.holePcurves)[h], loops.pcurves[h + 1]))
                return false;
        }
        return true;
    }

    std::vector<std::optional<Loops>> unturned_;  // per body face left unturned, what the pass read
};

// The kept faces cleaned up and built into one solid, as one change of the store. A result open
// anywhere is no solid, whatever the builder made of it: the operation fails, the transaction
// taking back what the build added. The token is looked at once more between the clean-up and the
// build (a drilled plate's clean-up and build take some milliseconds each), before anything is
// written.
BooleanResult buildResult(Selection selection, BooleanOp operation, BRepDocument& store, const Tolerances& tolerance,
                          BooleanTimingInfo timing, const CancellationToken& cancellation,
                          std::span<const VertexID> notReused) {
    const double t = tolerance.t;
    const auto start = Clock::now();
    std::vector<TrimmedFace> faces = std::move(selection.faces);
    // A face read whole from one an earlier boolean noted has the very (u, v) curves that boolean
    // found needing no turn, and they alone decide it: its areas are not summed again. Every face
    // of a drilled body but the ones a cut crosses is such a face, cut after cut; so is every hole a
    // piece of a noted face took whole (a drilled plate's top keeps its earlier holes).
    std::vector<bool> unturned(faces.size());
    std::vector<bool> settledHoles;
    for (size_t f = 0; f < faces.size(); ++f) {
        const std::optional<FaceID>& source = selection.readWhole[f];
        if (source && store.isOrientedFace(*source)) {
            unturned[f] = true;
            continue;
        }
        settledHoles.clear();
        const std::optional<FaceID>& pieceOf = selection.pieceOf[f];
        if (pieceOf && store.isOrientedFace(*pieceOf)) {
            settledHoles.resize(faces[f].holes.size());
            for (const size_t h : selection.wholeHoles[f].holes)
                if (h < settledHoles.size()) settledHoles[h] = true;
        }
        unturned[f] = !orientLoopsAboutNormal(faces[f], settledHoles);
    }
    const NotesOfUnturnedFaces notes(faces, unturned, selection);
    // Faces meet vertex to vertex before the passes that match their edges.
    faces = cutLoopsAtSharedVertices(std::move(faces), tolerance.loop / 2, selection.carriedFrom, selection.wholeHoles);
    faces = coordinateSharedEdgeDirections(std::move(faces), t);
    faces = removePalindromeArcsAndSpikes(std::move(faces), t);
    faces = removeSlitHolesAndOrphanFaces(std::move(faces), selection.bodyFaceEnd, t);
    faces = joinCurvesAHairApart(std::move(faces), selection.bodyFaceEnd, tolerance.loop, t);
    refuseCurvesCollapsedToAPoint(faces, selection.bodyFaceEnd, tolerance.loop);
    const std::vector<size_t> noted = notes.stillUnturned(faces);
    // Of those, the faces read whole from faces an earlier boolean noted, and the holes pieces of such
    // faces took whole: they stand in the result as they stood in that boolean's, which passed the
    // closed-solid check. Per place, whether the face is, and which of its holes are.
    std::vector<bool> settledFace(faces.size());
    std::vector<const std::vector<size_t>*> settledHolesOf(faces.size(), nullptr);
    for (const size_t f : noted) {
        const std::optional<FaceID>& source = selection.readWhole[f];
        const std::optional<FaceID>& pieceOf = selection.pieceOf[f];
        settledFace[f] = source && store.isOrientedFace(*source);
        if (!settledFace[f] && pieceOf && store.isOrientedFace(*pieceOf))
            settledHolesOf[f] = &selection.wholeHoles[f].holes;
    }
    // Faces of shape B were kept because they lie outside shape A (or, cutting, inside it): the
    // result cannot be shape A as it was. Where the clean-up drops them all as orphans, the cuts that
    // should have joined them to the body were missed, and handing the body back would be a wrong
    // solid reported as made (a cone with a shallow flat, united box first, came back as the box).
    if (faces.size() <= selection.bodyFaceEnd && selection.bodyFaceEnd < selection.keptCount) {
        if (operation != BooleanOp::intersection)
            throw BooleanError(BooleanError::ClassificationFailure{
                std::to_string(selection.keptCount - selection.bodyFaceEnd) +
                " faces of shape B kept for the result are dropped as orphans, yet it would be shape A as it was"});
        fail("No intersection: all tool faces are orphans");
    }
    int64_t uses = 0;
    for (const TrimmedFace& face : faces) {
        uses += static_cast<int64_t>(face.outerLoop.size());
        for (const auto& hole : face.holes) uses += static_cast<int64_t>(hole.size());
    }
    cancellation.throwIfCancelled();
    BRepDocument::Transaction transaction(store);
    std::optional<ShapeID> shape;
    try {
        shape = buildSolidWithTiming(store, std::move(faces), tolerance.loop, notReused).shape;
    } catch (const SolidBuilderError& error) {
        throw BooleanError(
            BooleanError::ReconstructionFailure{"Failed to build result solid: " + error.structuralText()});
    }
    const std::vector<std::pair<size_t, FaceID>> unturnedFaces = notes.built(store, *shape, noted);
    std::vector<LoopID> settledLoops;
    for (const auto& [place, id] : unturnedFaces) {
        const Face face = store.face(id);
        if (settledFace[place]) settledLoops.push_back(face.outerLoop);
        for (size_t h = 0; h < face.holeLoops.size(); ++h)
            if (settledFace[place] || (settledHolesOf[place] && std::ranges::find(*settledHolesOf[place], h) !=
                                                                     settledHolesOf[place]->end()))
                settledLoops.push_back(face.holeLoops[h]);
    }
    // Loop tolerances (model units): an edge's (u, v) curves run along it where their middles, on
    // their faces, lie this near its curve; the build holds only their ends to one loop tolerance.
    constexpr double edgeStrayLoops = 10;
    if (const auto fault =
            firstOpenEdge(store, *shape, uses, edgeStrayLoops * tolerance.loop, tolerance.loop, settledLoops))
        throw BooleanError(BooleanError::ReconstructionFailure{"The result is not a closed solid: " + *fault});
    for (const auto& place : unturnedFaces) store.noteOrientedFace(place.second);
    transaction.commit();
    timing.buildMs = millisecondsSince(start);
    return {shape, timing};
}

// The vertices of the shape at a pole of one of its faces (an edge of the surface's parameters
// collapsed to a point: a turned disk's centre, a cone's apex), added to `found`. A pole is where
// the parameters gather, no corner of the part: a cut passing a hair beside it, within the merge
// distance, crosses the face's seam there, and a build reusing the pole's vertex for that crossing
// would put the corner the hair off the cut's curves. A shape with a record missing adds nothing
// here: the operation refuses it by name where it reads its operands.
void addPoleVertices(const BRepDocument& store, const ShapeID& shape, std::vector<VertexID>& found) {
    const double t = store.tolerance();
    try {
        // Read in place: every boolean walks its operands' faces here, and a copy of each face and
        // surface record would cost a drilled plate its whole size at every cut.
        const IDMap<FaceID, Face> faces = store.allFaces();
        const IDMap<SurfaceID, Surface> surfaces = store.allSurfaces();
        for (const ShellID& shell : store.shape(shape).shells)
            for (const FaceID& faceID : store.shell(shell).faces) {
                const Face* face = faces.find(faceID);
                const Surface* surface = face ? surfaces.find(face->surface) : nullptr;
                if (!surface) return;
                std::vector<Vec3d> poles;
                for (const SurfaceEdge side :
                     {SurfaceEdge::uMin, SurfaceEdge::uMax, SurfaceEdge::vMin, SurfaceEdge::vMax})
                    if (const std::optional<Vec3d> pole = collapsedEdge(surface->geometry, side, t))
                        poles.push_back(*pole);
                if (poles.empty()) continue;
                std::vector<LoopID> loops{face->outerLoop};
                loops.insert(loops.end(), face->holeLoops.begin(), face->holeLoops.end());
                for (const LoopID& loop : loops)
                    for (const CoedgeID& use : store.loop(loop).coedges) {
                        const Edge edge = store.edge(store.coedge(use).edge);
                        for (const VertexID& vertex : {edge.startVertex, edge.endVertex}) {
                            const Vec3d at = store.vertex(vertex).position;
                            if (std::ranges::any_of(poles, [&](Vec3d p) { return samePoint(at, p, t); }) &&
                                std::ranges::find(found, vertex) == found.end())
                                found.push_back(vertex);
                        }
                    }
            }
    } catch (const DocumentError&) {
        return;
    }
}

// A face of one operand whose kept pieces meet along a stretch of its seam, one piece on each side
// of it: its place among the operand's faces and the middle of that stretch.
struct PartedAtItsSeam {
    size_t face;
    Vec3d at;
};

Vec3d middleOf(const NURBSCurve& curve) {
    const ClosedRange r = curve.parameterRange();
    return curve.point((r.lower + r.upper) / 2);
}

// Whether two curves are one stretch in space, longer than the distance: their ends together
// (either way round) and their middles. The split cuts both sides of a seam where anything meets
// either (`shareSeamCuts`), so the pieces on its two sides run between the same points.
bool oneStretch(const NURBSCurve& a, const NURBSCurve& b, double distance) {
    const auto near = [distance](Vec3d p, Vec3d q) { return length(p - q) < distance; };
    const bool ends = (near(a.startPoint(), b.startPoint()) && near(a.endPoint(), b.endPoint())) ||
                      (near(a.startPoint(), b.endPoint()) && near(a.endPoint(), b.startPoint()));
    const Vec3d middle = middleOf(a);
    return ends && near(middle, middleOf(b)) && !(near(a.startPoint(), middle) && near(a.endPoint(), middle));
}

// The first face (by place) that the operation keeps in two pieces that meet along a stretch of its
// seam: the seam is where the face's parameters start again, and kept, each piece would be a face of
// its own, the seam an edge between them. Pieces that meet across the seam at a point only are two
// faces of the part as well, and are not looked for.
std::optional<PartedAtItsSeam> faceKeptInPiecesAcrossItsSeam(const Pieces& pieces, FaceSource source,
                                                             BooleanOp operation, double distance) {
    struct Side {
        size_t piece;
        SeamHint hint;
        const NURBSCurve* curve;
    };
    std::map<int64_t, std::vector<Side>> sides;
    for (size_t k = 0; k < pieces.subFaces.size(); ++k) {
        const SubFace& sub = pieces.subFaces[k];
        if (!sub.outerLoopSeamHints || sub.outerLoopSeamHints->size() != sub.outerLoop3D.size() ||
            !shouldKeepFace(pieces.classes[k], source, operation))
            continue;
        for (size_t i = 0; i < sub.outerLoop3D.size(); ++i) {
            const SeamHint hint = (*sub.outerLoopSeamHints)[i];
            if (hint == SeamHint::start || hint == SeamHint::end)
                sides[pieces.faceOf[k]].push_back({k, hint, &sub.outerLoop3D[i]});
        }
    }
    for (const auto& [face, list] : sides)
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j)
                if (list[i].piece != list[j].piece && list[i].hint != list[j].hint &&
                    oneStretch(*list[i].curve, *list[j].curve, distance))
                    return PartedAtItsSeam{static_cast<size_t>(face), middleOf(*list[i].curve)};
    return std::nullopt;
}

// Asked where a face of an operand is kept in pieces across its seam (of shape A or B, the face, a
// point of the seam between them): whether the operand was replaced by a copy with that face started
// again elsewhere, so the operation is to be run again on the copy.
using StartAgain = std::function<bool(bool, const FaceID&, Vec3d)>;

// The operation on the two shapes; the build reuses no vertex of `notReused`. Nothing where a face
// kept in pieces across its seam had its operand replaced (`startAgain`): the operation is to be run
// on the copy.
std::optional<BooleanResult> performOnce(BooleanOp operation, const ShapeID& shapeA, const ShapeID& shapeB,
                                         BRepDocument& store, const CancellationToken& cancellation,
                                         std::span<const VertexID> notReused, const StartAgain& startAgain) {
    const double t = store.tolerance();
    BooleanTimingInfo timing;

    // Nothing is written to the store before the build's transaction: a cancelled operation leaves
    // it as it was.
    cancellation.throwIfCancelled();
    auto [a, b] = readOperands(shapeA, shapeB, store, t);
    // Solids whose boxes lie apart share nothing, and neither holds the other: a part's every
    // subtraction tries each of its bodies, most of them far from the tool.
    if (!boxesOverlap(boxOf(a.faces), boxOf(b.faces))) return whenApart(operation, shapeA);
    // Every bound of the operation that the modelling tolerance floors follows the size of the
    // model the two solids make: 1e-4 for everyday parts, in proportion beyond them.
    const ModelScaleScope scale(boxOf(a.faces).unionWith(boxOf(b.faces)).diagonalLength());
    const Tolerances tolerance(t);

    const std::vector<std::pair<int64_t, int64_t>> pairs = pairOverlappingFaces(a, b, store, tolerance);
    timing.facePairs = static_cast<int64_t>(pairs.size());

    TrimFaces trimA(a.faces, store, tolerance.snap);
    TrimFaces trimB(b.faces, store, tolerance.snap);
    Cuts cutsA;
    Cuts cutsB;
    intersectPairs(pairs, a, b, trimA, trimB, cutsA, cutsB, store, tolerance, operation, timing,
                   cancellation);
    const auto [splitsA, splitsB] = settleCuts(cutsA, cutsB, a, b, trimA, trimB, t);

    auto start = Clock::now();
    Pieces piecesA = splitOperand(a, cutsA, splitsA, trimA, store, t, cancellation);
    Pieces piecesB = splitOperand(b, cutsB, splitsB, trimB, store, t, cancellation);
    timing.splitMs = millisecondsSince(start);
    timing.subFaces = static_cast<int64_t>(piecesA.subFaces.size() + piecesB.subFaces.size());

    start = Clock::now();
    classifyPieces(piecesA, a, b, store, t);
    cancellation.throwIfCancelled();
    classifyPieces(piecesB, b, a, store, t);
    cancellation.throwIfCancelled();
    requireOneSidedUncutFaces(piecesA, a, b, cutsA.linesOfTouchDropped, store, t);
    requireOneSidedUncutFaces(piecesB, b, a, cutsB.linesOfTouchDropped, store, t);
    timing.classifyMs = millisecondsSince(start);

    for (const bool ofA : {true, false}) {
        const Operand& operand = ofA ? a : b;
        const std::optional<PartedAtItsSeam> parted = faceKeptInPiecesAcrossItsSeam(
            ofA ? piecesA : piecesB, ofA ? FaceSource::a : FaceSource::b, operation, tolerance.loop);
        if (parted && startAgain(ofA, operand.faces[parted->face].faceID, parted->at)) return std::nullopt;
    }

    std::variant<BooleanResult, Selection> selected = selectFaces(operation, shapeA, shapeB, piecesA, piecesB);
    if (const auto* settled = std::get_if<BooleanResult>(&selected)) return *settled;
    cancellation.throwIfCancelled();
    return buildResult(std::get<Selection>(std::move(selected)), operation, store, tolerance, timing, cancellation,
                       notReused);
}

}  // namespace

// A cut beside a face's seam (where its surface's parameters start again, closer than the stages
// tell points apart) is made on a copy of that face's solid whose face starts again away from the
// cut: a seam is no edge of the part, and where the face closes does not change what is kept. The
// operands are left as they were (a body kept for later features, or a tool that cuts several
// bodies, reads the records it read before); the copies go once the result is built, which keeps
// what it shares with them. Where a seam cannot be moved (a face turned with others about one
// axis) or the operation fails after all, the store is as it was and the refusal stands.
// So is an operation that keeps a face in pieces meeting across its seam (a rod's wall notched from
// below where its turning starts): started again where it is not kept, the face is one piece, as it
// is one face of the part. Once for each operand; where its face cannot be started again, or the
// operation on the copy fails where the first would not have, the pieces are built as they are.
BooleanResult performBooleanOperation(BooleanOp operation, const ShapeID& shapeA, const ShapeID& shapeB,
                                      BRepDocument& store, const CancellationToken& cancellation) {
    std::optional<BRepDocument::Transaction> transaction;
    ShapeID a = shapeA;
    ShapeID b = shapeB;
    std::vector<ShapeID> copies;
    std::vector<FaceID> moved;
    std::vector<VertexID> oldSeamEnds;
    // The first refusal, which stands where the operation on the copies fails for another reason
    // (a turned disk cut a hair beside its centre, where its seam ends on the axis).
    std::optional<BooleanError> firstRefusal;
    // Whether faces kept in pieces across their seams are started again, per operand whether one
    // was, and whether a copy made for it is in use.
    bool startPartedFacesAgain = true;
    std::array<bool, 2> startedAgain{false, false};
    bool copiedForParting = false;
    // Neither the operands' poles nor their copies' (the copies share the operands' other vertices)
    // are reused, nor the old seam's ends. The operands' are found once; a copy's at each attempt.
    std::vector<VertexID> operandPoles;
    for (const ShapeID& shape : {shapeA, shapeB}) addPoleVertices(store, shape, operandPoles);
    // The operand with the face started again away from the point, where the face is not kept:
    // into the other solid where pieces inside it go (a subtraction's body, a union), out of it
    // where pieces outside it go. False where it cannot be (a curve or surface that cannot be
    // started again there included), with nothing written.
    const auto startFaceAgain = [&](bool ofA, const FaceID& face, Vec3d at) {
        if (!transaction) transaction.emplace(store);
        const bool discardedInside =
            operation == BooleanOp::union_ || (operation == BooleanOp::subtraction && ofA);
        std::vector<FaceID> otherFaces;
        for (const ShellID& shell : store.shape(ofA ? b : a).shells)
            for (const FaceID& f : store.shell(shell).faces) otherFaces.push_back(f);
        const std::vector<OtherSurface> others = collectOtherSurfaces(otherFaces, store);
        const auto discarded = [&](Vec3d point, Vec3d normal) {
            return insideTheOtherSolid(point, normal, others, store.tolerance()) == discardedInside;
        };
        BRepDocument::Transaction attempt(store);
        std::optional<ReseamedShape> copy;
        try {
            copy = reseamedCopy(store, ofA ? a : b, face, at, discarded);
        } catch (const NURBSCurveError&) {
            copy.reset();
        } catch (const NURBSSurfaceError&) {
            copy.reset();
        } catch (const DocumentError&) {
            copy.reset();
        }
        if (!copy) return false;
        attempt.commit();
        (ofA ? a : b) = copy->shape;
        copies.push_back(copy->shape);
        moved.push_back(copy->face);
        oldSeamEnds.insert(oldSeamEnds.end(), copy->oldSeamEnds.begin(), copy->oldSeamEnds.end());
        return true;
    };
    const StartAgain startPartedFaceAgain = [&](bool ofA, const FaceID& face, Vec3d at) {
        bool& once = startedAgain[ofA ? 0 : 1];
        if (!startPartedFacesAgain || once || std::ranges::find(moved, face) != moved.end()) return false;
        once = true;
        if (!startFaceAgain(ofA, face, at)) return false;
        copiedForParting = true;
        return true;
    };
    for (;;) {
        try {
            std::vector<VertexID> notReused = operandPoles;
            for (const ShapeID& shape : {a, b})
                if (shape != shapeA && shape != shapeB) addPoleVertices(store, shape, notReused);
            for (const VertexID& end : oldSeamEnds)
                if (std::ranges::find(notReused, end) == notReused.end()) notReused.push_back(end);
            std::optional<BooleanResult> result =
                performOnce(operation, a, b, store, cancellation, notReused, startPartedFaceAgain);
            if (!result) continue;
            if (transaction) {
                // An operand handed back as it was is the operand, not its copy.
                if (result->shape == a) result->shape = shapeA;
                if (result->shape == b) result->shape = shapeB;
                for (const ShapeID& copy : copies) store.removeShape(copy);
                transaction->commit();
            }
            return *result;
        } catch (const BooleanError& error) {
            const auto* refusal = dynamic_cast<const CutBesideASeam*>(&error);
            if (copiedForParting) {
                // The copies made for a parted face fail where the operands may not: the operation
                // again on the operands, their pieces built as they are.
                transaction.reset();
                a = shapeA;
                b = shapeB;
                copies.clear();
                moved.clear();
                oldSeamEnds.clear();
                firstRefusal.reset();
                startPartedFacesAgain = false;
                copiedForParting = false;
                continue;
            }
            if (!refusal) {
                if (firstRefusal) throw *firstRefusal;
                throw;
            }
            if (!refusal->face || std::ranges::find(moved, *refusal->face) != moved.end())
                throw firstRefusal.value_or(BooleanError(refusal->value()));
            if (!firstRefusal) firstRefusal = BooleanError(refusal->value());
            if (!startFaceAgain(refusal->ofA, *refusal->face, refusal->at)) throw *firstRefusal;
        }
    }
}

ShapeID boolean(BRepDocument& store, BooleanOp operation, const ShapeID& shape, const ShapeID& tool) {
    const BooleanResult result = performBooleanOperation(operation, shape, tool, store);
    if (!result.shape) fail("Subtraction leaves nothing of the body");
    return *result.shape;
}

ShapeID subtract(BRepDocument& store, const ShapeID& tool, const ShapeID& from) {
    return boolean(store, BooleanOp::subtraction, from, tool);
}

ShapeID union_(BRepDocument& store, const ShapeID& a, const ShapeID& b) {
    return boolean(store, BooleanOp::union_, a, b);
}

ShapeID intersect(BRepDocument& store, const ShapeID& a, const ShapeID& b) {
    return boolean(store, BooleanOp::intersection, a, b);
}

}  // namespace zintrel
