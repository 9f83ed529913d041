#include "ZintrelCore/Boolean/SharedVertices.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "ZintrelCore/Base/SampledMinimum.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

// A stretch of a curve's or its (u, v) curve's parameter no wider than this share of its range (of
// 1 on a shorter range) has no width (parameter units): a vertex found that near an end of a curve
// lies at the end, not between, and a piece that narrow cannot be made (the curve maker refuses a
// piece 1e-10 wide and takes a cut within the curve's tolerance of an end for the end). Where a cut
// lies is judged in space first, by the distance the caller gives; this gap reaches farther only
// on a line longer than 5e4, where 1e-9 of it lies far inside the modelling tolerance of a part
// that large.
constexpr double noWidthShare = 1e-9;

double noWidthIn(ClosedRange range) { return noWidthShare * std::max(1.0, range.width()); }

// Every loop of a face, outer first, with the optional lists that travel with it.
struct LoopRef {
    std::vector<NURBSCurve>* curves;
    std::vector<SeamHint>* seamHints;                     // may be null
    std::vector<std::optional<CurveElementType>>* hints;  // may be null
    std::vector<NURBSCurve2D>* pcurves;                   // may be null (or not matching)
    bool outer;
};

std::vector<LoopRef> loopsOf(TrimmedFace& face) {
    std::vector<LoopRef> loops;
    const auto matching = [](auto* list, size_t count) {
        return list && list->size() == count ? list : nullptr;
    };
    loops.push_back(
        {&face.outerLoop,
         matching(face.outerLoopSeamHints ? &*face.outerLoopSeamHints : nullptr, face.outerLoop.size()),
         matching(face.outerLoopHints ? &*face.outerLoopHints : nullptr, face.outerLoop.size()),
         matching(face.outerLoopPcurves ? &*face.outerLoopPcurves : nullptr, face.outerLoop.size()), true});
    for (size_t h = 0; h < face.holes.size(); ++h) {
        auto* hints = face.holeHints && h < face.holeHints->size() ? &(*face.holeHints)[h] : nullptr;
        auto* pcurves = face.holePcurves && h < face.holePcurves->size() ? &(*face.holePcurves)[h] : nullptr;
        loops.push_back({&face.holes[h], nullptr, matching(hints, face.holes[h].size()),
                         matching(pcurves, face.holes[h].size()), false});
    }
    return loops;
}

// Calls visit(curves) for every loop of the face, outer first, without the list loopsOf makes (the
// passes that only read the curves run over every face of a result).
template <class Visit>
void forEachLoopCurves(TrimmedFace& face, Visit&& visit) {
    visit(face.outerLoop);
    for (std::vector<NURBSCurve>& hole : face.holes) visit(hole);
}

double chordLength(const NURBSCurve& curve) {
    const ClosedRange r = curve.parameterRange();
    double sum = 0;
    Vec3d last = curve.point(r.lower);
    for (int k = 1; k <= 8; ++k) {
        const Vec3d p = curve.point(r.lower + r.width() * k / 8);
        sum += length(p - last);
        last = p;
    }
    return sum;
}

