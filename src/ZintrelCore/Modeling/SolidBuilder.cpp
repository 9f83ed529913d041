// The solid builder's error texts and its first three stages: loop validation, the merge of curve
// end points into vertices, and the pairing of curve uses into edges by the vertices they join.
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/IDMap.hpp"
#include "ZintrelCore/BRep/PointGrid.hpp"
#include "ZintrelCore/Base/FlatTable.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/SampledMinimum.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Modeling/SolidBuilderStages.hpp"

namespace zintrel {
namespace {

std::string text(int64_t value) {
    return std::to_string(value);
}

std::string solidBuilderErrorMessage(const SolidBuilderError::Case& value) {
    using E = SolidBuilderError;
    const auto where = [](int64_t face, int64_t loop) {
        return "Face " + text(face) + ", loop " + text(loop);
    };
    return std::visit(
        Overloaded{
            [&](const E::EmptyLoop& e) { return where(e.faceIndex, e.loopIndex) + ": loop has no edges"; },
            [&](const E::DegenerateEdge& e) {
                return where(e.faceIndex, e.loopIndex) + ", edge " + text(e.edgeIndex) +
                       ": edge has zero length";
            },
            [&](const E::LoopNotClosed& e) {
                return where(e.faceIndex, e.loopIndex) + ": loop not closed (gap: " + formatDouble(e.gap) +
                       ")";
            },
            [&](const E::LoopEdgesDisconnected& e) {
                return where(e.faceIndex, e.loopIndex) + ", edge " + text(e.edgeIndex) +
                       " not connected to next edge (gap: " + formatDouble(e.gap) + ")";
            },
            [](const E::UnpairedEdge& e) {
                return "Unpaired edge from " + formatVector(e.startPos) + " to " + formatVector(e.endPos) +
                       " - missing adjacent face";
            },
            [](const E::NonManifoldEdge& e) {
                return "Non-manifold edge from " + formatVector(e.startPos) + " to " +
                       formatVector(e.endPos) + " - has " + text(e.coedgeCount) + " coedges (expected 2)";
            },
            [](const E::PointInversionFailed& e) {
                return "Face " + text(e.faceIndex) + ": failed to invert point " + formatVector(e.point) +
                       " to UV coordinates";
            },
            [](const E::NoFaces&) { return std::string("No faces provided to build solid"); },
        },
        value);
}

// ---- Stage 1 -------------------------------------------------------------------------------------

// A curve's length is measured as the polyline through this many equal parameter steps.
constexpr int lengthChordCount = 10;

// The number of curve uses of the faces: every curve of every loop.
std::size_t curveUseCount(const std::vector<TrimmedFace>& faces) {
    std::size_t uses = 0;
    for (const TrimmedFace& face : faces) {
        uses += face.outerLoop.size();
        for (const auto& hole : face.holes) uses += hole.size();
    }
    return uses;
}

}  // namespace

// The ten-chord length over the whole parameter range; 0 for an empty or reversed range.
double edgeLength(const NURBSCurve& curve) {
    const ClosedRange range = curve.parameterRange();
    if (!(range.lower < range.upper)) return 0;
    double length = 0;
    Vec3d previous = curve.point(range.lower);
    for (int k = 1; k <= lengthChordCount; ++k) {
        const Vec3d next = curve.point(range.lower + (range.upper - range.lower) * k / lengthChordCount);
        length += zintrel::length(next - previous);
        previous = next;
    }
    return length;
}

bool isDegenerateEdge(const NURBSCurve& curve, double storeTolerance) {
    return edgeLength(curve) < storeTolerance;
}

namespace {

// Whether the ten-chord length is below `limit`. The polyline runs from the curve's start to its
// end, so it is at least as long as the straight line between them: ends that far apart (with a
// margin far above the rounding of either sum) answer without the other nine points.
// `ends`: the curve's start and end point.
bool isShorterThan(const NURBSCurve& curve, const std::array<Vec3d, 2>& ends, double limit) {
    const ClosedRange range = curve.parameterRange();
    if (range.lower < range.upper && length(ends[1] - ends[0]) >= 2 * limit) return false;
    return edgeLength(curve) < limit;
}

// validateTrimmedLoop, appending the ends of the loop's curves to `ends`: each curve's ends are
// evaluated once for the gaps, the length test and the vertex merge.
void validateLoop(const std::vector<NURBSCurve>& loop, int64_t faceIndex, int64_t loopIndex,
                  double loopTolerance, double storeTolerance, solidbuilder::CurveEnds& ends,
                  const std::vector<bool>& reversed = {}) {
    if (loop.empty()) throw SolidBuilderError(SolidBuilderError::EmptyLoop{faceIndex, loopIndex});
    const std::size_t n = loop.size();
    const std::size_t first = ends.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool backwards = i < reversed.size() && reversed[i];
        const Vec3d a = loop[i].startPoint();
        const Vec3d b = loop[i].endPoint();
        ends.push_back(backwards ? std::array<Vec3d, 2>{b, a} : std::array<Vec3d, 2>{a, b});
    }
    const std::array<Vec3d, 2>* loopEnds = ends.data() + first;
    for (std::size_t i = 0; i < n; ++i) {
        const double gap = length(loopEnds[i][1] - loopEnds[(i + 1) % n][0]);
        // Written so that a gap that is not a number (an end point that is not finite) fails too.
        if (!(gap <= loopTolerance)) {
            if (i == n - 1)
                throw SolidBuilderError(SolidBuilderError::LoopNotClosed{faceIndex, loopIndex, gap});
            throw SolidBuilderError(
                SolidBuilderError::LoopEdgesDisconnected{faceIndex, loopIndex, static_cast<int64_t>(i), gap});
        }
        if (isShorterThan(loop[i], loopEnds[i], storeTolerance))
            throw SolidBuilderError(
                SolidBuilderError::DegenerateEdge{faceIndex, loopIndex, static_cast<int64_t>(i)});
    }
}

// ---- Stage 2 -------------------------------------------------------------------------------------

// A well-mixed hash of a grid cell: the coordinates folded in one after another through the
// identifier maps' 64-bit mixer.
struct PositionCellHash {
    std::size_t operator()(const solidbuilder::PositionCell& cell) const noexcept {
        uint64_t h = 0;
        for (const int64_t c : cell) h = detail::mixBits(h ^ static_cast<uint64_t>(c));
        return static_cast<std::size_t>(h);
    }
};

// The point's bits, for the table of points met before: equal bits are the same point.
using PointBits = std::array<std::uint64_t, 3>;

PointBits bitsOf(Vec3d p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}

// Salted as the identifier maps are: points may come from a file.
struct PointBitsHash {
    std::size_t operator()(const PointBits& bits) const noexcept {
        std::uint64_t h = detail::idHashSalt().high;
        for (const std::uint64_t b : bits) h = detail::mixBits(h ^ b);
        return static_cast<std::size_t>(h);
    }
};

// Flat tables, not a node per entry as a standard unordered map keeps them, which would scatter a
// large build's points over the heap, one allocation each, for the whole stage.
using CellTable = FlatTable<solidbuilder::PositionCell, std::uint32_t, PositionCellHash>;
using PointTable = FlatTable<PointBits, std::uint32_t, PointBitsHash>;

// The merge state of one build: the points asked for so far with the vertex each got, in order (and
// in a spatial hash, so that finding the first of them near a point looks at its neighbours only),
// and per grid cell the place in that list of the point that gave the cell its vertex. The points
// met before whose answer can be given again by their bits alone are in a table too: for each, the
// place in the list of the first point met near it. Points are only ever added behind the others,
// so the first one near a point stays the first.
class VertexMerger {
public:
    // `expectedPoints`: about how many distinct points will be asked for. The tables get room for
    // them at once: grown from nothing, a build of many faces doubled each several times, moving
    // every entry each time.
    VertexMerger(BRepDocument& store, double tolerance, std::size_t expectedPoints,
                 std::span<const VertexID> notReused)
        : store_(store),
          tolerance_(tolerance),
          notReused_(notReused),
          metGrid_(PointGrid<std::uint32_t>::make(tolerance)),
          cells_(expectedPoints),
          knownFirstMet_(expectedPoints) {
        met_.reserve(expectedPoints);
        if (metGrid_) metGrid_->reserve(expectedPoints);
    }

