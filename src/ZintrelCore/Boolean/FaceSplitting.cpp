// Face splitting: the choice between whole face, islands and the split graph, and the assembly of
// the graph's cycles into sub-faces. The walk traces every bounded region of the cut face clockwise
// and the outline of every connected part of the graph counter-clockwise; the regions are the
// sub-faces' outer loops (never nested in one another, so two regions that merely touch stay two),
// the outline of the part holding the face's boundary is dropped, and the outline of any other part
// is a hole of the region around it. Holes of the face that some curve reaches are boundary curves
// of the graph, so their arcs bound the sub-faces; regions inside such a hole are no part of the
// face. Holes no curve reaches go whole to the sub-face holding them.
#include "ZintrelCore/Boolean/FaceSplitting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

using Hints = std::vector<std::optional<CurveElementType>>;
using OptionalHints = std::optional<Hints>;
using split::BoundaryCurve;
using split::CycleData;

// Curve ends closer than this (model units) chain into one loop: 100 tolerances, but loosely enough
// for traced curves that do not quite meet, 0.1 on models of some size. The loose floor is a fixed
// length, so on a face smaller than a few tenths it would chain ends that lie apart: there it is a
// hundredth of the face's size instead.
constexpr double chainFactor = 100;
constexpr double looseChainDistance = 0.1;
constexpr double chainDistanceOfFace = 0.01;

[[noreturn]] void refuse(std::string message) {
    throw BooleanError(BooleanError::SplittingFailure{std::move(message)});
}

// Runs a split. A curve or surface that cannot be evaluated, cut, reversed or built fails it: the
// face left whole (or a piece of it left out) would be a wrong solid reported as made.
template <class Split>
std::vector<SubFace> refusingFailures(Split&& split) {
    return ssi::handlingCurveFailures(split, [](const ZintrelError& error) -> std::vector<SubFace> {
        refuse(std::string("The curves of a face cannot be cut: ") + error.what());
    });
}

template <class Points>
bool finitePoints(const Points& points) {
    using Point = std::ranges::range_value_t<Points>;
    return std::all_of(points.begin(), points.end(), [](const Point& p) {
        if constexpr (std::is_same_v<Point, Vec2d>) {
            return std::isfinite(p.x) && std::isfinite(p.y);
        } else {
            return isFinite(p);
        }
    });
}

// Weights the stages can divide by: finite and positive.
bool usableWeights(std::span<const double> weights) {
    return std::all_of(weights.begin(), weights.end(), [](double w) { return std::isfinite(w) && w > 0; });
}

// Why the stages cannot evaluate the curve, if they cannot: fewer control points than its degree
// needs, or a point or weight that is not a finite number (a weight, not positive).
template <class Curve>
std::optional<std::string> unusable(const Curve& curve) {
    if (curve.degree() >= static_cast<int64_t>(curve.controlPoints().size()))
        return "has " + std::to_string(curve.controlPoints().size()) + " control points for degree " +
               std::to_string(curve.degree());
    if (!finitePoints(curve.controlPoints())) return std::string("has a control point that is not finite");
    if (!usableWeights(curve.weights())) return std::string("has a weight that is not finite and positive");
    return std::nullopt;
}

bool usableSurface(const NURBSSurface& surface) {
    const auto& points = surface.controlPoints();
    const auto& weights = surface.weights();
    return std::all_of(points.begin(), points.end(), [](const auto& row) { return finitePoints(row); }) &&
           std::all_of(weights.begin(), weights.end(), [](const auto& row) { return usableWeights(row); });
}

std::optional<CurveElementType> hintAt(const OptionalHints& hints, size_t i) {
    if (!hints || i >= hints->size()) return std::nullopt;
    return (*hints)[i];
}

template <class T>
void appendTo(std::optional<std::vector<T>>& list, T value) {
    if (!list) list.emplace();
    list->push_back(std::move(value));
}

// The curves of the given indices, in that order.
struct CurveSelection {
    std::vector<NURBSCurve2D> pcurves;
    std::vector<NURBSCurve> curves3D;
    OptionalHints hints;
};

CurveSelection select(const std::vector<size_t>& indices, const std::vector<NURBSCurve2D>& pcurves,
                      const std::vector<NURBSCurve>& curves3D, const OptionalHints& hints) {
    CurveSelection s;
    if (hints) s.hints.emplace();
    for (size_t i : indices) {
        s.pcurves.push_back(pcurves[i]);
        s.curves3D.push_back(curves3D[i]);
        if (hints) s.hints->push_back(hintAt(hints, i));
    }
    return s;
}

Vec3d unitNormal(const NURBSSurface& surface, Vec2d uv) {
    const auto d = surface.partialDerivatives(uv.x, uv.y);
    return normalize(cross(d.du, d.dv));
}

// An island loop ordered end to end from the chain's first curve.
struct IslandLoop {
    std::vector<NURBSCurve> curves3D;
    std::vector<NURBSCurve2D> uv;
    Hints hints;
};

// How far the point lies from the loop's curves, each searched from 17 samples (curves whose control
// box keeps farther than the nearest found so far are passed over).
double distanceToLoop(Vec2d point, const std::vector<NURBSCurve2D>& loop) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const NURBSCurve2D& curve : loop) {
        const std::optional<ControlBox> box = controlBox(curve);
        if (box && box->distanceTo(point) >= nearest) continue;
        nearest = std::min(nearest, length(curve.point(split::nearestParameter(curve, point, 16)) - point));
    }
    return nearest;
}

// Whether the closed loop lies inside the other, the two at most touching (islands of closed cuts):
// every point of the loop off the other answers alike, while one on it falls either way (the middle
// of a hole's circle touching a side's line). The middles and then the quarter points of the loop's
// curves are tried in turn, and the first that keeps clear of the other's curves is tested against
// them as they run. Where none keeps clear the loops coincide, and the first curve's middle decides.
bool loopInside(const std::vector<NURBSCurve2D>& loop, const std::vector<NURBSCurve2D>& other) {
    const NURBSCurve2D& first = loop.front();
    const Vec2d firstMiddle =
        first.point((first.parameterRange().lower + first.parameterRange().upper) * 0.5);
    const std::optional<ControlBox> box = loopControlBox(other);
    if (!box) return pointInsideUVTrimLoop(firstMiddle, other);
    // Clear by far more than the rounding of a point on the other loop.
    const double clearance = 1e3 * box->margin();
    for (const double f : {0.5, 0.25, 0.75}) {
        for (const NURBSCurve2D& curve : loop) {
            const ClosedRange r = curve.parameterRange();
            const Vec2d p = curve.point(r.lower + r.width() * f);
            if (box->distanceTo(p) > box->margin()) return false;
            if (distanceToLoop(p, other) > clearance) return UVLoopWinding(other).contains(p);
        }
    }
    return pointInsideUVTrimLoop(firstMiddle, other);
}

IslandLoop orderChain(const std::vector<int64_t>& chain, const std::vector<NURBSCurve2D>& pcurves,
                      const std::vector<NURBSCurve>& curves3D, const OptionalHints& hints, double chainTol) {
    IslandLoop loop;
    loop.curves3D.push_back(curves3D[chain.front()]);
    loop.uv.push_back(pcurves[chain.front()]);
    loop.hints.push_back(hintAt(hints, chain.front()));
    std::vector<int64_t> remaining(chain.begin() + 1, chain.end());
    while (const std::optional<NearestEnd> next =
               nearestEnd(loop.curves3D.back().endPoint(), remaining, curves3D, chainTol)) {
        const auto taken = remaining.begin() + static_cast<std::ptrdiff_t>(next->place);
        const NURBSCurve& c = curves3D[static_cast<size_t>(*taken)];
        loop.curves3D.push_back(next->atStart ? c : c.reversed());
        loop.uv.push_back(next->atStart ? pcurves[*taken] : pcurves[*taken].reversed());
        loop.hints.push_back(hintAt(hints, *taken));
        remaining.erase(taken);
    }
    // A curve left over would be a cut of the face that no piece has on its boundary.
    if (!remaining.empty()) refuse("Intersection curves inside a face do not close into one loop");
    return loop;
}

