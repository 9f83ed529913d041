// The composite surface: grid validation with its ordered error cases, the pointwise edge-touching
// test, the global (u, v) bookkeeping shared with the composite curve, delegating evaluation, and
// the grids swept or revolved from a composite outline.
#include "ZintrelCore/Geometry/CompositeNURBSSurface.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {
namespace {

using Error = CompositeNURBSSurfaceError;

// Converts the unsigned container size to the signed 64-bit type that the public counts use.
int64_t countOf(const auto& list) {
    return static_cast<int64_t>(list.size());
}

// The enumerator's value is the index into the name array, so the two must keep the same order.
// The lookup has no bounds check, so edge must be one of the four declared values.
std::string edgeName(SurfaceEdge edge) {
    return std::string(surfaceEdgeCaseNames[static_cast<std::size_t>(edge)]);
}

// The visitor needs an overload for every alternative of Case, so a new case does not compile
// until it is described here. Cases without fields give the bare name with no parentheses.
std::string compositeSurfaceErrorMessage(const Error::Case& c) {
    struct Describe {
        std::string operator()(const Error::InvalidSurface& e) const {
            return "invalidSurface(row: " + std::to_string(e.row) + ", col: " + std::to_string(e.col) + ")";
        }
        std::string operator()(const Error::DisconnectedEdges& e) const {
            return "disconnectedEdges(row1: " + std::to_string(e.row1) + ", col1: " + std::to_string(e.col1) +
                   ", edge1: " + edgeName(e.edge1) + ", row2: " + std::to_string(e.row2) +
                   ", col2: " + std::to_string(e.col2) + ", edge2: " + edgeName(e.edge2) +
                   ", maxDistance: " + formatDouble(e.maxDistance) + ")";
        }
        std::string operator()(const Error::EmptySurfaces&) const { return "emptySurfaces"; }
        std::string operator()(const Error::NonRectangularGrid&) const { return "nonRectangularGrid"; }
    };
    return "CompositeNURBSSurfaceError." + std::visit(Describe{}, c);
}

// count points along the edge in increasing parameter order, at the fractions i / (count − 1) of
// the patch's own range along it.
std::vector<Vec3d> sampleEdgePoints(SurfaceEdge edge, const NURBSSurface& surface, int64_t count) {
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    // Each position is computed from the lower end rather than by adding steps up, so rounding
    // does not accumulate along the edge. For a range 2 … 5 and count 10 the step is 3/9, and i =
    // 3 gives 3. The count must be at least 2, since 1 would divide by zero.
    const auto at = [&](ClosedRange range, int64_t i) {
        return range.lower +
               ((range.upper - range.lower) / static_cast<double>(count - 1)) * static_cast<double>(i);
    };
    std::vector<Vec3d> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // The coordinate across the edge is the range end itself, so samples lie on the boundary;
        // only the other coordinate moves with i.
        switch (edge) {
            case SurfaceEdge::uMin:
                points.push_back(surface.point(u.lower, at(v, i)));
                break;
            case SurfaceEdge::uMax:
                points.push_back(surface.point(u.upper, at(v, i)));
                break;
            case SurfaceEdge::vMin:
                points.push_back(surface.point(at(u, i), v.lower));
                break;
            case SurfaceEdge::vMax:
                points.push_back(surface.point(at(u, i), v.upper));
                break;
        }
    }
    return points;
}

// The distances between the paired samples of two edges.
std::vector<double> edgeDistances(SurfaceEdge edge1, const NURBSSurface& a, SurfaceEdge edge2,
                                  const NURBSSurface& b) {
    // Both edges get the same count, which lets one index walk both lists. Samples pair by
    // parameter order, so two edges that run in opposite directions are compared start against
    // end, even where they cover the same points.
    const int64_t n = CompositeNURBSSurface::edgeSampleCount;
    const std::vector<Vec3d> first = sampleEdgePoints(edge1, a, n);
    const std::vector<Vec3d> second = sampleEdgePoints(edge2, b, n);
    std::vector<double> distances;
    distances.reserve(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) distances.push_back(length(first[i] - second[i]));
    return distances;
}