    VertexID vertexFor(Vec3d point) {
        // A loop's curves are asked for end to end, each start the previous curve's end, mostly
        // exactly. Asked again straight away, a point gets the vertex it just got: the call that
        // gave it either changed nothing or entered the point itself as the first one met near it.
        if (last_ && point.x == last_->first.x && point.y == last_->first.y && point.z == last_->first.z)
            return last_->second;
        VertexID vertex = vertexForAnew(point);
        last_.emplace(point, vertex);
        return vertex;
    }

private:
    VertexID vertexForAnew(Vec3d point) {
        // A point asked for before, whose answer was the first point met near it, has that answer
        // still. (An answer from a cell may change: a point met since may lie nearer.)
        const PointBits bits = bitsOf(point);
        if (const std::uint32_t* met = knownFirstMet_.find(bits)) return met_[*met].second;
        if (const std::optional<std::size_t> met = firstMetNear(point)) {
            knownFirstMet_.insert(bits, static_cast<std::uint32_t>(*met));
            return met_[*met].second;
        }
        const std::optional<solidbuilder::PositionCell> cell =
            solidbuilder::positionCellForTrimmed(point, tolerance_);
        if (cell) {
            if (const std::uint32_t* met = cells_.find(*cell)) return met_[*met].second;
        }
        const VertexID vertex = storedVertexFor(point);
        if (cell) cells_.insert(*cell, static_cast<std::uint32_t>(met_.size()));
        // The point asked for, not the position of a reused vertex: it is the first met near itself
        // (a point that is not a number is near nothing, itself included).
        if (metGrid_) metGrid_->insert(point, static_cast<std::uint32_t>(met_.size()));
        if (length(point - point) < tolerance_) knownFirstMet_.insert(bits, static_cast<std::uint32_t>(met_.size()));
        met_.emplace_back(point, vertex);
        return vertex;
    }

