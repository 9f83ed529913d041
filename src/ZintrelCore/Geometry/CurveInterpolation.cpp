// Global interpolation of a non-rational B-spline through points: parameters (given or chord
// length), averaged knots, the collocation matrix N[i][j] = N_j(t_i) and its dense solution by
// Gaussian elimination, once per coordinate, so that C(t_i) = P_i for every point.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {
namespace {

// A pivot smaller than this in magnitude makes the collocation system singular (unitless: the
// matrix holds basis values in 0 … 1).
constexpr double smallestPivot = 1e-12;

std::string interpolationErrorMessage(const InterpolationError::Case& c) {
    struct Describe {
        std::string operator()(const InterpolationError::InsufficientPoints&) const {
            return "InterpolationError.insufficientPoints";
        }
        std::string operator()(const InterpolationError::ParameterCountMismatch&) const {
            return "InterpolationError.parameterCountMismatch";
        }
        std::string operator()(const InterpolationError::InvalidParameters&) const {
            return "InterpolationError.invalidParameters";
        }
        std::string operator()(const InterpolationError::SingularSystem&) const {
            return "InterpolationError.singularSystem";
        }
    };
    return std::visit(Describe{}, c);
}

void requireDegree(int64_t degree, int64_t lowest) {
    if (degree < lowest || degree > NURBSCurve::maxDegree)
        throw NURBSCurveError(NURBSCurveError::InvalidDegree{degree});
}

// t_0 = 0, t_i = t_(i−1) + |P_i − P_(i−1)|, divided by the total when it is positive (the last is
// then exactly 1). All points equal leave all zeros.
std::vector<double> chordLengthParameterization3D(const std::vector<Vec3d>& points) {
    if (points.size() < 2) return {0};
    std::vector<double> params;
    params.reserve(points.size());
    params.push_back(0);
    for (size_t i = 1; i < points.size(); ++i)
        params.push_back(params.back() + length(points[i] - points[i - 1]));
    const double total = params.back();
    if (total > 0) {
        for (double& t : params) t /= total;
    }
    return params;
}

bool strictlyIncreasing(const std::vector<double>& params) {
    for (size_t i = 1; i < params.size(); ++i) {
        if (!(params[i - 1] < params[i])) return false;
    }
    return true;
}

// Degree 1 through the points, knots (t0, t0, t1, …, t(n−2), t(n−1), t(n−1)). Needs n ≥ 2.
NURBSCurve interpolationPolyline3D(const std::vector<Vec3d>& points, const std::vector<double>& params,
                                   double tolerance) {
    std::vector<double> knots;
    knots.reserve(params.size() + 2);
    knots.push_back(params.front());
    knots.insert(knots.end(), params.begin(), params.end());
    knots.push_back(params.back());
    return NURBSCurve(1, points, std::vector<double>(points.size(), 1.0), std::move(knots), tolerance);
}

// The control points of degree p that interpolate the points at their parameters: the collocation
// system is solved for x, y and z in turn.
std::vector<Vec3d> solveInterpolation3D(const std::vector<Vec3d>& dataPoints,
                                        const std::vector<double>& params, const std::vector<double>& knots,
                                        int64_t degree) {
    const int64_t n = std::ssize(dataPoints);
    std::vector<std::vector<double>> matrix;
    matrix.reserve(dataPoints.size());
    for (const double t : params) matrix.push_back(interpolationBasisFunctions(t, knots, degree, n));

    // x, y and z at once: the pivots depend on the matrix alone.
    std::vector<std::vector<double>> rhs(3, std::vector<double>(dataPoints.size()));
    for (int axis = 0; axis < 3; ++axis)
        for (size_t i = 0; i < dataPoints.size(); ++i) rhs[axis][i] = dataPoints[i][axis];
    const std::vector<std::vector<double>> solution = interpolationSolveLinearSystems(matrix, rhs);
    std::vector<Vec3d> controlPoints(dataPoints.size());
    for (int axis = 0; axis < 3; ++axis)
        for (size_t i = 0; i < dataPoints.size(); ++i) controlPoints[i][axis] = solution[axis][i];
    return controlPoints;
}

}  // namespace

InterpolationError::InterpolationError(Case c)
    : ZintrelError(interpolationErrorMessage(c)), value_(std::move(c)) {}

