// Moving a closed face's seam away from a cut: the face, its closed edges and the seam started again
// away from the cut, in a copy of the shape; the shape itself is left as it is.
#include "ZintrelCore/Boolean/SeamMoving.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

// The columns and rows scanned for the cut's u: the seam goes half a turn from it, so a column
// within a few hundredths of a turn is as good as the nearest.
constexpr int columnScan = 256;
constexpr int rowScan = 17;
// The columns round the face the new seam is chosen from (a run of those not kept is at least one
// sixteenth of a turn wide, its middle half as far from its ends).
constexpr int seamCandidates = 16;
// Where a closed edge passes the new seam's end: a scan of its range, then golden sections (a
// bracket of 1/256 of the range to below 1e-15 of it).
constexpr int parameterScan = 512;
constexpr int goldenSteps = 80;
// Every end of a closed edge started again lies on the new seam's end within this many store
// tolerances, in space and through both faces' (u, v) curves (the scan and sections find it to
// rounding; a (u, v) curve that does not pass there was not the edge's).
constexpr double endFitInTolerances = 1e3;
// The old seam's curve is a column of the old surface where five of its points lie this near the
// column's points at the same parameters (a share of the surface's size).
constexpr double columnMatchShare = 1e-9;
// The seam's curve and the surface's column run over one range where its ends agree to rounding.
constexpr double sameRangeEnd = 1e-12;

// The (u, v) of the surface's point nearest the point, from a scan.
Vec2d nearestSample(const NURBSSurface& surface, Vec3d point) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    Vec2d best{u.lower, v.lower};
    double bestDistance = INFINITY;
    for (int i = 0; i < columnScan; ++i) {
        const double at = u.lower + u.width() * (i + 0.5) / columnScan;
        for (int j = 0; j <= rowScan - 1; ++j) {
            const double row = v.lower + v.width() * j / (rowScan - 1);
            const double d = length(surface.point(at, row) - point);
            if (d < bestDistance) {
                bestDistance = d;
                best = {at, row};
            }
        }
    }
    return best;
}

// Of the columns evenly round from the cut's, the middle one of the longest run (round the face) of
// those whose points in the cut's row lie where the face is not kept; nothing when none does. The
// cut's own column counts as kept: the seam must leave it.
std::optional<double> discardedColumn(const NURBSSurface& surface, Vec3d point,
                                      const std::function<bool(Vec3d, Vec3d)>& discarded) {
    const ClosedRange u = surface.parameterRangeU();
    const Vec2d cut = nearestSample(surface, point);
    std::array<double, seamCandidates> at{};
    std::array<bool, seamCandidates> off{};
    for (int k = 0; k < seamCandidates; ++k) {
        at[k] = cut.x + u.width() * k / seamCandidates;
        if (at[k] > u.upper) at[k] -= u.width();
        off[k] = k > 0 && discarded(surface.point(at[k], cut.y), surface.normal(at[k], cut.y));
    }
    // Runs start after a kept column; the cut's column is kept, so no run wraps past it.
    int bestStart = -1;
    int bestLength = 0;
    for (int k = 1; k < seamCandidates;) {
        if (!off[k]) {
            ++k;
            continue;
        }
        int end = k;
        while (end < seamCandidates && off[end]) ++end;
        if (end - k > bestLength) {
            bestLength = end - k;
            bestStart = k;
        }
        k = end;
    }
    if (bestStart < 0) return std::nullopt;
    return at[bestStart + (bestLength - 1) / 2];
}

// The parameter in the range where the point the map gives lies nearest the target: a scan, then
// golden sections in the scan's best bracket. A closed edge passes the new seam's end once.
template <class Map>
double nearestParameter(ClosedRange range, Vec3d target, const Map& map) {
    double best = range.lower;
    double bestDistance = INFINITY;
    for (int i = 0; i <= parameterScan; ++i) {
        const double t = range.lower + range.width() * i / parameterScan;
        const double d = length(map(t) - target);
        if (d < bestDistance) {
            bestDistance = d;
            best = t;
        }
    }
    const double step = range.width() / parameterScan;
    double a = std::max(range.lower, best - step);
    double b = std::min(range.upper, best + step);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < goldenSteps; ++k) {
        const double c = b - g * (b - a);
        const double d = a + g * (b - a);
        if (length(map(c) - target) < length(map(d) - target)) {
            b = d;
        } else {
            a = c;
        }
    }
    return (a + b) / 2;
}

