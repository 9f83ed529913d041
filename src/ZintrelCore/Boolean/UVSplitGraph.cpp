// The split graph's edges, walk and cycle records. Vertices merge by (u, v) distance only, first
// come first kept, so the order in which the stages add them decides where a merged vertex lies.
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel::split {
namespace {

Vec2d at(const NURBSCurve2D& c, double f) {
    const ClosedRange r = c.parameterRange();
    return c.point(r.lower + r.width() * f);
}

// The split points of one curve, by parameter (stable: equal parameters keep the order found).
std::vector<CurveSplitInfo> splitsOf(const SplitWork& work, int64_t curveIndex) {
    std::vector<CurveSplitInfo> found;
    for (const CurveSplitInfo& s : work.splitInfos) {
        if (s.curveIndex == curveIndex) found.push_back(s);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const CurveSplitInfo& a, const CurveSplitInfo& b) { return a.parameter < b.parameter; });
    return found;
}

// The edge and its twin. A curve that cannot be reversed throws: an edge without its twin would
// leave the region on its other side unbounded.
void addEdgeWithTwin(SplitWork& work, UVEdge edge) {
    UVEdge twin{edge.endVertex, edge.startVertex, edge.uvCurve.reversed(), edge.curve3D.reversed(),
                edge.seamHint,  std::nullopt,     edge.isSSI,             edge.isSynthetic};
    twin.curveHint = hintCutToPiece(edge.curveHint, twin.curve3D);
    twin.outerLoopSense = -edge.outerLoopSense;
    work.edges.push_back(std::move(edge));
    work.edges.push_back(std::move(twin));
}

// The (u, v) parameters and vertices of the curve's pieces: its start, every split point taken into
// its range that lies neither at the place of the last one kept nor at the end (`onePlace`), its
// end. A split at the end itself is the end: kept, it would cut the curve short of it. A split at
// the vertex of the last one kept, or at the end's, adds no piece: the piece up to it would join a
// vertex to itself, and the one after it would run from the split rather than from the vertex's
// first point on the curve.
void cutList(const SplitWork& work, const NURBSCurve2D& uv, const std::vector<CurveSplitInfo>& splits, int64_t vS,
             int64_t vE, std::vector<double>& params, std::vector<int64_t>& verts) {
    const ClosedRange r = uv.parameterRange();
    params = {r.lower};
    verts = {vS};
    for (const CurveSplitInfo& s : splits) {
        const double p = std::min(std::max(s.parameter, r.lower), r.upper);
        if (s.vertexIndex == verts.back() || s.vertexIndex == vE || work.onePlace(uv, params.back(), p) ||
            work.onePlace(uv, p, r.upper))
            continue;
        params.push_back(p);
        verts.push_back(s.vertexIndex);
    }
    params.push_back(r.upper);
    verts.push_back(vE);
}

// The polygon through 9 samples of each curve, closed: its signed area and its length.
struct SampledPolygon {
    double area = 0;
    double length = 0;
};

SampledPolygon sampledPolygon(const std::vector<NURBSCurve2D>& curves) {
    SampledPolygon polygon;
    if (curves.empty()) return polygon;
    Vec2d previous = at(curves.back(), 1);
    for (const NURBSCurve2D& c : curves) {
        for (int k = 0; k <= 8; ++k) {
            const Vec2d p = at(c, k / 8.0);
            polygon.area += (previous.x * p.y - p.x * previous.y) / 2;
            polygon.length += length(p - previous);
            previous = p;
        }
    }
    return polygon;
}

}  // namespace

SplitWork::SplitWork(double tolerance, const NURBSSurface& faceSurface)
    : t(tolerance), m(booleanMergeDistance(tolerance)), surface(&faceSurface) {}

bool SplitWork::onePlace(const NURBSCurve2D& uv, double a, double b) const {
    return noLengthBetween(*surface, uv, a, b, t);
}

int64_t SplitWork::addOrFindVertex(Vec2d uv, Vec3d point) {
    // Near in the parameter plane and in space: where a parameter stretches (a disk's radius in
    // polar parameters), points within m of each other in (u, v) may lie farther apart in space, as
    // the end of a shallow flat's chord on the seam and the seam's end on the rim.
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (length(vertices[i].position - uv) < m && length(vertices[i].position3D - point) < m)
            return static_cast<int64_t>(i);
    }
    vertices.push_back({uv, point});
    return static_cast<int64_t>(vertices.size()) - 1;
}

std::optional<BoundaryCurve> latentRim(const NURBSSurface& surface, Vec2d a, Vec2d b, Vec3d a3, Vec3d b3, double m) {
    if (!(length(a - b) > m && length(a3 - b3) < m && std::abs(a.y - b.y) < m)) return std::nullopt;
    const ClosedRange rv = surface.parameterRangeV();
    const auto& rows = surface.controlPoints();
    // The row the step runs along, found in the parameter plane within the (u, v) merge distance; its
    // ends are one point in space (above) and the row is a circle there (below).
    const RangeEnd end = rangeEndWithin(a.y, rv, m);
    if (end == RangeEnd::none) return std::nullopt;
    const size_t row = end == RangeEnd::lower ? 0 : rows.size() - 1;
    const CurveList<Vec3d> points = rows[row];
    if (std::all_of(points.begin(), points.end(), [&](Vec3d p) { return length(p - points.front()) < m; }))
        return std::nullopt;
    // A rim that cannot be built throws: a cut reaching it would find no boundary to end on.
    const NURBSCurve rim(surface.degreeU(), points, surface.weights()[row], surface.knotsU(),
                         exactCurveRecordTolerance);
    const NURBSCurve piece = a.x < b.x ? rim.subCurve(a.x, b.x) : rim.subCurve(b.x, a.x).reversed();
    const double v = row == 0 ? rv.lower : rv.upper;
    return BoundaryCurve{NURBSCurve2D::line({a.x, v}, {b.x, v}, exactCurveRecordTolerance), piece,
                         SeamHint::none, std::nullopt, true};
}

