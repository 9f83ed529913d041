#include "ZintrelCore/Boolean/ResultChecks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

struct Use {
    int64_t count = 0;
    int64_t forward = 0;
    // How far the uses' (u, v) curves stray from the edge at most, and the edge's size (see
    // `strayAllowed`).
    double stray = 0;
    double edgeSize = 0;
    // The edge and its curve, read at the first use: the second reads the same records.
    const Edge* edge = nullptr;
    const Curve* curve = nullptr;
    // The surfaces of the faces of the first two uses, whose sizes are worked out only for an edge
    // that strays too far for its own size alone to allow (see `strayAllowed`): a face's surface
    // is measured over all its control points, and nearly every edge lies close to its uses.
    std::array<const NURBSSurface*, 2> surfaces{nullptr, nullptr};
    // The middle of the edge's curve: both uses are judged against it, so it is evaluated once.
    Vec3d edgeMiddle;
    bool middleKnown = false;
    // The face of the first use and its (u, v) curve, whose ends are read only where a second use
    // lies in the same face (a seam, or a slit): most edges part two faces.
    std::optional<FaceID> face;
    const NURBSCurve2D* pcurve = nullptr;
};

// The (u, v) curve's ends.
std::pair<Vec2d, Vec2d> pcurveEnds(const NURBSCurve2D& pcurve) {
    const ClosedRange r = pcurve.parameterRange();
    return {pcurve.point(r.lower), pcurve.point(r.upper)};
}

// How far the (u, v) curve's ends (`first`, `last`) lie, on the surface, from the vertices its use
// starts and ends at, where either lies off its vertex by the loop tolerance (`endsOnVertex`): the
// larger of the two distances (infinite where a vertex is missing); nothing where both lie on them.
std::optional<double> endGap(Vec2d first, Vec2d last, const NURBSSurface& surface,
                             const IDMap<VertexID, Vertex>& vertices, const VertexID& start, const VertexID& end,
                             double loopTolerance) {
    const Vertex* from = vertices.find(start);
    const Vertex* to = vertices.find(end);
    if (!from || !to) return std::numeric_limits<double>::infinity();
    const Vec3d a = surface.point(first.x, first.y);
    const Vec3d b = surface.point(last.x, last.y);
    if (endsOnVertex(a, from->position, loopTolerance) && endsOnVertex(b, to->position, loopTolerance))
        return std::nullopt;
    return std::max(length(a - from->position), length(b - to->position));
}

// A face turned a whole turn bounds itself along the circles its profile's ends trace with no edge:
// its loop runs up the seam, steps along such a rim from one end of the turn's range to the other,
// and comes down the seam's other side. Where it steps, the face it meets there (the next section of
// the turned profile, or a piece of it) steps along the same circle: no edge pairs the two, so a face
// missing from the shell (a piece called outside that lies inside) leaves every edge used twice and
// every loop closed, yet the shell open along that rim. A circle shrunk to a point (a pole) bounds
// nothing.
struct Rim {
    Vec3d centre;
    Vec3d normal;
    double radius;
};

// The rim the loop steps along from `from` (where a (u, v) curve ends) to `to` (where the next
// begins), if it steps along one: across the whole of the turn's range (more than half the range, in
// u or in v) at one end of the other range (within `slack`), so not a seam crossed inside the face.
// The circle is found from four points of the surface's row there, evenly spread over the turn.
std::optional<Rim> rimOfStep(Vec2d from, Vec2d to, const NURBSSurface& surface, Vec2d slack) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto atAnEnd = [](double x, ClosedRange range, double within) {
        return rangeEndWithin(x, range, within) != RangeEnd::none;
    };
    std::array<Vec3d, 4> points;
    if (std::abs(to.x - from.x) > ru.width() / 2 && std::abs(to.y - from.y) <= slack.y &&
        atAnEnd(from.y, rv, slack.y)) {
        for (size_t k = 0; k < points.size(); ++k)
            points[k] = surface.point(ru.lower + ru.width() * static_cast<double>(k) / 4, from.y);
    } else if (std::abs(to.y - from.y) > rv.width() / 2 && std::abs(to.x - from.x) <= slack.x &&
               atAnEnd(from.x, ru, slack.x)) {
        for (size_t k = 0; k < points.size(); ++k)
            points[k] = surface.point(from.x, rv.lower + rv.width() * static_cast<double>(k) / 4);
    } else {
        return std::nullopt;
    }
    const Vec3d centre = (points[0] + points[1] + points[2] + points[3]) * 0.25;
    const double radius = length(points[0] - centre);
    const Vec3d across = cross(points[0] - centre, points[1] - centre);
    const double size = length(across);
    return Rim{centre, size > 0 ? across / size : Vec3d{0, 0, 0}, radius};
}