// The face's (u, v) curve of a closed edge, moved with its surface: started again at t (where it
// crosses the new seam at u = at), the points of each of its two pieces moved along u by the turn
// that brings that piece into the range again (the piece beyond the new seam back by at − lower,
// the one before it on by upper − at).
NURBSCurve2D movedWithSurface(const NURBSCurve2D& pcurve, double t, double at, ClosedRange u) {
    const NURBSCurve2D restarted = pcurve.restartedAt(t);
    const auto [before, after] = pcurve.split(t);
    const size_t firstCount = after.controlPoints().size();
    const auto shiftOf = [&](const NURBSCurve2D& piece) {
        const ClosedRange r = piece.parameterRange();
        return piece.point((r.lower + r.upper) / 2).x > at ? -(at - u.lower) : u.upper - at;
    };
    const double firstShift = shiftOf(after);
    const double secondShift = shiftOf(before);
    std::vector<Vec2d> points = restarted.controlPoints();
    for (size_t k = 0; k < points.size(); ++k) points[k].x += k < firstCount ? firstShift : secondShift;
    return NURBSCurve2D(restarted.degree(), points, restarted.weights(), restarted.knots(), restarted.tolerance());
}

// Whether the seam's (u, v) curve runs along the surface's seam, judged in space: its ends and middle
// on the surface are the same points as the first column's at their v. The copy keeps the seam's
// (u, v) curves, so they must lie on the seam of the surface before the move and of the one after.
bool runsAlongSeam(const NURBSSurface& surface, const NURBSCurve2D& pcurve, double tolerance) {
    const ClosedRange r = pcurve.parameterRange();
    const double first = surface.parameterRangeU().lower;
    for (const double t : {r.lower, (r.lower + r.upper) / 2, r.upper}) {
        const Vec2d q = pcurve.point(t);
        if (!samePoint(surface.point(q.x, q.y), surface.point(first, q.y), tolerance)) return false;
    }
    return true;
}

// Whether the curve runs as the surface's column at u = lower does, at the same parameters.
bool runsAsColumn(const NURBSCurve& curve, const NURBSCurve& column, double size) {
    const ClosedRange a = curve.parameterRange();
    const ClosedRange b = column.parameterRange();
    if (std::abs(a.lower - b.lower) > sameRangeEnd || std::abs(a.upper - b.upper) > sameRangeEnd) return false;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0})
        if (!(length(curve.point(a.lower + a.width() * f) - column.point(a.lower + a.width() * f)) <=
              columnMatchShare * size))
            return false;
    return true;
}

// The seam's curve on the surface started again: its new first column, run the way the seam's
// curve runs along the old one; nothing where the seam's curve is no column of the old surface.
std::optional<NURBSCurve> movedSeam(const NURBSCurve& seamCurve, const NURBSSurface& surface,
                                    const NURBSSurface& moved) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    const double size = length(surface.point(u.lower, v.lower) - surface.point(u.lower + u.width() / 2, v.upper));
    const NURBSCurve oldColumn = surface.boundaryUMin();
    if (runsAsColumn(seamCurve, oldColumn, size)) return moved.boundaryUMin();
    if (runsAsColumn(seamCurve, oldColumn.reversed(), size)) return moved.boundaryUMin().reversed();
    return std::nullopt;
}

// Whether each of the seam's (u, v) curves runs along the surface's seam (`runsAlongSeam`).
bool allRunAlongSeam(const NURBSSurface& surface, const std::vector<NURBSCurve2D>& pcurves, double tolerance) {
    return std::ranges::all_of(pcurves, [&](const NURBSCurve2D& p) { return runsAlongSeam(surface, p, tolerance); });
}

