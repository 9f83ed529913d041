// The polygon triangulator's input checks and the polygon validation (self-intersections by proper
// crossings, holes outside the boundary, overlapping holes).
#include "ZintrelCore/Tessellation/PolygonTriangulator.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"

namespace zintrel::PolygonTriangulator {

using PolygonTriangulation::Error;
using PolygonTriangulation::Result;
using PolygonTriangulation::ValidationError;
using PolygonTriangulation::ValidationResult;

namespace {

// The squared gap is compared with the squared tolerance, which needs no square root. The
// comparison is strict: ends 3 apart in x and 4 in y give 25, so they meet at a tolerance of 6 but
// not at 5. The loop must not be empty, since its first and last points are read.
bool endsMeet(std::span<const Vec2d> loop, double t) {
    const Vec2d gap = loop.front() - loop.back();
    return gap.x * gap.x + gap.y * gap.y < t * t;
}

// Each loop's point count is checked before its area and its ends, so endsMeet is never handed an
// empty loop. The first failure throws, so a bad boundary hides any problem in the holes.
void checkLoops(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes, double t) {
    if (boundary.size() < 3)
        throw Error(Error::InsufficientPoints{"Boundary must have at least 3 points, got " +
                                              std::to_string(boundary.size())});
    // Zero is refused too, so a boundary whose points all lie on one line ends here with the
    // winding error.
    if (ConstrainedDelaunay::signedPolygonArea(boundary) <= 0)
        throw Error(Error::InvalidWindingOrder{"Boundary must be counter-clockwise"});
    if (endsMeet(boundary, t)) throw Error(Error::ClosedPolygon{"Boundary must be open (first point != last point)"});
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const std::vector<Vec2d>& hole = holes[i];
        // Holes are counted from 0 in the messages: the first one is "Hole 0".
        const std::string name = "Hole " + std::to_string(i);
        if (hole.size() < 3)
            throw Error(Error::InsufficientPoints{name + " must have at least 3 points, got " +
                                                  std::to_string(hole.size())});
        // A hole of zero area passes: only a counter-clockwise one is refused.
        if (ConstrainedDelaunay::signedPolygonArea(hole) > 0)
            throw Error(Error::InvalidWindingOrder{name + " must be clockwise"});
        if (endsMeet(hole, t)) throw Error(Error::ClosedPolygon{name + " must be open (first point != last point)"});
    }
}

// Edge k of a loop of n points runs from point k to point (k + 1) mod n.
std::pair<Vec2d, Vec2d> edgeOf(std::span<const Vec2d> loop, std::size_t k) { return {loop[k], loop[(k + 1) % loop.size()]}; }

// The first pair of edges (i, k) that cross properly, with i ascending and k from i + 2; edge 0 is
// not paired with the closing edge, its other neighbour.
std::optional<std::pair<int64_t, int64_t>> findSelfIntersection(std::span<const Vec2d> polygon, double t) {
    const std::size_t n = polygon.size();
    // Any two edges of a triangle share a corner, so there is no pair to test.
    if (n <= 3) return std::nullopt;
    // Written as a sum because n is unsigned. The last i is n - 3, whose one remaining partner is
    // the closing edge n - 1.
    for (std::size_t i = 0; i + 3 <= n; ++i) {
        // With 5 points, edge 0 is tested against 2 and 3, edge 1 against 3 and 4, and edge 2
        // against 4.
        const std::size_t last = i == 0 ? n - 2 : n - 1;
        const auto [a, b] = edgeOf(polygon, i);
        for (std::size_t k = i + 2; k <= last; ++k) {
            const auto [c, d] = edgeOf(polygon, k);
            if (ConstrainedDelaunay::segmentsIntersectProperly(a, b, c, d, t))
                return std::pair{static_cast<int64_t>(i), static_cast<int64_t>(k)};
        }
    }
    return std::nullopt;
}

// Some point of the loop lies inside or on the polygon (within the tolerance).
bool anyPointIn(std::span<const Vec2d> loop, std::span<const Vec2d> polygon, double t) {
    // Only the loop's corners are tested, not its edges, and one corner is enough. An empty loop
    // gives false.
    return std::any_of(loop.begin(), loop.end(),
                       [&](const Vec2d& p) { return ConstrainedDelaunay::pointInPolygon(p, polygon, t); });
}

// Holes that share a point or come within the tolerance, cross, or nest.
bool holesOverlap(std::span<const Vec2d> hole1, std::span<const Vec2d> hole2, double t) {
    // Both directions are needed for nesting: when hole2 lies wholly within hole1, no corner of
    // hole1 is in hole2, and only the second test finds it.
    if (hole2.size() >= 3 && anyPointIn(hole1, hole2, t)) return true;
    if (hole1.size() >= 3 && anyPointIn(hole2, hole1, t)) return true;
    // Two long bars crossed like a plus sign have no corner inside each other, so the edges are
    // compared as well. The loops are separate, so there are no neighbouring edges to leave out.
    for (std::size_t i = 0; i < hole1.size(); ++i) {
        const auto [a, b] = edgeOf(hole1, i);
        for (std::size_t k = 0; k < hole2.size(); ++k) {
            const auto [c, d] = edgeOf(hole2, k);
            if (ConstrainedDelaunay::segmentsIntersectProperly(a, b, c, d, t)) return true;
        }
    }
    return false;
}

}  // namespace

Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                   std::span<const Vec2d> interiorPoints, double tolerance) {
    // Every other overload ends up here, so none reaches the triangulation without these checks.
    // The interior points are passed on unchecked.
    checkLoops(boundary, holes, tolerance);
    return ConstrainedDelaunay::triangulate(boundary, holes, interiorPoints, tolerance);
}

Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes, double tolerance) {
    return triangulate(boundary, holes, {}, tolerance);
}

