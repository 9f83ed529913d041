// Evaluation of NURBS curves: knot span search, B-spline basis functions and their derivatives,
// rational points and derivatives, tangents, curvature, Frenet frames, arc length and sampling.
//
// Every kernel is one template over the degree P. For P = 1, 2, 3 (lines, conics and cubics:
// nearly every curve the kernel makes) the degree is a compile-time constant, so the scratch tables
// shrink to P + 1 entries, the loops over the degree unroll completely (the unroll pragmas) and the
// tables live in registers. P = 0 reads the degree at run time and serves every degree 1 … 9. Both
// run the same operations in the same order, so their results agree bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

// A first derivative of this length or less (length per parameter unit) gives no direction: the
// tangent falls back to (1, 0, 0). Curvature is 0 only strictly below it.
constexpr double shortestTangent = 1e-10;
// The part of C″ perpendicular to the tangent must be longer than this to give the Frenet normal.
constexpr double shortestNormalPart = 1e-10;
// The cross product with the axis a vector leans on least must be longer than this to be trusted.
constexpr double shortestPerpendicular = 1e-10;
// The bisection interval at least halves at every step, so the search ends within 63 steps whatever
// the knots hold (out of order or NaN in a damaged file included); the cap states that bound.
constexpr int spanSearchStepCap = 64;
// Scratch entries for any degree: the differences left/right use indices 1 … degree.
constexpr int scratchSize = static_cast<int>(NURBSCurve::maxDegree) + 1;
// Binomial coefficients of derivative orders below this come from a table built at compile time.
constexpr int smallBinomialRows = 16;

// What the kernels read of a curve. Invariant: degree + 1 ≤ n and knots hold n + degree + 1 values.
struct CurveView {
    int degree;
    int64_t n;
    const double* knots;
    const Vec4d* homogeneous;
};

CurveView viewOf(int64_t degree, std::span<const double> knots, std::span<const Vec4d> homogeneous) {
    return {static_cast<int>(degree), static_cast<int64_t>(homogeneous.size()), knots.data(),
            homogeneous.data()};
}

template <int P>
constexpr int tableSize = P > 0 ? P + 1 : scratchSize;

// The degree is 1 … maxDegree by the constructors' checks; the clamp changes nothing but lets the
// compiler see that every table index stays inside the scratch tables.
template <int P>
int degreeOf(const CurveView& c) {
    if constexpr (P > 0) {
        return P;
    } else {
        return std::max(std::min(c.degree, scratchSize - 1), 1);
    }
}

template <int V>
using Constant = std::integral_constant<int, V>;

// Calls body(Constant<P>) with P the curve's degree where a specialised kernel exists and the
// fastest path is asked for, else with P = 0 (degree read at run time).
template <class Body>
decltype(auto) withDegree(int degree, bool specialised, Body&& body) {
    if (specialised) {
        switch (degree) {
            case 1:
                return body(Constant<1>{});
            case 2:
                return body(Constant<2>{});
            case 3:
                return body(Constant<3>{});
            default:
                break;
        }
    }
    return body(Constant<0>{});
}

// Calls body(Constant<P>, Constant<Count>) for derivatives up to order Count: the orders that
// tangents, curvature and frames ask for are fixed at compile time on the fast path, others
// (Count = −1) are read from the output size.
template <class Body>
void withDegreeAndOrder(int degree, int64_t count, bool specialised, Body&& body) {
    withDegree(degree, specialised, [&](auto P) {
        if (specialised && decltype(P)::value > 0) {
            switch (count) {
                case 0:
                    return body(P, Constant<0>{});
                case 1:
                    return body(P, Constant<1>{});
                case 2:
                    return body(P, Constant<2>{});
                default:
                    break;
            }
        }
        return body(P, Constant<-1>{});
    });
}