bool isFinitePoint(Vec3d p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The vertices in a uniform grid of cells over their box, to find those within a curve's box by
// the cells the box overlaps alone: a solid's faces hold some thousand vertices, and a long edge's
// box or a column of holes would take in a good share of them by x alone. Points that are not
// finite are looked at by every search; a box that is not finite is searched by x over every point,
// sorted by x when such a box first comes (the callers gather what a search finds in no order).
class VerticesInCells {
public:
    explicit VerticesInCells(std::vector<Vec3d> points) : byX_(std::move(points)) {
        // The finite points, gathered apart only where some point is not finite.
        std::vector<Vec3d> finiteOnly;
        const bool allFinite = std::all_of(byX_.begin(), byX_.end(), isFinitePoint);
        if (!allFinite)
            for (const Vec3d& p : byX_) (isFinitePoint(p) ? finiteOnly : unplaced_).push_back(p);
        const std::vector<Vec3d>& finite = allFinite ? byX_ : finiteOnly;
        if (finite.empty()) return;
        const AABB bounds(finite);
        lo_ = bounds.min;
        perAxis_ = std::clamp(static_cast<int64_t>(std::cbrt(static_cast<double>(finite.size()))), int64_t{1},
                              int64_t{64});
        const Vec3d extent = bounds.max - bounds.min;
        const auto axis = static_cast<double>(perAxis_);
        cellsPerUnit_ = {extent.x > 0 ? axis / extent.x : 1, extent.y > 0 ? axis / extent.y : 1,
                         extent.z > 0 ? axis / extent.z : 1};
        // The cells' points one after another, each cell's from starts_[cell]; each point's cell
        // worked out once, for the count and the placing.
        std::vector<size_t> cellOfPoint;
        cellOfPoint.reserve(finite.size());
        for (const Vec3d& p : finite) cellOfPoint.push_back(cellOf(p));
        starts_.assign(static_cast<size_t>(perAxis_ * perAxis_ * perAxis_) + 1, 0);
        for (const size_t cell : cellOfPoint) ++starts_[cell + 1];
        for (size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        cells_.resize(finite.size());
        for (size_t n = 0; n < finite.size(); ++n) cells_[next[cellOfPoint[n]]++] = finite[n];
    }

    template <class Visit>
    void within(const AABB& box, Visit&& visit) const {
        if (!isFinitePoint(box.min) || !isFinitePoint(box.max)) {
            if (!sortedByX_) {
                std::sort(byX_.begin(), byX_.end(), [](Vec3d a, Vec3d b) { return a.x < b.x; });
                sortedByX_ = true;
            }
            auto it = std::lower_bound(byX_.begin(), byX_.end(), box.min.x,
                                       [](Vec3d p, double x) { return p.x < x; });
            for (; it != byX_.end() && it->x <= box.max.x; ++it) {
                if (boxHolds(box, *it)) visit(*it);
            }
            return;
        }
        for (const Vec3d& p : unplaced_)
            if (boxHolds(box, p)) visit(p);
        if (cells_.empty()) return;
        // A point in the box lies in a cell between those of the box's corners: the cell index
        // grows with the coordinate, rounding included.
        const std::array<int64_t, 3> from = indices(box.min);
        const std::array<int64_t, 3> to = indices(box.max);
        for (int64_t i = from[0]; i <= to[0]; ++i)
            for (int64_t j = from[1]; j <= to[1]; ++j)
                for (int64_t k = from[2]; k <= to[2]; ++k) {
                    const auto cell = static_cast<size_t>((i * perAxis_ + j) * perAxis_ + k);
                    for (size_t n = starts_[cell]; n < starts_[cell + 1]; ++n)
                        if (boxHolds(box, cells_[n])) visit(cells_[n]);
                }
    }

private:
    // Below 1 the cell is the first, and truncation is the floor from there on.
    int64_t index(double coordinate, double lo, double cellsPerUnit) const {
        const double at = (coordinate - lo) * cellsPerUnit;
        return !(at >= 1) ? 0 : at >= static_cast<double>(perAxis_) ? perAxis_ - 1 : static_cast<int64_t>(at);
    }
    std::array<int64_t, 3> indices(Vec3d p) const {
        return {index(p.x, lo_.x, cellsPerUnit_.x), index(p.y, lo_.y, cellsPerUnit_.y),
                index(p.z, lo_.z, cellsPerUnit_.z)};
    }
    size_t cellOf(Vec3d p) const {
        const std::array<int64_t, 3> at = indices(p);
        return static_cast<size_t>((at[0] * perAxis_ + at[1]) * perAxis_ + at[2]);
    }

    mutable std::vector<Vec3d> byX_;
    mutable bool sortedByX_ = false;
    std::vector<Vec3d> unplaced_;
    Vec3d lo_{0, 0, 0};
    Vec3d cellsPerUnit_{1, 1, 1};
    int64_t perAxis_ = 0;
    std::vector<size_t> starts_;
    std::vector<Vec3d> cells_;
};

// The parameters at which the curve passes a vertex strictly between its ends, ascending, those
// closer than `gap` in parameter or `distance` in space merged.
std::vector<double> cutsAlong(const NURBSCurve& curve, const VerticesInCells& vertices, double distance) {
    const AABB box = AABB(curve.controlPoints()).expanded(distance);
    const ClosedRange r = curve.parameterRange();
    const double gap = noWidthIn(r);
    const Vec3d start = curve.startPoint();
    const Vec3d end = curve.endPoint();
    std::vector<double> cuts;
    vertices.within(box, [&](Vec3d v) {
        if (length(v - start) < distance || length(v - end) < distance) return;
        const CurvePoint near = closestOnCurve(curve, v, 8);
        if (!(near.distance < distance) || near.param - r.lower < gap || r.upper - near.param < gap) return;
        cuts.push_back(near.param);
    });
    std::sort(cuts.begin(), cuts.end());
    // Vertices closer than the distance (copies of one point, a closed curve's middles) cut once.
    std::vector<double> merged;
    for (double c : cuts) {
        if (merged.empty() ||
            (c - merged.back() > gap && length(curve.point(c) - curve.point(merged.back())) >= distance))
            merged.push_back(c);
    }
    return merged;
}

// The parameter of the pcurve whose point on the surface is the vertex: the curve's own parameter
// where the two share it (as the pcurves of intersection pieces and of the builder do), else the
// nearest of 65 samples refined by ternary search between its neighbours.
std::optional<double> pcurveParameterAt(const NURBSCurve2D& pcurve, const NURBSSurface& surface, double param,
                                        Vec3d vertex, double distance) {
    const ClosedRange r = pcurve.parameterRange();
    const auto at = [&](double s) {
        const Vec2d uv = pcurve.point(s);
        return length(surface.point(uv.x, uv.y) - vertex);
    };
    if (param >= r.lower && param <= r.upper && at(param) < distance) return param;
    const double s = sampledMinimum(r, 64, at);
    if (at(s) < distance) return s;
    return std::nullopt;
}

// Cuts the loop's curves at the vertices on them; `pcurvesLost` when a pcurve could not be cut with
// its curve (the loop's pcurves are then left to the builder).
void cutLoop(LoopRef loop, const NURBSSurface& surface, const VerticesInCells& vertices, double distance,
             bool& pcurvesLost) {
    std::vector<std::vector<double>> cutsOf;
    cutsOf.reserve(loop.curves->size());
    for (const NURBSCurve& curve : *loop.curves) cutsOf.push_back(cutsAlong(curve, vertices, distance));
    if (std::all_of(cutsOf.begin(), cutsOf.end(), [](const auto& cuts) { return cuts.empty(); })) return;
    std::vector<NURBSCurve> curves;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> hints;
    std::vector<NURBSCurve2D> pcurves;
    bool keepPcurves = loop.pcurves != nullptr;
    for (size_t i = 0; i < loop.curves->size(); ++i) {
        const NURBSCurve& curve = (*loop.curves)[i];
        const std::vector<double>& cuts = cutsOf[i];
        const auto keepWhole = [&] {
            curves.push_back(curve);
            if (loop.seamHints) seamHints.push_back((*loop.seamHints)[i]);
            if (loop.hints) hints.push_back((*loop.hints)[i]);
            if (keepPcurves) pcurves.push_back((*loop.pcurves)[i]);
        };
        if (cuts.empty()) {
            keepWhole();
            continue;
        }
        const ClosedRange r = curve.parameterRange();
        std::vector<double> bounds{r.lower};
        bounds.insert(bounds.end(), cuts.begin(), cuts.end());
        bounds.push_back(r.upper);
        // The pcurve's parameters at the cuts.
        std::vector<double> pcurveBounds;
        if (keepPcurves) {
            const NURBSCurve2D& pcurve = (*loop.pcurves)[i];
            pcurveBounds.push_back(pcurve.parameterRange().lower);
            for (double c : cuts) {
                const auto s = pcurveParameterAt(pcurve, surface, c, curve.point(c), 10 * distance);
                if (!s) {
                    keepPcurves = false;
                    break;
                }
                pcurveBounds.push_back(*s);
            }
            pcurveBounds.push_back(pcurve.parameterRange().upper);
            // Every piece of the pcurve has some width: a pcurve that stops short of its curve's end
            // by less than the search distance meets a vertex there at its own end, and cut there it
            // would have an empty piece, which cannot be made.
            const double gap = noWidthIn(pcurve.parameterRange());
            const auto empty = std::adjacent_find(pcurveBounds.begin(), pcurveBounds.end(),
                                                  [&](double a, double b) { return !(b - a > gap); });
            if (keepPcurves && empty != pcurveBounds.end()) keepPcurves = false;
        }
        for (size_t k = 0; k + 1 < bounds.size(); ++k) {
            curves.push_back(curve.subCurve(bounds[k], bounds[k + 1]));
            if (loop.seamHints) seamHints.push_back((*loop.seamHints)[i]);
            if (loop.hints) hints.push_back(hintCutToPiece((*loop.hints)[i], curves.back()));
            if (keepPcurves)
                pcurves.push_back((*loop.pcurves)[i].subCurve(pcurveBounds[k], pcurveBounds[k + 1]));
        }
    }
    *loop.curves = std::move(curves);
    if (loop.seamHints) *loop.seamHints = std::move(seamHints);
    if (loop.hints) *loop.hints = std::move(hints);
    if (loop.pcurves) {
        if (keepPcurves) {
            *loop.pcurves = std::move(pcurves);
        } else {
            pcurvesLost = true;
        }
    }
}

// A point by the bits of its coordinates: a vertex of a solid read twice (as the end of an edge
// of two faces) gives the same bits both times.
struct PointBits {
    std::array<std::uint64_t, 3> bits;
    explicit PointBits(Vec3d p)
        : bits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)} {}
    auto operator<=>(const PointBits&) const = default;
};