void shareRimCuts(SplitWork& work, const std::vector<BoundaryCurve>& boundary) {
    const auto uAt = [](const NURBSCurve2D& line, double s) { return line.point(s).x; };
    std::vector<CurveSplitInfo> shared;
    for (size_t j = 0; j < boundary.size(); ++j) {
        if (!boundary[j].latent) continue;
        const NURBSCurve& cj = boundary[j].curve3D;
        for (size_t k = 0; k < boundary.size(); ++k) {
            if (k == j || !boundary[k].latent) continue;
            const NURBSCurve& ck = boundary[k].curve3D;
            const bool sameCircle = (length(cj.startPoint() - ck.startPoint()) < work.m &&
                                     length(cj.endPoint() - ck.endPoint()) < work.m) ||
                                    (length(cj.startPoint() - ck.endPoint()) < work.m &&
                                     length(cj.endPoint() - ck.startPoint()) < work.m);
            const ClosedRange rj = cj.parameterRange();
            const ClosedRange rk = ck.parameterRange();
            if (!sameCircle || length(cj.point((rj.lower + rj.upper) / 2) - ck.point((rk.lower + rk.upper) / 2)) >= work.m)
                continue;
            const NURBSCurve2D& lineJ = boundary[j].uv;
            const NURBSCurve2D& lineK = boundary[k].uv;
            const double u0 = uAt(lineJ, 0);
            const double u1 = uAt(lineJ, 1);
            if (!(std::abs(u1 - u0) > 0)) continue;
            for (const CurveSplitInfo& s : work.splitInfos) {
                if (s.isSSI || s.curveIndex != static_cast<int64_t>(k)) continue;
                const double u = uAt(lineK, s.parameter);
                const double parameter = (u - u0) / (u1 - u0);
                if (!(parameter > 0 && parameter < 1)) continue;
                const bool known = std::any_of(work.splitInfos.begin(), work.splitInfos.end(), [&](const CurveSplitInfo& o) {
                    return !o.isSSI && o.curveIndex == static_cast<int64_t>(j) && work.onePlace(lineJ, o.parameter, parameter);
                });
                if (known) continue;
                const int64_t v = work.addOrFindVertex(lineJ.point(parameter), work.vertices[s.vertexIndex].position3D);
                shared.push_back({static_cast<int64_t>(j), false, parameter, v});
            }
        }
    }
    work.splitInfos.insert(work.splitInfos.end(), shared.begin(), shared.end());
}

void shareSeamCuts(SplitWork& work, const std::vector<BoundaryCurve>& boundary) {
    const auto isSeam = [&](size_t j) {
        return boundary[j].seamHint == SeamHint::start || boundary[j].seamHint == SeamHint::end;
    };
    std::vector<CurveSplitInfo> shared;
    for (size_t j = 0; j < boundary.size(); ++j) {
        if (!isSeam(j)) continue;
        const NURBSCurve& cj = boundary[j].curve3D;
        const ClosedRange rj = cj.parameterRange();
        for (size_t k = 0; k < boundary.size(); ++k) {
            if (k == j || !isSeam(k)) continue;
            // The other side of the same seam: one curve in space, run either way.
            const NURBSCurve& ck = boundary[k].curve3D;
            const ClosedRange rk = ck.parameterRange();
            const bool sameCurve = ((length(cj.startPoint() - ck.startPoint()) < work.m &&
                                     length(cj.endPoint() - ck.endPoint()) < work.m) ||
                                    (length(cj.startPoint() - ck.endPoint()) < work.m &&
                                     length(cj.endPoint() - ck.startPoint()) < work.m)) &&
                                   length(cj.point((rj.lower + rj.upper) / 2) - ck.point((rk.lower + rk.upper) / 2)) < work.m;
            if (!sameCurve) continue;
            const NURBSCurve2D& lineJ = boundary[j].uv;
            const ClosedRange uvJ = lineJ.parameterRange();
            const Vec2d fromJ = lineJ.point(uvJ.lower);
            const Vec2d toJ = lineJ.point(uvJ.upper);
            // The seam runs along one parameter at a fixed value of the other, the same on both
            // sides but for the period: along v when its u stays.
            const bool alongV = std::abs(toJ.x - fromJ.x) <= std::abs(toJ.y - fromJ.y);
            for (const CurveSplitInfo& s : work.splitInfos) {
                if (s.isSSI || s.curveIndex != static_cast<int64_t>(k)) continue;
                // Where the cut lies on this side: at its running parameter, checked in space.
                const Vec3d p = work.vertices[s.vertexIndex].position3D;
                const Vec2d q = work.vertices[s.vertexIndex].position;
                const double parameter = nearestParameter(lineJ, alongV ? Vec2d{fromJ.x, q.y} : Vec2d{q.x, fromJ.y}, 16);
                if (!(length(cj.point(nearestParameter(cj, p, 16)) - p) < work.m)) continue;
                if (!(parameter > uvJ.lower && parameter < uvJ.upper) || work.onePlace(lineJ, parameter, uvJ.lower) ||
                    work.onePlace(lineJ, parameter, uvJ.upper))
                    continue;
                const auto atThisPlace = [&](const CurveSplitInfo& o) {
                    return o.curveIndex == static_cast<int64_t>(j) && work.onePlace(lineJ, o.parameter, parameter);
                };
                const bool known = std::any_of(work.splitInfos.begin(), work.splitInfos.end(),
                                               [&](const CurveSplitInfo& o) { return !o.isSSI && atThisPlace(o); });
                const bool sharedAlready = std::any_of(shared.begin(), shared.end(), atThisPlace);
                if (known || sharedAlready) continue;
                const int64_t v = work.addOrFindVertex(lineJ.point(parameter), p);
                shared.push_back({static_cast<int64_t>(j), false, parameter, v});
            }
        }
    }
    work.splitInfos.insert(work.splitInfos.end(), shared.begin(), shared.end());
}

