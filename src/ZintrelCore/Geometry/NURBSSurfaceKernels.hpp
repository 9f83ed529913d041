// Internal to the kernel: the span search, basis recurrences and sums behind NURBSSurface
// evaluation. Each is written once over a degree that is either a runtime int64_t (the general
// path, degrees 1...9) or a compile-time FixedDegree (the unrolled low-degree paths). Both run the
// same operations in the same order, so they agree bit for bit. Nothing here allocates.
//
// Every function assumes the structure that the surface's constructor and its decoder check: a
// degree in 1...9, a non-empty rectangular net of nU × nV points and knot vectors of nU + p + 1 and
// nV + q + 1 knots. Under that, no parameter or knot value (NaN, infinite, unordered) makes them
// read outside their tables or loop without bound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel::surfacekernels {

template <int64_t P>
using FixedDegree = std::integral_constant<int64_t, P>;

template <class Degree>
inline constexpr bool isFixedDegree = false;
template <int64_t P>
inline constexpr bool isFixedDegree<FixedDegree<P>> = true;

// Calls f(p, q) with compile-time degrees when both lie in 1...3 and the net has at least
// degree + 1 points in each direction (so the kernels' windows never leave it), else with the
// runtime degrees.
template <class F>
auto withDegrees(const NURBSSurface& surface, F&& f) {
    const int64_t p = surface.degreeU();
    const int64_t q = surface.degreeV();
    const bool netCoversDegrees =
        std::ssize(surface.controlPoints().front()) > p && std::ssize(surface.controlPoints()) > q;
    if (netCoversDegrees) {
        switch (p * 10 + q) {
            case 11:
                return f(FixedDegree<1>{}, FixedDegree<1>{});
            case 12:
                return f(FixedDegree<1>{}, FixedDegree<2>{});
            case 13:
                return f(FixedDegree<1>{}, FixedDegree<3>{});
            case 21:
                return f(FixedDegree<2>{}, FixedDegree<1>{});
            case 22:
                return f(FixedDegree<2>{}, FixedDegree<2>{});
            case 23:
                return f(FixedDegree<2>{}, FixedDegree<3>{});
            case 31:
                return f(FixedDegree<3>{}, FixedDegree<1>{});
            case 32:
                return f(FixedDegree<3>{}, FixedDegree<2>{});
            case 33:
                return f(FixedDegree<3>{}, FixedDegree<3>{});
            default:
                break;
        }
    }
    return f(p, q);
}

// Entries of the per-call scratch tables: degree + 1 for a fixed degree, else enough for degree 9
// (the recurrences fill indices 1...p of left and right, 0...p of the basis lists).
template <class Degree>
inline constexpr std::size_t capacity = 10;
template <int64_t P>
inline constexpr std::size_t capacity<FixedDegree<P>> = P + 1;

// A parameter closer than this to a range end is on that edge (parameter units, strict).
inline constexpr double edgeTolerance = evaluationEdgeDistance;
// A range no wider than this is evaluated at its midpoint by the derivatives (parameter units).
inline constexpr double narrowRangeWidth = 2e-10;
// The v basis recurrence sets a term to zero instead of dividing by a knot sum this small: a span
// of (almost) zero length, reached past the end of a knot vector with an over-repeated end knot.
inline constexpr double basisDenominatorGuard = 1e-10;
// Bisection over n knots needs at most log2(n) + 1 steps. Each step narrows the bracket whatever
// the knot values (unordered, NaN), so the cap is a second guarantee: 64 steps cover every
// addressable knot vector.
inline constexpr int spanSearchIterationCap = 64;

// How the recurrences reach the knots around a span.
enum class KnotAccess {
    // As the span lies: every index is inside the knot vector whenever the net has at least
    // degree + 1 points in that direction.
    direct,
    // The span clamped to degree ... count − 1, knots outside the vector read as zero differences
    // and (basis values only) near-zero denominators giving zero terms. The v direction always
    // evaluates its basis values this way; either direction does everything this way when the net
    // has fewer than degree + 1 points there.
    guarded,
};

// One parameter direction of a surface: its knots, control-point count, degree and range.
template <class Degree>
struct Direction {
    const double* knots;
    int64_t knotCount;
    int64_t controlCount;
    Degree degree;
    ClosedRange range;