// Every paired distance below the tolerance; one that is not a number keeps the edges apart.
bool areEdgesTouching(SurfaceEdge edge1, const NURBSSurface& a, SurfaceEdge edge2, const NURBSSurface& b) {
    for (const double d : edgeDistances(edge1, a, edge2, b)) {
        // The negated comparison is what makes a NaN distance fail; written as d >= edgeTolerance
        // it would pass. A gap of exactly 1e-9 also counts as apart.
        if (!(d < CompositeNURBSSurface::edgeTolerance)) return false;
    }
    return true;
}

// The largest paired distance, from 0; a distance that is not a number is reported as such rather
// than hidden behind the others.
double maxDistanceBetweenEdges(SurfaceEdge edge1, const NURBSSurface& a, SurfaceEdge edge2,
                               const NURBSSurface& b) {
    double largest = 0;
    for (const double d : edgeDistances(edge1, a, edge2, b)) {
        // A NaN sticks once stored, because no later number compares greater than it: distances
        // 0.2, NaN, 0.5 return NaN. With the comparison alone the NaN would be skipped and 0.5
        // returned.
        if (std::isnan(d) || d > largest) largest = d;
    }
    return largest;
}

// edge1 of (row1, col1) against edge2 of (row2, col2): the error when they do not touch.
std::optional<Error::Case> disconnection(const CompositeNURBSSurface::Grid& grid, std::size_t row1,
                                         std::size_t col1, SurfaceEdge edge1, std::size_t row2,
                                         std::size_t col2, SurfaceEdge edge2) {
    const NURBSSurface& a = grid[row1][col1];
    const NURBSSurface& b = grid[row2][col2];
    // The distances are computed a second time for the report, but only on failure, so touching
    // edges cost one round of sampling.
    if (areEdgesTouching(edge1, a, edge2, b)) return std::nullopt;
    const auto index = [](std::size_t i) { return static_cast<int64_t>(i); };
    return Error::DisconnectedEdges{index(row1),
                                    index(col1),
                                    edge1,
                                    index(row2),
                                    index(col2),
                                    edge2,
                                    maxDistanceBetweenEdges(edge1, a, edge2, b)};
}

// The constructor's tests in their order: emptiness, shape, every patch's validity, then the
// neighbours cell by cell (row by row), the right one before the one in the next row.
std::optional<Error::Case> gridFault(const CompositeNURBSSurface::Grid& grid) {
    // The emptiness of the grid is tested first because front() needs a row. Only row 0 is checked
    // for length here: an empty later row under a filled row 0 is reported as NonRectangularGrid.
    if (grid.empty() || grid.front().empty()) return Error::EmptySurfaces{};
    const std::size_t cols = grid.front().size();
    // Equal row lengths must be settled before the loops below, which index every row up to the
    // length of row 0.
    for (const auto& row : grid) {
        if (row.size() != cols) return Error::NonRectangularGrid{};
    }
    for (std::size_t j = 0; j < grid.size(); ++j) {
        for (std::size_t k = 0; k < cols; ++k) {
            if (!grid[j][k].isValid())
                return Error::InvalidSurface{static_cast<int64_t>(j), static_cast<int64_t>(k)};
        }
    }
    // Looking only right and to the next row visits each neighbour pair once: 2 rows of 3 patches
    // give 4 + 3 = 7 pairs. A 1 × 1 grid has none. The outer edges of the grid are not compared
    // with each other here; the isClosed functions do that.
    for (std::size_t j = 0; j < grid.size(); ++j) {
        for (std::size_t k = 0; k < cols; ++k) {
            if (k + 1 < cols) {
                if (auto fault = disconnection(grid, j, k, SurfaceEdge::uMax, j, k + 1, SurfaceEdge::uMin))
                    return fault;
            }
            if (j + 1 < grid.size()) {
                if (auto fault = disconnection(grid, j, k, SurfaceEdge::vMax, j + 1, k, SurfaceEdge::vMin))
                    return fault;
            }
        }
    }
    return std::nullopt;
}

// Passes the grid through unchanged or throws. It runs while the public constructor prepares the
// argument for the unchecked one, so a faulty grid is refused before any span is summed.
CompositeNURBSSurface::Grid checkedGrid(CompositeNURBSSurface::Grid grid) {
    if (auto fault = gridFault(grid)) throw Error(*fault);
    return grid;
}

}  // namespace