// Whether two rims are one circle within `within`: their centres and radii that close, and their
// planes tilted by no more than moves a point of the circle that far.
bool sameCircle(const Rim& a, const Rim& b, double within) {
    return length(a.centre - b.centre) <= within && std::abs(a.radius - b.radius) <= within &&
           length(cross(a.normal, b.normal)) * std::max(a.radius, b.radius) <= within;
}

// The slack of the checks that read a face's (u, v) curves' ends against each other and against the
// ends of its surface's ranges (rimOfStep, sameEnds), as a share of each range's width (parameter
// units): where a loop steps along a rim and where two uses of an edge have the same ends. What
// they tell apart lies half a range away (a step across the turn, a seam's other use), far beyond.
constexpr double uvEndSlackShare = 1e-3;

// Two uses of an edge in one face whose (u, v) curves have the same ends run along one curve of the
// parameter plane: the face lies on both sides of the edge, a slit of no width. A seam's two uses
// lie a period apart, however close in space.
bool sameEnds(const NURBSCurve2D& first, const NURBSCurve2D& second, Vec2d slack) {
    const auto near = [&](Vec2d p, Vec2d q) {
        return std::abs(p.x - q.x) <= slack.x && std::abs(p.y - q.y) <= slack.y;
    };
    const auto [firstFrom, firstTo] = pcurveEnds(first);
    const auto [from, to] = pcurveEnds(second);
    return (near(firstFrom, from) && near(firstTo, to)) || (near(firstFrom, to) && near(firstTo, from));
}

// A coedge's (u, v) curve runs along its edge within the fits' tolerance, a share of the size of
// the curve it was cut from, which lies on the surfaces of both faces beside the edge: a share of
// the smaller surface at most, however short the edge. Two curves between the same two vertices (a
// chord and the arc over it, where a flat cut takes a shallow sliver off a round face) lie apart by
// their sagitta, which shrinks with the edge, so the fixed distance alone lets a shallow one pass: a
// use may stray from its edge by no more than a share of the edge's own size or of that surface's,
// whichever is larger.
constexpr double edgeShare = 1e-3;
constexpr double surfaceShare = 1e-5;

double strayAllowed(double distance, double edgeSize, double smallerSurface) {
    return std::min(distance, std::max(surfaceShare * smallerSurface, edgeShare * edgeSize));
}

// The size a surface is measured by: the diagonal of its control points' box.
double surfaceSize(const NURBSSurface& surface) {
    return ssi::controlBox(surface).diagonalLength();
}

// Whether the use's stray is allowed, the surfaces measured only where the edge's own size does not
// settle it. The allowance is never below the least of `distance` and the edge's share, whatever the
// surfaces' sizes (a size that is not a number included), for an edge size that is a number.
bool strayWithinAllowance(const Use& use, double distance) {
    if (use.stray <= std::min(distance, edgeShare * use.edgeSize) && !std::isnan(use.edgeSize)) return true;
    double smallerSurface = std::numeric_limits<double>::infinity();
    for (const NURBSSurface* surface : use.surfaces)
        if (surface) smallerSurface = std::min(smallerSurface, surfaceSize(*surface));
    return use.stray <= strayAllowed(distance, use.edgeSize, smallerSurface);
}

