#include "ZintrelCore/Boolean/BooleanDriver.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <tuple>
#include <utility>

#include "ZintrelCore/Boolean/BoundarySplitHints.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/FaceSelection.hpp"
#include "ZintrelCore/Boolean/FaceSplitting.hpp"
#include "ZintrelCore/Boolean/LoopCleanup.hpp"
#include "ZintrelCore/Boolean/ResultChecks.hpp"
#include "ZintrelCore/Boolean/SSICleanup.hpp"
#include "ZintrelCore/Boolean/SharedVertices.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFaceClassification.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct FaceInfo {
    FaceID faceID;
    NURBSSurface surface;
    std::optional<SurfaceGeometry> surfaceHint;
    AABB box;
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

// Every face the operand's shells list, with its surface and box; a face's index is its position in
// the list. A face or surface the store lacks is damaged input: the solid without that face would
// have a gap, so the operation fails (splittingFailure naming the face) rather than build around it.
std::vector<FaceInfo> collectFaceInfo(const std::vector<FaceID>& faceIDs, const BRepDocument& store,
                                      double tolerance, const char* operand) {
    std::vector<FaceInfo> infos;
    for (size_t i = 0; i < faceIDs.size(); ++i) {
        const FaceID& id = faceIDs[i];
        const auto refuse = [&](const std::string& fault) {
            throw BooleanError(BooleanError::SplittingFailure{faceName(i, operand) + ": " + fault});
        };
        if (!store.contains(id))
            refuse("its shell lists " + id.description() + ", which is not in the store");
        const Face face = store.face(id);
        if (!store.contains(face.surface)) refuse("A face to cut has no surface in the store");
        Surface surface = store.surface(face.surface);
        std::vector<Vec3d> points;
        for (const auto& row : surface.geometry.controlPoints()) points.insert(points.end(), row.begin(), row.end());
        if (points.empty()) refuse("its surface has no control points");
        const AABB box = AABB(points).expanded(tolerance);
        infos.push_back({id, std::move(surface.geometry), std::move(surface.geometryHint), box});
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

NURBSCurve snapCurve3DEndpoints(const NURBSCurve& curve, Vec3d start, Vec3d end) {
    std::vector<Vec3d> points = curve.controlPoints();
    if (points.empty()) return curve;
    bool moved = false;
    if (length(points.front() - start) > 1e-14) {
        points.front() = start;
        moved = true;
    }
    if (length(points.back() - end) > 1e-14) {
        points.back() = end;
        moved = true;
    }
    if (!moved) return curve;
    try {
        return NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(), curve.tolerance());
    } catch (const std::exception&) {
        return curve;
    }
}

// A pcurve moved with its 3D curve: where an end of the 3D curve was snapped onto a registered
// point, the pcurve's end control point (its end, the curve being clamped) goes to that point's
// parameters on the face, when they lie within `reach` (in parameter) of where it ended. Filed as
// trimming left them, the pcurves would end as far from the edge's vertex as the snap moved the
// curve (up to the snap tolerance), so the face's loop would not meet its vertices.
NURBSCurve2D snapPcurveEnds(const NURBSCurve2D& pcurve, const FaceInfo& face, Vec3d start, Vec3d end,
                            double tolerance) {
    constexpr double reach = 1e-3;  // parameter units: more is another side of a seam
    std::vector<Vec2d> points = pcurve.controlPoints();
    if (points.size() < 2) return pcurve;
    bool moved = false;
    const auto onFace = [&](Vec3d p) -> std::optional<Vec2d> {
        const auto uv = invertPointAnalytical(face.surface, p, face.surfaceHint, tolerance);
        if (uv && length(face.surface.point(uv->x, uv->y) - p) < 100 * tolerance) return uv;
        return std::nullopt;
    };
    const ClosedRange r = pcurve.parameterRange();
    for (const auto& [index, target, at] : {std::tuple{size_t{0}, start, r.lower}, std::tuple{points.size() - 1, end, r.upper}}) {
        const Vec2d current = pcurve.point(at);
        if (!(length(face.surface.point(current.x, current.y) - target) > tolerance)) continue;
        const auto uv = onFace(target);
        if (!uv || !(length(*uv - current) < reach)) continue;
        points[index] = *uv;
        moved = true;
    }
    if (!moved) return pcurve;
    try {
        return NURBSCurve2D(pcurve.degree(), std::move(points), pcurve.weights(), pcurve.knots(), pcurve.tolerance());
    } catch (const std::exception&) {
        return pcurve;
    }
}

void fileCurve(FaceSSIData& data, const NURBSCurve2D& pcurve, const NURBSCurve& curve,
               const std::optional<CurveElementType>& hint, int64_t paired, const NURBSCurve2D& pairedPcurve) {
    data.pcurves.push_back(pcurve);
    data.curves3D.push_back(curve);
    data.curveHints.push_back(hint);
    data.pairedFaceIndices.push_back(paired);
    data.pairedPcurves.push_back(pairedPcurve);
}

bool isPlane(const std::optional<SurfaceGeometry>& hint) {
    return std::holds_alternative<AnalyticSurfaceKind::Plane>(classifySurface(hint).value());
}

// Each face's loops as trimming sees them, read from the store once however many pairs it is in.
class TrimFaces {
public:
    TrimFaces(const std::vector<FaceInfo>& infos, const BRepDocument& store, double distance)
        : infos_(infos), store_(store), distance_(distance), faces_(infos.size()) {}

    const TrimFace& of(int64_t index) {
        std::optional<TrimFace>& face = faces_[static_cast<size_t>(index)];
        if (!face) face = readTrimFace(infos_[static_cast<size_t>(index)].faceID, store_, distance_);
        return *face;
    }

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
    TrimFace unrestricted_;
};

// Every face of an operand split along its curves, at its triple points; a face left whole whose
// boundary carries the ends of curves running along it is cut there. `faceOf` gets, for each
// sub-face, the index of the face it comes from; `whole` that index where no curve cuts that face,
// else −1. A face that cannot be split fails the operation (splittingFailure), its message naming
// the face.
std::vector<SubFace> splitAll(const std::vector<FaceInfo>& infos, const SSITable& table,
                              const SplitTable& splits, const BoundaryHints& hints, const BRepDocument& store,
                              double tolerance, const char* operand, std::vector<int64_t>& faceOf,
                              std::vector<int64_t>& whole) {
    std::vector<SubFace> all;
    for (size_t i = 0; i < infos.size(); ++i) {
        const Face face = store.face(infos[i].faceID);
        const auto index = static_cast<int64_t>(i);
        const auto entry = table.find(index);
        const auto cuts = splits.find(index);
        const std::optional<std::vector<TriplePointSplit>> extra =
            cuts == splits.end() ? std::nullopt : std::optional(cuts->second);
        std::vector<SubFace> subFaces;
        try {
            subFaces = entry == table.end()
                           ? splitFace(face, store, {}, {}, std::nullopt, extra, tolerance)
                           : splitFace(face, store, entry->second.pcurves, entry->second.curves3D,
                                       entry->second.curveHints, extra, tolerance);
            const auto hinted = hints.find(index);
            if (hinted != hints.end() && !hinted->second.empty() && subFaces.size() == 1)
                subFaces = applyBoundarySplitHints(subFaces.front(), hinted->second, tolerance);
        } catch (const BooleanError& error) {
            rethrowNaming<BooleanError::SplittingFailure>(error, faceName(i, operand));
        }
        const bool uncut = entry == table.end() && subFaces.size() == 1;
        for (SubFace& sub : subFaces) {
            all.push_back(std::move(sub));
            faceOf.push_back(index);
            whole.push_back(uncut ? index : -1);
        }
    }
    return all;
}

// Every cut of every face closes, on another cut or on the face's boundary. An end inside a face
// means that some pair's curve is missing or was traced short: the face would be split short of
// it or not at all, and the result would come out wrong, or as the body unchanged, though reported
// as made.
void requireClosedCuts(const SSITable& table, const std::vector<FaceInfo>& faces, TrimFaces& loops, double t,
                       const char* operand) {
    for (const auto& [index, data] : table) {
        const FaceInfo& face = faces[static_cast<size_t>(index)];
        const std::vector<Vec3d> open = openCurveEnds(data, face.surface, loops.of(index).loops,
                                                      curveChainDistance(t, face.surface), std::max(100 * t, 1e-4));
        if (open.empty()) continue;
        throw BooleanError(BooleanError::SSIFailure{"Intersection curves on face " + std::to_string(index) +
                                                    " of shape " + operand + " end inside it at " +
                                                    pointText(open.front())});
    }
}

// A face that no intersection curve cuts lies all on the side of the other solid its sub-face was
// classified on, unless the intersection missed a curve that closes within the face (a loop round
// a tool that pierces only this face): a point of it found across the other solid fails the
// operation with ssiFailure, where classifying by one sample would keep or drop the whole face and
// report the body unchanged or wrong as made. Only a face whose box met the box of some face of the
// other solid (`paired`) can cross its boundary.
void requireOneSidedUncutFaces(const std::vector<SubFace>& subFaces, const std::vector<int64_t>& whole,
                               const std::vector<FaceClassification>& classes, const std::vector<bool>& paired,
                               const std::vector<FaceID>& otherFaceIDs, const BRepDocument& store, double t,
                               const char* operand, const char* other) {
    std::optional<std::vector<OtherSurface>> others;
    for (size_t k = 0; k < subFaces.size(); ++k) {
        if (whole[k] < 0 || !paired[static_cast<size_t>(whole[k])]) continue;
        if (!others) others = collectOtherSurfaces(otherFaceIDs, store);
        std::optional<Vec3d> across;
        try {
            across = pointAcrossTheOtherSolid(subFaces[k], classes[k], *others, t);
        } catch (const BooleanError& error) {
            rethrowNaming<BooleanError::ClassificationFailure>(
                error, faceName(static_cast<size_t>(whole[k]), operand));
        }
        if (!across) continue;
        throw BooleanError(
            BooleanError::SSIFailure{faceName(static_cast<size_t>(whole[k]), operand) + " reaches " +
                                     (classes[k].isInside() ? "outside" : "inside") + " shape " + other +
                                     " at " + pointText(*across) + " though no intersection curve cuts it"});
    }
}

[[noreturn]] void fail(std::string message) {
    throw BooleanError(BooleanError::OperationFailed{std::move(message)});
}

}  // namespace