    // At least degree + 1 control points: spans and basis windows then stay inside the tables.
    bool coversDegree() const { return controlCount >= int64_t{degree} + 1; }
    KnotAccess access() const {
        if constexpr (isFixedDegree<Degree>) {
            return KnotAccess::direct;  // fixed degrees are only dispatched for nets that cover them
        } else {
            return coversDegree() ? KnotAccess::direct : KnotAccess::guarded;
        }
    }
};

template <class Degree>
Direction<Degree> directionU(const NURBSSurface& surface, Degree p) {
    return {surface.knotsU().data(), static_cast<int64_t>(surface.knotsU().size()),
            static_cast<int64_t>(surface.controlPoints()[0].size()), p, surface.parameterRangeU()};
}

template <class Degree>
Direction<Degree> directionV(const NURBSSurface& surface, Degree q) {
    return {surface.knotsV().data(), static_cast<int64_t>(surface.knotsV().size()),
            static_cast<int64_t>(surface.controlPoints().size()), q, surface.parameterRangeV()};
}

inline bool isNearEnd(double t, double end) {
    return std::abs(t - end) < edgeTolerance;
}

// The knot span of t: the last span for t at or beyond knots[n] (n control points), the first for
// t at or before knots[p], else by bisection the span knots[s] <= t < knots[s + 1]. A NaN fails
// every comparison and takes the first midpoint. On a net that covers the degree the result lies
// in p ... n − 1; on a short net every index touched still lies inside the knot vector.
inline int64_t findSpan(const double* knots, int64_t controlCount, int64_t degree, double t) {
    const int64_t n = controlCount;
    const int64_t p = degree;
    if (t >= knots[n]) return n - 1;
    if (t <= knots[p]) return p;
    int64_t low = p;
    int64_t high = n;
    int64_t mid = (low + high) / 2;
    for (int step = 0; step < spanSearchIterationCap; ++step) {
        if (t < knots[mid]) {
            high = mid;
        } else if (t >= knots[mid + 1]) {
            low = mid;
        } else {
            return mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

template <class Degree>
int64_t findSpan(const Direction<Degree>& d, double t) {
    return findSpan(d.knots, d.controlCount, d.degree, t);
}

// The span a recurrence works on and the first control index of its window.
inline int64_t clampedSpan(int64_t span, int64_t degree, int64_t controlCount) {
    return std::max(degree, std::min(controlCount - 1, span));
}

template <class Degree>
int64_t windowStart(const Direction<Degree>& d, int64_t span) {
    if constexpr (isFixedDegree<Degree>) {
        return span - d.degree;
    } else {
        return clampedSpan(span, d.degree, d.controlCount) - d.degree;
    }
}

// Knot differences u − knots[s + 1 − j] and knots[s + j] − u; both zero when the guarded access
// finds either index outside the vector.
template <KnotAccess Access>
inline void knotDifferences(const double* knots, int64_t knotCount, int64_t s, int64_t j, double t,
                            double& left, double& right) {
    if constexpr (Access == KnotAccess::guarded) {
        if (s + 1 - j < 0 || s + j >= knotCount) {
            left = 0;
            right = 0;
            return;
        }
    }
    left = t - knots[s + 1 - j];
    right = knots[s + j] - t;
}

// Cox–de Boor: N[r] = N(s−p+r)(t) for r = 0 ... p. t is used as given, so outside the span the
// span's polynomials are extrapolated. Forced inline (like the derivative form) so the u and v
// recurrences of one evaluation overlap.
template <KnotAccess Access, class Degree>
[[gnu::always_inline]] inline void basisFunctions(const Direction<Degree>& d, int64_t span, double t,
                                                  double* N) {
    const Degree p = d.degree;
    const int64_t s = Access == KnotAccess::guarded ? clampedSpan(span, p, d.controlCount) : span;
    double left[capacity<Degree>];
    double right[capacity<Degree>];
    N[0] = 1;
    for (int64_t j = 1; j <= p; ++j) {
        knotDifferences<Access>(d.knots, d.knotCount, s, j, t, left[j], right[j]);
        double saved = 0;
        for (int64_t r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            double temp;
            if constexpr (Access == KnotAccess::guarded) {
                temp = std::abs(denominator) <= basisDenominatorGuard ? 0.0 : N[r] / denominator;
            } else {
                temp = N[r] / denominator;
            }
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

// The basis values of the u direction: no guards unless the net is short in u.
template <class Degree>
void basisFunctionsU(const Direction<Degree>& d, int64_t span, double t, double* N) {
    if (d.access() == KnotAccess::direct) {
        basisFunctions<KnotAccess::direct>(d, span, t, N);
    } else {
        basisFunctions<KnotAccess::guarded>(d, span, t, N);
    }
}

// The basis values of the v direction: always guarded.
template <class Degree>
void basisFunctionsV(const Direction<Degree>& d, int64_t span, double t, double* N) {
    basisFunctions<KnotAccess::guarded>(d, span, t, N);
}

// ders[k][r]: the k-th derivative (k = 0 ... Order) of N(s−p+r) at t. A triangular table ndu of
// basis values (upper part) and knot sums (lower part), then two alternating rows of derivative
// coefficients per basis function, then the factors p!/(p−k)!. Rows k > p come out as zeros.
template <int Order, KnotAccess Access, class Degree>
[[gnu::always_inline]] inline void basisFunctionDerivativesWith(const Direction<Degree>& d, int64_t span,
                                                                double t,
                                                                double (&ders)[Order + 1][capacity<Degree>]) {
    static_assert(Order >= 1 && Order <= 2, "surface derivatives go to the second order");
    const Degree p = d.degree;
    const int64_t s = Access == KnotAccess::guarded ? clampedSpan(span, p, d.controlCount) : span;
    double left[capacity<Degree>];
    double right[capacity<Degree>];
    double ndu[capacity<Degree>][capacity<Degree>];
    ndu[0][0] = 1;
    for (int64_t j = 1; j <= p; ++j) {
        knotDifferences<Access>(d.knots, d.knotCount, s, j, t, left[j], right[j]);
        double saved = 0;
        for (int64_t r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int64_t r = 0; r <= p; ++r) ders[0][r] = ndu[r][p];

    // Every ders[k][r] below is assigned, and every coefficient a[s1][j] read was written in the
    // step before (or is a[0][0]): neither table is filled with zeros first. Under the sanitizers
    // such a fill is a call to their memset on every evaluation.
    for (int64_t r = 0; r <= p; ++r) {
        // Coefficient indices stay below Order + 1 (and below p + 1); the larger size keeps the
        // runtime-degree instantiation's bounds evident to the compiler.
        double a[2][std::max<std::size_t>(Order + 1, capacity<Degree>)];
        int s1 = 0;
        int s2 = 1;
        a[0][0] = 1;
        for (int64_t k = 1; k <= Order; ++k) {
            double value = 0;
            const int64_t rk = r - k;
            const int64_t pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                value = a[s2][0] * ndu[rk][pk];
            }
            const int64_t j1 = rk >= -1 ? 1 : -rk;
            const int64_t j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int64_t j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                value = value + a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                value = value + a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = value;
            std::swap(s1, s2);
        }
    }

    int64_t factor = p;
    for (int64_t k = 1; k <= Order; ++k) {
        for (int64_t r = 0; r <= p; ++r) ders[k][r] *= static_cast<double>(factor);
        factor = factor * (p - k);
    }
}

template <int Order, class Degree>
void basisFunctionDerivatives(const Direction<Degree>& d, int64_t span, double t,
                              double (&ders)[Order + 1][capacity<Degree>]) {
    if (d.access() == KnotAccess::direct) {
        basisFunctionDerivativesWith<Order, KnotAccess::direct>(d, span, t, ders);
    } else {
        basisFunctionDerivativesWith<Order, KnotAccess::guarded>(d, span, t, ders);
    }
}

inline bool isIndexIn(int64_t index, int64_t count) {
    return index >= 0 && index < count;
}

// Whether a control index of a basis window lies in the net. Always so for fixed degrees, which
// are only dispatched for nets that cover them, so the test compiles away there.
template <class Degree>
bool isInNet(int64_t index, const Direction<Degree>& d) {
    if constexpr (isFixedDegree<Degree>) {
        return true;
    } else {
        return isIndexIn(index, d.controlCount);
    }
}

// (X/W, Y/W, Z/W), three divisions.
inline Vec3d projected(Vec4d h) {
    return {h.x / h.w, h.y / h.w, h.z / h.w};
}

// The curve in v through the k-th point of every row (k is a u index). Within the edge tolerance
// of a v end it is that end's control point itself.
template <class DV>
Vec3d vCurveAtRow(const NURBSSurface& surface, const Direction<DV>& dv, int64_t k, double v) {
    const auto& points = surface.controlPoints();
    if (isNearEnd(v, dv.range.lower)) return points.front()[k];
    if (isNearEnd(v, dv.range.upper)) return points.back()[k];
    const int64_t span = findSpan(dv, v);
    double N[capacity<DV>];
    basisFunctionsV(dv, span, v, N);
    const int64_t start = clampedSpan(span, dv.degree, dv.controlCount) - dv.degree;
    const auto& pw = surface.homogeneousControlPoints();
    Vec4d sum{0, 0, 0, 0};
    for (int64_t r = 0; r <= dv.degree; ++r) {
        const int64_t row = start + r;
        if (isIndexIn(row, dv.controlCount)) sum = sum + pw[row][k] * N[r];
    }
    return projected(sum);
}

// The curve in u along row k (k is a v index). Within the edge tolerance of a u end it is that
// end's control point itself.
template <class DU>
Vec3d uCurveAtColumn(const NURBSSurface& surface, const Direction<DU>& du, int64_t k, double u) {
    const auto& row = surface.controlPoints()[k];
    if (isNearEnd(u, du.range.lower)) return row.front();
    if (isNearEnd(u, du.range.upper)) return row.back();
    const int64_t span = findSpan(du, u);
    double N[capacity<DU>];
    basisFunctionsU(du, span, u, N);
    const int64_t start = clampedSpan(span, du.degree, du.controlCount) - du.degree;
    const auto& pw = surface.homogeneousControlPoints()[k];
    Vec4d sum{0, 0, 0, 0};
    for (int64_t r = 0; r <= du.degree; ++r) {
        const int64_t col = start + r;
        if (isIndexIn(col, du.controlCount)) sum = sum + pw[col] * N[r];
    }
    return projected(sum);
}

// The tensor-product sum of Pw[r][c] · (Nu[i] · Nv[j]), i (u) outer and j (v) inner, with no edge
// rule.
template <class DU, class DV>
Vec3d netPoint(const NURBSSurface& surface, const Direction<DU>& du, const Direction<DV>& dv, DU p, DV q, double u,
               double v) {
    const int64_t spanU = findSpan(du, u);
    const int64_t spanV = findSpan(dv, v);
    double Nu[capacity<DU>];
    double Nv[capacity<DV>];
    basisFunctionsU(du, spanU, u, Nu);
    basisFunctionsV(dv, spanV, v, Nv);
    const int64_t startU = windowStart(du, spanU);
    const int64_t startV = windowStart(dv, spanV);
    const auto& pw = surface.homogeneousControlPoints();
    Vec4d sum{0, 0, 0, 0};
    for (int64_t i = 0; i <= p; ++i) {
        const int64_t c = startU + i;
        if (!isInNet(c, du)) continue;
        for (int64_t j = 0; j <= q; ++j) {
            const int64_t r = startV + j;
            if (!isInNet(r, dv)) continue;
            sum = sum + pw[r][c] * (Nu[i] * Nv[j]);
        }
    }
    return projected(sum);
}

// Whether t lies within the edge tolerance of an end of the range without being that end.
inline bool isBesideEnd(double t, ClosedRange range) {
    return (isNearEnd(t, range.lower) && t != range.lower) || (isNearEnd(t, range.upper) && t != range.upper);
}

// The surface point with the edge rule: u = uMin, u = uMax, v = vMin, v = vMax (each within the
// edge tolerance, tested in that order) evaluate the boundary column or row alone, so that edges and
// corners are exactly the net's; elsewhere the tensor-product sum. A parameter within the edge
// tolerance of an end but not on it takes the edge's answer only where that is the same point as
// the sum's (samePoint, at the surface's own tolerance): the tolerance is a gap of parameter, which
// is 1e-10 of space along an edge a unit long but 4e-7 up a wall 4,000 high whose parameter runs
// over 0 … 1, where the edge rule put every point that near the edge on it.
template <class DU, class DV>
Vec3d point(const NURBSSurface& surface, DU p, DV q, double u, double v) {
    const Direction<DU> du = directionU(surface, p);
    const Direction<DV> dv = directionV(surface, q);
    Vec3d onEdge;
    if (isNearEnd(u, du.range.lower)) {
        onEdge = vCurveAtRow(surface, dv, 0, v);
    } else if (isNearEnd(u, du.range.upper)) {
        onEdge = vCurveAtRow(surface, dv, du.controlCount - 1, v);
    } else if (isNearEnd(v, dv.range.lower)) {
        onEdge = uCurveAtColumn(surface, du, 0, u);
    } else if (isNearEnd(v, dv.range.upper)) {
        onEdge = uCurveAtColumn(surface, du, dv.controlCount - 1, u);
    } else {
        return netPoint(surface, du, dv, p, q, u, v);
    }
    if (!isBesideEnd(u, du.range) && !isBesideEnd(v, dv.range)) return onEdge;
    const Vec3d inside = netPoint(surface, du, dv, p, q, u, v);
    return samePoint(onEdge, inside, surface.tolerance()) ? onEdge : inside;
}

// Derivatives are taken at parameters pulled just inside the range; a NaN stays NaN.
inline double pulledInside(double t, ClosedRange range) {
    if (range.upper - range.lower <= narrowRangeWidth) return (range.lower + range.upper) * 0.5;
    if (t <= range.lower + derivativePullDistance) return range.lower + derivativePullDistance;
    return std::min(t, range.upper - derivativePullDistance);
}

// a(k, l): the k-th u and l-th v derivative of the homogeneous surface, for k + l <= Order. Kept as
// plain numbers that homogeneousDerivatives sets before anything reads them: a table of Vec4d would
// be filled with zeros first on every evaluation, which under the sanitizers is a call to their
// memset.
template <int Order>
struct HomogeneousDerivatives {
    double sums[Order + 1][Order + 1][4];
    Vec4d a(int k, int l) const { return {sums[k][l][0], sums[k][l][1], sums[k][l][2], sums[k][l][3]}; }
};

// At (u, v) as given (callers pull first). Row sums temp[k][s] = Σ_r Pw[row s][col r] · Du[k][r]
// (r ascending), then a[k][l] = Σ_s temp[k][s] · Dv[l][s] (s ascending), each sum starting from
// zero. All orders k are gathered in the same sweep over the net; every sum still sees its terms in
// that order.
template <int Order, class DU, class DV>
HomogeneousDerivatives<Order> homogeneousDerivatives(const NURBSSurface& surface, const Direction<DU>& du,
                                                     const Direction<DV>& dv, double u, double v) {
    const int64_t spanU = findSpan(du, u);
    const int64_t spanV = findSpan(dv, v);
    double Du[Order + 1][capacity<DU>];
    double Dv[Order + 1][capacity<DV>];
    basisFunctionDerivatives<Order>(du, spanU, u, Du);
    basisFunctionDerivatives<Order>(dv, spanV, v, Dv);
    const int64_t startU = windowStart(du, spanU);
    const int64_t startV = windowStart(dv, spanV);
    const auto& pw = surface.homogeneousControlPoints();

    // A sum starts as 0 + its first term, which rounds exactly as adding that term to a stored zero
    // does, instead of in a table filled with zeros first. Row s = 0 starts every result sum.
    HomogeneousDerivatives<Order> result;
    for (int64_t s = 0; s <= dv.degree; ++s) {
        double temp[Order + 1][4];
        bool started = false;
        const int64_t row = startV + s;
        if (isInNet(row, dv)) {
            const CurveList<Vec4d> points = pw[row];
            for (int64_t r = 0; r <= du.degree; ++r) {
                const int64_t col = startU + r;
                if (!isInNet(col, du)) continue;
                const Vec4d point = points[col];
                for (int k = 0; k <= Order; ++k) {
                    const Vec4d term = point * Du[k][r];
                    const double parts[4] = {term.x, term.y, term.z, term.w};
                    for (int i = 0; i < 4; ++i) temp[k][i] = (started ? temp[k][i] : 0.0) + parts[i];
                }
                started = true;
            }
        }
        if (!started) {
            for (int k = 0; k <= Order; ++k) {
                for (int i = 0; i < 4; ++i) temp[k][i] = 0.0;
            }
        }
        for (int k = 0; k <= Order; ++k) {
            for (int l = 0; k + l <= Order; ++l) {
                for (int i = 0; i < 4; ++i) {
                    double& sum = result.sums[k][l][i];
                    sum = (s == 0 ? 0.0 : sum) + temp[k][i] * Dv[l][s];
                }
            }
        }
    }
    return result;
}

inline Vec3d xyz(Vec4d h) {
    return {h.x, h.y, h.z};
}

// The rational point and first partials from homogeneous ones (quotient rule, every division by w):
// S = A00.xyz / w, Su = (A10.xyz − S·A10.W) / w, Sv = (A01.xyz − S·A01.W) / w.
struct RationalFirst {
    Vec3d point;
    Vec3d du;
    Vec3d dv;
};

template <int Order>
RationalFirst rationalFirst(const HomogeneousDerivatives<Order>& h) {
    const double w = h.a(0, 0).w;
    const Vec3d point = xyz(h.a(0, 0)) / w;
    const Vec3d du = (xyz(h.a(1, 0)) - point * h.a(1, 0).w) / w;
    const Vec3d dv = (xyz(h.a(0, 1)) - point * h.a(0, 1).w) / w;
    return {point, du, dv};
}

// Suu = (A20.xyz − 2·A10.W·Su − A20.W·S) / w, Svv likewise, and
// Suv = (A11.xyz − A10.W·Sv − A01.W·Su − A11.W·S) / w.
inline NURBSSurface::SecondDerivatives rationalSecond(const HomogeneousDerivatives<2>& h,
                                                      const RationalFirst& f) {
    const double w = h.a(0, 0).w;
    const Vec4d a10 = h.a(1, 0);
    const Vec4d a01 = h.a(0, 1);
    const Vec4d a20 = h.a(2, 0);
    const Vec4d a02 = h.a(0, 2);
    const Vec4d a11 = h.a(1, 1);
    const Vec3d duu = (xyz(a20) - 2 * a10.w * f.du - a20.w * f.point) / w;
    const Vec3d dvv = (xyz(a02) - 2 * a01.w * f.dv - a02.w * f.point) / w;
    const Vec3d duv = (xyz(a11) - a10.w * f.dv - a01.w * f.du - a11.w * f.point) / w;
    return {duu, dvv, duv};
}

// A cross product no longer than this gives the fixed normal (model units squared).
inline constexpr double degenerateNormalLength = 1e-10;
inline constexpr Vec3d fallbackNormal{0, 0, 1};

// du × dv divided by its length, or (0, 0, 1) when that length is not above the threshold (NaN
// included).
inline Vec3d unitNormal(Vec3d du, Vec3d dv) {
    const Vec3d n = cross(du, dv);
    const double len = length(n);
    if (len > degenerateNormalLength) return n / len;
    return fallbackNormal;
}

template <class DU, class DV>
RationalFirst firstDerivatives(const NURBSSurface& surface, DU p, DV q, double u, double v) {
    const Direction<DU> du = directionU(surface, p);
    const Direction<DV> dv = directionV(surface, q);
    const auto h =
        homogeneousDerivatives<1>(surface, du, dv, pulledInside(u, du.range), pulledInside(v, dv.range));
    return rationalFirst(h);
}

struct RationalFirstAndSecond {
    RationalFirst first;
    NURBSSurface::SecondDerivatives second;
};

template <class DU, class DV>
RationalFirstAndSecond firstAndSecondDerivatives(const NURBSSurface& surface, DU p, DV q, double u,
                                                 double v) {
    const Direction<DU> du = directionU(surface, p);
    const Direction<DV> dv = directionV(surface, q);
    const auto h =
        homogeneousDerivatives<2>(surface, du, dv, pulledInside(u, du.range), pulledInside(v, dv.range));
    const RationalFirst first = rationalFirst(h);
    return {first, rationalSecond(h, first)};
}

// Within the edge tolerance of an edge (unpulled parameters): the edge-rule point and the normal at
// the pulled parameters. Elsewhere both from one pass at the pulled parameters.
template <class DU, class DV>
NURBSSurface::PointAndNormal pointAndNormal(const NURBSSurface& surface, DU p, DV q, double u, double v) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool onEdge =
        isNearEnd(u, ru.lower) || isNearEnd(u, ru.upper) || isNearEnd(v, rv.lower) || isNearEnd(v, rv.upper);
    const RationalFirst f = firstDerivatives(surface, p, q, u, v);
    return {onEdge ? point(surface, p, q, u, v) : f.point, unitNormal(f.du, f.dv)};
}

}  // namespace zintrel::surfacekernels