// The base class is initialised before value_, so the message is built from c before c is moved
// away.
CompositeNURBSSurfaceError::CompositeNURBSSurfaceError(Case c)
    : ZintrelError(compositeSurfaceErrorMessage(c)), value_(std::move(c)) {}

// ---- Construction

CompositeNURBSSurface::CompositeNURBSSurface(Grid surfaces)
    : CompositeNURBSSurface(Unchecked{}, checkedGrid(std::move(surfaces))) {}

// Needs at least one row and no empty row, as it calls front() on each; patch validity is not
// needed. Row 0 patches with u ranges 0 … 2 and 5 … 8 have spans 2 and 3, giving running sums 2
// and 5 and a total of 5.
CompositeNURBSSurface::CompositeNURBSSurface(Unchecked, Grid surfaces) : surfaces_(std::move(surfaces)) {
    std::vector<double> uSpans;
    for (const NURBSSurface& patch : surfaces_.front()) uSpans.push_back(patch.parameterRangeU().width());
    std::vector<double> vSpans;
    for (const auto& row : surfaces_) vSpans.push_back(row.front().parameterRangeV().width());
    compositeparameter::CumulativeSpans u = compositeparameter::accumulate(uSpans);
    compositeparameter::CumulativeSpans v = compositeparameter::accumulate(vSpans);
    cumulativeUSpans_ = std::move(u.cumulative);
    totalUSpan_ = u.total;
    cumulativeVSpans_ = std::move(v.cumulative);
    totalVSpan_ = v.total;
}

CompositeNURBSSurface CompositeNURBSSurface::wrapping(NURBSSurface surface) {
    // Starts with one empty row, which the next line fills, so the non-empty row 0 that evaluation
    // needs holds even for an invalid patch.
    Grid grid(1);
    grid.front().push_back(std::move(surface));
    return CompositeNURBSSurface(Unchecked{}, std::move(grid));
}

CompositeNURBSSurface CompositeNURBSSurface::draftedSweep(const CompositeNURBSCurve& profile,
                                                          const NURBSCurve& rail, Angle draftAngle) {
    // The centre is taken once from the whole outline. A separate centre for each member would
    // scale neighbours about different points and could pull their shared edges apart.
    const Vec3d center = profile.controlPointCentroid();
    Grid grid(1);
    for (const NURBSCurve& member : profile.curves()) {
        grid.front().push_back(NURBSSurface::draftedSweep(member, rail, draftAngle, center));
    }
    return CompositeNURBSSurface(std::move(grid));
}

// Member i becomes row i, so a joint of the outline falls between the vMax edge of one patch and
// the vMin edge of the next, where the validating constructor tests it.
CompositeNURBSSurface CompositeNURBSSurface::revolved(const CompositeNURBSCurve& profile, const Axis& axis,
                                                      Angle angle) {
    Grid grid;
    for (const NURBSCurve& member : profile.curves())
        grid.push_back({NURBSSurface::revolved(member, axis, angle)});
    return CompositeNURBSSurface(std::move(grid));
}

// ---- Shape and predicates

int64_t CompositeNURBSSurface::rows() const {
    return countOf(surfaces_);
}

int64_t CompositeNURBSSurface::cols() const {
    return countOf(surfaces_.front());
}

int64_t CompositeNURBSSurface::count() const {
    int64_t patches = 0;
    for (const auto& row : surfaces_) patches += countOf(row);
    return patches;
}

// Repeats the full test on each call, edge sampling included, and stores no result. For a wrapped
// patch it comes down to that patch's own validity, as there are no neighbours.
bool CompositeNURBSSurface::isValid() const {
    return !gridFault(surfaces_).has_value();
}

// With a single column front() and back() are the same patch, so its own uMin edge is tested
// against its own uMax edge. One open row is enough to return false.
bool CompositeNURBSSurface::isClosedInU() const {
    for (const auto& row : surfaces_) {
        if (!areEdgesTouching(SurfaceEdge::uMin, row.front(), SurfaceEdge::uMax, row.back())) return false;
    }
    return true;
}