// A bridge's curve in space stands for the one point the bridge is at: a segment about it, its half
// length this share of the tolerance, so a curve the maker takes and yet shorter than any length a
// stage of the split or the build measures.
constexpr double bridgeHalfShare = 0.01;

// A curve or piece that cannot be evaluated, cut or reversed throws: left out, it would open the
// graph where it bounds a region, and the region would merge with its neighbour or vanish.
void addBoundaryEdges(SplitWork& work, const std::vector<BoundaryCurve>& boundary,
                      const std::vector<std::pair<int64_t, int64_t>>& loops, const std::vector<bool>& skipLoop,
                      const std::vector<UVVertex>& curveEnds) {
    const double t = work.t;
    for (size_t l = 0; l < loops.size(); ++l) {
        if (skipLoop[l]) continue;
        for (int64_t i = loops[l].first; i < loops[l].second; ++i) {
            const BoundaryCurve& b = boundary[i];
            const ClosedRange r = b.uv.parameterRange();
            const ClosedRange r3 = b.curve3D.parameterRange();
            const int64_t vS = work.addOrFindVertex(b.uv.point(r.lower), b.curve3D.point(r3.lower));
            const int64_t vE = work.addOrFindVertex(b.uv.point(r.upper), b.curve3D.point(r3.upper));
            std::vector<double> params;
            std::vector<int64_t> verts;
            const std::vector<CurveSplitInfo> splits = splitsOf(work, i);
            cutList(work, b.uv, splits, vS, vE, params, verts);
            // An uncut rim stays as the store has it: no edge in space.
            const bool synthetic = b.latent && splits.empty();
            // The 3D curve's own parameters of the cuts: a boundary pcurve and its edge curve
            // need not share theirs. Each is sought beyond the cut before it, as the cuts come in
            // the curves' order: on a closed curve a cut just short of its end lies as near its
            // start in space, and found there it would make the piece before it the whole curve.
            std::vector<double> params3{r3.lower};
            for (size_t k = 1; k + 1 < verts.size(); ++k) {
                params3.push_back(nearestParameter(b.curve3D, work.vertices[verts[k]].position3D, 32,
                                                   ClosedRange{params3.back(), r3.upper}));
            }
            params3.push_back(r3.upper);
            const bool whole = verts.size() == 2;
            for (size_t k = 0; k + 1 < verts.size(); ++k) {
                // An uncut curve is one edge even when it closes on itself (a round hole). A piece
                // of no length in space, on the face or along the edge's curve, is no piece.
                if (!whole && (verts[k] == verts[k + 1] || work.onePlace(b.uv, params[k], params[k + 1]) ||
                               noLengthBetween(b.curve3D, params3[k], params3[k + 1], t)))
                    continue;
                NURBSCurve2D uv = whole ? b.uv : b.uv.subCurve(params[k], params[k + 1]);
                NURBSCurve c3 = whole ? b.curve3D : b.curve3D.subCurve(params3[k], params3[k + 1]);
                auto hint = whole ? b.curveHint : hintCutToPiece(b.curveHint, c3);
                UVEdge edge{verts[k],   verts[k + 1],    std::move(uv), std::move(c3),
                            b.seamHint, std::move(hint), false,         synthetic};
                edge.outerLoopSense = l == 0 && !synthetic ? 1 : 0;
                addEdgeWithTwin(work, std::move(edge));
            }
        }
    }
    // Bridges where a loop jumps in (u, v) while staying at one point in space (a seam, a pole).
    for (size_t l = 0; l < loops.size(); ++l) {
        if (skipLoop[l]) continue;
        const int64_t begin = loops[l].first;
        const int64_t n = loops[l].second - begin;
        for (int64_t k = 1; k <= n; ++k) {
            const BoundaryCurve& before = boundary[begin + k - 1];
            const BoundaryCurve& after = boundary[begin + k % n];
            const Vec2d aUV = before.uv.point(before.uv.parameterRange().upper);
            const Vec3d a3 = before.curve3D.point(before.curve3D.parameterRange().upper);
            const Vec2d bUV = after.uv.point(after.uv.parameterRange().lower);
            const Vec3d b3 = after.curve3D.point(after.curve3D.parameterRange().lower);
            if (!(length(aUV - bUV) > work.m && length(a3 - b3) < work.m)) continue;
            const Vec3d c = (a3 + b3) * 0.5;
            const Vec3d half{bridgeHalfShare * work.t, 0, 0};
            // Cuts that run into a pole end on its bridge, each at its own (u, v): the bridge is
            // cut there, so the pieces between them close (a plane through a revolved disk's
            // centre halves it rather than leaving two slits).
            const Vec2d along = bUV - aUV;
            std::vector<std::pair<double, Vec2d>> stops{{0.0, aUV}, {1.0, bUV}};
            for (const UVVertex& end : curveEnds) {
                const double f = dot(end.position - aUV, along) / dot(along, along);
                if (!(length(end.position3D - c) < work.m) || !(length(aUV + along * f - end.position) < work.m)) continue;
                if (f * length(along) > work.m && (1 - f) * length(along) > work.m) stops.emplace_back(f, end.position);
            }
            std::ranges::sort(stops, [](const auto& x, const auto& y) { return x.first < y.first; });
            for (size_t j = 0; j + 1 < stops.size(); ++j) {
                const int64_t vA = work.addOrFindVertex(stops[j].second, j == 0 ? a3 : c);
                const int64_t vB = work.addOrFindVertex(stops[j + 1].second, j + 2 == stops.size() ? b3 : c);
                if (vA == vB) continue;
                addEdgeWithTwin(work, {vA, vB,
                                       NURBSCurve2D::line(stops[j].second, stops[j + 1].second,
                                                          exactCurveRecordTolerance),
                                       NURBSCurve::line(c - half, c + half, exactCurveRecordTolerance),
                                       SeamHint::none, std::nullopt, false, true});
            }
        }
    }
}