// A closed edge of the face with its two coedges: the face's and the other face's.
struct ClosedSide {
    Edge edge;
    Coedge onFace;
    Coedge onOther;
};

// A whole circle's hint started again at the point: both angles turned by the same amount, so that
// it still starts where its curve or surface does (readers measure the curve's parameters from it);
// no hint for anything else, whose start the hint cannot say.
std::optional<CurveElementType> turnedHint(const std::optional<CurveElementType>& hint, Vec3d start) {
    if (!hint || !hint->arc() || hint->arc()->sweep() != twoPi) return std::nullopt;
    CurveElementType::Arc arc = *hint->arc();
    const ArcFrame frame = arcFrame(arc.plane.normal);
    const Vec3d radial = start - arc.center;
    double angle = std::atan2(dot(radial, frame.yAxis), dot(radial, frame.xAxis));
    if (angle < 0) angle += twoPi;
    if (!(angle < twoPi)) angle = 0;
    const double turn = angle - arc.startAngle.radians();
    arc.startAngle = Angle::rad(angle);
    arc.endAngle = Angle::rad(arc.endAngle.radians() + turn);
    return arc;
}

// An extruded circle's hint started again where the surface now starts (`start`, its first column's
// point on the profile's plane): its profile turned as the surface's columns were; none otherwise.
std::optional<SurfaceGeometry> turnedHint(const std::optional<SurfaceGeometry>& hint, Vec3d start) {
    if (!hint) return std::nullopt;
    const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value());
    if (extruded == nullptr) return std::nullopt;
    std::optional<CurveElementType> profile = turnedHint(extruded->profile, start);
    if (!profile) return std::nullopt;
    SurfaceGeometry::Extruded turned = *extruded;
    turned.profile = *profile;
    return SurfaceGeometry(turned);
}

// The shape again under identifiers of its own, its topology (edges included: the stages find an
// edge's uses store-wide) copied record by record, the face's surface replaced and the listed edges
// and (u, v) curves with it; every other geometry record and every vertex is shared with the shape.
ShapeID copyShape(BRepDocument& store, const ShapeID& shapeID, const FaceID& faceID,
                  const std::unordered_map<FaceID, SurfaceID>& surfaces, std::unordered_map<EdgeID, EdgeID> edges,
                  const std::unordered_map<Pcurve2DID, Pcurve2DID>& pcurves, std::optional<FaceID>& copiedFace) {
    const auto replaced = [](const auto& map, const auto& id) {
        const auto found = map.find(id);
        return found == map.end() ? id : found->second;
    };
    const Shape shape = store.shape(shapeID);
    const ShapeID copy = store.addShape({});
    std::unordered_map<CoedgeID, CoedgeID> coedges;
    std::vector<std::pair<CoedgeID, CoedgeID>> partners;  // (copy, original partner)
    std::vector<ShellID> shells;
    for (const ShellID& shellID : shape.shells) {
        const Shell shell = store.shell(shellID);
        const ShellID newShell = store.addShell({}, copy, shell.isOuter);
        std::vector<FaceID> faces;
        for (const FaceID& oldFace : shell.faces) {
            const Face face = store.face(oldFace);
            const LoopID outer = store.newLoopID();
            const auto surface = surfaces.find(oldFace);
            const FaceID newFace = store.addFace(surface == surfaces.end() ? face.surface : surface->second, outer,
                                                 {}, newShell, face.isForward);
            const auto copyLoop = [&](const LoopID& oldLoop, const LoopID& newLoop, bool isOuter) {
                const Loop loop = store.loop(oldLoop);
                std::vector<CoedgeID> uses;
                for (const CoedgeID& c : loop.coedges) {
                    const Coedge coedge = store.coedge(c);
                    auto edge = edges.find(coedge.edge);
                    if (edge == edges.end()) {
                        const Edge old = store.edge(coedge.edge);
                        edge = edges.emplace(old.id, store.addEdge(old.curve, old.tStart, old.tEnd, old.startVertex,
                                                                    old.endVertex)).first;
                    }
                    const CoedgeID made = store.addCoedge(edge->second, replaced(pcurves, coedge.pcurve),
                                                          coedge.isForward, newLoop, std::nullopt, coedge.seamHint);
                    coedges.emplace(c, made);
                    if (coedge.partner) partners.emplace_back(made, *coedge.partner);
                    uses.push_back(made);
                }
                store.addLoop(newLoop, std::move(uses), newFace, isOuter);
            };
            copyLoop(face.outerLoop, outer, true);
            std::vector<LoopID> holes;
            for (const LoopID& hole : face.holeLoops) {
                holes.push_back(store.newLoopID());
                copyLoop(hole, holes.back(), false);
            }
            if (!holes.empty()) store.updateFaceHoleLoops(newFace, holes);
            if (oldFace == faceID) copiedFace = newFace;
            faces.push_back(newFace);
        }
        store.updateShell(newShell, std::move(faces));
        shells.push_back(newShell);
    }
    for (const auto& [made, partner] : partners) store.setPartner(made, replaced(coedges, partner));
    store.updateShape(copy, std::move(shells));
    return copy;
}