bool CompositeNURBSSurface::isClosedInV() const {
    for (std::size_t i = 0; i < surfaces_.front().size(); ++i) {
        // The same column index is used in the first and last rows, which relies on the grid being
        // rectangular.
        if (!areEdgesTouching(SurfaceEdge::vMin, surfaces_.front()[i], SurfaceEdge::vMax,
                              surfaces_.back()[i])) {
            return false;
        }
    }
    return true;
}

bool CompositeNURBSSurface::isClosed() const {
    return isClosedInU() && isClosedInV();
}

// ---- Evaluation

CompositeNURBSSurface::LocalParameters CompositeNURBSSurface::locate(double u, double v) const {
    using namespace compositeparameter;
    // Clamping comes before the lookup and the subtraction, so a value beyond the total lands at
    // the end of the last piece instead of running past it.
    const double globalU = clamped(u, totalUSpan_);
    const double globalV = clamped(v, totalVSpan_);
    const int64_t col = pieceIndex(cumulativeUSpans_, totalUSpan_, globalU);
    const int64_t row = pieceIndex(cumulativeVSpans_, totalVSpan_, globalV);
    // The row index, found from v, comes first and the column index, found from u, second. The
    // returned pointer refers into surfaces_, so it holds only while the grid is unchanged.
    const NURBSSurface& patch = surfaces_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    // Removes the piece's global start and adds the patch's own lower end. With u spans 2 and 3
    // and a second patch ranging over 5 … 8, global u = 4 gives column 1 and local 4 − 2 + 5 = 7;
    // global u = 2, on the boundary, gives local 5.
    return {&patch, globalU - pieceOffset(cumulativeUSpans_, col) + patch.parameterRangeU().lower,
            globalV - pieceOffset(cumulativeVSpans_, row) + patch.parameterRangeV().lower};
}

Vec3d CompositeNURBSSurface::point(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->point(at.u, at.v);
}

// On a boundary between patches this is the later patch's normal alone; nothing is averaged across
// the edge.
Vec3d CompositeNURBSSurface::normal(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->normal(at.u, at.v);
}

NURBSSurface::PointAndNormal CompositeNURBSSurface::pointAndNormal(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->pointAndNormal(at.u, at.v);
}

// A pure shift has derivative 1, so the patch's derivatives hold for the global parameters without
// a factor. If locate ever rescaled, this function and secondDerivatives would need chain-rule
// factors.
NURBSSurface::PartialDerivatives CompositeNURBSSurface::partialDerivatives(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->partialDerivatives(at.u, at.v);
}

NURBSSurface::SecondDerivatives CompositeNURBSSurface::secondDerivatives(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->secondDerivatives(at.u, at.v);
}

double CompositeNURBSSurface::curvatureMagnitude(double u, double v) const {
    const LocalParameters at = locate(u, v);
    return at.surface->curvatureMagnitude(at.u, at.v);
}

std::vector<std::vector<Vec3d>> CompositeNURBSSurface::evenlySpacedPoints(int64_t uCount,
                                                                          int64_t vCount) const {
    if (uCount == 1 && vCount == 1) return {{point(0, 0)}};
    // Keeps both divisors below at 1 or more, and also turns away zero and negative counts before
    // they reach reserve().
    if (uCount < 2 || vCount < 2) return {};
    const double uStep = totalUSpan_ / static_cast<double>(uCount - 1);
    const double vStep = totalVSpan_ / static_cast<double>(vCount - 1);
    std::vector<std::vector<Vec3d>> grid;
    grid.reserve(static_cast<std::size_t>(uCount));
    for (int64_t i = 0; i < uCount; ++i) {
        std::vector<Vec3d> column;
        column.reserve(static_cast<std::size_t>(vCount));
        for (int64_t j = 0; j < vCount; ++j) {
            // Should rounding push the last product slightly above the total, the clamp in locate
            // brings it back to the end. With total 5 and uCount 6 the step is 1; if the columns
            // span 2 and 3, i = 2 falls on their boundary and is evaluated on the second.
            column.push_back(point(uStep * static_cast<double>(i), vStep * static_cast<double>(j)));
        }
        grid.push_back(std::move(column));
    }
    return grid;
}

}  // namespace zintrel