void addIntersectionEdges(SplitWork& work, int64_t boundaryCount, const std::vector<NURBSCurve2D>& pcurves,
                          const std::vector<NURBSCurve>& curves3D,
                          const std::vector<std::optional<CurveElementType>>& hints, const std::vector<bool>& excluded) {
    const double t = work.t;
    for (size_t j = 0; j < pcurves.size(); ++j) {
        if (excluded[j]) continue;
        const NURBSCurve2D& uvCurve = pcurves[j];
        const NURBSCurve& curve = curves3D[j];
        const ClosedRange r = uvCurve.parameterRange();
        const ClosedRange r3 = curve.parameterRange();
        const int64_t vS = work.addOrFindVertex(uvCurve.point(r.lower), curve.point(r3.lower));
        const int64_t vE = work.addOrFindVertex(uvCurve.point(r.upper), curve.point(r3.upper));
        std::vector<double> params;
        std::vector<int64_t> verts;
        cutList(work, uvCurve, splitsOf(work, boundaryCount + static_cast<int64_t>(j)), vS, vE, params, verts);
        const bool whole = verts.size() == 2;
        for (size_t k = 0; k + 1 < verts.size(); ++k) {
            // An uncut curve closing on itself (an island among cut curves) is one edge from its
            // vertex back to it; a piece of no length in space is none.
            if ((!whole && verts[k] == verts[k + 1]) || noLengthBetween(curve, params[k], params[k + 1], t)) continue;
            NURBSCurve2D uv = whole ? uvCurve : uvCurve.subCurve(params[k], params[k + 1]);
            NURBSCurve c3 = whole ? curve : curve.subCurve(params[k], params[k + 1]);
            auto hint = whole ? hints[j] : hintCutToPiece(hints[j], c3);
            addEdgeWithTwin(work, {verts[k], verts[k + 1], std::move(uv), std::move(c3), SeamHint::none,
                                   std::move(hint), true, false});
        }
    }
}

// Evaluation never throws; a tangent that is not a number leaves the edge's turn undecided, which the
// stages before rule out by refusing curves with points that are not finite. The chord from the
// curve's end to the point at 1 % of the edge's range gives its direction where it is at least
// `shortestTurnChord` long ((u, v) units); a shorter one (a piece that long, or a curve standing
// still at its end) is all rounding, and the curve's tangent there gives the direction instead.
// From the curve's end, not its vertex: a vertex takes ends within the merge distance in space,
// which by a pole of polar parameters is a stretch of (u, v) longer than a short edge's 1 %. A seam
// split 1e-4 from a disk's centre, where a cut crossing it 5e-5 from the centre ended, kept its stub
// to the pole beginning a hair past the vertex, its chord pointing back down the seam: the walk took
// the cut there, and the half of the disk beyond the cut was lost.
constexpr double shortestTurnChord = 1e-14;

double departureAngle(const UVEdge& edge) {
    const ClosedRange r = edge.uvCurve.parameterRange();
    const Vec2d d = edge.uvCurve.point(r.lower + 0.01 * r.width()) - edge.uvCurve.point(r.lower);
    if (length(d) >= shortestTurnChord) return std::atan2(d.y, d.x);
    const Vec2d tangent = edge.uvCurve.derivatives(r.lower, 1)[1];
    return std::atan2(tangent.y, tangent.x);
}

double arrivalAngle(const UVEdge& edge) {
    const ClosedRange r = edge.uvCurve.parameterRange();
    const Vec2d d = edge.uvCurve.point(r.upper) - edge.uvCurve.point(r.upper - 0.01 * r.width());
    if (length(d) >= shortestTurnChord) return std::atan2(d.y, d.x);
    const Vec2d tangent = edge.uvCurve.derivatives(r.upper, 1)[1];
    return std::atan2(tangent.y, tangent.x);
}