// The element turned about the axis by the angle: a line's ends, an arc's centre and plane, its
// angles measured again in the frame of its turned normal (that frame does not turn with it).
CurveElementType turnedElement(const CurveElementType& element, const Axis& axis, Angle angle) {
    if (const auto* line = element.line())
        return CurveElementType::Line{rotatePoint(line->start, axis, angle), rotatePoint(line->end, axis, angle)};
    CurveElementType::Arc arc = *element.arc();
    const ArcFrame before = arcFrame(arc.plane.normal);
    const double sweep = arc.sweep();
    const double sense = arc.direction == ArcDirection::counterclockwise ? 1 : -1;
    const Vec3d startDirection =
        before.xAxis * std::cos(arc.startAngle.radians()) + before.yAxis * std::sin(arc.startAngle.radians());
    arc.center = rotatePoint(arc.center, axis, angle);
    arc.plane = {rotateVector(arc.plane.normal, axis, angle), rotatePoint(arc.plane.point, axis, angle)};
    const ArcFrame after = arcFrame(arc.plane.normal);
    const Vec3d turned = rotateVector(startDirection, axis, angle);
    double start = std::atan2(dot(turned, after.yAxis), dot(turned, after.xAxis));
    if (start < 0) start += twoPi;
    if (!(start < twoPi)) start = 0;
    double end = start + sense * sweep;
    if (sweep < twoPi) end -= twoPi * std::floor(end / twoPi);
    arc.startAngle = Angle::rad(start);
    arc.endAngle = Angle::rad(end);
    return arc;
}

// The signed angle about the axis from a to b.
double angleAbout(const Axis& axis, Vec3d a, Vec3d b) {
    const AxisFrame frame(axis);
    const Vec3d from = frame.radial(a);
    const Vec3d to = frame.radial(b);
    return std::atan2(dot(cross(from, to), frame.direction), dot(from, to));
}

// One face of a solid turned a whole turn: its loop is its seam, used there and back.
struct TurnedFace {
    FaceID id;
    Surface surface;
    Edge seam;
    std::vector<NURBSCurve2D> seamPcurves;
};

// The faces of a solid made by turning a profile a whole turn (every face one loop, its seam used
// twice, its surface closed in u and, where hinted, turned about an axis from a line or an arc);
// nothing for any other solid.
std::optional<std::vector<TurnedFace>> turnedFaces(const BRepDocument& store, const ShapeID& shapeID) {
    std::vector<TurnedFace> faces;
    for (const ShellID& shell : store.shape(shapeID).shells)
        for (const FaceID& id : store.shell(shell).faces) {
            const Face face = store.face(id);
            if (!face.holeLoops.empty()) return std::nullopt;
            const Loop loop = store.loop(face.outerLoop);
            if (loop.coedges.size() != 2) return std::nullopt;
            const Coedge there = store.coedge(loop.coedges[0]);
            const Coedge back = store.coedge(loop.coedges[1]);
            if (there.edge != back.edge) return std::nullopt;
            TurnedFace turned{id, store.surface(face.surface), store.edge(there.edge),
                              {store.pcurve(there.pcurve).geometry, store.pcurve(back.pcurve).geometry}};
            if (!turned.surface.geometry.isClosedInU()) return std::nullopt;
            if (const auto& hint = turned.surface.geometryHint;
                hint && !std::holds_alternative<SurfaceGeometry::Revolved>(hint->value()))
                return std::nullopt;
            faces.push_back(std::move(turned));
        }
    return faces;
}