    // The earliest point met that lies strictly closer than the tolerance, as a scan of the list in
    // order would find it; the scan itself where the hash cannot answer (a tolerance or point it
    // has no cells for).
    std::optional<std::size_t> firstMetNear(Vec3d point) const {
        std::optional<std::size_t> first;
        const auto consider = [&](std::size_t i, Vec3d asked) {
            if (length(point - asked) < tolerance_ && (!first || i < *first)) first = i;
        };
        if (metGrid_ && metGrid_->visitNear(point, consider)) return first;
        for (std::size_t i = 0; i < met_.size() && !first; ++i) consider(i, met_[i].first);
        return first;
    }

    // The store's vertex near the point, unless it is one not to be reused; else a new one.
    VertexID storedVertexFor(Vec3d point) {
        if (notReused_.empty()) return store_.addOrReuseVertex(point, tolerance_);
        const std::optional<VertexID> near = store_.findVertexNear(point, tolerance_);
        if (near && std::ranges::find(notReused_, *near) == notReused_.end()) return *near;
        return store_.addVertex(point);
    }

    BRepDocument& store_;
    double tolerance_;
    std::span<const VertexID> notReused_;
    std::vector<std::pair<Vec3d, VertexID>> met_;
    std::optional<PointGrid<std::uint32_t>> metGrid_;
    CellTable cells_;
    PointTable knownFirstMet_;
    std::optional<std::pair<Vec3d, VertexID>> last_;  // the point last asked for and its vertex
};

// The hint of curve i of a loop's hint list, or null: no list, no entry i, or an absent hint.
const CurveElementType* loopHintAt(const std::vector<std::optional<CurveElementType>>& hints, std::size_t i) {
    return i < hints.size() && hints[i] ? &*hints[i] : nullptr;
}

const CurveElementType* outerHint(const TrimmedFace& face, std::size_t i) {
    return face.outerLoopHints ? loopHintAt(*face.outerLoopHints, i) : nullptr;
}

const CurveElementType* holeHint(const TrimmedFace& face, std::size_t h, std::size_t i) {
    if (!face.holeHints || h >= face.holeHints->size()) return nullptr;
    return loopHintAt((*face.holeHints)[h], i);
}

// ---- Stage 3 -------------------------------------------------------------------------------------

// Two uses of a crowded vertex pair run along the same edge where the middle of one lies closer than
// this many store tolerances to the other.
constexpr double midpointMatchFactor = 100;

// The distance from the point to the curve, the nearest of 65 samples refined.
double distanceToCurve(const NURBSCurve& curve, Vec3d point) {
    const auto at = [&](double s) { return length(curve.point(s) - point); };
    return at(sampledMinimum(curve.parameterRange(), 64, at));
}

}  // namespace