namespace {

// Turns closer than this (radians) by the chords at 1 % of the edges' ranges are measured again.
constexpr double nearTie = 0.05;
// An edge leaving within this turn (radians) of the way back goes straight back: it is taken last.
constexpr double straightBackTurn = 1e-9;

// The edge come by and an edge leaving back to where it came from are one curve run both ways (an
// edge and its twin) where their (u, v) midpoints lie within this many of the walk's tolerances:
// a twin is the edge's curve reversed, its midpoint the same to rounding, while two curves between
// the same vertices that bound a region between them lie apart by its width.
constexpr double twinMidpointFactor = 100;

// The first point of the edge's (u, v) curve, from its start (or back from its end), that lies `reach`
// from the vertex there; the curve's far end when it comes no farther.
Vec2d pointAtReach(const UVEdge& edge, const std::vector<UVVertex>& vertices, bool fromStart, double reach) {
    const ClosedRange r = edge.uvCurve.parameterRange();
    const Vec2d v = vertices[fromStart ? edge.startVertex : edge.endVertex].position;
    const auto at = [&](double f) { return edge.uvCurve.point(fromStart ? r.lower + r.width() * f : r.upper - r.width() * f); };
    const auto beyond = [&](double f) { return length(at(f) - v) >= reach; };
    // Bracket the first crossing of the distance from 1 % of the range, out or in by halves.
    double lo = 0;
    double hi = 0.01;
    if (beyond(hi)) {
        for (int k = 0; k < 60 && beyond(hi / 2); ++k) hi /= 2;
        lo = hi / 2;
    } else {
        while (hi < 1 && !beyond(hi)) {
            lo = hi;
            hi = std::min(1.0, 2 * hi);
        }
        if (!beyond(hi)) return at(1);
    }
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        (beyond(mid) ? hi : lo) = mid;
    }
    return at(hi);
}

}  // namespace

std::vector<std::vector<int64_t>> findMinimalCycles(const std::vector<UVVertex>& vertices, std::vector<UVEdge>& edges,
                                                    double tolerance) {
    const auto positive = [](double a) {
        double r = std::fmod(a, twoPi);
        if (r < 0) r += twoPi;
        return r;
    };
    std::vector<double> departure(edges.size());
    std::vector<double> arrival(edges.size());
    std::map<int64_t, std::vector<int64_t>> outgoing;
    for (size_t e = 0; e < edges.size(); ++e) {
        departure[e] = departureAngle(edges[e]);
        arrival[e] = arrivalAngle(edges[e]);
        outgoing[edges[e].startVertex].push_back(static_cast<int64_t>(e));
    }
    for (auto& [vertex, list] : outgoing) {
        std::stable_sort(list.begin(), list.end(), [&](int64_t a, int64_t b) { return departure[a] < departure[b]; });
    }
    std::vector<std::vector<int64_t>> cycles;
    const int64_t n = static_cast<int64_t>(edges.size());
    for (int64_t j = 0; j < n; ++j) {
        if (edges[j].used) continue;
        std::vector<int64_t> path;
        int64_t c = j;
        int64_t stepsLeft = n + 1;
        while (true) {
            path.push_back(c);
            edges[c].used = true;
            const int64_t w = edges[c].endVertex;
            const bool backAtStart = w == edges[j].startVertex && path.size() > 2;
            const auto found = outgoing.find(w);
            if (found == outgoing.end() || found->second.empty()) {
                if (backAtStart) cycles.push_back(path);
                break;
            }
            const double back = positive(arrival[c] + pi);
            // The edge come by, run back: the same curve between the same vertices.
            const auto isTwin = [&](int64_t e) {
                if (edges[e].startVertex != w || edges[e].endVertex != edges[c].startVertex) return false;
                const ClosedRange re = edges[e].uvCurve.parameterRange();
                const ClosedRange rc = edges[c].uvCurve.parameterRange();
                return length(edges[e].uvCurve.point((re.lower + re.upper) / 2) -
                              edges[c].uvCurve.point((rc.lower + rc.upper) / 2)) <
                       twinMidpointFactor * tolerance;
            };
            // Going straight back is taken last: the edge come by run back (its twin, added right
            // after it), whatever its turn, as that turn is the rounding of two chords' directions,
            // which grows as the chords shorten (1e-9 rad already on a piece 1e-5 long in (u, v));
            // and any other edge leaving within straightBackTurn of the way back.
            const auto straightBack = [&](int64_t e, double h) {
                return h < straightBackTurn || e == (c ^ 1);
            };
            int64_t winner = -1;
            double best = std::numeric_limits<double>::infinity();
            std::vector<int64_t> open;
            for (int64_t e : found->second) {
                if (e != j && edges[e].used) continue;
                open.push_back(e);
                double h = positive(departure[e] - back);
                if (straightBack(e, h)) h += twoPi;
                if (h < best) {
                    best = h;
                    winner = e;
                }
            }
            if (winner < 0) {
                if (backAtStart) cycles.push_back(path);
                break;
            }
            bool tied = false;
            for (int64_t e : open) {
                if (isTwin(e)) continue;
                const double h = positive(departure[e] - back);
                tied = tied || h < nearTie || h > twoPi - nearTie ||
                       (e != winner && (h < straightBackTurn ? h + twoPi : h) - best < nearTie);
            }
            // Curves that leave the vertex tangent to each other (the circles of two holes, one
            // touching the other from inside) give chords at 1 % of their ranges in the same
            // direction whatever their curvatures: the turns are measured again by chords that reach
            // one distance from the vertex, the shortest of those chords, where the sharper curve
            // has turned further.
            if (tied) {
                const Vec2d v = vertices[w].position;
                const auto chordAt1 = [&](const UVEdge& edge, bool fromStart) {
                    const ClosedRange r = edge.uvCurve.parameterRange();
                    return length(edge.uvCurve.point(fromStart ? r.lower + 0.01 * r.width() : r.upper - 0.01 * r.width()) - v);
                };
                double reach = chordAt1(edges[c], false);
                for (int64_t e : open) reach = std::min(reach, chordAt1(edges[e], true));
                if (reach > 0) {
                    const auto angleOf = [&](Vec2d d) { return std::atan2(d.y, d.x); };
                    const double backAgain = positive(angleOf(pointAtReach(edges[c], vertices, false, reach) - v));
                    best = std::numeric_limits<double>::infinity();
                    for (int64_t e : open) {
                        double h = positive(angleOf(pointAtReach(edges[e], vertices, true, reach) - v) - backAgain);
                        if (straightBack(e, h)) h += twoPi;
                        if (h < best) {
                            best = h;
                            winner = e;
                        }
                    }
                }
            }
            // A closed edge alone (an island's uncut curve) is a cycle of one edge. Back at its first
            // vertex the walk closes, but where curves leave that vertex tangent to each other (two
            // loops touching there) it goes on along the turn measured closely: the region beyond
            // the touching point is bounded by both loops.
            const bool selfLoop = edges[j].startVertex == edges[j].endVertex;
            if ((backAtStart && !(tied && winner != j)) || (winner == j && (path.size() >= 2 || selfLoop))) {
                cycles.push_back(path);
                break;
            }
            if (stepsLeft-- <= 1) break;
            c = winner;
        }
    }
    return cycles;
}

