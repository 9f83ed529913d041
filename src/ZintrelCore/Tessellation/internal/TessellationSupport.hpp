// Small helpers the tessellation stages share: cutting a list into batches, turning a computed
// count into an integer safely, and how many chords a curve's bending asks for.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel::Triangulation::detail {

// Chords of the polylines that estimate a curve's length.
inline constexpr int64_t lengthChords = 20;

// Parameter distance within which a v value lies on a row of the net (the surface's own edge rule),
// and a u value on a closed surface's seam.
inline constexpr double onRowDistance = evaluationEdgeDistance;

// Whether the parameters ua and ub lie on the two copies of the seam of a surface closed in u over
// the range: one at its start, the other at its end. An edge between them runs once round the
// surface, whatever its chord says.
inline bool onBothSeamCopies(double ua, double ub, ClosedRange u) {
    return rangeEndWithin(std::min(ua, ub), u, onRowDistance) == RangeEnd::lower &&
           rangeEndWithin(std::max(ua, ub), u, onRowDistance) == RangeEnd::upper;
}

// Consecutive slices of `size` items (at least 1), the last one shorter; none for an empty list.
template <class T>
std::vector<std::span<const T>> chunked(std::span<const T> items, std::size_t size) {
    std::vector<std::span<const T>> chunks;
    if (size == 0) size = 1;
    for (std::size_t start = 0; start < items.size(); start += size)
        chunks.push_back(items.subspan(start, std::min(size, items.size() - start)));
    return chunks;
}

// The batch size that spreads n items over at most `tasks` batches: max(⌈n / tasks⌉, 1).
inline std::size_t batchSize(std::size_t n, int64_t tasks) {
    const auto t = static_cast<std::size_t>(tasks < 1 ? 1 : tasks);
    return n == 0 ? 1 : (n + t - 1) / t;
}

// A count computed in floating point, limited to [low, high] before it becomes an integer. A value
// that is not a number (a non-finite length or curvature got into it) saturates at `high`.
inline int64_t clampedCount(double value, int64_t low, int64_t high) {
    if (std::isnan(value)) return high;
    if (value <= static_cast<double>(low)) return low;
    if (value >= static_cast<double>(high)) return high;
    return static_cast<int64_t>(value);
}

// The running integral ∫ √(κ / (8·tolerance)) ds at each point of a polyline through a curve: the
// chords of a circle of curvature κ that stray the tolerance, summed along it. κ comes from the
// polyline's turning angles rather than from derivatives: a fitted curve may bend sharply over a
// stretch of a millionth of its length (where it was pinned to a vertex), which says nothing about
// the chords it needs. All zeros for fewer than three points. The polyline closes, and turns at its
// start too, where its ends are one point (samePoint) at pointTolerance, the tolerance of the curve
// or surface it was sampled from.
std::vector<double> bendingIntegral(const std::vector<Vec3d>& polyline, double tolerance,
                                    double pointTolerance);

// The angle a polyline turns through in all (radians), at each inner point and, when it closes (its
// ends one point at pointTolerance), where it closes.
double totalTurning(const std::vector<Vec3d>& polyline, double pointTolerance);

}  // namespace zintrel::Triangulation::detail