SolidBuilderError::SolidBuilderError(Case c)
    : ZintrelError(solidBuilderErrorMessage(c)), value_(std::move(c)) {}

std::string SolidBuilderError::structuralText() const {
    const auto integer = [](const char* label, int64_t v) { return std::string(label) + ": " + text(v); };
    const auto real = [](const char* label, double v) { return std::string(label) + ": " + formatDouble(v); };
    const auto point = [](const char* label, Vec3d v) { return std::string(label) + ": " + formatVector(v); };
    return std::visit(
        Overloaded{
            [&](const EmptyLoop& e) {
                return "emptyLoop(" + integer("faceIndex", e.faceIndex) + ", " +
                       integer("loopIndex", e.loopIndex) + ")";
            },
            [&](const DegenerateEdge& e) {
                return "degenerateEdge(" + integer("faceIndex", e.faceIndex) + ", " +
                       integer("loopIndex", e.loopIndex) + ", " + integer("edgeIndex", e.edgeIndex) + ")";
            },
            [&](const LoopNotClosed& e) {
                return "loopNotClosed(" + integer("faceIndex", e.faceIndex) + ", " +
                       integer("loopIndex", e.loopIndex) + ", " + real("gap", e.gap) + ")";
            },
            [&](const LoopEdgesDisconnected& e) {
                return "loopEdgesDisconnected(" + integer("faceIndex", e.faceIndex) + ", " +
                       integer("loopIndex", e.loopIndex) + ", " + integer("edgeIndex", e.edgeIndex) + ", " +
                       real("gap", e.gap) + ")";
            },
            [&](const UnpairedEdge& e) {
                return "unpairedEdge(" + point("startPos", e.startPos) + ", " + point("endPos", e.endPos) +
                       ")";
            },
            [&](const NonManifoldEdge& e) {
                return "nonManifoldEdge(" + point("startPos", e.startPos) + ", " + point("endPos", e.endPos) +
                       ", " + integer("coedgeCount", e.coedgeCount) + ")";
            },
            [&](const PointInversionFailed& e) {
                return "pointInversionFailed(" + point("point", e.point) + ", " +
                       integer("faceIndex", e.faceIndex) + ")";
            },
            [](const NoFaces&) { return std::string("noFaces"); },
        },
        value_);
}