// The uses of each edge met, in the order first met, filed by the edge in one open-addressed table
// sized for the uses the build made: a node per edge made this check's table cost as much as the
// evaluations it exists for.
class UsesOfEdges {
public:
    explicit UsesOfEdges(int64_t expectedUses) {
        const std::size_t edges = expectedUses > 0 ? static_cast<std::size_t>(expectedUses / 2 + 1) : 16;
        order_.reserve(edges);
        resize(std::bit_ceil(2 * edges));
    }

    // The use record of the edge, and whether the edge is met here for the first time.
    std::pair<Use*, bool> find(const EdgeID& edge) {
        if (2 * (order_.size() + 1) > slots_.size()) resize(2 * slots_.size());
        std::size_t at = slotOf(edge);
        if (slots_[at] != none) return {&order_[slots_[at]].second, false};
        slots_[at] = static_cast<std::uint32_t>(order_.size());
        order_.emplace_back(edge, Use{});
        return {&order_.back().second, true};
    }

    // Every edge with its uses, in the order first met.
    const std::vector<std::pair<EdgeID, Use>>& inOrder() const { return order_; }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    std::size_t slotOf(const EdgeID& edge) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(detail::saltedUUIDHash(edge.uuid())) & mask;
        while (slots_[at] != none && !(order_[slots_[at]].first == edge)) at = (at + 1) & mask;
        return at;
    }

    void resize(std::size_t count) {
        slots_.assign(count, none);
        for (std::size_t i = 0; i < order_.size(); ++i) slots_[slotOf(order_[i].first)] = static_cast<std::uint32_t>(i);
    }

    std::vector<std::pair<EdgeID, Use>> order_;
    std::vector<std::uint32_t> slots_;  // index into order_, or none
};

// The distance as a message shows it: three significant digits.
std::string distanceText(double distance) {
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), distance,
                                            std::chars_format::general, 3);
    return error == std::errc{} ? std::string(text.data(), end) : formatDouble(distance);
}