// The span s (p ≤ s ≤ n − 1) with knots[s] ≤ u < knots[s + 1]; the upper end and beyond fall into
// the last span, the lower end and below into the first. A NaN satisfies no comparison and takes
// the first midpoint.
int64_t knotSpan(const CurveView& c, double u) {
    const double* U = c.knots;
    const int64_t p = c.degree;
    const int64_t n = c.n;
    if (u >= U[n]) return n - 1;
    if (u <= U[p]) return p;
    int64_t low = p;
    int64_t high = n;
    int64_t mid = (low + high) / 2;
    // p ≤ low ≤ mid < high ≤ n throughout: every result, the capped exit included, is a span.
    for (int step = 0; step < spanSearchStepCap; ++step) {
        if (u < U[mid]) {
            high = mid;
        } else if (u >= U[mid + 1]) {
            low = mid;
        } else {
            return mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

template <int P>
using BasisTable = double[tableSize<P>][tableSize<P>];

// The unroll pragmas below also unroll the loops of the run-time-degree kernels (P = 0), after
// which GCC 12 can no longer follow which scratch entries the triangles have written and warns of
// reads it cannot order. Every entry is written before it is read (the tables are the textbook
// triangles; valgrind and the agreement test of both paths confirm it), so none is filled with zeros
// first: under the sanitizers each such fill is a call to their memset on every evaluation.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Cox–de Boor triangle of basis values and knot differences: ndu[r][j] (r ≤ j) holds N(s−j+r) of
// degree j at u, ndu[j][r] (r < j) the knot difference it was divided by. Column p is the basis
// N(s−p) … N(s) that points need; the derivative formulas read the rest. Outside the span u
// extrapolates the span's polynomial; a span of positive length never divides by zero.
template <int P>
[[gnu::always_inline]] inline void basisTriangle(const CurveView& c, int64_t s, double u,
                                                 BasisTable<P>& ndu) {
    const int p = degreeOf<P>(c);
    const double* U = c.knots;
    double left[tableSize<P>];
    double right[tableSize<P>];
    ndu[0][0] = 1;
#pragma GCC unroll 10
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[s + 1 - j];
        right[j] = U[s + j] - u;
        double saved = 0;
#pragma GCC unroll 10
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
}

// D[k][j] = the k-th derivative of N(s−p+j) at u, for k = 0 … d (d ≤ p) and j = 0 … p.
// The coefficients of each function's derivatives alternate between the two rows of `a`.
template <int P>
[[gnu::always_inline]] inline void basisFunctionDerivatives(const CurveView& c, int64_t s, double u,
                                                            int order, BasisTable<P>& D) {
    const int p = degreeOf<P>(c);
    // Callers pass order ≤ p; stating it lets the compiler see every index below stays in the tables.
    const int d = std::min(order, p);
    BasisTable<P> ndu;
    basisTriangle<P>(c, s, u, ndu);
#pragma GCC unroll 10
    for (int j = 0; j <= p; ++j) D[0][j] = ndu[j][p];
    double a[2][tableSize<P>];
#pragma GCC unroll 10
    for (int r = 0; r <= p; ++r) {
        a[0][0] = 1;
#pragma GCC unroll 10
        for (int k = 1; k <= d; ++k) {
            // Rows alternate: k = 1 reads row 0 and writes row 1, k = 2 reads row 1 and writes row 0, …
            const int s1 = (k - 1) & 1;
            const int s2 = k & 1;
            double value = 0;
            const int rk = r - k;
            const int pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                value = a[s2][0] * ndu[rk][pk];
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                value += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                value += a[s2][k] * ndu[r][pk];
            }
            D[k][r] = value;
        }
    }
    // Row k carries the factor p!/(p − k)!.
    double factor = p;
#pragma GCC unroll 10
    for (int k = 1; k <= d; ++k) {
#pragma GCC unroll 10
        for (int j = 0; j <= p; ++j) D[k][j] *= factor;
        factor *= p - k;
    }
}

// C(u) = Σ N(s−p+j)·Pw(s−p+j) in j order, then projected by a division per component.
template <int P>
[[gnu::always_inline]] inline Vec3d rationalPoint(const CurveView& c, double u) {
    const int p = degreeOf<P>(c);
    const int64_t s = knotSpan(c, u);
    BasisTable<P> ndu;
    basisTriangle<P>(c, s, u, ndu);
    const Vec4d* Pw = c.homogeneous + (s - p);
    Vec4d S{};
#pragma GCC unroll 10
    for (int j = 0; j <= p; ++j) S += Pw[j] * ndu[j][p];
    return {S.x / S.w, S.y / S.w, S.z / S.w};
}

// Pascal's triangle up to row smallBinomialRows − 1, formed by additions (exact integers).
constexpr auto smallBinomials = [] {
    std::array<std::array<double, smallBinomialRows>, smallBinomialRows> b{};
    for (int k = 0; k < smallBinomialRows; ++k) {
        b[k][0] = 1;
        for (int i = 1; i <= k; ++i) b[k][i] = b[k - 1][i - 1] + b[k - 1][i];
    }
    return b;
}();

// Binomial coefficients B(k, i) of successive rows k = 0, 1, …: the table above for small orders,
// else Pascal's additions in place, exact while entries stay below 2^53 (every row up to 56, far
// past any derivative order in use).
class BinomialRows {
public:
    explicit BinomialRows(int64_t lastRow) {
        if (lastRow >= smallBinomialRows) row_.assign(static_cast<size_t>(lastRow) + 1, 0.0);
    }
    // Moves to row k (k = 0, 1, … in turn).
    void advance(int64_t k) {
        k_ = k;
        if (row_.empty()) return;
        row_[k] = 1;
        for (int64_t i = k - 1; i >= 1; --i) row_[i] += row_[i - 1];
    }
    double operator[](int64_t i) const { return row_.empty() ? smallBinomials[k_][i] : row_[i]; }

private:
    std::vector<double> row_;
    int64_t k_ = 0;
};

// Derivatives of the projection C = A / w from the homogeneous derivatives H[0 … d] (H[k] = 0 for
// k > d): C[k] = (A[k] − Σ i = 1 … k of (B(k, i)·w[i])·C[k − i]) / w[0]. Count ≥ 0 is fixed at
// compile time on the fast paths; −1 reads count + 1 = C.size().
template <int Count>
[[gnu::always_inline]] inline void rationalFromHomogeneous(const Vec4d* H, int d, std::span<Vec3d> C) {
    const int64_t count = Count >= 0 ? Count : static_cast<int64_t>(C.size()) - 1;
    const double w0 = H[0].w;
    auto project = [&](int64_t k, auto binomial) {
        Vec3d v = k <= d ? Vec3d{H[k].x, H[k].y, H[k].z} : Vec3d{};
#pragma GCC unroll 10
        for (int64_t i = 1; i <= k; ++i) {
            const double wi = i <= d ? H[i].w : 0.0;
            v = v - C[k - i] * (binomial(i) * wi);
        }
        C[k] = v / w0;
    };
    if constexpr (Count >= 0) {
        static_assert(Count < smallBinomialRows);
#pragma GCC unroll 10
        for (int64_t k = 0; k <= count; ++k) project(k, [k](int64_t i) { return smallBinomials[k][i]; });
    } else {
        BinomialRows binomial(count);
        for (int64_t k = 0; k <= count; ++k) {
            binomial.advance(k);
            project(k, [&binomial](int64_t i) { return binomial[i]; });
        }
    }
}

// C(u), C′(u), … into out; the homogeneous derivatives above order min(p, count) are zero.
template <int P, int Count>
[[gnu::always_inline]] inline void rationalDerivatives(const CurveView& c, double u, std::span<Vec3d> out) {
    const int p = degreeOf<P>(c);
    const int64_t count = Count >= 0 ? Count : static_cast<int64_t>(out.size()) - 1;
    const int d = static_cast<int>(std::min<int64_t>(p, count));
    const int64_t s = knotSpan(c, u);
    BasisTable<P> D;
    basisFunctionDerivatives<P>(c, s, u, d, D);
    Vec4d H[tableSize<P>] = {};
    const Vec4d* Pw = c.homogeneous + (s - p);
#pragma GCC unroll 10
    for (int k = 0; k <= d; ++k) {
#pragma GCC unroll 10
        for (int j = 0; j <= p; ++j) H[k] += Pw[j] * D[k][j];
    }
    rationalFromHomogeneous<Count>(H, d, out);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// u = t pulled derivativePullDistance inside the range; the lower pull wins on a range narrower
// than twice the pull, and NaN passes through.
double pulledInside(double t, ClosedRange range) {
    if (t <= range.lower + derivativePullDistance) return range.lower + derivativePullDistance;
    if (t >= range.upper - derivativePullDistance) return range.upper - derivativePullDistance;
    return t;
}

}  // namespace

bool NURBSCurve::hasFullSpan() const {
    return static_cast<int64_t>(controlPoints().size()) >= degree_ + 1;
}

int64_t NURBSCurve::findSpan(double u) const {
    return knotSpan(viewOf(degree_, knots(), homogeneousControlPoints()), u);
}

Vec3d NURBSCurve::point(double t) const {
    return point(t, EvaluationPath::fastest);
}

Vec3d NURBSCurve::point(double t, EvaluationPath path) const {
    const std::span<const Vec3d> points = controlPoints();
    if (static_cast<int64_t>(points.size()) < degree_ + 1) return points.empty() ? Vec3d{} : points.front();
    if (t == paramRange_.lower) return points.front();
    if (t == paramRange_.upper) return points.back();
    const CurveView view = viewOf(degree_, knots(), homogeneousControlPoints());
    return withDegree(view.degree, path == EvaluationPath::fastest,
                      [&](auto P) { return rationalPoint<decltype(P)::value>(view, t); });
}

Vec3d NURBSCurve::startPoint() const {
    return point(paramRange_.lower);
}

Vec3d NURBSCurve::endPoint() const {
    return point(paramRange_.upper);
}

Vec3d NURBSCurve::midPoint() const {
    return point((paramRange_.lower + paramRange_.upper) * 0.5);
}

std::vector<Vec3d> NURBSCurve::derivatives(double t, int64_t count) const {
    if (count < 0) return {};
    std::vector<Vec3d> result(static_cast<size_t>(count) + 1);
    derivatives(t, result, EvaluationPath::fastest);
    return result;
}

std::array<Vec3d, 2> NURBSCurve::firstDerivatives(double t) const {
    std::array<Vec3d, 2> result;
    derivatives(t, result, EvaluationPath::fastest);
    return result;
}

void NURBSCurve::derivatives(double t, std::span<Vec3d> out, EvaluationPath path) const {
    if (out.empty()) return;
    if (!hasFullSpan()) {
        std::fill(out.begin(), out.end(), Vec3d{});
        out[0] = point(t);
        return;
    }
    const double u = pulledInside(t, paramRange_);
    const CurveView view = viewOf(degree_, knots(), homogeneousControlPoints());
    withDegreeAndOrder(view.degree, static_cast<int64_t>(out.size()) - 1, path == EvaluationPath::fastest,
                       [&](auto P, auto Count) {
                           rationalDerivatives<decltype(P)::value, decltype(Count)::value>(view, u, out);
                       });
}

Vec3d NURBSCurve::tangent(double t) const {
    std::array<Vec3d, 2> D;
    derivatives(t, D, EvaluationPath::fastest);
    const double len = length(D[1]);
    if (len > shortestTangent) return D[1] / len;
    return {1, 0, 0};
}

double NURBSCurve::curvature(double t) const {
    std::array<Vec3d, 3> D;
    derivatives(t, D, EvaluationPath::fastest);
    const double len = length(D[1]);
    if (len < shortestTangent) return 0;
    return length(cross(D[1], D[2])) / ((len * len) * len);
}

FrenetFrame NURBSCurve::frenetFrame(double t) const {
    std::array<Vec3d, 3> D;
    derivatives(t, D, EvaluationPath::fastest);
    const Vec3d d1 = D[1];
    const Vec3d d2 = D[2];
    const double len = length(d1);
    const Vec3d T = len > shortestTangent ? d1 / len : Vec3d{1, 0, 0};
    const Vec3d q = d2 - T * dot(d2, T);
    const double qLen = length(q);
    const Vec3d N = qLen > shortestNormalPart ? q / qLen : arbitraryPerpendicular(T);
    return FrenetFrame{T, N, cross(T, N)};
}

Vec3d NURBSCurve::arbitraryPerpendicular(Vec3d v) {
    const double ax = std::fabs(v.x);
    const double ay = std::fabs(v.y);
    const double az = std::fabs(v.z);
    // The axis of smallest magnitude; ties go to the earlier axis.
    const Vec3d axis = ax <= ay && ax <= az ? Vec3d{1, 0, 0} : (ay <= az ? Vec3d{0, 1, 0} : Vec3d{0, 0, 1});
    const Vec3d c = cross(v, axis);
    const double len = length(c);
    if (len > shortestPerpendicular) return c / len;
    const Vec3d fallback = cross(v, Vec3d{0, 1, 0});
    const double fallbackLen = length(fallback);
    if (fallbackLen > 0) return fallback / fallbackLen;
    return {};
}

double NURBSCurve::estimateArcLength(std::optional<double> from, std::optional<double> to,
                                     int64_t sampleCount) const {
    const double start = from.value_or(paramRange_.lower);
    const double end = to.value_or(paramRange_.upper);
    if (sampleCount <= 1 || !(start < end)) return 0;
    const double m = static_cast<double>(sampleCount);
    Vec3d previous = point(start);
    double total = 0;
    for (int64_t i = 1; i <= sampleCount; ++i) {
        const Vec3d p = point(start + (end - start) * (static_cast<double>(i) / m));
        total += length(p - previous);
        previous = p;
    }
    return total;
}

std::vector<Vec3d> NURBSCurve::evenlySpacedPoints(int64_t count) const {
    if (count <= 0) return {};
    const double lower = paramRange_.lower;
    const double upper = paramRange_.upper;
    if (count == 1) return {point(lower)};
    const double step = (upper - lower) / static_cast<double>(count - 1);
    if (!(step > 0)) return {point(lower)};
    std::vector<Vec3d> points;
    points.reserve(static_cast<size_t>(count));
    points.push_back(point(lower));
    // Each parameter is one fused multiply-add from the lower end, never a running sum. The last is
    // the upper end itself: rounding may carry lower + (count − 1)·step past it, which must neither
    // drop the end point nor extrapolate. On a range only a few ulps wide an inner parameter can
    // round onto the end too; it is held there so the parameters never decrease.
    for (int64_t i = 1; i < count - 1; ++i) {
        points.push_back(point(std::min(std::fma(static_cast<double>(i), step, lower), upper)));
    }
    points.push_back(point(upper));
    return points;
}

}  // namespace zintrel
