// The sparse least-squares functions: known answers on both factorisation paths, the block path
// against the whole-matrix COLAMD path on a table of matrices, random problems against a dense
// Householder QR, the columns the null space reaches against a dense rank test, and inconsistent
// input refused without reading past the arrays.
#include <cmath>
#include <numeric>
#include <random>

#include "ZintrelCore/Solver/SparseQR.hpp"
#include "ZintrelCore/Solver/internal/SparseQRPaths.hpp"

namespace zintrel {
namespace {

using detail::SparseQRPath;

// A dense matrix and its compressed columns, rows ascending within a column.
struct Matrix {
    // The dense and compressed forms describe the same matrix when built by fromDense. Literals
    // written out in the tests may leave dense empty, and at() must not be called on those.
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<double> dense;  // column-major
    std::vector<double> values;
    std::vector<std::int32_t> rowIndices;
    // Holds cols + 1 offsets: the entries of column c lie at positions colPointers[c] up to, but
    // not including, colPointers[c + 1].
    std::vector<std::int32_t> colPointers;

    // The cast comes before the multiplication so that the index is computed in size_t, not in 32
    // bits.
    double at(std::int32_t r, std::int32_t c) const { return dense[static_cast<std::size_t>(c) * rows + r]; }
};

// Compresses a column-major array by scanning it column by column and keeping the nonzero entries.
// The rows {0, 1, 0}, {0, 0, 2}, {0, 3, 0} give values {1, 3, 2}, rowIndices {0, 2, 1} and
// colPointers {0, 0, 2, 3}; the empty column 0 shows as two equal offsets.
Matrix fromDense(std::int32_t rows, std::int32_t cols, std::vector<double> columnMajor) {
    Matrix m{rows, cols, std::move(columnMajor), {}, {}, {}};
    for (std::int32_t c = 0; c < cols; ++c) {
        // The offset is taken before the column's entries are added, so it marks where the column
        // starts.
        m.colPointers.push_back(static_cast<std::int32_t>(m.values.size()));
        for (std::int32_t r = 0; r < rows; ++r) {
            if (m.at(r, c) != 0) {
                m.values.push_back(m.at(r, c));
                m.rowIndices.push_back(r);
            }
        }
    }
    // The closing offset equals the number of entries and ends the last column. With no columns it
    // is the sole element, {0}.
    m.colPointers.push_back(static_cast<std::int32_t>(m.values.size()));
    return m;
}

// Rows given row by row, for readable literals.
Matrix fromRows(std::int32_t rows, std::int32_t cols, std::initializer_list<double> rowMajor) {
    std::vector<double> dense(static_cast<std::size_t>(rows) * cols);
    auto it = rowMajor.begin();
    for (std::int32_t r = 0; r < rows; ++r) {
        // The literal is read in row order and written to its column-major place. It must hold at
        // least rows × cols numbers, since the iterator is not checked against the end.
        for (std::int32_t c = 0; c < cols; ++c) dense[static_cast<std::size_t>(c) * rows + r] = *it++;
    }
    return fromDense(rows, cols, std::move(dense));
}

// Owned copy of a solver result, so the tests need not free anything. x has at least one element,
// even for a matrix without columns.
struct Solution {
    std::vector<double> x;
    std::int32_t rank;
    std::int32_t success;
};

Solution solve(SparseQRPath path, const Matrix& m, const std::vector<double>& rhs) {
    const SparseSolveResult r = detail::solveSparseQRBy(path, m.values.data(), m.rowIndices.data(), m.colPointers.data(),
                                                       m.rows, m.cols, static_cast<std::int32_t>(m.values.size()), rhs.data());
    // The values are copied before the result is freed. For a matrix without columns the solver
    // still hands back one zero, hence the lower limit of 1 on the length.
    Solution s{{r.solution, r.solution + std::max(m.cols, 1)}, r.rank, r.success};
    freeSolveResult(r);
    return s;
}

std::int32_t rankOf(SparseQRPath path, const Matrix& m) {
    return detail::computeSparseRankBy(path, m.values.data(), m.rowIndices.data(), m.colPointers.data(), m.rows,
                                       m.cols, static_cast<std::int32_t>(m.values.size()));
}

// Returns the pivots in the order the chosen path reports them, which need not be ascending;
// callers sort them, search them or look only at their number.
std::vector<std::int32_t> pivotsOf(SparseQRPath path, const Matrix& m) {
    const SparsePivotResult r = detail::computeSparsePivotColumnsBy(
        path, m.values.data(), m.rowIndices.data(), m.colPointers.data(), m.rows, m.cols,
        static_cast<std::int32_t>(m.values.size()));
    EXPECT_EQ(r.cols, m.cols);
    std::vector<std::int32_t> p;
    // Only the first rank elements are read. A null array leaves the list empty, as a refused
    // matrix would.
    if (r.pivotColumns) p.assign(r.pivotColumns, r.pivotColumns + r.rank);
    freePivotResult(r);
    return p;
}

struct Columns {
    std::vector<std::int32_t> columns;
    std::int32_t rank;
    std::int32_t success;
};

// Keeps the order in which the columns are reported. The tests compare the list directly with
// ascending ones, so ascending order is part of what they check.
Columns nullSpaceColumnsOf(SparseQRPath path, const Matrix& m) {
    const SparseColumnsResult r = detail::computeSparseNullSpaceColumnsBy(
        path, m.values.data(), m.rowIndices.data(), m.colPointers.data(), m.rows, m.cols,
        static_cast<std::int32_t>(m.values.size()));
    Columns c{{}, r.rank, r.success};
    if (r.columns) c.columns.assign(r.columns, r.columns + r.count);
    freeColumnsResult(r);
    return c;
}

// Tests loop over this array so that both factorisations face the same expectations.
const SparseQRPath bothPaths[] = {SparseQRPath::blocksInColumnOrder, SparseQRPath::wholeMatrixColamd};
const char* name(SparseQRPath path) {
    return path == SparseQRPath::blocksInColumnOrder ? "blocks in column order" : "whole matrix, COLAMD";
}

TEST(SparseQR, KnownAnswersOnBothPaths) {
    for (const SparseQRPath path : bothPaths) {
        SCOPED_TRACE(name(path));
        // The least-squares solution of x = 1 and x = 3 is their mean, 2.
        const Solution mean = solve(path, fromRows(2, 1, {1, 1}), {1, 3});
        EXPECT_NEAR(mean.x[0], 2.0, 1e-15);
        EXPECT_EQ(mean.rank, 1);
        EXPECT_EQ(mean.success, 1);

        // The equations are x = 1, y = 2 and x + y = 4. Their normal equations 2x + y = 5 and x +
        // 2y = 6 give x = 4/3 and y = 7/3.
        const Solution fit = solve(path, fromRows(3, 2, {1, 0, 0, 1, 1, 1}), {1, 2, 4});
        EXPECT_NEAR(fit.x[0], 4.0 / 3.0, 1e-14);
        EXPECT_NEAR(fit.x[1], 7.0 / 3.0, 1e-14);

        // Identical columns: rank 1, the basic solution puts everything into one of them.
        const Matrix twins = fromRows(2, 2, {1, 1, 1, 1});
        const Solution basic = solve(path, twins, {2, 2});
        EXPECT_EQ(basic.rank, 1);
        // The zero is compared exactly, because the column that is not a pivot must be left at
        // zero and not merely come out small. Which twin that is depends on the path, so either is
        // accepted.
        EXPECT_TRUE(basic.x[0] == 0 || basic.x[1] == 0);
        EXPECT_NEAR(basic.x[0] + basic.x[1], 2.0, 1e-14);
        EXPECT_EQ(rankOf(path, twins), 1);
        EXPECT_EQ(pivotsOf(path, twins).size(), 1u);

        // A zero column is never a pivot; the pivots are input column indices.
        const Matrix gap = fromRows(3, 3, {0, 1, 0, 0, 0, 2, 0, 3, 0});
        EXPECT_EQ(rankOf(path, gap), 2);
        auto pivots = pivotsOf(path, gap);
        // The order of pivots may differ between the paths, so only the set is compared.
        std::sort(pivots.begin(), pivots.end());
        EXPECT_EQ(pivots, (std::vector<std::int32_t>{1, 2}));

        // No columns: one zero, rank 0, success; no pivots.
        const Matrix empty{3, 0, {}, {}, {}, {0}};
        const Solution none = solve(path, empty, {1, 2, 3});
        EXPECT_EQ(none.x, std::vector<double>{0.0});
        EXPECT_EQ(none.rank, 0);
        EXPECT_EQ(none.success, 1);
        EXPECT_EQ(rankOf(path, empty), 0);
        EXPECT_TRUE(pivotsOf(path, empty).empty());

        // Entries repeated at one position are added: 1 + 2 at (0, 0).
        const Matrix repeated{1, 1, {}, {1, 2}, {0, 0}, {0, 2}};
        EXPECT_NEAR(solve(path, repeated, {6}).x[0], 2.0, 1e-15);

        // The null space of the twins is (1, −1, 0): both twins move, the third column is held,
        // whichever twin is the pivot. The gap's zero column moves alone. Nothing moves a matrix of
        // full column rank; everything moves when there are no rows.
        EXPECT_EQ(nullSpaceColumnsOf(path, fromRows(3, 3, {1, 1, 0, 2, 2, 1, 0, 0, 1})).columns,
                  (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(nullSpaceColumnsOf(path, gap).columns, std::vector<std::int32_t>{0});
        const Columns held = nullSpaceColumnsOf(path, fromRows(3, 2, {1, 0, 0, 1, 1, 1}));
        EXPECT_TRUE(held.columns.empty());
        EXPECT_EQ(held.rank, 2);
        EXPECT_EQ(held.success, 1);
        // Three empty columns still need four offsets, all zero.
        const Matrix noRows{0, 3, {}, {}, {}, {0, 0, 0, 0}};
        EXPECT_EQ(nullSpaceColumnsOf(path, noRows).columns, (std::vector<std::int32_t>{0, 1, 2}));
        EXPECT_EQ(nullSpaceColumnsOf(path, empty).success, 1);
        EXPECT_TRUE(nullSpaceColumnsOf(path, empty).columns.empty());
    }
    // Each free function must accept a null array, which is what the pivot and null-space
    // functions return for refused input.
    freeSolveResult(SparseSolveResult{nullptr, 0, 0});
    freePivotResult(SparsePivotResult{nullptr, 0, 0});
    freeColumnsResult(SparseColumnsResult{nullptr, 0, 0, 0});
}

// Householder least squares of a dense full-column-rank matrix: the reference for random problems.
std::vector<double> denseLeastSquares(const Matrix& m, std::vector<double> b) {
    // Works on copies: a turns into the triangular factor, and b, taken by value, receives the
    // same reflections. The matrix needs at least as many rows as columns, or the diagonal would
    // be read outside the array.
    std::vector<double> a = m.dense;
    const std::int32_t rows = m.rows;
    const std::int32_t cols = m.cols;
    auto A = [&](std::int32_t r, std::int32_t c) -> double& { return a[static_cast<std::size_t>(c) * rows + r]; };
    for (std::int32_t k = 0; k < cols; ++k) {
        double norm = 0;
        for (std::int32_t r = k; r < rows; ++r) norm += A(r, k) * A(r, k);
        norm = std::sqrt(norm);
        // The sign is opposite to that of the diagonal entry, so the subtraction from v[0] below
        // adds magnitudes and loses no digits. For an entry 3 and a norm 5, alpha is −5 and v[0]
        // becomes 8.
        const double alpha = A(k, k) > 0 ? -norm : norm;
        std::vector<double> v(static_cast<std::size_t>(rows - k));
        for (std::int32_t r = k; r < rows; ++r) v[r - k] = A(r, k);
        v[0] -= alpha;
        double vv = 0;
        for (const double e : v) vv += e * e;
        // This happens only when the column is zero from row k down. There is nothing to eliminate
        // then, and reflecting would divide by zero.
        if (vv == 0) continue;
        // Applies I − 2vvᵀ/(vᵀv) to one vector reached through get. The dot product must be
        // complete before the first element changes, hence two loops. v is a separate copy, so
        // reflecting column k itself does not disturb it.
        const auto reflect = [&](auto&& get) {
            double dot = 0;
            for (std::int32_t r = k; r < rows; ++r) dot += v[r - k] * get(r);
            for (std::int32_t r = k; r < rows; ++r) get(r) -= 2 * dot / vv * v[r - k];
        };
        for (std::int32_t c = k; c < cols; ++c) reflect([&](std::int32_t r) -> double& { return A(r, c); });
        reflect([&](std::int32_t r) -> double& { return b[r]; });
    }
    std::vector<double> x(static_cast<std::size_t>(cols));
    // Back substitution from the last unknown upwards, using the top cols rows. The rows below
    // hold only the part of b that no x can reach. A zero on the diagonal would divide by zero,
    // which is why full column rank is required.
    for (std::int32_t k = cols - 1; k >= 0; --k) {
        double s = b[k];
        for (std::int32_t c = k + 1; c < cols; ++c) s -= A(k, c) * x[c];
        x[k] = s / A(k, k);
    }
    return x;
}

Matrix randomSparse(std::mt19937& rng, std::int32_t rows, std::int32_t cols, double density) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::bernoulli_distribution present(density);
    std::vector<double> dense(static_cast<std::size_t>(rows) * cols, 0.0);
    for (auto& e : dense) {
        // A value is drawn only for entries that are present, so changing the density or the size
        // also changes the numbers that later calls get from the same generator.
        if (present(rng)) e = value(rng);
    }
    // A diagonal keeps the columns independent.
    for (std::int32_t k = 0; k < std::min(rows, cols); ++k) dense[static_cast<std::size_t>(k) * rows + k] = 3.0 + value(rng);
    return fromDense(rows, cols, std::move(dense));
}

TEST(SparseQR, RandomLeastSquaresMatchADenseQR) {
    // The fixed seed makes the same problems come up in each run with a given standard library.
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        // Sizes run from 1 to 12 columns with 0 to 6 extra rows: trial 0 is 1 × 1 and trial 39 is
        // 8 × 4. There are never fewer rows than columns, as denseLeastSquares needs.
        const std::int32_t cols = 1 + trial % 12;
        const std::int32_t rows = cols + trial % 7;
        const Matrix m = randomSparse(rng, rows, cols, 0.3);
        std::vector<double> b(static_cast<std::size_t>(rows));
        for (auto& e : b) e = value(rng);
        const std::vector<double> expected = denseLeastSquares(m, b);
        for (const SparseQRPath path : bothPaths) {
            SCOPED_TRACE(name(path));
            const Solution s = solve(path, m, b);
            // Stops the test here on failure, since comparing the values of a failed solve would
            // only add noise.
            ASSERT_EQ(s.success, 1);
            EXPECT_EQ(s.rank, cols);
            for (std::int32_t c = 0; c < cols; ++c) EXPECT_NEAR(s.x[c], expected[c], 1e-9);
        }
    }
}

// Length of m·x − b, computed from the dense form and so independent of the compressed arrays
// given to the solver.
double residualNorm(const Matrix& m, const std::vector<double>& x, const std::vector<double>& b) {
    double sum = 0;
    for (std::int32_t r = 0; r < m.rows; ++r) {
        double row = -b[r];
        for (std::int32_t c = 0; c < m.cols; ++c) row += m.at(r, c) * x[c];
        sum += row * row;
    }
    return std::sqrt(sum);
}

// The solver's layout: one weighted row per column above the equations.
Matrix regularised(const Matrix& j, double weight) {
    const std::int32_t rows = j.rows + j.cols;
    std::vector<double> dense(static_cast<std::size_t>(rows) * j.cols, 0.0);
    for (std::int32_t c = 0; c < j.cols; ++c) {
        dense[static_cast<std::size_t>(c) * rows + c] = weight;
        for (std::int32_t r = 0; r < j.rows; ++r) dense[static_cast<std::size_t>(c) * rows + j.cols + r] = j.at(r, c);
    }
    return fromDense(rows, j.cols, std::move(dense));
}

// Places b below and to the right of a, so the two share neither rows nor columns and can be
// factorised separately. This is the structure the block path has to recognise.
Matrix blockDiagonal(const Matrix& a, const Matrix& b) {
    const std::int32_t rows = a.rows + b.rows;
    std::vector<double> dense(static_cast<std::size_t>(rows) * (a.cols + b.cols), 0.0);
    for (std::int32_t c = 0; c < a.cols; ++c) {
        for (std::int32_t r = 0; r < a.rows; ++r) dense[static_cast<std::size_t>(c) * rows + r] = a.at(r, c);
    }
    for (std::int32_t c = 0; c < b.cols; ++c) {
        // Both indices are shifted by the size of a: the column by a.cols, the row by a.rows.
        for (std::int32_t r = 0; r < b.rows; ++r) dense[static_cast<std::size_t>(a.cols + c) * rows + a.rows + r] = b.at(r, c);
    }
    return fromDense(rows, a.cols + b.cols, std::move(dense));
}

// Rank of the chosen columns, by dense Gram-Schmidt: pivots must be independent.
std::int32_t rankOfColumns(const Matrix& m, const std::vector<std::int32_t>& columns) {
    std::vector<std::vector<double>> basis;
    for (const std::int32_t c : columns) {
        std::vector<double> v(static_cast<std::size_t>(m.rows));
        for (std::int32_t r = 0; r < m.rows; ++r) v[r] = m.at(r, c);
        // Each projection is taken from v as already reduced by the earlier basis vectors, which
        // keeps rounding errors smaller than projecting the original column.
        for (const auto& u : basis) {
            double dot = 0;
            for (std::int32_t r = 0; r < m.rows; ++r) dot += u[r] * v[r];
            for (std::int32_t r = 0; r < m.rows; ++r) v[r] -= dot * u[r];
        }
        double norm = 0;
        for (const double e : v) norm += e * e;
        norm = std::sqrt(norm);
        // The cutoff is absolute: a column counts when more than about 1e-9 of it is left. For the
        // columns (1, 2, 0) and (1, 2, 0) nothing remains of the second, so the rank is 1. The
        // 1e-8 weight used in pathCases stays above the cutoff.
        if (norm < 1e-9) continue;
        for (double& e : v) e /= norm;
        basis.push_back(std::move(v));
    }
    return static_cast<std::int32_t>(basis.size());
}

// The columns some null vector moves, by dense ranks: column j is held exactly when the unit row eⱼ
// adds nothing to the rank of the rows.
std::vector<std::int32_t> nullSpaceColumnsByRank(const Matrix& m) {
    // The rows of m are stored as columns so that rankOfColumns can be used on them. One more
    // column, at index m.rows, is left free for the unit row.
    std::vector<double> transposed(static_cast<std::size_t>(m.cols) * (m.rows + 1), 0.0);
    for (std::int32_t r = 0; r < m.rows; ++r) {
        for (std::int32_t c = 0; c < m.cols; ++c) transposed[static_cast<std::size_t>(r) * m.cols + c] = m.at(r, c);
    }
    std::vector<std::int32_t> rowColumns(static_cast<std::size_t>(m.rows));
    std::iota(rowColumns.begin(), rowColumns.end(), 0);
    std::vector<std::int32_t> withUnit = rowColumns;
    withUnit.push_back(m.rows);
    std::vector<std::int32_t> reached;
    for (std::int32_t j = 0; j < m.cols; ++j) {
        std::vector<double> t = transposed;
        // If eⱼ is a combination of the rows, each null vector has a zero at j, and the column is
        // held. With rows (1, 1, 0), (2, 2, 1), (0, 0, 1), e₀ raises the rank from 2 to 3, so
        // column 0 is reached; e₂ is itself a row, so column 2 is held.
        t[static_cast<std::size_t>(m.rows) * m.cols + j] = 1.0;
        const Matrix rowsAsColumns = fromDense(m.cols, m.rows + 1, std::move(t));
        if (rankOfColumns(rowsAsColumns, withUnit) > rankOfColumns(rowsAsColumns, rowColumns)) reached.push_back(j);
    }
    return reached;
}

struct PathCase {
    const char* name;
    Matrix matrix;
};

std::vector<PathCase> pathCases() {
    // tall and wide draw from one generator in turn, so swapping them or adding a draw before them
    // changes the matrices.
    std::mt19937 rng{7};
    const Matrix tall = randomSparse(rng, 9, 6, 0.3);
    const Matrix wide = randomSparse(rng, 4, 9, 0.4);
    const Matrix twins = fromRows(3, 3, {1, 1, 0, 2, 2, 1, 0, 0, 1});
    // The last row holds column 0, and the differences above it pass that on to columns 1, 2 and
    // 3. Column 4 is zero and moves alone, so the rank is 4.
    const Matrix chain = fromRows(4, 5, {1, -1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, 1, -1, 0, 1, 0, 0, 0, 0});
    // Column 1 is zero and the other three are independent: rank 3, with only column 1 in the null
    // space.
    const Matrix withZeroColumn = fromRows(3, 4, {1, 0, 2, 0, 0, 0, 1, 0, 3, 0, 0, 1});
    // Column 0 held, 1 and 2 moving against each other, 3 and 4 together; the pivots are 0, 1, 3.
    const Matrix partlyHeld = fromRows(3, 5, {1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, -1});
    return {
        {"TallFullRank", tall},
        {"Wide", wide},
        {"DependentColumns", twins},
        {"ChainUnderDetermined", chain},
        {"ZeroColumnAndRow", withZeroColumn},
        {"PartlyHeld", partlyHeld},
        {"TwoBlocks", blockDiagonal(twins, tall)},
        {"RegularisedWide", regularised(wide, 1e-3)},
        {"RegularisedChain", regularised(chain, 1e-8)},
        {"RegularisedBlocks", regularised(blockDiagonal(chain, wide), 0.01)},
    };
}

// The block path must give what the whole-matrix COLAMD path gives, up to rounding and the choice
// among interchangeable pivot columns: the same rank, a least-squares solution of the same residual
// that is zero outside its pivots, independent pivots, and the same columns reached by the null space,
// which no choice of pivots may change.
TEST(SparseQR, BlocksInColumnOrderAgreeWithTheWholeMatrixPath) {
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const PathCase& k : pathCases()) {
        SCOPED_TRACE(k.name);
        const Matrix& m = k.matrix;
        std::vector<double> b(static_cast<std::size_t>(m.rows));
        for (auto& e : b) e = value(rng);
        const Solution fast = solve(SparseQRPath::blocksInColumnOrder, m, b);
        const Solution literal = solve(SparseQRPath::wholeMatrixColamd, m, b);
        ASSERT_EQ(fast.success, 1);
        ASSERT_EQ(literal.success, 1);
        // When the rank is below the number of columns the two solutions may differ, so only rank
        // and residual are compared here; the values follow further down for full rank.
        EXPECT_EQ(fast.rank, literal.rank);
        EXPECT_EQ(rankOf(SparseQRPath::blocksInColumnOrder, m), rankOf(SparseQRPath::wholeMatrixColamd, m));
        EXPECT_NEAR(residualNorm(m, fast.x, b), residualNorm(m, literal.x, b), 1e-9);
        const std::vector<std::int32_t> pivots = pivotsOf(SparseQRPath::blocksInColumnOrder, m);
        EXPECT_EQ(static_cast<std::int32_t>(pivots.size()), fast.rank);
        // The right number of pivots is not enough: dependent columns would pass the size check
        // above, so their rank is measured on the dense matrix.
        EXPECT_EQ(rankOfColumns(m, pivots), fast.rank);
        for (std::int32_t c = 0; c < m.cols; ++c) {
            if (std::find(pivots.begin(), pivots.end(), c) == pivots.end()) {
                // The zero is exact. It also ties two separate calls together: the pivots the
                // pivot function names must be the ones the solve used.
                EXPECT_EQ(fast.x[c], 0.0) << c;
            }
        }
        // With full column rank the least-squares solution is unique, so both paths must agree
        // value by value.
        if (fast.rank == m.cols) {
            for (std::int32_t c = 0; c < m.cols; ++c) EXPECT_NEAR(fast.x[c], literal.x[c], 1e-9) << c;
        }
        // Computed once from the dense matrix, so the two paths are checked against an outside
        // reference and not just against each other.
        const std::vector<std::int32_t> reached = nullSpaceColumnsByRank(m);
        for (const SparseQRPath path : bothPaths) {
            SCOPED_TRACE(name(path));
            const Columns columns = nullSpaceColumnsOf(path, m);
            EXPECT_EQ(columns.success, 1);
            EXPECT_EQ(columns.rank, fast.rank);
            EXPECT_EQ(columns.columns, reached);
        }
    }
}

TEST(SparseQR, InconsistentInputIsRefusedNotRead) {
    // With goodPointers and rows these form the valid 2 × 2 diagonal matrix of 1 and 2. Each case
    // below spoils one thing in it.
    const double values[] = {1.0, 2.0};
    const std::int32_t rows[] = {0, 1};
    const std::int32_t goodPointers[] = {0, 1, 2};
    // Column 1 would run from offset 2 back to offset 1.
    const std::int32_t decreasing[] = {0, 2, 1};
    // Column 1 would claim offsets 1 to 4, although there are only two entries.
    const std::int32_t pastTheEnd[] = {0, 1, 5};
    const std::int32_t badRows[] = {0, 7};
    const double rhs[] = {1.0, 1.0};
    struct Case {
        const char* name;
        const std::int32_t* rowIndices;
        const std::int32_t* colPointers;
        std::int32_t rowCount;
        std::int32_t nnz;
    };
    // The last two numbers are the row count and the entry count; the column count is 2 in each
    // call. In the last case the pointers reach offset 2 while only one entry is declared.
    const Case cases[] = {
        {"DecreasingPointers", rows, decreasing, 2, 2},
        {"PointersPastTheEntries", rows, pastTheEnd, 2, 2},
        {"RowOutOfRange", badRows, goodPointers, 2, 2},
        {"NegativeRowCount", rows, goodPointers, -1, 2},
        {"FewerEntriesThanPointed", rows, goodPointers, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SparseSolveResult r = solveSparseQR(values, k.rowIndices, k.colPointers, k.rowCount, 2, k.nnz, rhs);
        EXPECT_EQ(r.success, 0);
        // A refused solve still returns an allocated solution starting with zero, which has to be
        // freed. The assertion guards the read on the next line.
        ASSERT_NE(r.solution, nullptr);
        EXPECT_EQ(r.solution[0], 0.0);
        freeSolveResult(r);
        // The rank function has no success flag, so refusal looks the same as a matrix of rank 0.
        EXPECT_EQ(computeSparseRank(values, k.rowIndices, k.colPointers, k.rowCount, 2, k.nnz), 0);
        const SparsePivotResult p = computeSparsePivotColumns(values, k.rowIndices, k.colPointers, k.rowCount, 2, k.nnz);
        EXPECT_EQ(p.pivotColumns, nullptr);
        EXPECT_EQ(p.rank, 0);
        const SparseColumnsResult c =
            computeSparseNullSpaceColumns(values, k.rowIndices, k.colPointers, k.rowCount, 2, k.nnz);
        EXPECT_EQ(c.success, 0);
        EXPECT_EQ(c.columns, nullptr);
    }
    // The matrix is valid here; the missing right-hand side alone must make the solve fail.
    const SparseSolveResult noRhs = solveSparseQR(values, rows, goodPointers, 2, 2, 2, nullptr);
    EXPECT_EQ(noRhs.success, 0);
    freeSolveResult(noRhs);
}

}  // namespace
}  // namespace zintrel
