// Moving a closed face's seam away from a cut: the face, its closed edges and the seam started again
// half a turn from the cut, written again under their identifiers.
#include "ZintrelCore/Boolean/SeamMoving.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {
namespace {

// A seam's (u, v) curve lies at an end of the u range within this share of the range.
constexpr double seamEndShare = 1e-9;
// The columns and rows scanned for the cut's u: the seam goes half a turn from it, so a column
// within a few hundredths of a turn is as good as the nearest.
constexpr int columnScan = 256;
constexpr int rowScan = 17;
// The columns round the face the new seam is chosen from.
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

// Of the columns evenly round from the cut's (the cut's own left out), the one whose point in the
// cut's row leads farthest from the cut towards `toward`.
double farthestColumn(const NURBSSurface& surface, Vec3d point, Vec3d toward) {
    const ClosedRange u = surface.parameterRangeU();
    const Vec2d cut = nearestSample(surface, point);
    double best = cut.x + u.width() / 2;
    double bestLead = -INFINITY;
    for (int k = 1; k < seamCandidates; ++k) {
        double at = cut.x + u.width() * k / seamCandidates;
        if (at > u.upper) at -= u.width();
        const double lead = dot(surface.point(at, cut.y) - point, toward);
        if (lead > bestLead) {
            bestLead = lead;
            best = at;
        }
    }
    return best > u.upper ? best - u.width() : best;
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

bool atRangeEnd(double x, ClosedRange u) {
    const double slack = seamEndShare * u.width();
    return std::abs(x - u.lower) <= slack || std::abs(x - u.upper) <= slack;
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

// A closed edge of the face with its two coedges: the face's and the other face's.
struct ClosedSide {
    Edge edge;
    Coedge onFace;
    Coedge onOther;
};

template <class ID, class Record, class Uses>
size_t countUses(const IDMap<ID, Record>& records, const Uses& uses) {
    size_t n = 0;
    for (const auto& [id, record] : records)
        if (uses(record)) ++n;
    return n;
}

}  // namespace

bool moveSeamAwayFrom(BRepDocument& store, const FaceID& faceID, Vec3d point, Vec3d toward) {
    if (!store.contains(faceID)) return false;
    const Face face = store.face(faceID);
    if (!face.holeLoops.empty()) return false;
    const Loop loop = store.loop(face.outerLoop);
    if (loop.coedges.size() != 4) return false;
    std::vector<Coedge> coedges;
    for (const CoedgeID& id : loop.coedges) coedges.push_back(store.coedge(id));
    // The seam: the edge the loop uses twice; the other two closed, at its two ends.
    std::optional<EdgeID> seamID;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j)
            if (coedges[i].edge == coedges[j].edge) seamID = coedges[i].edge;
    if (!seamID) return false;
    const Edge seam = store.edge(*seamID);
    if (seam.startVertex == seam.endVertex) return false;
    const IDMap<CoedgeID, Coedge> allCoedges = store.allCoedges();
    const IDMap<EdgeID, Edge> allEdges = store.allEdges();
    std::vector<ClosedSide> sides;
    std::vector<Coedge> seamUses;
    for (const Coedge& c : coedges) {
        if (c.edge == *seamID) {
            seamUses.push_back(c);
            continue;
        }
        const Edge edge = store.edge(c.edge);
        if (edge.startVertex != edge.endVertex) return false;
        if (edge.startVertex != seam.startVertex && edge.startVertex != seam.endVertex) return false;
        std::vector<Coedge> uses;
        for (const auto& [id, other] : allCoedges)
            if (other.edge == c.edge) uses.push_back(other);
        if (uses.size() != 2) return false;
        const Coedge& other = uses[0].id == c.id ? uses[1] : uses[0];
        sides.push_back({edge, c, other});
    }
    if (sides.size() != 2 || seamUses.size() != 2 || sides[0].edge.startVertex == sides[1].edge.startVertex)
        return false;
    // The seam's ends are no corner of another edge: they move.
    const auto endsOnSeam = [&](const Edge& e) {
        return e.startVertex == seam.startVertex || e.startVertex == seam.endVertex ||
               e.endVertex == seam.startVertex || e.endVertex == seam.endVertex;
    };
    if (countUses(allEdges, endsOnSeam) != 3) return false;
    // Records no other face, edge or coedge shares: each is written again as this face's alone.
    if (countUses(store.allFaces(), [&](const Face& f) { return f.surface == face.surface; }) != 1) return false;
    for (const Edge* edge : std::array<const Edge*, 3>{&seam, &sides[0].edge, &sides[1].edge}) {
        if (countUses(allEdges, [&](const Edge& e) { return e.curve == edge->curve; }) != 1) return false;
        const ClosedRange range = store.curve(edge->curve).geometry.parameterRange();
        if (edge != &seam && !(std::min(edge->tStart, edge->tEnd) == range.lower &&
                               std::max(edge->tStart, edge->tEnd) == range.upper))
            return false;
    }
    for (const ClosedSide& side : sides)
        for (const Coedge* c : {&side.onFace, &side.onOther})
            if (countUses(allCoedges, [&](const Coedge& o) { return o.pcurve == c->pcurve; }) != 1) return false;

    const Surface surfaceRecord = store.surface(face.surface);
    const NURBSSurface& surface = surfaceRecord.geometry;
    if (!surface.isClosedInU()) return false;
    const ClosedRange u = surface.parameterRangeU();
    for (const Coedge& c : seamUses) {
        const NURBSCurve2D pcurve = store.pcurve(c.pcurve).geometry;
        const ClosedRange r = pcurve.parameterRange();
        if (!atRangeEnd(pcurve.point(r.lower).x, u) || !atRangeEnd(pcurve.point(r.upper).x, u)) return false;
    }
    const double at = farthestColumn(surface, point, toward);
    const NURBSSurface moved = surface.reseamedInU(at);

    // The seam's curve: a column of the old surface (or one reversed), the same column of the new.
    const Curve seamCurve = store.curve(seam.curve);
    const double size = length(surface.point(u.lower, surface.parameterRangeV().lower) -
                               surface.point(u.lower + u.width() / 2, surface.parameterRangeV().upper));
    const NURBSCurve oldColumn = surface.boundaryUMin();
    std::optional<NURBSCurve> newSeam;
    if (runsAsColumn(seamCurve.geometry, oldColumn, size)) {
        newSeam = moved.boundaryUMin();
    } else if (runsAsColumn(seamCurve.geometry, oldColumn.reversed(), size)) {
        newSeam = moved.boundaryUMin().reversed();
    } else {
        return false;
    }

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
            if (!(length(p - end) <= near)) return false;
        movedSides.push_back(std::move(movedSide));
    }

    store.updateSurface(face.surface, moved, surfaceRecord.geometryHint);
    std::optional<CurveElementType> seamHint = seamCurve.geometryHint;
    if (seamHint && seamHint->line())
        seamHint = CurveElementType::Line{newSeam->startPoint(), newSeam->endPoint()};
    store.updateCurve(seam.curve, *newSeam, seamHint);
    store.moveVertex(seam.startVertex, seamStart);
    store.moveVertex(seam.endVertex, seamEnd);
    for (size_t k = 0; k < 2; ++k) {
        store.updateCurve(sides[k].edge.curve, movedSides[k].curve, store.curve(sides[k].edge.curve).geometryHint);
        store.updatePcurve(sides[k].onFace.pcurve, movedSides[k].onFace);
        store.updatePcurve(sides[k].onOther.pcurve, movedSides[k].onOther);
    }
    return true;
}

}  // namespace zintrel