NURBSCurve NURBSCurve::interpolating(const std::vector<Vec3d>& points,
                                     const std::optional<std::vector<double>>& parameters, int64_t degree,
                                     double tolerance) {
    const int64_t n = std::ssize(points);
    if (n < 2) throw InterpolationError(InterpolationError::InsufficientPoints{});
    if (parameters && std::ssize(*parameters) != n)
        throw InterpolationError(InterpolationError::ParameterCountMismatch{});
    const std::vector<double> params = parameters ? *parameters : chordLengthParameterization3D(points);
    if (!strictlyIncreasing(params)) throw InterpolationError(InterpolationError::InvalidParameters{});
    // No curve has a degree below 1, and the knots could not be built for one.
    if (degree < 1) throw NURBSCurveError(NURBSCurveError::InvalidDegree{degree});

    if (n == 2) return line(points[0], points[1], tolerance);
    const int64_t p = std::min(degree, n - 1);
    if (p == 1) return interpolationPolyline3D(points, params, tolerance);
    // The curve record would refuse this degree; say so before solving an n × n system for it.
    requireDegree(p, 1);
    std::vector<double> knots = interpolationKnots(params, p, n);
    std::vector<Vec3d> controlPoints = solveInterpolation3D(points, params, knots, p);
    return NURBSCurve(p, std::move(controlPoints), std::vector<double>(points.size(), 1.0), std::move(knots),
                      tolerance);
}

std::vector<double> interpolationKnots(const std::vector<double>& params, int64_t degree,
                                       int64_t numControlPoints) {
    requireDegree(degree, 1);
    if (params.empty()) throw InterpolationError(InterpolationError::InsufficientPoints{});
    if (std::ssize(params) != numControlPoints)
        throw InterpolationError(InterpolationError::ParameterCountMismatch{});
    const int64_t p = degree;
    const int64_t n = numControlPoints;
    std::vector<double> knots;
    knots.reserve(static_cast<size_t>(n + p + 1));
    knots.insert(knots.end(), static_cast<size_t>(p + 1), params.front());
    for (int64_t j = 1; j <= n - p - 1; ++j) {
        double sum = 0;
        for (int64_t i = j; i <= j + p - 1; ++i) sum += params[static_cast<size_t>(i)];
        knots.push_back(sum / static_cast<double>(p));
    }
    knots.insert(knots.end(), static_cast<size_t>(p + 1), params.back());
    return knots;
}

std::vector<double> interpolationBasisFunctions(double t, const std::vector<double>& knots, int64_t degree,
                                                int64_t numControlPoints) {
    requireDegree(degree, 0);
    const int64_t n = std::max<int64_t>(numControlPoints, 0);
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    const int64_t span = interpolationFindSpan(t, knots, degree, n);
    const std::vector<double> local = interpolationComputeBasis(t, span, knots, degree);
    for (int64_t k = 0; k <= degree; ++k) {
        const int64_t column = span - degree + k;
        if (column >= 0 && column < n) row[static_cast<size_t>(column)] = local[static_cast<size_t>(k)];
    }
    return row;
}

int64_t interpolationFindSpan(double t, const std::vector<double>& knots, int64_t degree,
                              int64_t numControlPoints) {
    requireDegree(degree, 0);
    const int64_t p = degree;
    const int64_t n = numControlPoints;
    const int64_t size = std::ssize(knots);
    // Without a full knot vector (or without control points) there is no span to look up.
    if (n < 1 || n > size - p - 1) return p;
    const auto knot = [&](int64_t i) { return knots[static_cast<size_t>(i)]; };
    if (t >= knot(n)) return n - 1;
    if (t <= knot(p)) return p;
    int64_t low = p;
    int64_t high = n;
    int64_t mid = (low + high) / 2;
    // Each step halves [low, high] or stops; the cap of one step per knot bounds it whatever the
    // knots hold.
    int64_t steps = 0;
    while (mid >= 0 && mid + 1 < size) {
        if (knot(mid) <= t && t < knot(mid + 1)) return mid;
        if (t < knot(mid)) {
            high = mid;
        } else {
            low = mid;
        }
        const int64_t next = (low + high) / 2;
        ++steps;
        if (next == mid || steps >= size) return next;
        mid = next;
    }
    return p;
}