// The polygon runs through every sample of every curve and closes: where a loop jumps in the
// parameter plane between one curve's end and the next one's start (across a pole of a sphere,
// whose rim has no edge), the jump bounds the area too.
double boundarySignedArea(const std::vector<NURBSCurve2D>& curves) { return sampledPolygon(curves).area; }

double signedArea(const std::vector<int64_t>& cycle, const std::vector<UVEdge>& edges) {
    std::vector<NURBSCurve2D> curves;
    for (int64_t e : cycle) curves.push_back(edges[e].uvCurve);
    return boundarySignedArea(curves);
}

Vec2d cycleCentroid(const std::vector<NURBSCurve2D>& uvCurves) {
    Vec2d sum{0, 0};
    if (uvCurves.empty()) return sum;
    for (const NURBSCurve2D& c : uvCurves) {
        for (double f : {0.0, 0.25, 0.5, 0.75}) sum = sum + at(c, f);
    }
    return sum / static_cast<double>(4 * uvCurves.size());
}

namespace {

// A loop no wider than this many tolerances on average (twice its area over its length, in space)
// bounds no area: curves that close lie along copies of one cut.
constexpr double noAreaWidth = 10;
// The area per unit of a loop's length, in tolerances, of a strip that wide: a loop along a strip
// runs along it twice, out and back.
constexpr double noAreaPerLength = noAreaWidth / 2;
// An area below this share of the squared length is rounding noise of the loop's extent.
constexpr double roundingArea = 1e-12;
// What a loop's curves enclose in space may exceed the (u, v) area its pcurves bound, carried into
// space by the largest area element along the loop, by this factor (the element between the
// nodes where it is sampled) before the two disagree.
constexpr double enclosedMargin = 2;
// Only loops whose sampled (u, v) area is below this share of their squared length are measured
// closely; a region any wider is far from no area.
constexpr double slenderShare = 1e-2;

// The four-node Gauss–Legendre rule on [−1, 1]: exact for polynomials up to degree 7, so for the
// area and length integrands of cubic pieces; rational pieces (arcs) come within rounding.
constexpr std::array<double, 4> gaussNodes{-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                           0.8611363115940526};
constexpr std::array<double, 4> gaussWeights{0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                             0.3478548451374538};

const NURBSCurve& asCurve(const NURBSCurve& curve) { return curve; }
const NURBSCurve& asCurve(const NURBSCurve2D& curve) { return curve.curve3D(); }

// A closed loop's vector area ½∮(p − c) × dp (for a (u, v) loop its z is the signed area) and
// length, integrated span by span; consecutive curves that do not meet are joined by straight
// steps, whose lengths add up to `gaps`. Each node is also handed to `atNode`.
struct LoopIntegrals {
    Vec3d vectorArea{0, 0, 0};
    double length = 0;
    double gaps = 0;
    double reach = 0;  // the farthest node from the loop's first point
};

template <class Curve, class AtNode>
LoopIntegrals integrateLoop(const std::vector<Curve>& loop, AtNode&& atNode) {
    LoopIntegrals sums;
    if (loop.empty()) return sums;
    const Vec3d c = asCurve(loop.front()).startPoint();
    const auto step = [&](Vec3d a, Vec3d b) {
        sums.vectorArea = sums.vectorArea + cross(a - c, b - a) * 0.5;
        sums.gaps += length(b - a);
    };
    for (size_t i = 0; i < loop.size(); ++i) {
        const NURBSCurve& curve = asCurve(loop[i]);
        const ClosedRange r = curve.parameterRange();
        const std::span<const double> knots = curve.knots();
        double a = r.lower;
        const auto span = [&](double b) {
            const double half = (b - a) / 2;
            for (size_t k = 0; k < gaussNodes.size(); ++k) {
                const auto [p, d] = curve.firstDerivatives(a + half * (1 + gaussNodes[k]));
                const double w = gaussWeights[k] * half;
                sums.vectorArea = sums.vectorArea + cross(p - c, d) * (w / 2);
                sums.length += length(d) * w;
                sums.reach = std::max(sums.reach, length(p - c));
                atNode(p);
            }
            a = b;
        };
        for (double knot : knots) {
            if (knot > a && knot < r.upper) span(knot);
        }
        span(r.upper);
        step(curve.endPoint(), asCurve(loop[(i + 1) % loop.size()]).startPoint());
    }
    sums.length += sums.gaps;
    return sums;
}

// Where the piece's curve leaves its pcurve's image on the surface by more than a hundredth of the
// piece's size (beyond the snap of its ends), its cut is no cut of the face.
constexpr double strayShare = 1e-2;
constexpr int strayChecks = 8;  // sample intervals along the piece

// Throws BooleanError (splittingFailure) where an intersection piece's pcurve, carried onto the
// surface, strays from its curve at the parameters they share.
void requireFollowing(const NURBSSurface& surface, const UVEdge& edge, double t) {
    const ClosedRange r = edge.curve3D.parameterRange();
    const Vec3d start = edge.curve3D.startPoint();
    double size = 0;
    double worst = 0;
    Vec3d where = start;
    for (int k = 0; k <= strayChecks; ++k) {
        const double s = r.lower + r.width() * k / strayChecks;
        const Vec3d p = edge.curve3D.point(s);
        const Vec2d uv = edge.uvCurve.point(s);
        const double off = length(surface.point(uv.x, uv.y) - p);
        size = std::max(size, length(p - start));
        if (!(off <= worst)) {
            worst = off;
            where = p;
        }
    }
    // Curve ends snap onto registered points this far, and pcurve ends with them.
    const double snapDistance = booleanSnapDistance(t);
    if (worst <= strayShare * size + snapDistance) return;
    std::ostringstream text;
    text << std::setprecision(6) << "An intersection curve on a face lies " << worst << " off its parameter curve at ("
         << where.x << ", " << where.y << ", " << where.z << ")";
    throw BooleanError(BooleanError::SplittingFailure{text.str()});
}

}  // namespace