// The first rim, among those the faces step along, that does not bound exactly two of the steps
// (a pole bounds nothing and is left out): the face on its other side is missing, or doubled.
std::optional<std::string> firstUnpairedRim(const std::vector<Rim>& rims, double within) {
    for (size_t i = 0; i < rims.size(); ++i) {
        size_t partners = 0;
        for (size_t j = 0; j < rims.size(); ++j)
            if (j != i && sameCircle(rims[i], rims[j], within)) ++partners;
        if (partners == 1) continue;
        return "The rim of a face turned a whole turn, the circle of radius " + distanceText(rims[i].radius) +
               " about " + formatVector(rims[i].centre) + ", bounds " +
               (partners == 0 ? std::string("no other face") : std::to_string(partners) + " other faces");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> firstOpenEdge(const BRepDocument& store, const ShapeID& shape,
                                         int64_t expectedUses, double distance, double loopTolerance) {
    return firstOpenEdge(store, shape, expectedUses, distance, loopTolerance, {});
}

std::optional<std::string> firstOpenEdge(const BRepDocument& store, const ShapeID& shape,
                                         int64_t expectedUses, double distance, double loopTolerance,
                                         std::span<const LoopID> settledLoops) {
    // The maps are shared, not copied: records are read in place.
    const IDMap<VertexID, Vertex> vertices = store.allVertices();
    const IDMap<EdgeID, Edge> edges = store.allEdges();
    const IDMap<CoedgeID, Coedge> coedgeRecords = store.allCoedges();
    const IDMap<LoopID, Loop> loops = store.allLoops();
    const IDMap<FaceID, Face> faces = store.allFaces();
    const IDMap<SurfaceID, Surface> surfaces = store.allSurfaces();
    const IDMap<CurveID, Curve> curves = store.allCurves();
    const IDMap<Pcurve2DID, Pcurve2D> pcurves = store.allPcurves();
    const auto edgeText = [&](const Edge& edge) {
        const Vertex* start = vertices.find(edge.startVertex);
        const Vertex* end = vertices.find(edge.endVertex);
        if (!start || !end) return "Edge " + edge.id.description();
        return "Edge from " + formatVector(start->position) + " to " + formatVector(end->position);
    };

    // The uses of each edge in settled loops, counted before the walk: an edge used twice there lies
    // between two loops that stand as they stood in a solid this check passed, and its uses are not
    // measured on their faces again. A drilled plate is such loops but for the few a cut reaches.
    const std::unordered_set<LoopID> settled(settledLoops.begin(), settledLoops.end());
    UsesOfEdges settledUses(settled.empty() ? 0 : expectedUses);
    for (const LoopID& loopID : settled) {
        const Loop* loop = loops.find(loopID);
        if (!loop) continue;
        for (const CoedgeID& coedgeID : loop->coedges)
            if (const Coedge* coedge = coedgeRecords.find(coedgeID)) ++settledUses.find(coedge->edge).first->count;
    }

    // A closed solid uses each edge twice: room for every edge at once. The edges are kept as first
    // met, so the fault named is the first.
    UsesOfEdges uses(expectedUses);
    int64_t coedgeCount = 0;
    std::optional<std::string> openEnd;
    std::vector<Rim> rims;
    // The (u, v) curves' ends of the loop under way, in its order: where it steps.
    std::vector<std::pair<Vec2d, Vec2d>> loopEnds;
    for (const ShellID& shellID : store.shape(shape).shells) {
        for (const FaceID& faceID : store.shell(shellID).faces) {
            const Face* face = faces.find(faceID);
            const Surface* surface = face ? surfaces.find(face->surface) : nullptr;
            if (!surface) return "A face of the result is not in the store with its surface";
            const Vec2d slack{uvEndSlackShare * surface->geometry.parameterRangeU().width(),
                              uvEndSlackShare * surface->geometry.parameterRangeV().width()};
            for (size_t l = 0; l <= face->holeLoops.size(); ++l) {
                const Loop* loop = loops.find(l == 0 ? face->outerLoop : face->holeLoops[l - 1]);
                if (!loop || loop->coedges.empty()) return "A loop of a face of the result has no edges";
                const bool settledLoop = settled.contains(loop->id);
                std::optional<VertexID> previousEnd;
                std::optional<VertexID> firstStart;
                loopEnds.clear();
                for (const CoedgeID& coedgeID : loop->coedges) {
                    const Coedge* coedge = coedgeRecords.find(coedgeID);
                    if (!coedge) return "A coedge of the result is not in the store with its edge and curve";
                    // The edge's records are read at its first use, and kept for the second.
                    const auto [use, added] = uses.find(coedge->edge);
                    if (added) {
                        use->edge = edges.find(coedge->edge);
                        use->curve = use->edge ? curves.find(use->edge->curve) : nullptr;
                    }
                    const Edge* edge = use->edge;
                    const Curve* curve = use->curve;
                    if (!curve) return "A coedge of the result is not in the store with its edge and curve";
                    const VertexID start = coedge->isForward ? edge->startVertex : edge->endVertex;
                    const VertexID end = coedge->isForward ? edge->endVertex : edge->startVertex;
                    if (previousEnd && *previousEnd != start)
                        return edgeText(*edge) + " does not continue its loop";
                    if (!firstStart) firstStart = start;
                    previousEnd = end;
                    const Pcurve2D* pcurve = pcurves.find(coedge->pcurve);
                    if (!pcurve) return edgeText(*edge) + " has a use without a (u, v) curve";
                    const auto [first, last] = pcurveEnds(pcurve->geometry);
                    loopEnds.emplace_back(first, last);
                    // Measured on its face unless both uses of the edge lie in settled loops.
                    if (!settledLoop || settledUses.find(coedge->edge).first->count != 2) {
                        // The loop closes in the records; it closes on the face only where each (u, v)
                        // curve ends on the vertices its coedge names, within the distance the build
                        // joined ends by. Named after the faults of the records, which cause gaps too.
                        if (!openEnd) {
                            if (const std::optional<double> gap =
                                    endGap(first, last, surface->geometry, vertices, start, end, loopTolerance))
                                openEnd = edgeText(*edge) + " has a use whose (u, v) curve ends " +
                                          distanceText(*gap) + " from its vertex";
                        }
                        // The pcurve's middle and the curve's middle are the same point wherever the two
                        // share their parameters up to a reversal, as the builder's pcurves do; only a
                        // pcurve that strays from that is searched for along the curve.
                        const ClosedRange pr = pcurve->geometry.parameterRange();
                        const Vec2d uv = pcurve->geometry.point((pr.lower + pr.upper) / 2);
                        const Vec3d onFace = surface->geometry.point(uv.x, uv.y);
                        // The edge's size and middle are the same for both its uses: worked out at the
                        // first measured.
                        if (!use->middleKnown) {
                            use->middleKnown = true;
                            const ClosedRange er = edge->parameterRange();
                            use->edgeSize = AABB(curve->geometry.controlPoints()).diagonalLength();
                            use->edgeMiddle = curve->geometry.point((er.lower + er.upper) / 2);
                        }
                        // Judged at once against the fixed distance, and against the sizes once both
                        // faces beside the edge are known; only a middle off the edge's middle by more
                        // than the least that can be allowed is searched for along the curve.
                        double stray = length(use->edgeMiddle - onFace);
                        if (!(stray <= std::min(distance, edgeShare * use->edgeSize)))
                            stray = std::min(stray, closestOnCurve(curve->geometry, onFace, 8).distance);
                        if (!(stray <= distance))
                            return edgeText(*edge) + " has a use whose (u, v) curve runs elsewhere on its face";
                        use->stray = std::max(use->stray, stray);
                    }
                    if (added) {
                        use->face = faceID;
                        use->pcurve = &pcurve->geometry;
                    } else if (use->face == faceID && sameEnds(*use->pcurve, pcurve->geometry, slack)) {
                        return edgeText(*edge) + " bounds its face on both sides";
                    }
                    if (use->count < 2) use->surfaces[static_cast<size_t>(use->count)] = &surface->geometry;
                    ++use->count;
                    if (coedge->isForward) ++use->forward;
                    ++coedgeCount;
                }
                if (previousEnd != firstStart) return "A loop of a face of the result does not close";
                for (size_t k = 0; k < loopEnds.size(); ++k) {
                    const std::optional<Rim> rim =
                        rimOfStep(loopEnds[k].second, loopEnds[(k + 1) % loopEnds.size()].first,
                                  surface->geometry, slack);
                    if (rim && rim->radius > loopTolerance) rims.push_back(*rim);
                }
            }
        }
    }
    for (const auto& [edgeID, use] : uses.inOrder()) {
        const Edge& edge = *edges.find(edgeID);
        if (use.count != 2)
            return edgeText(edge) + " is used by " + std::to_string(use.count) +
                   (use.count == 1 ? " coedge" : " coedges");
        if (use.forward != 1) return edgeText(edge) + " is used twice in the same sense";
        if (!strayWithinAllowance(use, distance))
            return edgeText(edge) + " has a use whose (u, v) curve runs elsewhere on its face";
    }
    if (openEnd) return openEnd;
    if (auto rim = firstUnpairedRim(rims, loopTolerance)) return rim;
    if (coedgeCount != expectedUses) {
        return std::to_string(expectedUses - coedgeCount) +
               " curves given to the build made no edge: a closed edge bounds only one face";
    }
    return std::nullopt;
}

}  // namespace zintrel