namespace solidbuilder {

VertexPairKey::VertexPairKey(const VertexID& a, const VertexID& b)
    : v1(b.uuid() < a.uuid() ? b : a), v2(b.uuid() < a.uuid() ? a : b) {}

void validateTrimmedLoop(const std::vector<NURBSCurve>& loop, int64_t faceIndex, int64_t loopIndex,
                         double loopTolerance, double storeTolerance) {
    CurveEnds ends;
    ends.reserve(loop.size());
    validateLoop(loop, faceIndex, loopIndex, loopTolerance, storeTolerance, ends);
}

CurveEnds validateTrimmedFaceLoops(const std::vector<TrimmedFace>& faces, double loopTolerance,
                                   double storeTolerance) {
    CurveEnds ends;
    ends.reserve(curveUseCount(faces));
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto faceIndex = static_cast<int64_t>(f);
        validateLoop(faces[f].outerLoop, faceIndex, 0, loopTolerance, storeTolerance, ends,
                     faces[f].outerLoopReversed);
        for (std::size_t h = 0; h < faces[f].holes.size(); ++h)
            validateLoop(faces[f].holes[h], faceIndex, static_cast<int64_t>(h) + 1, loopTolerance, storeTolerance,
                         ends);
    }
    return ends;
}

std::optional<PositionCell> positionCellForTrimmed(Vec3d point, double tolerance) {
    // Every double of magnitude below 2^63 rounds to an integer that int64_t holds; NaN fails both
    // comparisons.
    constexpr double integerLimit = 0x1p63;
    const double scale = 1 / tolerance;
    PositionCell cell{};
    const std::array<double, 3> coordinates{point.x, point.y, point.z};
    for (std::size_t k = 0; k < 3; ++k) {
        const double rounded = std::round(coordinates[k] * scale);
        if (!(rounded >= -integerLimit && rounded < integerLimit)) return std::nullopt;
        cell[k] = static_cast<int64_t>(rounded);
    }
    return cell;
}

std::vector<TrimmedCurveRef> collectVerticesAndCurveRefs(BRepDocument& store,
                                                         const std::vector<TrimmedFace>& faces,
                                                         double mergeTolerance) {
    CurveEnds ends;
    ends.reserve(curveUseCount(faces));
    for (const TrimmedFace& face : faces) {
        for (std::size_t i = 0; i < face.outerLoop.size(); ++i) {
            const NURBSCurve& curve = face.outerLoop[i];
            if (runsBackwards(face, 0, i))
                ends.push_back({curve.endPoint(), curve.startPoint()});
            else
                ends.push_back({curve.startPoint(), curve.endPoint()});
        }
        for (const auto& hole : face.holes)
            for (const NURBSCurve& curve : hole) ends.push_back({curve.startPoint(), curve.endPoint()});
    }
    return collectVerticesAndCurveRefs(store, faces, ends, mergeTolerance);
}

std::vector<TrimmedCurveRef> collectVerticesAndCurveRefs(BRepDocument& store,
                                                         const std::vector<TrimmedFace>& faces,
                                                         const CurveEnds& ends, double mergeTolerance,
                                                         std::span<const VertexID> notReused) {
    std::vector<TrimmedCurveRef> refs;
    const std::size_t uses = ends.size();
    refs.reserve(uses);
    // A closed solid's curve ends meet in threes or more: fewer points than half the uses.
    VertexMerger merger(store, mergeTolerance, uses / 2, notReused);
    const auto addRef = [&](std::size_t f, std::size_t loopIndex, std::size_t i, const NURBSCurve& curve,
                            const CurveElementType* hint) {
        const std::array<Vec3d, 2>& curveEnds = ends[refs.size()];
        const VertexID start = merger.vertexFor(curveEnds[0]);
        const VertexID end = merger.vertexFor(curveEnds[1]);
        refs.push_back({static_cast<int64_t>(f), static_cast<int64_t>(loopIndex), static_cast<int64_t>(i),
                        &curve, start, end, hint});
    };
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const TrimmedFace& face = faces[f];
        for (std::size_t i = 0; i < face.outerLoop.size(); ++i)
            addRef(f, 0, i, face.outerLoop[i], outerHint(face, i));
        for (std::size_t h = 0; h < face.holes.size(); ++h) {
            for (std::size_t i = 0; i < face.holes[h].size(); ++i)
                addRef(f, h + 1, i, face.holes[h][i], holeHint(face, h, i));
        }
    }
    return refs;
}