// A solid turned a whole turn has no edges but its faces' seams, which meet at the profile's
// corners: its faces close at one meridian, and moving one face's seam moves them all. Each face
// is started again at the same parameter, which every face turned by one revolution maps to one
// meridian (checked: the corners its faces share move to one point each), its seam's curve and
// vertices with it, its hint's profile turned to the new meridian.
std::optional<ReseamedShape> reseamedTurnedCopy(BRepDocument& store, const ShapeID& shapeID, const FaceID& faceID,
                                                Vec3d point, const std::function<bool(Vec3d, Vec3d)>& discarded) {
    const std::optional<std::vector<TurnedFace>> faces = turnedFaces(store, shapeID);
    if (!faces) return std::nullopt;
    const auto refused = std::ranges::find(*faces, faceID, &TurnedFace::id);
    if (refused == faces->end()) return std::nullopt;
    const double tolerance = store.tolerance();
    const std::optional<double> column = discardedColumn(refused->surface.geometry, point, discarded);
    if (!column) return std::nullopt;

    struct MovedFace {
        NURBSSurface surface;
        NURBSCurve seam;
        std::optional<SurfaceGeometry> hint;
        std::optional<CurveElementType> seamHint;
    };
    std::vector<MovedFace> moved;
    std::unordered_map<VertexID, Vec3d> corners;
    for (const TurnedFace& face : *faces) {
        const NURBSSurface& surface = face.surface.geometry;
        if (!allRunAlongSeam(surface, face.seamPcurves, tolerance)) return std::nullopt;
        const NURBSSurface reseamed = surface.reseamedInU(*column);
        if (!allRunAlongSeam(reseamed, face.seamPcurves, tolerance)) return std::nullopt;
        const ClosedRange u = surface.parameterRangeU();
        const ClosedRange v = surface.parameterRangeV();
        const std::optional<NURBSCurve> movedCurve = movedSeam(store.curve(face.seam.curve).geometry, surface, reseamed);
        if (!movedCurve) return std::nullopt;
        const NURBSCurve& seam = *movedCurve;
        // The seam's vertices where its curve now ends, the same for every face that shares them.
        const ClosedRange r = seam.parameterRange();
        const bool forward = face.seam.tStart <= face.seam.tEnd;
        for (const auto& [vertex, at] : {std::pair{face.seam.startVertex, forward ? r.lower : r.upper},
                                         std::pair{face.seam.endVertex, forward ? r.upper : r.lower}}) {
            const auto [found, added] = corners.emplace(vertex, seam.point(at));
            if (!added && !samePoint(found->second, seam.point(at), tolerance)) return std::nullopt;
        }
        MovedFace movedFace{reseamed, seam, std::nullopt, std::nullopt};
        if (const auto& hint = face.surface.geometryHint) {
            SurfaceGeometry::Revolved revolved = std::get<SurfaceGeometry::Revolved>(hint->value());
            const double middle = v.lower + v.width() / 2;
            const Angle turn = Angle::rad(angleAbout(revolved.axis, surface.point(u.lower, middle),
                                                     reseamed.point(u.lower, middle)));
            revolved.profile = turnedElement(revolved.profile, revolved.axis, turn);
            // The hint's profile is the new seam, one way or the other.
            const auto ends = [](const CurveElementType& e) {
                if (const auto* line = e.line()) return std::pair{line->start, line->end};
                const CurveElementType::Arc& arc = *e.arc();
                const ArcFrame frame = arcFrame(arc.plane.normal);
                const auto at = [&](Angle a) {
                    return arc.center + (frame.xAxis * std::cos(a.radians()) + frame.yAxis * std::sin(a.radians())) *
                                            arc.radius;
                };
                return std::pair{at(arc.startAngle), at(arc.endAngle)};
            };
            const auto [first, last] = ends(revolved.profile);
            const Vec3d a = seam.startPoint();
            const Vec3d b = seam.endPoint();
            if (!((samePoint(first, a, tolerance) && samePoint(last, b, tolerance)) ||
                  (samePoint(first, b, tolerance) && samePoint(last, a, tolerance))))
                return std::nullopt;
            movedFace.hint = SurfaceGeometry(revolved);
            if (const auto& seamHint = store.curve(face.seam.curve).geometryHint)
                movedFace.seamHint = seamHint->line() ? CurveElementType(CurveElementType::Line{a, b})
                                                      : turnedElement(*seamHint, revolved.axis, turn);
        }
        moved.push_back(std::move(movedFace));
    }

    // New records for every face's surface and seam and for the corners; the topology copied.
    std::unordered_map<VertexID, VertexID> vertices;
    std::vector<VertexID> oldSeamEnds;
    for (const auto& [old, at] : corners) {
        vertices.emplace(old, store.addVertex(at));
        if (!samePoint(store.vertex(old).position, at, tolerance)) oldSeamEnds.push_back(old);
    }
    std::unordered_map<FaceID, SurfaceID> surfaces;
    std::unordered_map<EdgeID, EdgeID> edges;
    for (size_t k = 0; k < faces->size(); ++k) {
        const TurnedFace& face = (*faces)[k];
        surfaces.emplace(face.id, store.addSurface(moved[k].surface, moved[k].hint));
        const CurveID curve = store.addCurve(moved[k].seam, moved[k].seamHint);
        edges.emplace(face.seam.id, store.addEdge(curve, face.seam.tStart, face.seam.tEnd,
                                                  vertices.at(face.seam.startVertex),
                                                  vertices.at(face.seam.endVertex)));
    }
    std::optional<FaceID> copiedFace;
    const ShapeID copy = copyShape(store, shapeID, faceID, surfaces, std::move(edges), {}, copiedFace);
    if (!copiedFace) return std::nullopt;
    return ReseamedShape{copy, *copiedFace, std::move(oldSeamEnds)};
}

}  // namespace