// Turns the island so it runs counter-clockwise seen from the face's outward side: counter-clockwise
// in (u, v) is counter-clockwise about Su × Sv, the outward normal where the face is forward, the
// sense the clean-up turns every loop of the result to (orientLoopsAboutNormal). An island closes in
// the parameter plane (one round a pole or across a seam goes to the graph), so its sense there is
// exact whatever the surface does under it. The loop's vector area against the surface normals
// summed along it answers only where that sense is none (its (u, v) area zero or not a number), and
// only where the two are not perpendicular (`arePerpendicular`), both being sums of samples: as the
// first answer it turned a window cut round more than about 240° of a cylinder's wall clockwise,
// the wall's normals along the window's straight sides then outweighing those along its arcs.
void orientIsland(IslandLoop& loop, const NURBSSurface& surface, bool isForward) {
    const double uvArea = split::boundarySignedArea(loop.uv);
    bool keep = true;
    if (std::isfinite(uvArea) && uvArea != 0) {
        keep = isForward == (uvArea > 0);
    } else {
        Vec3d c{0, 0, 0};
        for (const NURBSCurve& curve : loop.curves3D) c = c + curve.startPoint();
        c = c / static_cast<double>(loop.curves3D.size());
        Vec3d area{0, 0, 0};
        Vec3d normal{0, 0, 0};
        for (size_t k = 0; k < loop.curves3D.size(); ++k) {
            const NURBSCurve& curve = loop.curves3D[k];
            const ClosedRange r = curve.parameterRange();
            const ClosedRange ruv = loop.uv[k].parameterRange();
            for (int m = 0; m < 8; ++m) {
                area = area + cross(curve.point(r.lower + r.width() * m / 8) - c,
                                    curve.point(r.lower + r.width() * (m + 1) / 8) - c);
                normal =
                    normal + unitNormal(surface, loop.uv[k].point(ruv.lower + ruv.width() * (m + 0.5) / 8));
            }
        }
        if (!isForward) normal = -normal;
        if (isFinite(area) && isFinite(normal) && !arePerpendicular(area, normal))
            keep = dot(area, normal) > 0;
    }
    if (keep) return;
    loop.curves3D = split::reverseLoop(loop.curves3D);
    loop.uv = split::reverseUVLoop(loop.uv);
    std::reverse(loop.hints.begin(), loop.hints.end());
}

// Whether every chain closes in the parameter plane too: each end of each of its pcurves meets an end
// of another of its pcurves (or of itself) within the merge distance.
bool closedInParameterPlane(const std::vector<std::vector<int64_t>>& chains, const std::vector<NURBSCurve2D>& pcurves,
                            double mergeDistance) {
    for (const auto& chain : chains) {
        std::vector<Vec2d> ends;
        for (int64_t i : chain) {
            const ClosedRange r = pcurves[static_cast<size_t>(i)].parameterRange();
            ends.push_back(pcurves[static_cast<size_t>(i)].point(r.lower));
            ends.push_back(pcurves[static_cast<size_t>(i)].point(r.upper));
        }
        for (size_t a = 0; a < ends.size(); ++a) {
            const size_t partner = a ^ 1U;  // the other end of the same pcurve
            bool met = false;
            for (size_t b = 0; b < ends.size() && !met; ++b) {
                if (b == a || (b == partner && ends.size() > 2)) continue;
                met = length(ends[a] - ends[b]) < mergeDistance;
            }
            if (!met) return false;
        }
    }
    return true;
}

// Pushed, not listed in braces: a braced list would copy the face with every curve of it.
std::vector<SubFace> whole(const Face& face, const BRepDocument& document, Surface surface,
                           std::optional<ReadHoles>* readHoles) {
    std::vector<SubFace> one;
    one.push_back(faceToSubFace(face, document, std::move(surface), readHoles));
    return one;
}

// Island test of a closed curved face: every chain of curves must lie inside the boundary and reach
// at most one of the seam's two sides; a chain running round the surface from seam to seam cuts it
// into bands instead.
bool chainsAreIslands(const std::vector<std::vector<int64_t>>& chains, const BoundaryData& boundary,
                      const std::vector<NURBSCurve2D>& pcurves, double m) {
    for (const auto& chain : chains) {
        const NURBSCurve2D& middle = pcurves[chain[chain.size() / 2]];
        const ClosedRange r = middle.parameterRange();
        if (!pointInsideUVTrimLoop(middle.point((r.lower + r.upper) / 2), boundary.uvCurves)) return false;
        std::vector<size_t> touched;
        for (int64_t i : chain) {
            const ClosedRange ri = pcurves[i].parameterRange();
            for (double end : {ri.lower, ri.upper}) {
                const Vec2d p = pcurves[i].point(end);
                for (size_t l = 0; l < boundary.uvCurves.size(); ++l) {
                    if (boundary.seamHints[l] != SeamHint::start && boundary.seamHints[l] != SeamHint::end) continue;
                    // The distance to the seam curve itself: an end between samples of it still
                    // touches it.
                    if (split::distanceToUVCurve(boundary.uvCurves[l], p) < m &&
                        std::find(touched.begin(), touched.end(), l) == touched.end())
                        touched.push_back(l);
                }
            }
        }
        if (touched.size() > 1) return false;
    }
    return true;
}

void reverseRecord(CycleData& record) {
    record.loop3D = split::reverseLoop(record.loop3D);
    record.uvCurves = split::reverseUVLoop(record.uvCurves);
    std::reverse(record.seamHints.begin(), record.seamHints.end());
    std::reverse(record.curveHints.begin(), record.curveHints.end());
}

std::vector<int64_t> verticesOf(const CycleData& record, const std::vector<split::UVEdge>& edges) {
    std::vector<int64_t> vertices;
    for (int64_t e : record.edgeIndices) vertices.push_back(edges[e].startVertex);
    std::sort(vertices.begin(), vertices.end());
    return vertices;
}

bool shareVertex(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    std::vector<int64_t> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return !common.empty();
}

}  // namespace

double curveChainDistance(double t, const NURBSSurface& surface) {
    std::vector<Vec3d> points;
    for (const auto& row : surface.controlPoints()) points.insert(points.end(), row.begin(), row.end());
    const double size = points.empty() ? 0 : AABB(points).diagonalLength();
    const double loose = std::isfinite(size) ? std::min(looseChainDistance, chainDistanceOfFace * size) : looseChainDistance;
    return std::max(chainFactor * t, loose);
}