std::vector<double> interpolationComputeBasis(double t, int64_t span, const std::vector<double>& knots,
                                              int64_t degree) {
    requireDegree(degree, 0);
    const size_t p = static_cast<size_t>(degree);
    const int64_t size = std::ssize(knots);
    // t − knots[i] and knots[i] − t, or 0 where i falls outside the knot list.
    const auto knotOrNull = [&](int64_t i, auto difference) {
        return i >= 0 && i < size ? difference(knots[static_cast<size_t>(i)]) : 0.0;
    };
    std::vector<double> basis(p + 1, 0.0);
    std::vector<double> left(p + 1, 0.0);
    std::vector<double> right(p + 1, 0.0);
    basis[0] = 1;
    for (size_t j = 1; j <= p; ++j) {
        const int64_t offset = static_cast<int64_t>(j);
        left[j] = knotOrNull(span + 1 - offset, [&](double k) { return t - k; });
        right[j] = knotOrNull(span + offset, [&](double k) { return k - t; });
        double saved = 0;
        for (size_t r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            if (std::fabs(denominator) > repeatedKnotSpan) {
                const double temp = basis[r] / denominator;
                basis[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            } else {
                basis[r] = saved;
                saved = 0;
            }
        }
        basis[j] = saved;
    }
    return basis;
}

namespace {

// Gaussian elimination with partial pivoting (the first of equal largest magnitudes pivots) on
// [A | B] for the m right-hand sides stored after each row, then back substitution; the solutions
// replace B, row by row. With `skipZeros`, entries that cannot be non-zero are skipped: a row's
// entries before its first non-zero (or, once eliminated, before the next column) and after its
// last non-zero. Every skipped step would subtract a product with a zero factor from a finite entry
// and leave it as it was, so finite results are those of the full elimination, while a collocation
// system, whose rows hold at most degree + 1 neighbouring non-zeros, costs about n · degree² instead
// of n³/3. A value that is not finite makes such products not a number, so a system holding one
// goes through every entry.
void eliminate(std::vector<double>& a, std::size_t n, std::size_t m, bool skipZeros) {
    const auto singular = [] { return InterpolationError(InterpolationError::SingularSystem{}); };
    const std::size_t width = n + m;
    const auto at = [&](std::size_t row, std::size_t column) -> double& { return a[row * width + column]; };
    // Per row, the columns of A between which its non-zeros may lie (first > last for an empty row).
    std::vector<std::size_t> first(n, 0);
    std::vector<std::size_t> last(n, n == 0 ? 0 : n - 1);
    if (skipZeros) {
        for (std::size_t i = 0; i < n; ++i) {
            first[i] = n;
            last[i] = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (at(i, j) == 0) continue;
                first[i] = std::min(first[i], j);
                last[i] = j;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivotRow = i;
        double largest = first[i] <= i ? std::fabs(at(i, i)) : 0.0;
        for (std::size_t k = i + 1; k < n; ++k) {
            if (first[k] <= i && std::fabs(at(k, i)) > largest) {
                largest = std::fabs(at(k, i));
                pivotRow = k;
            }
        }
        if (largest < smallestPivot) throw singular();
        if (pivotRow != i) {
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(i * width),
                             a.begin() + static_cast<std::ptrdiff_t>((i + 1) * width),
                             a.begin() + static_cast<std::ptrdiff_t>(pivotRow * width));
            std::swap(first[i], first[pivotRow]);
            std::swap(last[i], last[pivotRow]);
        }
        for (std::size_t k = i + 1; k < n; ++k) {
            if (first[k] > i) continue;
            const double factor = at(k, i) / at(i, i);
            for (std::size_t l = i; l <= last[i]; ++l) at(k, l) = at(k, l) - factor * at(i, l);
            for (std::size_t l = n; l < width; ++l) at(k, l) = at(k, l) - factor * at(i, l);
            first[k] = i + 1;
            last[k] = std::max(last[k], last[i]);
        }
    }
    for (std::size_t c = n; c < width; ++c) {
        for (std::size_t i = n; i-- > 0;) {
            double value = at(i, c);
            for (std::size_t l = i + 1; l <= last[i]; ++l) value = value - at(i, l) * at(l, c);
            at(i, c) = value / at(i, i);
        }
    }
}

}  // namespace

std::vector<std::vector<double>> interpolationSolveLinearSystems(const std::vector<std::vector<double>>& matrix,
                                                                 const std::vector<std::vector<double>>& rhs) {
    const std::size_t n = matrix.size();
    const std::size_t m = rhs.size();
    const auto singular = [] { return InterpolationError(InterpolationError::SingularSystem{}); };
    for (const std::vector<double>& column : rhs)
        if (column.size() != n) throw singular();
    // The augmented matrix [A | B], row-major with n + m columns.
    const std::size_t width = n + m;
    std::vector<double> a(n * width);
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (matrix[i].size() != n) throw singular();
        std::copy(matrix[i].begin(), matrix[i].end(), a.begin() + static_cast<std::ptrdiff_t>(i * width));
        for (std::size_t c = 0; c < m; ++c) a[i * width + n + c] = rhs[c][i];
    }
    for (const double v : a) finite = finite && std::isfinite(v);
    eliminate(a, n, m, finite);
    std::vector<std::vector<double>> solutions(m, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < m; ++c) solutions[c][i] = a[i * width + n + c];
    return solutions;
}

std::vector<double> interpolationSolveLinearSystem(const std::vector<std::vector<double>>& matrix,
                                                   const std::vector<double>& rhs) {
    if (matrix.size() != rhs.size()) throw InterpolationError(InterpolationError::SingularSystem{});
    return std::move(interpolationSolveLinearSystems(matrix, {rhs}).front());
}

}  // namespace zintrel