std::optional<ReseamedShape> reseamedCopy(BRepDocument& store, const ShapeID& shapeID, const FaceID& faceID,
                                          Vec3d point, const std::function<bool(Vec3d, Vec3d)>& discarded) {
    if (!store.contains(faceID) || !store.contains(shapeID)) return std::nullopt;
    const Face face = store.face(faceID);
    if (!face.holeLoops.empty()) return std::nullopt;
    const Loop loop = store.loop(face.outerLoop);
    if (loop.coedges.size() == 2) return reseamedTurnedCopy(store, shapeID, faceID, point, discarded);
    if (loop.coedges.size() != 4) return std::nullopt;
    std::vector<Coedge> coedges;
    for (const CoedgeID& id : loop.coedges) coedges.push_back(store.coedge(id));
    // The seam: the edge the loop uses twice; the other two closed, at its two ends.
    std::optional<EdgeID> seamID;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j)
            if (coedges[i].edge == coedges[j].edge) seamID = coedges[i].edge;
    if (!seamID) return std::nullopt;
    const Edge seam = store.edge(*seamID);
    if (seam.startVertex == seam.endVertex) return std::nullopt;
    // The shape's own uses and edges: other shapes may share its vertices (a build reuses any
    // stored vertex near a corner), never its topology, and the copy leaves them as they are.
    std::vector<Coedge> shapeCoedges;
    for (const ShellID& shell : store.shape(shapeID).shells)
        for (const FaceID& f : store.shell(shell).faces) {
            const Face record = store.face(f);
            for (const LoopID& l : record.holeLoops)
                for (const CoedgeID& c : store.loop(l).coedges) shapeCoedges.push_back(store.coedge(c));
            for (const CoedgeID& c : store.loop(record.outerLoop).coedges) shapeCoedges.push_back(store.coedge(c));
        }
    std::vector<Edge> shapeEdges;
    for (const Coedge& c : shapeCoedges)
        if (std::ranges::none_of(shapeEdges, [&](const Edge& e) { return e.id == c.edge; }))
            shapeEdges.push_back(store.edge(c.edge));
    std::vector<ClosedSide> sides;
    std::vector<Coedge> seamUses;
    for (const Coedge& c : coedges) {
        if (c.edge == *seamID) {
            seamUses.push_back(c);
            continue;
        }
        const Edge edge = store.edge(c.edge);
        if (edge.startVertex != edge.endVertex) return std::nullopt;
        if (edge.startVertex != seam.startVertex && edge.startVertex != seam.endVertex) return std::nullopt;
        std::vector<Coedge> uses;
        for (const Coedge& other : shapeCoedges)
            if (other.edge == c.edge) uses.push_back(other);
        if (uses.size() != 2) return std::nullopt;
        const Coedge& other = uses[0].id == c.id ? uses[1] : uses[0];
        sides.push_back({edge, c, other});
    }
    if (sides.size() != 2 || seamUses.size() != 2 || sides[0].edge.startVertex == sides[1].edge.startVertex)
        return std::nullopt;
    // The seam's ends are no corner of another edge: they move.
    const auto endsOnSeam = [&](const Edge& e) {
        return e.startVertex == seam.startVertex || e.startVertex == seam.endVertex ||
               e.endVertex == seam.startVertex || e.endVertex == seam.endVertex;
    };
    if (std::ranges::count_if(shapeEdges, endsOnSeam) != 3) return std::nullopt;
    for (const Edge* edge : std::array<const Edge*, 2>{&sides[0].edge, &sides[1].edge}) {
        const ClosedRange range = store.curve(edge->curve).geometry.parameterRange();
        if (!(std::min(edge->tStart, edge->tEnd) == range.lower && std::max(edge->tStart, edge->tEnd) == range.upper))
            return std::nullopt;
    }
    const Surface surfaceRecord = store.surface(face.surface);
    const NURBSSurface& surface = surfaceRecord.geometry;
    if (!surface.isClosedInU()) return std::nullopt;
    const ClosedRange u = surface.parameterRangeU();
    std::vector<NURBSCurve2D> seamPcurves;
    for (const Coedge& c : seamUses) seamPcurves.push_back(store.pcurve(c.pcurve).geometry);
    if (!allRunAlongSeam(surface, seamPcurves, store.tolerance())) return std::nullopt;
    const std::optional<double> column = discardedColumn(surface, point, discarded);
    if (!column) return std::nullopt;
    const double at = *column;
    const NURBSSurface moved = surface.reseamedInU(at);
    if (!allRunAlongSeam(moved, seamPcurves, store.tolerance())) return std::nullopt;

    // The seam's curve: a column of the old surface (or one reversed), the same column of the new.
    const Curve seamCurve = store.curve(seam.curve);
    const std::optional<NURBSCurve> newSeam = movedSeam(seamCurve.geometry, surface, moved);
    if (!newSeam) return std::nullopt;

    // Each closed edge started again where its face's (u, v) curve crosses the new seam.
    struct MovedSide {
        NURBSCurve curve;
        NURBSCurve2D onFace;
        NURBSCurve2D onOther;
    };
    // Where the closed edges meet the new seam: its ends, which the seam's vertices move to.
    const ClosedRange seamRange = newSeam->parameterRange();
    const Vec3d seamStart = newSeam->point(seam.tStart <= seam.tEnd ? seamRange.lower : seamRange.upper);
    const Vec3d seamEnd = newSeam->point(seam.tStart <= seam.tEnd ? seamRange.upper : seamRange.lower);
    std::vector<MovedSide> movedSides;
    for (const ClosedSide& side : sides) {
        const Vec3d end = side.edge.startVertex == seam.startVertex ? seamStart : seamEnd;
        const NURBSCurve curve = store.curve(side.edge.curve).geometry;
        const NURBSCurve2D onFace = store.pcurve(side.onFace.pcurve).geometry;
        const NURBSCurve2D onOther = store.pcurve(side.onOther.pcurve).geometry;
        const NURBSSurface other = store.surface(store.face(store.loop(side.onOther.loop).face).surface).geometry;
        // Each at its own parameter: a (u, v) curve runs its coedge's way, not always its curve's.
        const double tCurve = nearestParameter(curve.parameterRange(), end, [&](double t) { return curve.point(t); });
        const double tFace = nearestParameter(onFace.parameterRange(), end, [&](double t) {
            const Vec2d q = onFace.point(t);
            return surface.point(q.x, q.y);
        });
        const double tOther = nearestParameter(onOther.parameterRange(), end, [&](double t) {
            const Vec2d q = onOther.point(t);
            return other.point(q.x, q.y);
        });
        MovedSide movedSide{curve.restartedAt(tCurve), movedWithSurface(onFace, tFace, at, u), onOther.restartedAt(tOther)};
        // Every end where it belongs, on the new seam's end, in space and on both faces.
        const double near = endFitInTolerances * store.tolerance();
        const ClosedRange f = movedSide.onFace.parameterRange();
        const ClosedRange o = movedSide.onOther.parameterRange();
        for (const Vec3d p : {movedSide.curve.startPoint(), movedSide.curve.endPoint(),
                              moved.point(movedSide.onFace.point(f.lower).x, movedSide.onFace.point(f.lower).y),
                              moved.point(movedSide.onFace.point(f.upper).x, movedSide.onFace.point(f.upper).y),
                              other.point(movedSide.onOther.point(o.lower).x, movedSide.onOther.point(o.lower).y),
                              other.point(movedSide.onOther.point(o.upper).x, movedSide.onOther.point(o.upper).y)})
            if (!(length(p - end) <= near)) return std::nullopt;
        movedSides.push_back(std::move(movedSide));
    }

    // New records for what moves, the operand's own left as they are: the surface, the seam and its
    // two vertices, the closed edges and the four (u, v) curves along them.
    const SurfaceID newSurface = store.addSurface(
        moved, turnedHint(surfaceRecord.geometryHint, moved.point(u.lower, surface.parameterRangeV().lower)));
    std::optional<CurveElementType> seamHint = seamCurve.geometryHint;
    if (seamHint && seamHint->line())
        seamHint = CurveElementType::Line{newSeam->startPoint(), newSeam->endPoint()};
    else
        seamHint.reset();
    const VertexID newStart = store.addVertex(seamStart);
    const VertexID newEnd = store.addVertex(seamEnd);
    std::unordered_map<EdgeID, EdgeID> edges;
    std::unordered_map<Pcurve2DID, Pcurve2DID> pcurves;
    edges.emplace(*seamID, store.addEdge(store.addCurve(*newSeam, seamHint), seam.tStart, seam.tEnd, newStart, newEnd));
    for (size_t k = 0; k < 2; ++k) {
        const Edge& old = sides[k].edge;
        const Curve oldCurve = store.curve(old.curve);
        const VertexID end = old.startVertex == seam.startVertex ? newStart : newEnd;
        const CurveID curve = store.addCurve(
            movedSides[k].curve, turnedHint(oldCurve.geometryHint, movedSides[k].curve.startPoint()));
        edges.emplace(old.id, store.addEdge(curve, old.tStart, old.tEnd, end, end));
        pcurves.emplace(sides[k].onFace.pcurve, store.addPcurve(movedSides[k].onFace));
        pcurves.emplace(sides[k].onOther.pcurve, store.addPcurve(movedSides[k].onOther));
    }
    std::optional<FaceID> copiedFace;
    const ShapeID copy =
        copyShape(store, shapeID, faceID, {{faceID, newSurface}}, std::move(edges), pcurves, copiedFace);
    if (!copiedFace) return std::nullopt;  // the face is no face of the shape
    return ReseamedShape{copy, *copiedFace, {seam.startVertex, seam.endVertex}};
}

}  // namespace zintrel