bool boundsNoArea(const NURBSSurface& surface, const std::vector<NURBSCurve2D>& uvLoop,
                  const std::vector<NURBSCurve>& loop3D, double t) {
    if (uvLoop.empty()) return true;
    // The sampled polygon first: a region of some width is done with here.
    const SampledPolygon sampled = sampledPolygon(uvLoop);
    if (std::abs(sampled.area) > slenderShare * sampled.length * sampled.length) return false;

    // The (u, v) area carried into space by the largest area element along the loop: no less than
    // the area the loop bounds on the surface, which is no less than what its curves enclose.
    double element = 0;
    const LoopIntegrals uv = integrateLoop(uvLoop, [&](Vec3d p) {
        const auto d = surface.partialDerivatives(p.x, p.y);
        element = std::max(element, length(cross(d.du, d.dv)));
    });
    const LoopIntegrals space = integrateLoop(loop3D, [](Vec3d) {});
    const double uvArea = std::abs(uv.vectorArea.z);
    const double onSurface = uvArea * element;
    // Curves enclosing more in space than their pcurves bound on the surface (beyond what the loop's
    // gaps leave open) do not run where their pcurves do.
    const double enclosed = length(space.vectorArea);
    const double slack = noAreaWidth * t * space.length + space.reach * space.gaps / 2 +
                         roundingArea * space.length * space.length;
    if (enclosed > enclosedMargin * onSurface + slack) {
        std::ostringstream text;
        text << std::setprecision(6) << "A loop cut from a face bounds " << onSurface
             << " in its parameters, yet its curves enclose " << enclosed << " in space from ("
             << loop3D.front().startPoint().x << ", " << loop3D.front().startPoint().y << ", "
             << loop3D.front().startPoint().z << ")";
        throw BooleanError(BooleanError::SplittingFailure{text.str()});
    }
    // A loop that only runs out along a dangling edge and back has an area of rounding noise: its
    // (u, v) extent squared times the unit roundoff, however small the tolerance.
    return onSurface <= noAreaPerLength * t * space.length || uvArea <= roundingArea * uv.length * uv.length;
}

namespace {

// Where an edge's (u, v) curve, ending at `own`, is moved to end on its vertex: on the vertex, but
// along a seam only. A side of a seam runs at the seam's parameter from end to end, the other side a
// period away being the same curve in space; a vertex a hair off the seam (a cut that stops short of
// it, merged with the seam's split point: the line a keyway's side meets a turned end disk in, broken
// beside the disk's seam) would pull the one side off it and not the other, and the face would gain
// the sliver between them.
Vec3d uvEndAt(SeamHint seam, Vec2d own, Vec2d vertex) {
    switch (seam) {
        case SeamHint::start:
        case SeamHint::end:
            return {own.x, vertex.y, 0};
        case SeamHint::vStart:
        case SeamHint::vEnd:
            return {vertex.x, own.y, 0};
        case SeamHint::none:
            break;
    }
    return {vertex.x, vertex.y, 0};
}

}  // namespace