// Which of the points are, by their bits, one of the solid's own: those that come from its faces
// (`own`) and those of the rest (`rest`, the others' places) that equal one of them. The smaller
// side is sorted and the other looked up in it: a cut body's own points are nearly all its points,
// and the rest the few a cut made.
std::vector<char> ownByBits(const std::vector<Vec3d>& points, const std::vector<size_t>& own,
                            const std::vector<size_t>& rest) {
    std::vector<char> isOwn(points.size(), 0);
    for (const size_t k : own) isOwn[k] = true;
    if (rest.empty()) return isOwn;
    if (own.size() <= rest.size()) {
        std::vector<PointBits> sorted;
        sorted.reserve(own.size());
        for (const size_t k : own) sorted.emplace_back(points[k]);
        std::sort(sorted.begin(), sorted.end());
        for (const size_t k : rest) {
            const bool found = std::binary_search(sorted.begin(), sorted.end(), PointBits(points[k]));
            isOwn[k] = static_cast<char>(found);
        }
        return isOwn;
    }
    std::vector<std::pair<PointBits, size_t>> sorted;
    sorted.reserve(rest.size());
    for (const size_t k : rest) sorted.emplace_back(PointBits(points[k]), k);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const size_t k : own) {
        const PointBits bits(points[k]);
        auto at = std::lower_bound(sorted.begin(), sorted.end(), bits,
                                   [](const auto& entry, const PointBits& b) { return entry.first < b; });
        for (; at != sorted.end() && at->first == bits; ++at) isOwn[at->second] = true;
    }
    return isOwn;
}