BooleanResult performBooleanOperation(BooleanOp operation, const ShapeID& shapeA, const ShapeID& shapeB,
                                      BRepDocument& store) {
    const double t = store.tolerance();
    const double snapTolerance = std::max(1000 * t, 1e-4);
    const double coincidenceDistance = 10 * t;
    const double loopTolerance = std::max(100 * t, 1e-4);
    const std::string disjoint = "No intersection: shapes are disjoint";
    BooleanTimingInfo timing;

    // Stage 1: faces.
    const std::vector<FaceID> faceIDsA = collectFaceIDs(shapeA, store);
    const std::vector<FaceID> faceIDsB = collectFaceIDs(shapeB, store);
    if (faceIDsA.empty()) throw BooleanError(BooleanError::EmptyShape{"Shape A has no faces"});
    if (faceIDsB.empty()) throw BooleanError(BooleanError::EmptyShape{"Shape B has no faces"});
    const std::vector<FaceInfo> facesA = collectFaceInfo(faceIDsA, store, t, "A");
    const std::vector<FaceInfo> facesB = collectFaceInfo(faceIDsB, store, t, "B");
    // Solids whose boxes lie apart share nothing, and neither holds the other: a part's every
    // subtraction tries each of its bodies, most of them far from the tool.
    if (!boxesOverlap(boxOf(facesA), boxOf(facesB))) {
        if (operation == BooleanOp::subtraction) return {shapeA, std::nullopt};
        fail(disjoint);
    }

    // Stage 2: pairs whose boxes overlap (touching counts).
    std::vector<std::pair<int64_t, int64_t>> pairs;
    std::vector<bool> pairedA(facesA.size(), false);
    std::vector<bool> pairedB(facesB.size(), false);
    for (size_t i = 0; i < facesA.size(); ++i) {
        for (size_t j = 0; j < facesB.size(); ++j) {
            if (!boxesOverlap(facesA[i].box, facesB[j].box)) continue;
            pairs.emplace_back(static_cast<int64_t>(i), static_cast<int64_t>(j));
            pairedA[i] = true;
            pairedB[j] = true;
        }
    }
    // No pair of face boxes meeting does not make the solids disjoint: one may hold the other whole.
    // Classification decides, and a union of solids that do not meet fails rather than drop one.
    timing.facePairs = static_cast<int64_t>(pairs.size());

    // Stages 3 and 4: intersect each pair, trim the curves to both faces and file each piece.
    SSITable curvesA;
    SSITable curvesB;
    BoundaryHints boundaryHintsA;
    BoundaryHints boundaryHintsB;
    // Every end point of every trimmed curve snaps to the first registered point within the snap
    // tolerance, so curves of different face pairs that meet end exactly at one point.
    PointRegistry registry(snapTolerance);
    TrimFaces trimA(facesA, store, snapTolerance);
    TrimFaces trimB(facesB, store, snapTolerance);
    for (const auto& [i, j] : pairs) {
        const FaceInfo& fa = facesA[static_cast<size_t>(i)];
        const FaceInfo& fb = facesB[static_cast<size_t>(j)];
        auto start = Clock::now();
        SSIResult result;
        try {
            result = computeSSI(fa.surface, fa.surfaceHint, fb.surface, fb.surfaceHint, t);
        } catch (const ZintrelError& error) {
            // Read as "the faces do not meet", a failed intersection would leave both faces uncut.
            throw BooleanError(BooleanError::SSIFailure{pairName(i, j) + " cannot be intersected: " + error.what()});
        }
        timing.ssiMs += millisecondsSince(start);
        start = Clock::now();
        if (result.relation == SSISurfaceRelation::coincident) {
            const bool sameFace = length(fa.box.min - fb.box.min) < coincidenceDistance &&
                                  length(fa.box.max - fb.box.max) < coincidenceDistance;
            try {
                if (!sameFace && isPlane(fa.surfaceHint))
                    projectCoplanarBoundary(fb.faceID, fa.surface, fa.surfaceHint, trimA.of(i), curvesA, i, store, t);
                if (!sameFace && isPlane(fb.surfaceHint))
                    projectCoplanarBoundary(fa.faceID, fb.surface, fb.surfaceHint, trimB.of(j), curvesB, j, store, t);
            } catch (const BooleanError& error) {
                rethrowNaming<BooleanError::SSIFailure>(error, pairName(i, j));
            }
        } else if (result.relation == SSISurfaceRelation::intersecting && !result.curves.empty()) {
            std::vector<TrimmedSSICurve> pieces;
            try {
                pieces = trimSSICurves(result, trimA.forTrimming(i), trimB.forTrimming(j), t);
            } catch (const BooleanError& error) {
                rethrowNaming<BooleanError::SSIFailure>(error, pairName(i, j));
            }
            for (const TrimmedSSICurve& piece : pieces) {
                const ClosedRange range = piece.curve3D.parameterRange();
                const Vec3d s = registry.findOrRegister(piece.curve3D.point(range.lower));
                const Vec3d e = registry.findOrRegister(piece.curve3D.point(range.upper));
                const NURBSCurve curve = snapCurve3DEndpoints(piece.curve3D, s, e);
                // Each piece keeps the hint of the curve it was cut from, not the pair's first curve's.
                // A piece along a face's boundary does not cut that face; its ends mark where the
                // boundary must get vertices.
                const ClosedRange snapped = curve.parameterRange();
                const auto endsInto = [&](std::vector<Vec3d>& hints) {
                    hints.push_back(curve.point(snapped.lower));
                    hints.push_back(curve.point(snapped.upper));
                };
                const NURBSCurve2D pcurveA = snapPcurveEnds(piece.pcurveA, fa, s, e, t);
                const NURBSCurve2D pcurveB = snapPcurveEnds(piece.pcurveB, fb, s, e, t);
                if (piece.onBoundaryOfA) {
                    endsInto(boundaryHintsA[i]);
                } else {
                    fileCurve(curvesA[i], pcurveA, curve, piece.curveHint, j, pcurveB);
                }
                if (piece.onBoundaryOfB) {
                    endsInto(boundaryHintsB[j]);
                } else {
                    fileCurve(curvesB[j], pcurveB, curve, piece.curveHint, i, pcurveA);
                }
            }
        }
        timing.trimMs += millisecondsSince(start);
    }

    // Stage 5: one copy of each curve per face, and the cut points where three faces meet.
    deduplicateSSICurvesExtended(curvesA, t);
    deduplicateSSICurvesExtended(curvesB, t);
    SplitTable splitsB;
    computeTriplePointSplits(curvesA, splitsB, curvesB, t);
    SplitTable splitsA;
    computeTriplePointSplits(curvesB, splitsA, curvesA, t);
    requireClosedCuts(curvesA, facesA, trimA, t, "A");
    requireClosedCuts(curvesB, facesB, trimB, t, "B");

    // Stage 6: splitting.
    auto start = Clock::now();
    std::vector<int64_t> faceOfA;
    std::vector<int64_t> faceOfB;
    std::vector<int64_t> wholeA;
    std::vector<int64_t> wholeB;
    std::vector<SubFace> subA =
        splitAll(facesA, curvesA, splitsA, boundaryHintsA, store, t, "A", faceOfA, wholeA);
    std::vector<SubFace> subB =
        splitAll(facesB, curvesB, splitsB, boundaryHintsB, store, t, "B", faceOfB, wholeB);
    timing.splitMs = millisecondsSince(start);
    timing.subFaces = static_cast<int64_t>(subA.size() + subB.size());

    // Stage 7: classification.
    start = Clock::now();
    // Each operand is a closed solid within its faces' boxes: sub-faces clear of it lie outside.
    const auto named = [](const std::vector<int64_t>& faceOf, const char* operand) {
        return [&faceOf, operand](size_t k) { return faceName(static_cast<size_t>(faceOf[k]), operand); };
    };
    const std::vector<FaceClassification> classesA =
        classifySubFacesWithTiming(subA, faceIDsB, store, t, boxOf(facesB), named(faceOfA, "A")).first;
    const std::vector<FaceClassification> classesB =
        classifySubFacesWithTiming(subB, faceIDsA, store, t, boxOf(facesA), named(faceOfB, "B")).first;
    requireOneSidedUncutFaces(subA, wholeA, classesA, pairedA, faceIDsB, store, t, "A", "B");
    requireOneSidedUncutFaces(subB, wholeB, classesB, pairedB, faceIDsA, store, t, "B", "A");
    timing.classifyMs = millisecondsSince(start);
    const auto allOutside = [](const std::vector<FaceClassification>& classes) {
        return std::all_of(classes.begin(), classes.end(), [](const FaceClassification& c) { return c.isOutside(); });
    };
    if (allOutside(classesA) && allOutside(classesB)) {
        // Solids that do not meet cannot be united into one.
        if (operation == BooleanOp::subtraction) return {shapeA, std::nullopt};
        fail(disjoint);
    }

    // Stage 8: selection.
    // A union whose body lies within the tool, touching its faces or not, is the tool as it was:
    // built from the pieces, it would carry the body's outline on its faces as extra faces, where
    // the same union the other way round hands back the body unchanged.
    if (operation == BooleanOp::union_ &&
        std::none_of(classesA.begin(), classesA.end(), [](const FaceClassification& c) { return c.isOutside(); }))
        return {shapeB, std::nullopt};
    std::vector<TrimmedFace> faces;
    for (size_t k = 0; k < subA.size(); ++k) {
        if (shouldKeepFace(classesA[k], FaceSource::a, operation))
            faces.push_back(subFaceToTrimmedFace(std::move(subA[k]), false));
    }
    const size_t bodyFaceEnd = faces.size();
    // A subtraction whose body lies wholly within the tool leaves nothing, not the body unchanged.
    if (operation == BooleanOp::subtraction && bodyFaceEnd == 0) return {std::nullopt, std::nullopt};
    for (size_t k = 0; k < subB.size(); ++k) {
        if (shouldKeepFace(classesB[k], FaceSource::b, operation))
            faces.push_back(subFaceToTrimmedFace(std::move(subB[k]), operation == BooleanOp::subtraction));
    }
    const size_t keptCount = faces.size();
    // The body handed back as it was must be the result: pieces of it dropped while the tool gives
    // nothing to close the gap are a classification at odds with itself (a cut missed or misplaced,
    // a sample on the other solid's boundary), and no shape built from it would be right.
    const auto bodyAsItWas = [&]() -> BooleanResult {
        if (bodyFaceEnd < subA.size())
            throw BooleanError(BooleanError::ClassificationFailure{
                std::to_string(subA.size() - bodyFaceEnd) + " pieces of shape A's faces are dropped, yet no face of "
                "shape B is kept to close the gap"});
        return {shapeA, std::nullopt};
    };
    if (faces.size() == bodyFaceEnd) {
        // An intersection whose body lies within the tool is the body's kept faces alone.
        if (operation != BooleanOp::intersection) return bodyAsItWas();
        if (bodyFaceEnd == 0) fail("No intersection: tool contributes no faces");
    }

    // Stage 9: clean-up and the build, as one change of the store.
    start = Clock::now();
    for (TrimmedFace& face : faces) orientLoopsAboutNormal(face);
    // Faces meet vertex to vertex before the passes that match their edges.
    faces = cutLoopsAtSharedVertices(std::move(faces), loopTolerance / 2);
    faces = coordinateSharedEdgeDirections(std::move(faces), t);
    faces = removePalindromeArcs(std::move(faces), t);
    faces = extractOuterLoopSpikes(std::move(faces), t);
    faces = removeSlitHolesAndOrphanFaces(std::move(faces), bodyFaceEnd, t);
    if (faces.size() <= bodyFaceEnd && bodyFaceEnd < keptCount) {
        if (operation != BooleanOp::intersection) return bodyAsItWas();
        fail("No intersection: all tool faces are orphans");
    }
    int64_t uses = 0;
    for (const TrimmedFace& face : faces) {
        uses += static_cast<int64_t>(face.outerLoop.size());
        for (const auto& hole : face.holes) uses += static_cast<int64_t>(hole.size());
    }
    BRepDocument::Transaction transaction(store);
    std::optional<ShapeID> shape;
    try {
        shape = buildSolidWithTiming(store, std::move(faces), loopTolerance).shape;
    } catch (const SolidBuilderError& error) {
        throw BooleanError(
            BooleanError::ReconstructionFailure{"Failed to build result solid: " + error.structuralText()});
    }
    // A result open anywhere is no solid, whatever the builder made of it: the operation fails,
    // the transaction taking back what the build added.
    if (const auto fault = firstOpenEdge(store, *shape, uses, 10 * loopTolerance))
        throw BooleanError(BooleanError::ReconstructionFailure{"The result is not a closed solid: " + *fault});
    transaction.commit();
    timing.buildMs = millisecondsSince(start);
    return {shape, timing};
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