std::vector<CycleData> cycleRecords(const NURBSSurface& surface, const SplitWork& work,
                                    const std::vector<std::vector<int64_t>>& cycles) {
    std::vector<CycleData> records;
    for (size_t i = 0; i < cycles.size(); ++i) {
        CycleData record{static_cast<int64_t>(i), cycles[i], signedArea(cycles[i], work.edges), {}, {}, {}, {}, {}};
        // What the cycle bounds is measured along all its edges: an uncut rim (a closed profile's
        // row, one circle in space from the seam round to the seam) has no edge in the loop, yet the
        // region runs along it. Left out, its circle is missing from what the loop's curves
        // enclose in space, while the (u, v) loop still closes along the rim.
        std::vector<NURBSCurve2D> measuredUV;
        std::vector<NURBSCurve> measured3D;
        for (int64_t e : cycles[i]) {
            const UVEdge& edge = work.edges[e];
            const UVVertex& from = work.vertices[edge.startVertex];
            const UVVertex& to = work.vertices[edge.endVertex];
            NURBSCurve curve = snapCurveEndpoints(edge.curve3D, from.position3D, to.position3D);
            // The (u, v) curve too: where a cut's end and the boundary point it is taken to end at
            // merged into one vertex a hair from one of them (a boss's side a hair inside a plate's
            // side cuts the top there), the edge's curve in space came to end on the vertex while
            // its (u, v) curve still ended a hair off, and the face's loop jumped that hair there.
            const ClosedRange r = edge.uvCurve.parameterRange();
            NURBSCurve2D uvCurve(snapCurveEndpoints(
                edge.uvCurve.curve3D(), uvEndAt(edge.seamHint, edge.uvCurve.point(r.lower), from.position),
                uvEndAt(edge.seamHint, edge.uvCurve.point(r.upper), to.position)));
            measuredUV.push_back(uvCurve);
            measured3D.push_back(curve);
            if (edge.isSynthetic) continue;
            record.loop3D.push_back(std::move(curve));
            record.seamHints.push_back(edge.seamHint);
            record.curveHints.push_back(edge.curveHint);
            record.uvCurves.push_back(std::move(uvCurve));
        }
        // The edges' curves are snapped to the cycle's vertices, so a loop whose curves do not
        // end on one another's vertices (a snap that could not be made; a bridge of the walk, which
        // has no curve, spans at most the merge distance, the loop tolerance of the build) has
        // curves that do not follow their pcurves: no piece made from it, and none without it, is
        // the face.
        for (size_t k = 0; k < record.loop3D.size(); ++k) {
            const Vec3d end = record.loop3D[k].endPoint();
            const Vec3d start = record.loop3D[(k + 1) % record.loop3D.size()].startPoint();
            if (endsOnVertex(end, start, work.m)) continue;
            std::ostringstream text;
            text << std::setprecision(6) << "A loop cut from a face has a curve ending " << length(end - start)
                 << " from the vertex the next one starts at, " << pointText(start);
            throw BooleanError(BooleanError::SplittingFailure{text.str()});
        }
        // A cycle that only runs out along a dangling edge and back encloses nothing; nor does one
        // between copies of one cut.
        if (boundsNoArea(surface, measuredUV, measured3D, work.t)) {
            // Pieces lying along one another in (u, v) make ties that the walk breaks by the order
            // of the edges: a piece whose pcurve strays from it may have been paired with its twin
            // rather than with the piece it closes a loop with in space.
            for (int64_t e : cycles[i]) {
                if (work.edges[e].isSSI) requireFollowing(surface, work.edges[e], work.t);
            }
            continue;
        }
        record.centroid = cycleCentroid(record.uvCurves);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<Vec2d> finePolygon(const std::vector<NURBSCurve2D>& loop) {
    std::vector<Vec2d> polygon;
    polygon.reserve(loop.size() * 257);
    for (const NURBSCurve2D& c : loop) {
        for (int k = 0; k <= 256; ++k) polygon.push_back(at(c, k / 256.0));
    }
    return polygon;
}

// How far off the middle of one of its curves a point inside a loop is sought, as a share of the
// loop's size: a thousandth first (the fine polygon lies that close to a curved loop), then a tenth,
// a hundredth and a thousandth of that for loops too slender for it.
constexpr double widestInsideStep = 1e-3;

std::optional<Vec2d> pointStrictlyInside(const std::vector<NURBSCurve2D>& loop) {
    double uMin = std::numeric_limits<double>::infinity(), uMax = -uMin, vMin = uMin, vMax = -uMin;
    for (const NURBSCurve2D& c : loop) {
        for (int k = 0; k <= 8; ++k) {
            const Vec2d p = at(c, k / 8.0);
            uMin = std::min(uMin, p.x);
            uMax = std::max(uMax, p.x);
            vMin = std::min(vMin, p.y);
            vMax = std::max(vMax, p.y);
        }
    }
    const double size = std::hypot(uMax - uMin, vMax - vMin);
    if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
    const std::vector<Vec2d> polygon = finePolygon(loop);
    for (double step :
         {widestInsideStep, widestInsideStep / 10, widestInsideStep / 100, widestInsideStep / 1000}) {
        for (const NURBSCurve2D& c : loop) {
            const ClosedRange r = c.parameterRange();
            const Vec2d mid = c.point((r.lower + r.upper) / 2);
            const Vec2d chord = c.point(r.lower + r.width() * 0.55) - c.point(r.lower + r.width() * 0.45);
            const Vec2d n = normalize(Vec2d{-chord.y, chord.x});
            if (n == Vec2d{0, 0}) continue;
            for (double side : {1.0, -1.0}) {
                const Vec2d p = mid + n * (side * step * size);
                if (windingNumber(p, polygon) != 0) return p;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zintrel::split