namespace {

// The working lists of matchByMidpoint, kept from one crowded group to the next: a solid with many
// holes has a crowded group per hole (each rim's two halves on both faces), and lists made afresh
// for each cost more than the pairing.
struct MidpointScratch {
    std::vector<Vec3d> midpoints;
    std::vector<char> used;
};

// matchByMidpoint, appending the pairs to `edges`.
void pairByMidpoint(const std::vector<const TrimmedCurveRef*>& group, double storeTolerance, double mergeTolerance,
                    MidpointScratch& scratch, std::vector<MatchedEdge>& edges) {
    const std::size_t k = group.size();
    std::vector<Vec3d>& midpoints = scratch.midpoints;
    midpoints.clear();
    for (const TrimmedCurveRef* ref : group) midpoints.push_back(ref->curve->midPoint());  // at (lo + hi)·0.5

    std::vector<char>& used = scratch.used;
    used.assign(k, 0);
    const auto pairFirst = [&](std::size_t i, const auto& qualifies) {
        for (std::size_t j = i + 1; j < k; ++j) {
            if (used[j] || !qualifies(j)) continue;
            edges.push_back({group[i], group[j]});
            used[i] = used[j] = 1;
            return;
        }
    };
    // First the uses that run along the same curve, then what is left of each face among itself. Two
    // uses of one edge need not share their parameters: a cut's curve fitted through a face's exact
    // boundary arc (a plane through a torus's axis, along its seam) has its middle elsewhere on the
    // arc, so a middle that misses the other's middle is looked for along the other curve.
    const double near = midpointMatchFactor * storeTolerance;
    for (std::size_t i = 0; i < k; ++i) {
        if (used[i]) continue;
        pairFirst(i, [&](std::size_t j) { return length(midpoints[i] - midpoints[j]) < near; });
    }
    for (std::size_t i = 0; i < k; ++i) {
        if (used[i]) continue;
        pairFirst(i, [&](std::size_t j) {
            return distanceToCurve(*group[j]->curve, midpoints[i]) < near ||
                   distanceToCurve(*group[i]->curve, midpoints[j]) < near;
        });
    }
    // How far apart two uses run: their middles, or either's middle from the other's curve.
    const auto apart = [&](std::size_t i, std::size_t j) {
        return std::min({length(midpoints[i] - midpoints[j]), distanceToCurve(*group[j]->curve, midpoints[i]),
                         distanceToCurve(*group[i]->curve, midpoints[j])});
    };
    // The build took ends closer than the merge tolerance for one vertex; two uses whose curves run
    // that close to each other are then one edge as well. Two cuts found a hair apart on one face
    // (a tool's rim 1e-6 off a hole's wall: the wall cut where the tool's floor meets it, the
    // tool's cone bounded by its own rim) join the same two vertices, and their halves of the circle
    // would otherwise find no partner. Nearest first, so that a pair closer than another
    // takes its partner.
    if (mergeTolerance > near) {
        struct Candidate {
            double apart;
            std::size_t i, j;
        };
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < k; ++i) {
            if (used[i]) continue;
            for (std::size_t j = i + 1; j < k; ++j) {
                if (used[j] || group[j]->faceIndex == group[i]->faceIndex) continue;
                const double d = apart(i, j);
                if (d < mergeTolerance) candidates.push_back({d, i, j});
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& x, const Candidate& y) { return x.apart < y.apart; });
        for (const Candidate& c : candidates) {
            if (used[c.i] || used[c.j]) continue;
            edges.push_back({group[c.i], group[c.j]});
            used[c.i] = used[c.j] = 1;
        }
    }
    // What is left of each face among itself, where the two uses run along one curve as near as the
    // build merges ends (a seam's two uses on its face). Two uses of one face that run apart are two
    // edges, never one: the two halves of a rim whose other face lost them (a flange's top, where a
    // hole crossed its seam, kept the seam's piece across the hole twice instead) were paired with
    // each other, half with half, and the open solid was found only by a later check that could not
    // name them. Left unpaired, they are refused as unpaired edges.
    const double along = std::max(near, mergeTolerance);
    for (std::size_t i = 0; i < k; ++i) {
        if (used[i]) continue;
        pairFirst(i, [&](std::size_t j) {
            return group[j]->faceIndex == group[i]->faceIndex && apart(i, j) < along;
        });
    }
}

}  // namespace