// Whether a point of the face set lies within the box of the control points of the face's loop
// curves (a flat face may reach beyond its surface's patch, whose parameters run on over the plane).
// The box grows point by point as AABB's constructor grows it over the same points in the same order.
void growOverControlPoints(std::optional<AABB>& net, const std::vector<NURBSCurve>& curves) {
    for (const NURBSCurve& c : curves) {
        for (const Vec3d& p : c.controlPoints()) {
            if (net) {
                net->include(p);
            } else {
                net = AABB(p, p);
            }
        }
    }
}

bool pointWithin(const std::optional<AABB>& net, const VerticesInCells& points, double distance) {
    if (!net) return true;
    const AABB box = net->expanded(distance);
    bool found = false;
    points.within(box, [&](Vec3d) { found = true; });
    return found;
}

bool pointNear(TrimmedFace& face, const VerticesInCells& points, double distance) {
    std::optional<AABB> net;
    forEachLoopCurves(face, [&](const std::vector<NURBSCurve>& curves) { growOverControlPoints(net, curves); });
    return pointWithin(net, points, distance);
}

// The same for one loop.
bool pointNearLoop(const std::vector<NURBSCurve>& curves, const VerticesInCells& points, double distance) {
    std::optional<AABB> net;
    growOverControlPoints(net, curves);
    return pointWithin(net, points, distance);
}

}  // namespace