Result triangulate(std::span<const Vec2d> polygon, double tolerance) { return triangulate(polygon, {}, {}, tolerance); }

std::vector<int64_t> triangulateIndices(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                                        double tolerance) {
    return triangulate(boundary, holes, tolerance).flatIndices();
}

std::vector<int64_t> triangulateIndices(std::span<const Vec2d> polygon, double tolerance) {
    return triangulate(polygon, tolerance).flatIndices();
}

// Winding and open ends are not looked at, so a valid result does not mean triangulate accepts the
// input: a clockwise triangle is valid here but throws there.
ValidationResult validate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                          double tolerance) {
    std::vector<ValidationError> errors;
    if (boundary.size() <= 2)
        errors.push_back(ValidationError::InsufficientPoints{"Boundary must have at least 3 points"});
    for (std::size_t i = 0; i < holes.size(); ++i)
        if (holes[i].size() <= 2)
            errors.push_back(ValidationError::InsufficientPoints{"Hole " + std::to_string(i) +
                                                                 " must have at least 3 points, has " +
                                                                 std::to_string(holes[i].size())});
    // Past this point every loop has at least 3 points, which the edge and containment tests below
    // rely on.
    if (!errors.empty()) return ValidationResult::invalid(std::move(errors));

    // The search stops at its first crossing, so each loop adds at most one such error however
    // often it crosses itself.
    if (const auto crossing = findSelfIntersection(boundary, tolerance))
        errors.push_back(ValidationError::SelfIntersectingBoundary{crossing->first, crossing->second});
    for (std::size_t j = 0; j < holes.size(); ++j)
        if (const auto crossing = findSelfIntersection(holes[j], tolerance))
            errors.push_back(
                ValidationError::SelfIntersectingHole{static_cast<int64_t>(j), crossing->first, crossing->second});
    for (std::size_t k = 0; k < holes.size(); ++k)
        if (!anyPointIn(holes[k], boundary, tolerance))
            errors.push_back(ValidationError::HoleOutsideBoundary{static_cast<int64_t>(k)});
    // Starting j after i visits each pair once and keeps the smaller index first: three holes give
    // (0, 1), (0, 2) and (1, 2). Holes already reported as outside are still compared.
    for (std::size_t i = 0; i < holes.size(); ++i)
        for (std::size_t j = i + 1; j < holes.size(); ++j)
            if (holesOverlap(holes[i], holes[j], tolerance))
                errors.push_back(ValidationError::OverlappingHoles{static_cast<int64_t>(i), static_cast<int64_t>(j)});
    if (errors.empty()) return ValidationResult::valid();
    return ValidationResult::invalid(std::move(errors));
}

}  // namespace zintrel::PolygonTriangulator