std::vector<MatchedEdge> matchByMidpoint(const std::vector<const TrimmedCurveRef*>& group, double storeTolerance,
                                         double mergeTolerance) {
    MidpointScratch scratch;
    std::vector<MatchedEdge> edges;
    pairByMidpoint(group, storeTolerance, mergeTolerance, scratch, edges);
    return edges;
}

std::vector<MatchedEdge> matchEdgesByGeometry(const std::vector<TrimmedCurveRef>& curveRefs, double storeTolerance,
                                              double mergeTolerance) {
    // The group of each use, numbered in order of each group's first use (so that edges are made in
    // a fixed order), through a flat table of group numbers keyed by the groups' vertex pairs.
    const std::size_t n = curveRefs.size();
    const auto keyOf = [&](std::size_t r) { return VertexPairKey(curveRefs[r].startVertex, curveRefs[r].endVertex); };
    constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    std::size_t tableSize = 16;
    while (tableSize < 2 * n) tableSize *= 2;
    std::vector<std::uint32_t> table(tableSize, empty);  // group numbers
    std::vector<std::uint32_t> firstUse;                 // per group, the use that opened it
    std::vector<std::uint32_t> groupOf(n);
    const std::hash<VertexPairKey> hash;
    for (std::size_t r = 0; r < n; ++r) {
        const VertexPairKey key = keyOf(r);
        std::size_t slot = hash(key) & (tableSize - 1);
        for (; table[slot] != empty; slot = (slot + 1) & (tableSize - 1))
            if (keyOf(firstUse[table[slot]]) == key) break;
        if (table[slot] == empty) {
            table[slot] = static_cast<std::uint32_t>(firstUse.size());
            firstUse.push_back(static_cast<std::uint32_t>(r));
        }
        groupOf[r] = table[slot];
    }
    // The uses of each group in order, one after another.
    std::vector<std::uint32_t> groupStart(firstUse.size() + 1, 0);
    for (const std::uint32_t g : groupOf) ++groupStart[g + 1];
    for (std::size_t g = 0; g < firstUse.size(); ++g) groupStart[g + 1] += groupStart[g];
    std::vector<std::uint32_t> members(n);
    std::vector<std::uint32_t> filled(groupStart.begin(), groupStart.end() - 1);
    for (std::size_t r = 0; r < n; ++r) members[filled[groupOf[r]]++] = static_cast<std::uint32_t>(r);

    std::vector<MatchedEdge> edges;
    edges.reserve(n / 2);
    std::vector<const TrimmedCurveRef*> crowded;
    MidpointScratch scratch;
    for (std::size_t g = 0; g < firstUse.size(); ++g) {
        const std::uint32_t* first = members.data() + groupStart[g];
        const std::size_t size = groupStart[g + 1] - groupStart[g];
        if (size == 2) {
            edges.push_back({&curveRefs[first[0]], &curveRefs[first[1]]});
        } else if (size > 2) {
            crowded.clear();
            for (std::size_t m = 0; m < size; ++m) crowded.push_back(&curveRefs[first[m]]);
            pairByMidpoint(crowded, storeTolerance, mergeTolerance, scratch, edges);
        }
    }
    return edges;
}

}  // namespace solidbuilder
}  // namespace zintrel

std::size_t std::hash<zintrel::solidbuilder::VertexPairKey>::operator()(
    const zintrel::solidbuilder::VertexPairKey& key) const noexcept {
    const std::size_t h1 = std::hash<zintrel::VertexID>{}(key.v1);
    const std::size_t h2 = std::hash<zintrel::VertexID>{}(key.v2);
    return static_cast<std::size_t>(zintrel::detail::mixBits(h1) ^ h2);
}
