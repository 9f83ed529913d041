// Global interpolation of B-spline curves through points: the error it reports and the pieces it is
// built from (averaged knots, basis rows, a dense Gaussian elimination). The curve-making entry
// point is NURBSCurve::interpolating, declared in NURBSCurve.hpp and defined in
// CurveInterpolation.cpp with these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class InterpolationError : public ZintrelError {
public:
    // Fewer than two points to interpolate.
    struct InsufficientPoints {
        bool operator==(const InsufficientPoints&) const = default;
    };
    // Parameters were given, but not one per point.
    struct ParameterCountMismatch {
        bool operator==(const ParameterCountMismatch&) const = default;
    };
    // The parameters (given or from chord lengths) do not strictly increase; NaN never does.
    struct InvalidParameters {
        bool operator==(const InvalidParameters&) const = default;
    };
    // A pivot of the elimination is smaller than 1e-12 in magnitude, or the system is not square.
    struct SingularSystem {
        bool operator==(const SingularSystem&) const = default;
    };
    using Case = std::variant<InsufficientPoints, ParameterCountMismatch, InvalidParameters, SingularSystem>;

    explicit InterpolationError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const InterpolationError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// ---- The pieces of the interpolation. Degrees outside 0 … 9 (1 … 9 for the knots) throw
// NURBSCurveError::InvalidDegree: no curve can have them, and they would size scratch tables from
// arbitrary integers.

// Averaged knots for n control points of degree p over the parameters t (one per point, else
// InterpolationError::ParameterCountMismatch; none gives InsufficientPoints): p + 1 copies of
// t[0], then for j = 1 … n − p − 1 the mean (t[j] + … + t[j + p − 1]) / p summed in index order,
// then p + 1 copies of t[n − 1]. That is n + p + 1 knots when n ≥ p + 1.
std::vector<double> interpolationKnots(const std::vector<double>& params, int64_t degree,
                                       int64_t numControlPoints);

// The n basis values of degree p at t: zeros except the p + 1 values of t's span, each at index
// span − p + k; those that would fall outside 0 … n − 1 are dropped.
std::vector<double> interpolationBasisFunctions(double t, const std::vector<double>& knots, int64_t degree,
                                                int64_t numControlPoints);

// The span s of t, degree ≤ s ≤ n − 1 (for n ≥ degree + 1): n − 1 from knots[n] upwards (so the
// last parameter of clamped knots lands in the last span), the degree from knots[degree] downwards,
// a bisection between. Returns the degree when the knot list is shorter than n + degree + 1.
// Terminates for any t, NaN included.
int64_t interpolationFindSpan(double t, const std::vector<double>& knots, int64_t degree,
                              int64_t numControlPoints);

// The p + 1 basis values of degree p that are non-zero on span s at t (triangular recurrence). A
// knot index outside the list reads as a difference of 0; a denominator within 1e-14 of zero
// contributes nothing.
std::vector<double> interpolationComputeBasis(double t, int64_t span, const std::vector<double>& knots,
                                              int64_t degree);

// Solves matrix · x = rhs by Gaussian elimination with partial pivoting (the first of equal largest
// magnitudes pivots) and back substitution. The matrix is a list of rows and must be
// rhs.size() × rhs.size(). Throws InterpolationError::SingularSystem when a pivot's magnitude is
// below 1e-12 (exactly 1e-12 passes) or the matrix is not of that shape. Entries that stay zero are
// skipped with the same results, so a collocation matrix (at most degree + 1 neighbouring non-zeros
// per row) costs about n · degree² multiply-adds instead of n³/3.
std::vector<double> interpolationSolveLinearSystem(const std::vector<std::vector<double>>& matrix,
                                                   const std::vector<double>& rhs);
// The same for several right-hand sides (each of matrix.size() values) with one elimination; the
// solutions in the order of the right-hand sides.
std::vector<std::vector<double>> interpolationSolveLinearSystems(const std::vector<std::vector<double>>& matrix,
                                                                 const std::vector<std::vector<double>>& rhs);

}  // namespace zintrel

template <>
struct std::hash<zintrel::InterpolationError> {
    std::size_t operator()(const zintrel::InterpolationError& error) const noexcept {
        return std::hash<std::size_t>{}(error.value().index());
    }
};