namespace {

// Loop boxes filed on a square grid of the parameter plane, each under the cells its box covers once
// grown by twice its rounding margin. pointInsideBoxedUVTrimLoop answers false, without drawing a
// polygon, for a point farther than that margin from the loop's box, so visiting only the loops
// filed under the point's cell (and those without a box, or with one too large or too far out to
// file) finds every loop that can hold the point. A box more than four cells across, or a grid
// without a usable cell size, is visited for every point, as a plain scan would. The cells filed
// into are counted out over the rectangle of cells the boxes cover, each cell's loops in one run of
// a single list (a face with many holes files each in a few cells, without a list per cell and
// without sorting); where that rectangle would hold many more cells than there are filings, the
// cells are made coarser until it does not. A coarser cell only visits more loops for a point:
// which loops hold it does not change.
class LoopBoxGrid {
public:
    LoopBoxGrid(const std::vector<std::optional<ControlBox>>& boxes, double cell)
        : cell_(std::isfinite(cell) && cell > 0 ? cell : 0), count_(boxes.size()) {
        std::vector<std::pair<Cell, Cell>> spans(boxes.size());
        std::vector<bool> filed(boxes.size(), false);
        for (;;) {
            everywhere_.clear();
            size_t filings = 0;
            Cell low{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()};
            Cell high{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
            for (size_t index = 0; index < boxes.size(); ++index) {
                const std::optional<ControlBox>& box = boxes[index];
                std::optional<Cell> lo;
                std::optional<Cell> hi;
                if (box) {
                    const double grow = 2 * box->margin();
                    lo = cellOf({box->lo.x - grow, box->lo.y - grow});
                    hi = cellOf({box->hi.x + grow, box->hi.y + grow});
                }
                filed[index] = lo && hi && hi->first - lo->first < maxCellsPerSide &&
                               hi->second - lo->second < maxCellsPerSide;
                if (!filed[index]) {
                    everywhere_.push_back(index);
                    continue;
                }
                spans[index] = {*lo, *hi};
                filings += static_cast<size_t>((hi->first - lo->first + 1) * (hi->second - lo->second + 1));
                low = {std::min(low.first, lo->first), std::min(low.second, lo->second)};
                high = {std::max(high.first, hi->first), std::max(high.second, hi->second)};
            }
            if (filings == 0) return;
            // Both spans are below 2·cellLimit, so their product is exact enough to compare.
            const double cells = (static_cast<double>(high.first - low.first) + 1) *
                                 (static_cast<double>(high.second - low.second) + 1);
            if (cells <= static_cast<double>(4 * filings + 64)) {
                fileInto(low, high, spans, filed);
                return;
            }
            cell_ *= 2;
        }
    }

    // Whether `test` holds for some loop that can hold the point (some loops may be tested twice).
    template <class Test>
    bool anyNear(Vec2d point, const Test& test) const {
        for (const size_t index : everywhere_)
            if (test(index)) return true;
        const std::optional<Cell> cell = cellOf(point);
        if (!cell) {
            for (size_t index = 0; index < count_; ++index)
                if (test(index)) return true;
            return false;
        }
        if (starts_.empty() || cell->first < low_.first || cell->first >= low_.first + rows_ ||
            cell->second < low_.second || cell->second >= low_.second + columns_)
            return false;
        const size_t at = slot(*cell);
        for (size_t k = starts_[at]; k < starts_[at + 1]; ++k)
            if (test(filed_[k])) return true;
        return false;
    }

private:
    using Cell = std::pair<int64_t, int64_t>;
    static constexpr int64_t maxCellsPerSide = 4;
    // Beyond this many cells from the origin a coordinate is not filed.
    static constexpr double cellLimit = 1e15;

    std::optional<Cell> cellOf(Vec2d point) const {
        if (cell_ == 0) return std::nullopt;
        const double i = std::floor(point.x / cell_);
        const double j = std::floor(point.y / cell_);
        if (!(std::abs(i) < cellLimit && std::abs(j) < cellLimit)) return std::nullopt;
        return Cell{static_cast<int64_t>(i), static_cast<int64_t>(j)};
    }

    size_t slot(Cell cell) const {
        return static_cast<size_t>((cell.first - low_.first) * columns_ + (cell.second - low_.second));
    }

    // Counts the filings per cell, then places each loop's index in the runs of its cells.
    void fileInto(Cell low, Cell high, const std::vector<std::pair<Cell, Cell>>& spans,
                  const std::vector<bool>& filed) {
        low_ = low;
        rows_ = high.first - low.first + 1;
        columns_ = high.second - low.second + 1;
        starts_.assign(static_cast<size_t>(rows_ * columns_) + 1, 0);
        const auto eachCell = [&](size_t index, const auto& visit) {
            const auto& [lo, hi] = spans[index];
            for (int64_t i = lo.first; i <= hi.first; ++i)
                for (int64_t j = lo.second; j <= hi.second; ++j) visit(slot({i, j}));
        };
        for (size_t index = 0; index < spans.size(); ++index)
            if (filed[index]) eachCell(index, [&](size_t at) { ++starts_[at + 1]; });
        for (size_t at = 1; at < starts_.size(); ++at) starts_[at] += starts_[at - 1];
        filed_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        for (size_t index = 0; index < spans.size(); ++index)
            if (filed[index]) eachCell(index, [&](size_t at) { filed_[next[at]++] = index; });
    }

    double cell_;
    size_t count_;
    std::vector<size_t> everywhere_;
    Cell low_{0, 0};
    int64_t rows_ = 0;
    int64_t columns_ = 0;
    // The loops filed under the cell at slot s: filed_[starts_[s]] up to filed_[starts_[s + 1]].
    std::vector<size_t> starts_;
    std::vector<size_t> filed_;
};

// The grid cell for a face's holes: the median of their boxes' larger sides (0, filing nothing,
// when no hole has a box of some size), so that a typical hole covers a few cells.
double typicalHoleSize(const std::vector<std::optional<ControlBox>>& boxes) {
    std::vector<double> sizes;
    for (const std::optional<ControlBox>& box : boxes) {
        if (!box) continue;
        const double size = std::max(box->hi.x - box->lo.x, box->hi.y - box->lo.y);
        if (std::isfinite(size) && size > 0) sizes.push_back(size);
    }
    if (sizes.empty()) return 0;
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
    return sizes[sizes.size() / 2];
}

// ---- The steps of islandSubFaces, in the order it takes them ------------------------------------------

// The intersection curves joined into closed chains (none without curves).
std::vector<std::vector<int64_t>> closedChains(const std::vector<NURBSCurve>& ssiCurves3D, size_t n, double chainTol) {
    std::vector<int64_t> indices(n);
    std::iota(indices.begin(), indices.end(), 0);
    std::vector<std::vector<int64_t>> chains;
    if (n > 0) {
        auto partition = partitionIntoClosedChains(indices, ssiCurves3D, chainTol);
        // Curves that do not close end inside the face: no island is bounded by them.
        if (!partition) refuse("Intersection curves inside a face do not close into loops");
        chains = std::move(*partition);
    }
    return chains;
}

// The face as read, without its own holes, which `ownHoles` receives to hand on below. `readHoles`,
// when given, holds the face's holes as extractExistingHoleLoopData read them (and is emptied).
SubFace pieceAroundIslands(const Face& face, const BRepDocument& document, const Surface& surface,
                           std::optional<HoleLoopData>* readHoles, HoleLoopData& ownHoles) {
    Face outerOnly = face;
    if (readHoles) outerOnly.holeLoops.clear();
    SubFace around = faceToSubFace(outerOnly, document, surface);
    if (readHoles) {
        if (std::optional<HoleLoopData>& holes = *readHoles) {
            ownHoles = std::move(*holes);
            holes.reset();
        }
    } else {
        const auto takeOut = [](auto& list) {
            auto taken = std::exchange(list, std::nullopt);
            return taken ? std::move(*taken) : typename decltype(taken)::value_type{};
        };
        ownHoles.holes3D = std::exchange(around.holes3D, {});
        ownHoles.holeSeamHints = takeOut(around.holeSeamHints);
        ownHoles.holeHints = takeOut(around.holeHints);
        ownHoles.holesUV = takeOut(around.holesUV);
    }
    return around;
}

// Each chain as an island loop run counter-clockwise seen from the face's outward side.
std::vector<IslandLoop> islandLoops(const std::vector<std::vector<int64_t>>& chains, const Face& face,
                                    const Surface& surface, const std::vector<NURBSCurve2D>& ssiPcurves,
                                    const std::vector<NURBSCurve>& ssiCurves3D, const OptionalHints& ssiCurveHints,
                                    double chainTol, double tolerance) {
    std::vector<IslandLoop> loops;
    for (const auto& chain : chains) {
        IslandLoop loop = orderChain(chain, ssiPcurves, ssiCurves3D, ssiCurveHints, chainTol);
        // An island of no area is no piece of the face, nor a hole in the piece around it.
        if (split::boundsNoArea(surface.geometry, loop.uv, loop.curves3D, tolerance)) continue;
        orientIsland(loop, surface.geometry, face.isForward);
        loops.push_back(std::move(loop));
    }
    return loops;
}

// Islands inside islands (a ring cut out of a face): each is a hole of the smallest island around
// it, and only the outermost (none here) are holes of the surrounding piece.
std::vector<std::optional<size_t>> smallestIslandsAround(const std::vector<IslandLoop>& loops) {
    std::vector<std::optional<size_t>> parent(loops.size());
    for (size_t i = 0; i < loops.size(); ++i) {
        double smallest = std::numeric_limits<double>::infinity();
        for (size_t j = 0; j < loops.size(); ++j) {
            if (j == i || !loopInside(loops[i].uv, loops[j].uv)) continue;
            const double area = std::abs(split::boundarySignedArea(loops[j].uv));
            if (area < smallest) {
                smallest = area;
                parent[i] = j;
            }
        }
    }
    return parent;
}

// The holes of the piece around the islands beside its 3D loops, gathered until they are set on it.
struct HolesAround {
    std::vector<std::vector<SeamHint>> seams;
    std::vector<Hints> hints;
    std::vector<std::vector<NURBSCurve2D>> uv;
    bool everyHoleHasUV = true;
};

// One sub-face per island, with the islands inside it as holes; the outermost islands are holes of
// the piece around them.
std::vector<SubFace> islandPieces(std::vector<IslandLoop>& loops, const std::vector<std::optional<size_t>>& parent,
                                  const Face& face, const Surface& surface, SubFace& around, HolesAround& holes) {
    const SurfaceType surfaceType = determineSurfaceType(surface, surface.geometryHint);
    // The island's edge bounds the piece around it the other way round, as every hole runs against
    // its outer loop: a hole run like the island would point the surrounding piece's side of the
    // edge into the island wherever the island itself is not kept.
    const auto addHole = [](SubFace& to, const IslandLoop& loop) {
        to.holes3D.push_back(split::reverseLoop(loop.curves3D));
        appendTo(to.holeSeamHints, std::vector<SeamHint>{});
        appendTo(to.holeHints, Hints(loop.hints.rbegin(), loop.hints.rend()));
        appendTo(to.holesUV, split::reverseUVLoop(loop.uv));
    };

    std::vector<SubFace> islands;
    for (size_t i = 0; i < loops.size(); ++i) {
        IslandLoop& loop = loops[i];
        if (!parent[i]) {
            around.holes3D.push_back(split::reverseLoop(loop.curves3D));
            holes.seams.emplace_back();
            holes.hints.emplace_back(loop.hints.rbegin(), loop.hints.rend());
            holes.uv.push_back(split::reverseUVLoop(loop.uv));
        }
        islands.push_back(SubFace{.surface = surface.geometry,
                                  .surfaceHint = surface.geometryHint,
                                  .outerLoop3D = loop.curves3D,
                                  .normalOutward = face.isForward,
                                  .surfaceType = surfaceType,
                                  .outerLoopSeamHints = std::nullopt,
                                  .outerLoopHints = loop.hints,
                                  .holes3D = {},
                                  .holeSeamHints = std::nullopt,
                                  .holeHints = std::nullopt,
                                  .outerLoopUV = loop.uv,
                                  .holesUV = std::nullopt});
    }
    for (size_t i = 0; i < loops.size(); ++i) {
        if (parent[i]) addHole(islands[*parent[i]], loops[i]);
    }
    return islands;
}

// The face's own holes go to the piece around the islands, or to the smallest island holding them:
// a cut round a hole of the face (a hub left standing round its bore) keeps the hole in the hub's
// piece, which is kept or dropped with it. The boxes of the islands and of the own holes are worked
// out once and filed on a grid: a face with many holes tests each one only against the islands and
// kept holes whose boxes lie near it, not against all. Box b is island b, or own hole b − islands;
// keptAt gives the place of each own hole kept around in the (u, v) holes, and one inside a hole
// kept before is no part of the face. `ownHoleBoxes`, when given, are the own holes' boxes as the
// split graph's boundary has them.
void placeOwnHoles(HoleLoopData& ownHoles, SubFace& around, HolesAround& holes, const std::vector<IslandLoop>& loops,
                   std::vector<SubFace>& islands, const std::vector<std::optional<ControlBox>>* ownHoleBoxes) {
    std::vector<std::vector<NURBSCurve>>& ownHoles3D = ownHoles.holes3D;
    std::vector<std::vector<NURBSCurve2D>>& ownHolesUV = ownHoles.holesUV;
    std::vector<std::vector<NURBSCurve2D>>& holesUV = holes.uv;
    const size_t islandCount = loops.size();
    std::vector<std::optional<ControlBox>> boxes;
    boxes.reserve(islandCount + ownHolesUV.size());
    for (const IslandLoop& loop : loops) boxes.push_back(loopControlBox(loop.uv));
    if (ownHoleBoxes) {
        boxes.insert(boxes.end(), ownHoleBoxes->begin(), ownHoleBoxes->end());
    } else {
        for (const auto& loop : ownHolesUV) boxes.push_back(loopControlBox(loop));
    }
    const auto ownBoxes = boxes.begin() + static_cast<std::ptrdiff_t>(islandCount);
    const LoopBoxGrid grid(boxes, typicalHoleSize({ownBoxes, boxes.end()}));
    std::vector<double> islandAreas;
    islandAreas.reserve(islandCount);
    for (const IslandLoop& loop : loops) islandAreas.push_back(std::abs(split::boundarySignedArea(loop.uv)));
    std::vector<std::optional<size_t>> keptAt(boxes.size());
    around.wholeHoles.reserve(around.wholeHoles.size() + ownHoles3D.size());
    around.holes3D.reserve(around.holes3D.size() + ownHoles3D.size());
    holes.seams.reserve(holes.seams.size() + ownHoles3D.size());
    holes.hints.reserve(holes.hints.size() + ownHoles3D.size());
    holesUV.reserve(holesUV.size() + ownHolesUV.size());
    for (size_t k = 0; k < ownHoles3D.size(); ++k) {
        const bool hasUV = k < ownHolesUV.size() && !ownHolesUV[k].empty();
        if (hasUV) {
            const NURBSCurve2D& first = ownHolesUV[k].front();
            const ClosedRange r = first.parameterRange();
            const Vec2d m = first.point((r.lower + r.upper) * 0.5);
            std::optional<size_t> island;
            const bool inKeptHole = grid.anyNear(m, [&](size_t b) {
                if (b < islandCount) {
                    if ((!island || islandAreas[b] < islandAreas[*island]) && loopInside(ownHolesUV[k], loops[b].uv))
                        island = b;
                    return false;
                }
                return keptAt[b] && pointInsideBoxedUVTrimLoop(m, holesUV[*keptAt[b]], boxes[b]);
            });
            if (island) {
                SubFace& to = islands[*island];
                to.wholeHoles.push_back(to.holes3D.size());
                to.holes3D.push_back(std::move(ownHoles3D[k]));
                appendTo(to.holeSeamHints, std::move(ownHoles.holeSeamHints[k]));
                appendTo(to.holeHints, std::move(ownHoles.holeHints[k]));
                appendTo(to.holesUV, std::move(ownHolesUV[k]));
                continue;
            }
            if (inKeptHole) continue;
            keptAt[islandCount + k] = holesUV.size();
            holesUV.push_back(std::move(ownHolesUV[k]));
        } else {
            holes.everyHoleHasUV = false;
        }
        around.wholeHoles.push_back(around.holes3D.size());
        around.holes3D.push_back(std::move(ownHoles3D[k]));
        holes.seams.push_back(std::move(ownHoles.holeSeamHints[k]));
        holes.hints.push_back(std::move(ownHoles.holeHints[k]));
    }
}

// The gathered holes set on the piece around the islands.
void setHoles(SubFace& around, HolesAround& holes) {
    if (!around.holes3D.empty()) {
        around.holeSeamHints = std::move(holes.seams);
        around.holeHints = std::move(holes.hints);
    }
    // A (u, v) hole list that leaves out some hole would pair loops with the wrong holes.
    if (holes.everyHoleHasUV) around.holesUV = presentUnlessEmpty(std::move(holes.uv));
}

// The pieces of a face that closed intersection curves cut islands out of: the piece around them
// first, then each island. `readHoles`, when given, holds the face's holes as
// extractExistingHoleLoopData read them (and is emptied): a face with many holes is not read twice;
// `readHoleBoxes` their boxes (`loopControlBox`), one per hole, when those are worked out already.
std::vector<SubFace> islandSubFaces(const Face& face, const BRepDocument& document, const Surface& surface,
                                    const std::vector<NURBSCurve2D>& ssiPcurves, const std::vector<NURBSCurve>& ssiCurves3D,
                                    const OptionalHints& ssiCurveHints, double tolerance,
                                    std::optional<HoleLoopData>* readHoles = nullptr,
                                    const std::vector<std::optional<ControlBox>>* readHoleBoxes = nullptr) {
    const double chainTol = curveChainDistance(tolerance, surface.geometry);
    const size_t n = std::min(ssiPcurves.size(), ssiCurves3D.size());
    const std::vector<std::vector<int64_t>> chains = closedChains(ssiCurves3D, n, chainTol);
    HoleLoopData ownHoles;
    const bool holesRead = readHoles && *readHoles;
    SubFace around = pieceAroundIslands(face, document, surface, readHoles, ownHoles);
    std::vector<IslandLoop> loops =
        islandLoops(chains, face, surface, ssiPcurves, ssiCurves3D, ssiCurveHints, chainTol, tolerance);
    HolesAround holes;
    std::vector<SubFace> islands = islandPieces(loops, smallestIslandsAround(loops), face, surface, around, holes);
    placeOwnHoles(ownHoles, around, holes, loops, islands, holesRead ? readHoleBoxes : nullptr);
    setHoles(around, holes);

    // Moved in one by one: a braced list would copy the piece around, with every hole of the face.
    std::vector<SubFace> result;
    result.reserve(islands.size() + 1);
    result.push_back(std::move(around));
    for (SubFace& island : islands) result.push_back(std::move(island));
    return result;
}

// ---- The steps of splitFace, in the order it takes them ----------------------------------------------

// Curves and a surface whose points or weights are not finite (weights not positive), or curves with
// no more control points than their degree, cannot be cut: each is refused by name.
void refuseUnusableInputs(const std::vector<NURBSCurve2D>& ssiPcurves,
                          const std::vector<NURBSCurve>& ssiCurves3D, size_t n, const Surface& surface) {
    for (size_t i = 0; i < n; ++i) {
        std::optional<std::string> fault = unusable(ssiPcurves[i]);
        const char* which = "parameter curve";
        if (!fault) {
            fault = unusable(ssiCurves3D[i]);
            which = "curve";
        }
        if (fault)
            refuse("Intersection " + std::string(which) + " " + std::to_string(i) + " on a face " + *fault);
    }
    if (!usableSurface(surface.geometry))
        refuse("The surface of a face to cut has a control point or weight that is not finite and positive");
}

// On a surface with a pole, whether the cuts are islands: a loop that closes in space but not in the
// parameter plane runs across the seam, round a pole: cut out as an island it would leave the pole
// and the seam through it in the piece around it, so the graph, which cuts the seam where the loop
// crosses it, decides.
bool islandsRoundPole(const AnalyticSurfaceKind& kind, const Surface& surface,
                      const std::vector<int64_t>& all, const std::vector<NURBSCurve2D>& ssiPcurves,
                      const std::vector<NURBSCurve>& ssiCurves3D, double chainTol, double t) {
    if (!hasDegeneratePoles(kind, surface.geometryHint)) return false;
    const auto chains = partitionIntoClosedChains(all, ssiCurves3D, chainTol);
    return chains && closedInParameterPlane(*chains, ssiPcurves, booleanMergeDistance(t));
}

// On a cylinder, sphere or cone, whether the cuts are islands: two or more closed chains, each inside
// the boundary and reaching at most one side of the seam.
bool islandsOnRoundFace(const AnalyticSurfaceKind& kind, const std::vector<int64_t>& all,
                        const std::vector<NURBSCurve2D>& ssiPcurves,
                        const std::vector<NURBSCurve>& ssiCurves3D, double chainTol,
                        const BoundaryData& boundary, double m) {
    const bool curved = std::holds_alternative<AnalyticSurfaceKind::Cylinder>(kind.value()) ||
                        std::holds_alternative<AnalyticSurfaceKind::Sphere>(kind.value()) ||
                        std::holds_alternative<AnalyticSurfaceKind::Cone>(kind.value());
    if (!curved) return false;
    const auto chains = partitionIntoClosedChains(all, ssiCurves3D, chainTol);
    return chains && chains->size() >= 2 && chainsAreIslands(*chains, boundary, ssiPcurves, m);
}

// The boundary of the cut graph: the outer loop's curves, then each hole's (when its (u, v) data is
// complete) but those of the holes no cut comes near; `loops` gives each loop's range in `curves`,
// the outer loop's first (a hole kept apart has an empty one).
struct GraphBoundary {
    std::vector<BoundaryCurve> curves;
    std::vector<std::pair<int64_t, int64_t>> loops;
    double faceArea = 0;  // the outer loop's signed area in the parameter plane, rims included
    std::optional<HoleLoopData> holes;
    // The holes' (u, v) curves, moved out of `holes` and copied once into `curves` (those of holes
    // kept apart, not).
    std::vector<std::vector<NURBSCurve2D>> holesUV;
    // The boxes of `curves` and of every hole, for every stage of the split that screens by them.
    split::BoundaryBoxes boxes;
    // By hole: kept out of `curves`, its 3D curves left in `holes`.
    std::vector<bool> apart;

