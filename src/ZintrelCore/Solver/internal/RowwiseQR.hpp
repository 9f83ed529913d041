// Least squares by rotating the rows of a sparse matrix one at a time into an upper triangle
// (Givens rotations, row by row), in a fill-reducing column order.
//
// The solver's under-determined steps minimise |J·δ − b|² + Σ w_c²·(δ_c − t_c)² with a weight for
// every column. The weighted rows are a triangle already (a diagonal), so each row of J only has
// to be rotated into it: the triangle fills no further than the Cholesky factor of JᵀJ does in
// the column order, which a minimum degree order keeps near the sparsity of J. A general sparse
// QR, which applies its reflections column by column over the whole height of the matrix, spends
// time in proportion to rows × columns whatever the sparsity (a 200-segment chain of lines and arcs
// took tens of milliseconds per step that way). Rotations are orthogonal, so the solution is as
// accurate as a Householder QR's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ZintrelCore/Solver/internal/Jacobian.hpp"

namespace zintrel::detail {

// A fill-reducing order of the columns of a matrix of this pattern for its QR: a minimum degree
// order of the pattern of JᵀJ. order[k] is the column eliminated k-th. Only SparseQR.cpp, the one
// user of Eigen, implements it.
std::vector<std::int32_t> fillReducingColumnOrder(const CscMatrix& pattern);

// The magnitude up to which a pivot counts as zero, the one a sparse QR of J takes by default:
// 20 (m + n) ε times J's largest column norm (1 for a zero matrix).
double defaultPivotThreshold(const CscMatrix& j);

class RowwiseLeastSquares {
public:
    // Minimises |J·δ − b|² + Σ_c w_c²·(δ_c − t_c)² over δ (J is m × n, b has m values, weights and
    // targets n, order is a permutation of the n columns). With every weight positive the problem
    // always has its one solution and the call succeeds. A zero weight leaves its column to J alone;
    // the call then fails (and writes nothing) when some column ends with a pivot whose magnitude is
    // not above `smallestPivot`, where the answer is not unique or not trustworthy.
    bool solve(const CscMatrix& j, std::span<const double> b, std::span<const double> weights,
               std::span<const double> targets, std::span<const std::int32_t> order, double smallestPivot,
               std::vector<double>& solution);

    // The number of pivots above `smallestPivot` when the rows of J alone are rotated into a
    // triangle in the column order given: the rank of J, counted the way a column-by-column QR in
    // that order counts it (a column in the span of the ones before it has no pivot); 0 for
    // arrays that do not fit together. A row reaching a column that has no pivot yet with an entry
    // not above `smallestPivot` (what rotations leave of a combination of earlier rows) passes it
    // by, as such a QR passes a column whose remainder is below its threshold, so that the rest of
    // the row still counts.
    std::int64_t rank(const CscMatrix& j, std::span<const std::int32_t> order, double smallestPivot);

    // The columns on which some vector of J's null space is not zero, ascending, from the same
    // triangle: every column without a pivot, and a pivot column whose share in the null vector of
    // a column without one, weighed by the two columns' norms, is above 1e-8 (the test
    // computeSparseNullSpaceColumns makes). False, with nothing written, for arrays that do not
    // fit together.
    bool nullSpaceColumns(const CscMatrix& j, std::span<const std::int32_t> order, double smallestPivot,
                          std::vector<std::int32_t>& columns);

private:
    struct Entry {
        std::int32_t position;  // in the column order
        double value;
    };
    // `passBy`: the magnitude up to which an entry meeting a column without a pivot is taken for
    // zero (only where no weights make the pivots).
    bool factor(const CscMatrix& j, std::span<const double> b, std::span<const double> weights,
                std::span<const double> targets, std::span<const std::int32_t> order, double passBy);
    void rotateIn(std::vector<Entry>& row, double rhs, double passBy);
    // The rows of J alone in the triangle, passing by entries not above `smallestPivot` where a
    // column has no pivot yet.
    bool factorUnweighted(const CscMatrix& j, std::span<const std::int32_t> order, double smallestPivot);

    std::vector<std::vector<Entry>> upper_;  // the triangle's rows right of the diagonal, by position
    std::vector<double> diagonal_;
    std::vector<double> z_;  // the rotated right-hand side of the triangle's rows
    std::vector<std::int32_t> positionOf_;
    std::vector<std::int32_t> rowStart_;  // J by rows
    std::vector<std::int32_t> nextInRow_;
    std::vector<std::int32_t> rowOrder_;
    std::vector<std::int32_t> leading_;
    std::vector<Entry> rowEntries_;
    std::vector<Entry> work_;
    std::vector<Entry> mergedUpper_;
    std::vector<Entry> mergedRow_;
    std::vector<double> x_;
    std::vector<double> zeros_;
};

}  // namespace zintrel::detail