std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance) {
    return cutLoopsAtSharedVertices(std::move(faces), distance, {});
}

std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance,
                                                  const std::vector<int>& carriedFrom) {
    return cutLoopsAtSharedVertices(std::move(faces), distance, carriedFrom, {});
}

std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance,
                                                  const std::vector<int>& carriedFrom,
                                                  const std::vector<WholeHoles>& wholeHoles) {
    const auto carried = [&](size_t f) { return f < carriedFrom.size() ? carriedFrom[f] : -1; };
    // The holes of face f taken over whole from a solid's face, where f is no carried face itself
    // (a carried face's holes are its own anyway); those naming a hole the face lacks are ignored.
    const auto wholeHolesOf = [&](size_t f) -> const WholeHoles* {
        if (f >= wholeHoles.size() || carried(f) >= 0 || wholeHoles[f].solid < 0 || wholeHoles[f].holes.empty())
            return nullptr;
        return &wholeHoles[f];
    };
    // The curves' end points (in a loop each curve ends where the next starts), each with the solid
    // it is an own point of by where it comes from (a face carried whole, or a hole taken over
    // whole) or -1, and the closed curves, in the same order.
    struct ClosedCurve {
        size_t face;
        size_t loop;  // 0 the outer loop, h + 1 hole h
        const NURBSCurve* curve;
    };
    std::vector<Vec3d> points;
    std::vector<int> solidOf;
    std::vector<ClosedCurve> closed;
    // Per face with whole holes, per loop (outer first): whether it holds a closed curve.
    std::vector<std::vector<bool>> loopHoldsClosed(faces.size());
    std::vector<int> loopSolid;
    for (size_t f = 0; f < faces.size(); ++f) {
        // Loop k of the face (hole k − 1): whole holes are its solid's, and every loop of a carried face.
        loopSolid.assign(1 + faces[f].holes.size(), carried(f));
        if (const WholeHoles* whole = wholeHolesOf(f)) {
            loopHoldsClosed[f].assign(1 + faces[f].holes.size(), false);
            for (size_t h : whole->holes)
                if (h < faces[f].holes.size()) loopSolid[h + 1] = whole->solid;
        }
        size_t loop = 0;
        forEachLoopCurves(faces[f], [&](const std::vector<NURBSCurve>& curves) {
            const size_t here = loop++;
            for (const NURBSCurve& c : curves) {
                const Vec3d start = c.startPoint();
                points.push_back(start);
                solidOf.push_back(loopSolid[here]);
                if (length(start - c.endPoint()) < distance && chordLength(c) > 2 * distance)
                    closed.push_back({f, here, &c});
            }
        });
    }
    const VerticesInCells ends(points);
    const size_t endCount = points.size();
    // The middles of the closed curves no end point cuts: those are halved there, and so are their copies.
    std::vector<bool> holdsClosed(faces.size(), false);
    for (const auto& [f, loop, c] : closed) {
        holdsClosed[f] = true;
        if (!loopHoldsClosed[f].empty()) loopHoldsClosed[f][loop] = true;
        if (!cutsAlong(*c, ends, distance).empty()) continue;
        const ClosedRange r = c->parameterRange();
        points.push_back(c->point((r.lower + r.upper) / 2));
    }
    // Without middles the end points are the points that cut.
    std::optional<VerticesInCells> withMiddles;
    if (points.size() > endCount) withMiddles.emplace(points);
    const VerticesInCells& cutPoints = withMiddles ? *withMiddles : ends;

    // A face carried whole from a solid: a closed solid's faces meet vertex to vertex, so its own
    // vertices lie on none of its edges between their ends, and a vertex of a piece that is one of
    // them (the ends of a hole no cut reached) cuts nothing either. Only the other points (and the
    // middles) are looked for near it.
    // Each solid's own points, by their bits: the ends of its carried faces and whole holes, and any
    // other end with the same bits.
    // A hole a piece took over whole is a loop of its solid's edges as well: its ends are that
    // solid's vertices, and it is looked at only where another point lies within its box.
    // Every solid a face is carried from, or a face took a hole of, has its list, however few its
    // points.
    int solids = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        solids = std::max(solids, carried(f) + 1);
        if (const WholeHoles* whole = wholeHolesOf(f))
            if (std::any_of(whole->holes.begin(), whole->holes.end(),
                            [&](size_t h) { return h < faces[f].holes.size(); }))
                solids = std::max(solids, whole->solid + 1);
    }
    std::vector<VerticesInCells> othersOf;
    for (int solid = 0; solid < solids; ++solid) {
        std::vector<size_t> own;
        std::vector<size_t> rest;
        for (size_t k = 0; k < endCount; ++k) (solidOf[k] == solid ? own : rest).push_back(k);
        const std::vector<char> isOwn = ownByBits(points, own, rest);
        std::vector<Vec3d> others;
        for (size_t k = 0; k < points.size(); ++k) {
            if (k >= endCount || !isOwn[k]) others.push_back(points[k]);
        }
        othersOf.emplace_back(std::move(others));
    }

    for (size_t f = 0; f < faces.size(); ++f) {
        TrimmedFace& face = faces[f];
        const int solid = carried(f);
        if (solid >= 0 && !holdsClosed[f] && !pointNear(face, othersOf[static_cast<size_t>(solid)], distance))
            continue;
        bool outerLost = false;
        std::vector<size_t> holesLost;
        std::vector<LoopRef> loops = loopsOf(face);
        // Loop k (hole k − 1) passed by: a whole hole with no closed curve and no other point near.
        std::vector<bool> passed(loops.size(), false);
        if (const WholeHoles* whole = wholeHolesOf(f)) {
            const VerticesInCells& others = othersOf[static_cast<size_t>(whole->solid)];
            for (size_t h : whole->holes) {
                if (h + 1 >= loops.size() || loopHoldsClosed[f][h + 1]) continue;
                passed[h + 1] = !pointNearLoop(face.holes[h], others, distance);
            }
        }
        for (size_t k = 0; k < loops.size(); ++k) {
            if (passed[k]) continue;
            bool lost = false;
            cutLoop(loops[k], face.surface, cutPoints, distance, lost);
            if (lost && loops[k].outer) outerLost = true;
            if (lost && !loops[k].outer) holesLost.push_back(k - 1);
        }
        // The builder fits what could not be cut.
        if (outerLost) face.outerLoopPcurves.reset();
        for (size_t h : holesLost) (*face.holePcurves)[h].clear();
        // A hint or pcurve list that did not match its loop before is left as it was; one that no
        // longer matches the cut loop is dropped.
        if (face.outerLoopSeamHints && face.outerLoopSeamHints->size() != face.outerLoop.size())
            face.outerLoopSeamHints.reset();
        if (face.outerLoopHints && face.outerLoopHints->size() != face.outerLoop.size())
            face.outerLoopHints.reset();
        if (face.outerLoopPcurves && face.outerLoopPcurves->size() != face.outerLoop.size())
            face.outerLoopPcurves.reset();
        for (size_t h = 0; h < face.holes.size(); ++h) {
            if (face.holeHints && h < face.holeHints->size() &&
                (*face.holeHints)[h].size() != face.holes[h].size())
                (*face.holeHints)[h].clear();
            if (face.holePcurves && h < face.holePcurves->size() &&
                (*face.holePcurves)[h].size() != face.holes[h].size())
                (*face.holePcurves)[h].clear();
        }
    }
    return faces;
}

}  // namespace zintrel