    // The 3D curves of hole h, moved out of `curves` (or `holes`): where a hole goes whole to a piece.
    std::vector<NURBSCurve> takeHoleCurves3D(size_t h) {
        if (apart[h]) return std::move(holes->holes3D[h]);
        std::vector<NURBSCurve> loop;
        loop.reserve(static_cast<size_t>(loops[h + 1].second - loops[h + 1].first));
        for (int64_t i = loops[h + 1].first; i < loops[h + 1].second; ++i)
            loop.push_back(std::move(curves[static_cast<size_t>(i)].curve3D));
        return loop;
    }
};

// Whether no cut comes near the hole, so that it takes no part in the graph and goes whole to the
// piece holding it, as a hole no cut reaches does: its box lies farther from every cut's box than
// any test of the split points reaches (twice the merge distance, beyond both rounding margins), no
// curve of it runs along a seam (whose cuts the seam's other side shares), and no cut is a segment
// where a curve of it is one (two segments are crossed in closed form however far apart). A face
// with many holes, cut near one of them, reads the others and tests their boxes, nothing more.
bool holeApartFromCuts(const std::optional<ControlBox>& box, const std::vector<NURBSCurve2D>& hole,
                       const std::vector<SeamHint>& seams, const std::vector<std::optional<ControlBox>>& cutBoxes,
                       const std::vector<NURBSCurve2D>& ssiPcurves, double m) {
    if (!box) return false;
    if (std::any_of(seams.begin(), seams.end(), [](SeamHint seam) { return seam != SeamHint::none; })) return false;
    const bool segments = std::any_of(hole.begin(), hole.end(), [](const NURBSCurve2D& c) { return isSegment(c); });
    for (size_t i = 0; i < cutBoxes.size(); ++i) {
        if (!cutBoxes[i] || !(cutBoxes[i]->gapTo(*box) > 2 * m)) return false;
        if (segments && isSegment(ssiPcurves[i])) return false;
    }
    return true;
}

// Reads the outer loop into the graph's boundary, with the rims it steps along, and then the holes
// (as `readHoles` has them, where given; the cuts' boxes tell which are kept apart); a hole without
// (u, v) curves could neither bound a piece nor be handed to one, so it is refused.
GraphBoundary graphBoundary(const Face& face, const BRepDocument& document, const Surface& surface,
                            const BoundaryData& boundary, const std::vector<NURBSCurve2D>& ssiPcurves, double m,
                            std::optional<ReadHoles>* readHoles) {
    GraphBoundary graph;
    std::vector<BoundaryCurve>& curves = graph.curves;
    const size_t outerCount = boundary.uvCurves.size();
    for (size_t i = 0; i < outerCount; ++i) {
        curves.push_back(
            {boundary.uvCurves[i], boundary.curves3D[i], boundary.seamHints[i], boundary.curveHints[i]});
        // Where the loop steps along a rim of a fully revolved face, the rim joins the graph.
        const size_t next = (i + 1) % outerCount;
        const ClosedRange here = boundary.uvCurves[i].parameterRange();
        const ClosedRange there = boundary.uvCurves[next].parameterRange();
        if (auto rim =
                split::latentRim(surface.geometry, boundary.uvCurves[i].point(here.upper),
                                 boundary.uvCurves[next].point(there.lower), boundary.curves3D[i].endPoint(),
                                 boundary.curves3D[next].startPoint(), m))
            curves.push_back(std::move(*rim));
    }
    graph.loops.emplace_back(0, static_cast<int64_t>(curves.size()));
    std::vector<NURBSCurve2D> outerWithRims;
    for (const BoundaryCurve& c : curves) outerWithRims.push_back(c.uv);
    graph.faceArea = split::boundarySignedArea(outerWithRims);
    std::vector<std::optional<ControlBox>>& curveBoxes = graph.boxes.curves;
    for (const BoundaryCurve& c : curves) curveBoxes.push_back(controlBox(c.uv));
    const bool holesRead = readHoles && *readHoles;
    graph.holes = holesRead ? std::exchange((*readHoles)->holes, std::nullopt)
                            : extractExistingHoleLoopData(face, document);
    std::optional<HoleLoopData>& holes = graph.holes;
    if (holes && holes->holesUV.empty()) refuse("A hole of a face to cut has no parameter curves");
    // The holes' curves move into the graph's boundary list (their (u, v) curves into holesUV,
    // copied once into the list): a face with many holes is not copied over and again. They
    // are handed back (`takeHoleCurves3D`) where a hole goes whole to a piece.
    if (holes && !holes->holesUV.empty()) {
        graph.holesUV = std::move(holes->holesUV);
        std::vector<std::optional<ControlBox>> cutBoxes;
        cutBoxes.reserve(ssiPcurves.size());
        for (const NURBSCurve2D& pcurve : ssiPcurves) cutBoxes.push_back(controlBox(pcurve));
        const size_t holeCount = holes->holes3D.size();
        graph.apart.assign(holeCount, false);
        graph.loops.reserve(1 + holeCount);
        if (holesRead) {
            graph.boxes.holes = std::move((*readHoles)->boxes);
        } else {
            for (const std::vector<NURBSCurve2D>& hole : graph.holesUV) graph.boxes.holes.push_back(loopControlBox(hole));
        }
        for (size_t h = 0; h < holeCount; ++h) {
            const int64_t begin = static_cast<int64_t>(curves.size());
            if (holeApartFromCuts(graph.boxes.holes[h], graph.holesUV[h], holes->holeSeamHints[h], cutBoxes,
                                  ssiPcurves, m)) {
                graph.apart[h] = true;
                graph.loops.emplace_back(begin, begin);
                continue;
            }
            for (const NURBSCurve2D& c : graph.holesUV[h]) curveBoxes.push_back(controlBox(c));
            for (size_t i = 0; i < holes->holes3D[h].size(); ++i)
                curves.push_back({graph.holesUV[h][i], std::move(holes->holes3D[h][i]),
                                  holes->holeSeamHints[h][i], holes->holeHints[h][i]});
            graph.loops.emplace_back(begin, static_cast<int64_t>(curves.size()));
        }
    }
    return graph;
}

// Where the cuts and the boundary cut each other. `excluded` marks the curves that run along the
// boundary or lie outside the face; `kept` lists the others.
struct CutPoints {
    std::vector<bool> excluded;
    bool anySSI = false;       // some cut of an intersection curve
    bool anyBoundary = false;  // some cut of a boundary curve
    std::vector<size_t> kept;
};

CutPoints cutPoints(split::SplitWork& work, const GraphBoundary& graph,
                    const std::vector<NURBSCurve2D>& ssiPcurves, const std::vector<NURBSCurve>& ssiCurves3D,
                    const std::optional<std::vector<TriplePointSplit>>& additionalSplitPoints,
                    const BoundaryData& boundary, size_t n) {
    CutPoints cuts;
    cuts.excluded = split::gatherSplitPoints(work, graph.curves, ssiPcurves, ssiCurves3D,
                                             additionalSplitPoints, boundary.uvCurves, graph.holesUV, graph.boxes);
    split::shareRimCuts(work, graph.curves);
    split::shareSeamCuts(work, graph.curves);
    cuts.anySSI =
        std::any_of(work.splitInfos.begin(), work.splitInfos.end(), [](const auto& s) { return s.isSSI; });
    cuts.anyBoundary =
        std::any_of(work.splitInfos.begin(), work.splitInfos.end(), [](const auto& s) { return !s.isSSI; });
    for (size_t i = 0; i < n; ++i) {
        if (!cuts.excluded[i]) cuts.kept.push_back(i);
    }
    return cuts;
}

// How the face is cut once the cut points are known.
enum class CutLayout { islands, whole, graph };

// Cuts that meet no boundary are islands where they close into loops of their own; where they close
// only as a network (a line along which the face touches the other solid runs across an island from
// side to side), the graph splits the face along them. Where no curve cuts the face (every curve runs
// along the boundary or lies outside it), the face whole is exactly what it is, or the closed loops
// the curves make are islands; a cut inside the face that neither closes nor meets anything is
// refused, since the face whole would ignore it.
CutLayout cutLayout(const CutPoints& cuts, const std::vector<NURBSCurve>& ssiCurves3D, double chainTol) {
    std::vector<int64_t> keptIndices(cuts.kept.begin(), cuts.kept.end());
    if (cuts.anySSI && !cuts.anyBoundary && partitionIntoClosedChains(keptIndices, ssiCurves3D, chainTol))
        return CutLayout::islands;
    if (cuts.anySSI) return CutLayout::graph;
    if (cuts.kept.empty()) return CutLayout::whole;
    if (partitionIntoClosedChains(keptIndices, ssiCurves3D, chainTol)) return CutLayout::islands;
    refuse("Intersection curves inside a face neither close nor meet its boundary");
}

// The islands of the kept curves. The holes already read go back together to the islands' builder
// (the last use of them and of the graph's boundary).
std::vector<SubFace> islandsOfKeptCuts(const Face& face, const BRepDocument& document, const Surface& surface,
                                       const CutPoints& cuts, const std::vector<NURBSCurve2D>& ssiPcurves,
                                       const std::vector<NURBSCurve>& ssiCurves3D,
                                       const OptionalHints& ssiCurveHints, GraphBoundary& graph, double t) {
    const CurveSelection s = select(cuts.kept, ssiPcurves, ssiCurves3D, ssiCurveHints);
    std::optional<HoleLoopData>& holes = graph.holes;
    if (holes && !graph.holesUV.empty()) {
        for (size_t h = 0; h < holes->holes3D.size(); ++h) holes->holes3D[h] = graph.takeHoleCurves3D(h);
        holes->holesUV = std::move(graph.holesUV);
    }
    return islandSubFaces(face, document, surface, s.pcurves, s.curves3D, s.hints, t, &holes, &graph.boxes.holes);
}

// The holes of the face that no curve reaches (true, by loop; the outer loop is never skipped): the
// others are part of the graph.
std::vector<bool> holesNoCutReaches(const split::SplitWork& work,
                                    const std::vector<std::pair<int64_t, int64_t>>& loops) {
    std::vector<bool> skipLoop(loops.size(), false);
    for (size_t l = 1; l < loops.size(); ++l) {
        skipLoop[l] = std::none_of(work.splitInfos.begin(), work.splitInfos.end(), [&](const auto& s) {
            return !s.isSSI && s.curveIndex >= loops[l].first && s.curveIndex < loops[l].second;
        });
    }
    return skipLoop;
}

// The graph's edges: the boundary's, cut at the cut points, then the kept curves'.
void addGraphEdges(split::SplitWork& work, const GraphBoundary& graph, const std::vector<bool>& skipLoop,
                   const CutPoints& cuts, const std::vector<NURBSCurve2D>& ssiPcurves,
                   const std::vector<NURBSCurve>& ssiCurves3D, const OptionalHints& hints, size_t n,
                   int64_t nb) {
    // The ends of the cuts, where they may stop on a bridge of the boundary (at a pole).
    std::vector<split::UVVertex> curveEnds;
    for (size_t i = 0; i < n; ++i) {
        if (cuts.excluded[i]) continue;
        const ClosedRange r = ssiPcurves[i].parameterRange();
        const ClosedRange r3 = ssiCurves3D[i].parameterRange();
        curveEnds.push_back({ssiPcurves[i].point(r.lower), ssiCurves3D[i].point(r3.lower)});
        curveEnds.push_back({ssiPcurves[i].point(r.upper), ssiCurves3D[i].point(r3.upper)});
    }
    split::addBoundaryEdges(work, graph.curves, graph.loops, skipLoop, curveEnds);
    split::addIntersectionEdges(work, nb, ssiPcurves, ssiCurves3D, hints ? *hints : Hints(n), cuts.excluded);
}

// The graph's minimal cycles as loops in the parameter plane and in space; a graph without one is
// refused.
std::vector<CycleData> graphCycles(const Surface& surface, split::SplitWork& work, double t) {
    const auto cycles = split::findMinimalCycles(work.vertices, work.edges, t);
    if (cycles.empty()) refuse("The cut graph of a face has no loops");
    return split::cycleRecords(surface.geometry, work, cycles);
}

// The cycles sorted into regions (clockwise; the largest first) and outlines (counter-clockwise).
struct RegionsAndOutlines {
    std::vector<CycleData> regions;
    std::vector<CycleData> outlines;
};

// Whether the region lies beyond the face's outer loop: it runs pieces of that loop only on their
// far side. A loop that touches itself (round a hole that touches a side of the face, walked into
// the outer loop) closes off an area of no part of the face, which the walk gives as a region like
// any other. A region of the face runs the loop's pieces against the loop where the loop runs
// counter-clockwise (regions run clockwise), along it otherwise; one beside a slit may run a piece
// either way, and so counts as beyond only where it runs none the face's way.
bool beyondTheOuterLoop(const CycleData& region, const std::vector<split::UVEdge>& edges, double faceArea) {
    const int faceWay = faceArea > 0 ? -1 : 1;
    bool farSide = false;
    for (const int64_t e : region.edgeIndices) {
        const int sense = edges[static_cast<size_t>(e)].outerLoopSense;
        if (sense == faceWay) return false;
        farSide = farSide || sense == -faceWay;
    }
    return farSide;
}

// The outline of the face's own boundary goes, and so do the regions inside a hole of the face or
// beyond its outer loop; no region left is refused.
RegionsAndOutlines regionsAndOutlines(std::vector<CycleData> records, double faceArea,
                                      const std::vector<std::vector<NURBSCurve2D>>& holesUV,
                                      const std::vector<split::UVEdge>& edges) {
    RegionsAndOutlines found;
    std::vector<CycleData>& regions = found.regions;
    std::vector<CycleData>& outlines = found.outlines;
    for (CycleData& r : records) (r.area < 0 ? regions : outlines).push_back(std::move(r));
    if (!outlines.empty()) {
        size_t closest = 0;
        for (size_t i = 1; i < outlines.size(); ++i) {
            if (std::abs(std::abs(outlines[i].area) - std::abs(faceArea)) <
                std::abs(std::abs(outlines[closest].area) - std::abs(faceArea)))
                closest = i;
        }
        outlines.erase(outlines.begin() + static_cast<std::ptrdiff_t>(closest));
    }
    std::erase_if(regions, [&](const CycleData& r) { return beyondTheOuterLoop(r, edges, faceArea); });
    // Regions inside a hole of the face are no part of it.
    std::vector<std::vector<Vec2d>> holePolygons;
    for (const auto& hole : holesUV) holePolygons.push_back(split::finePolygon(hole));
    std::erase_if(regions, [&](const CycleData& r) {
        if (holePolygons.empty()) return false;
        const std::optional<Vec2d> p = split::pointStrictlyInside(r.uvCurves);
        return p && std::any_of(holePolygons.begin(), holePolygons.end(),
                                [&](const auto& hole) { return windingNumber(*p, hole) != 0; });
    });
    std::stable_sort(regions.begin(), regions.end(), [](const CycleData& a, const CycleData& b) {
        return std::abs(a.area) > std::abs(b.area);
    });
    if (regions.empty()) refuse("No piece of a face is left once it is cut");
    return found;
}

// Each other outline is a hole of the smallest region holding it that it does not touch; the holes
// by region.
std::vector<std::vector<CycleData>> holesOfRegions(const std::vector<CycleData>& regions,
                                                   std::vector<CycleData>& outlines,
                                                   const std::vector<split::UVEdge>& edges) {
    std::vector<std::vector<CycleData>> regionHoles(regions.size());
    for (CycleData& outline : outlines) {
        if (outline.uvCurves.empty()) continue;
        const std::vector<int64_t> own = verticesOf(outline, edges);
        const Vec2d q = outline.uvCurves.front().point(outline.uvCurves.front().parameterRange().lower);
        std::optional<size_t> parent;
        for (size_t k = 0; k < regions.size(); ++k) {
            if (shareVertex(own, verticesOf(regions[k], edges))) continue;
            if (pointInsideUVTrimLoop(q, regions[k].uvCurves)) parent = k;  // later ones are smaller
        }
        if (parent) regionHoles[*parent].push_back(std::move(outline));
    }
    return regionHoles;
}

// One sub-face per region, with its holes. Outer loops run like the face's boundary, holes against it.
std::vector<SubFace> subFacesOfRegions(const Face& face, const Surface& surface,
                                       std::vector<CycleData>& regions,
                                       std::vector<std::vector<CycleData>>& regionHoles, double faceArea) {
    const SurfaceType surfaceType = determineSurfaceType(surface, surface.geometryHint);
    std::vector<SubFace> subFaces;
    for (size_t k = 0; k < regions.size(); ++k) {
        CycleData& region = regions[k];
        if (faceArea > 0) reverseRecord(region);
        SubFace sub{.surface = surface.geometry,
                    .surfaceHint = surface.geometryHint,
                    .outerLoop3D = std::move(region.loop3D),
                    .normalOutward = face.isForward,
                    .surfaceType = surfaceType,
                    .outerLoopSeamHints = presentUnlessEmpty(std::move(region.seamHints)),
                    .outerLoopHints = presentUnlessEmpty(std::move(region.curveHints)),
                    .holes3D = {},
                    .holeSeamHints = std::nullopt,
                    .holeHints = std::nullopt,
                    .outerLoopUV = std::move(region.uvCurves),
                    .holesUV = std::nullopt};
        for (CycleData& hole : regionHoles[k]) {
            if (faceArea > 0) reverseRecord(hole);
            sub.holes3D.push_back(std::move(hole.loop3D));
            appendTo(sub.holeSeamHints, std::move(hole.seamHints));
            appendTo(sub.holeHints, std::move(hole.curveHints));
            appendTo(sub.holesUV, std::move(hole.uvCurves));
        }
        subFaces.push_back(std::move(sub));
    }
    return subFaces;
}

// Holes of the face that no curve reached go whole to the sub-face holding them: inside its outer
// loop and in none of its holes (the largest region comes first, and a hole of the face inside the
// ring a cut leaves round a hub lies within its outer loop too).
void handOutUncutHoles(std::vector<SubFace>& subFaces, GraphBoundary& graph,
                       const std::vector<bool>& skipLoop) {
    std::optional<HoleLoopData>& holes = graph.holes;
    if (!holes || graph.holesUV.empty()) return;
    for (size_t h = 0; h < holes->holes3D.size(); ++h) {
        if (!skipLoop[h + 1] || graph.holesUV[h].empty()) continue;
        const NURBSCurve2D& first = graph.holesUV[h].front();
        const ClosedRange r = first.parameterRange();
        const Vec2d m = first.point((r.lower + r.upper) * 0.5);
        for (SubFace& sub : subFaces) {
            if (!pointInsideUVTrimLoop(m, *sub.outerLoopUV)) continue;
            if (sub.holesUV && std::any_of(sub.holesUV->begin(), sub.holesUV->end(), [&](const auto& hole) {
                    return pointInsideUVTrimLoop(m, hole);
                }))
                continue;
            sub.wholeHoles.push_back(sub.holes3D.size());
            sub.holes3D.push_back(graph.takeHoleCurves3D(h));
            appendTo(sub.holeSeamHints, std::move(holes->holeSeamHints[h]));
            appendTo(sub.holeHints, std::move(holes->holeHints[h]));
            appendTo(sub.holesUV, std::move(graph.holesUV[h]));
            break;
        }
    }
}

}  // namespace

std::vector<SubFace> buildInteriorIslandSubFaces(const Face& face, const BRepDocument& document,
                                                 const Surface& surface,
                                                 const std::vector<NURBSCurve2D>& ssiPcurves,
                                                 const std::vector<NURBSCurve>& ssiCurves3D,
                                                 const OptionalHints& ssiCurveHints, double tolerance) {
    return refusingFailures([&] {
        return islandSubFaces(face, document, surface, ssiPcurves, ssiCurves3D, ssiCurveHints, tolerance);
    });
}

std::vector<SubFace> splitFace(const Face& face, const BRepDocument& document,
                               const std::vector<NURBSCurve2D>& ssiPcurves,
                               const std::vector<NURBSCurve>& ssiCurves3D, const OptionalHints& ssiCurveHints,
                               const std::optional<std::vector<TriplePointSplit>>& additionalSplitPoints,
                               double tolerance, std::optional<ReadHoles>* readHoles) {
    // Left out, the face would leave a gap in the solid.
    if (!document.contains(face.surface)) refuse("A face to cut has no surface in the store");
    Surface surface = document.surface(face.surface);
    const double t = tolerance;
    const size_t n = std::min(ssiPcurves.size(), ssiCurves3D.size());
    if (n == 0) return whole(face, document, std::move(surface), readHoles);
    if (n < ssiPcurves.size()) {
        std::vector<size_t> first(n);
        std::iota(first.begin(), first.end(), 0);
        const CurveSelection kept = select(first, ssiPcurves, ssiCurves3D, ssiCurveHints);
        return splitFace(face, document, kept.pcurves, kept.curves3D, kept.hints, additionalSplitPoints, t, readHoles);
    }
    refuseUnusableInputs(ssiPcurves, ssiCurves3D, n, surface);

    return refusingFailures([&]() -> std::vector<SubFace> {
        std::vector<int64_t> all(n);
        std::iota(all.begin(), all.end(), 0);
        const AnalyticSurfaceKind kind = classifySurface(surface.geometryHint);
        const double chainTol = curveChainDistance(t, surface.geometry);
        if (islandsRoundPole(kind, surface, all, ssiPcurves, ssiCurves3D, chainTol, t))
            return buildInteriorIslandSubFaces(face, document, surface, ssiPcurves, ssiCurves3D,
                                               ssiCurveHints, t);

        // Without its whole outer loop the cut graph would leak, and the face whole ignores the cuts.
        const std::optional<BoundaryData> boundary = extractBoundaryCurves(face, document);
        if (!boundary)
            refuse(
                "The outer loop of a face to cut cannot be read: a coedge, edge, curve or parameter curve is "
                "missing");
        split::SplitWork work(t, surface.geometry);
        if (islandsOnRoundFace(kind, all, ssiPcurves, ssiCurves3D, chainTol, *boundary, work.m))
            return buildInteriorIslandSubFaces(face, document, surface, ssiPcurves, ssiCurves3D,
                                               ssiCurveHints, t);

        GraphBoundary graph = graphBoundary(face, document, surface, *boundary, ssiPcurves, work.m, readHoles);
        const int64_t nb = static_cast<int64_t>(graph.curves.size());
        OptionalHints hints = ssiCurveHints;
        if (hints && hints->size() < n) hints->resize(n);
        const CutPoints cuts =
            cutPoints(work, graph, ssiPcurves, ssiCurves3D, additionalSplitPoints, *boundary, n);
        switch (cutLayout(cuts, ssiCurves3D, chainTol)) {
            case CutLayout::islands:
                return islandsOfKeptCuts(face, document, surface, cuts, ssiPcurves, ssiCurves3D,
                                         ssiCurveHints, graph, t);
            case CutLayout::whole:
                return whole(face, document, surface, nullptr);
            case CutLayout::graph:
                break;
        }

        const std::vector<bool> skipLoop = holesNoCutReaches(work, graph.loops);
        addGraphEdges(work, graph, skipLoop, cuts, ssiPcurves, ssiCurves3D, hints, n, nb);
        RegionsAndOutlines found =
            regionsAndOutlines(graphCycles(surface, work, t), graph.faceArea, graph.holesUV, work.edges);
        std::vector<std::vector<CycleData>> regionHoles =
            holesOfRegions(found.regions, found.outlines, work.edges);
        std::vector<SubFace> subFaces =
            subFacesOfRegions(face, surface, found.regions, regionHoles, graph.faceArea);
        handOutUncutHoles(subFaces, graph, skipLoop);
        return subFaces;
    });
}

}  // namespace zintrel
