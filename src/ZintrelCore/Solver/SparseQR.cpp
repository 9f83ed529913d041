// The sparse least-squares functions over Eigen's SparseQR: the only file that includes Eigen, and
// only its MPL2-licensed parts.
//
// Factorising the whole matrix under the COLAMD order is the textbook path, but for the solver's
// matrices (one regularisation row per column above the equations) it fills R badly: a drag step of
// 40 sketch cells took milliseconds that way. Kept in column order, each regularisation row becomes
// its column's pivot row and R stays as sparse as the matrix; splitting off the independent blocks
// (sketch pieces that share no equation) keeps each factorisation small. Only rounding and the
// choice among interchangeable pivot columns differ from the whole-matrix path; the threshold below
// which a pivot counts as zero is the one Eigen would take for the whole matrix.
#define EIGEN_MPL2_ONLY
#include "ZintrelCore/Solver/SparseQR.hpp"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <Eigen/SparseQR>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "ZintrelCore/Solver/internal/RowwiseQR.hpp"
#include "ZintrelCore/Solver/internal/SparseQRPaths.hpp"

namespace zintrel::detail {
namespace {

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>;
using SpView = Eigen::Map<const SpMat>;

struct CscInput {
    const double* values;
    const std::int32_t* rowIndices;
    const std::int32_t* colPointers;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t nnz;
};

// The callers build their arrays by construction, but a wrong pointer here would read far outside
// them; checking costs one pass over the indices.
bool isConsistent(const CscInput& a) {
    if (a.rows < 0 || a.cols < 0 || a.nnz < 0) return false;
    if (a.cols == 0 || a.rows == 0) return true;
    if (!a.colPointers) return false;
    if (a.colPointers[0] < 0) return false;
    for (std::int32_t c = 0; c < a.cols; ++c) {
        if (a.colPointers[c + 1] < a.colPointers[c]) return false;
    }
    const std::int32_t used = a.colPointers[a.cols];
    if (used > a.nnz) return false;
    if (used > 0 && (!a.values || !a.rowIndices)) return false;
    for (std::int32_t k = a.colPointers[0]; k < used; ++k) {
        if (a.rowIndices[k] < 0 || a.rowIndices[k] >= a.rows) return false;
    }
    return true;
}

// Duplicates at one row and column are summed.
SpMat buildSparseMatrix(const CscInput& a) {
    SpMat matrix(a.rows, a.cols);
    if (a.nnz == 0) {
        matrix.makeCompressed();
        return matrix;
    }
    std::vector<Eigen::Triplet<double, std::int32_t>> triplets;
    triplets.reserve(static_cast<std::size_t>(a.nnz));
    for (std::int32_t c = 0; c < a.cols; ++c) {
        for (std::int32_t k = a.colPointers[c]; k < a.colPointers[c + 1]; ++k) {
            triplets.emplace_back(a.rowIndices[k], c, a.values[k]);
        }
    }
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    matrix.makeCompressed();
    return matrix;
}

// Arrays that already are a compressed matrix: columns from position 0, rows strictly ascending
// within each column (so no entry repeats).
bool isCompressedAsIs(const CscInput& a) {
    if (a.colPointers[0] != 0) return false;
    for (std::int32_t c = 0; c < a.cols; ++c) {
        for (std::int32_t k = a.colPointers[c] + 1; k < a.colPointers[c + 1]; ++k) {
            if (a.rowIndices[k] <= a.rowIndices[k - 1]) return false;
        }
    }
    return true;
}

// What a factorisation is asked for besides the rank and the pivot columns.
struct Request {
    const double* rhs = nullptr;  // the least-squares solution of this right-hand side
    bool nullSpaceColumns = false;
};

// Rank, pivot columns (input indices, pivot order) and what the request asked for, of one
// factorisation or of all blocks together.
struct Outcome {
    std::int32_t rank = 0;
    std::vector<std::int32_t> pivots;
    std::vector<double> solution;
    std::vector<std::int32_t> nullSpaceColumns;  // input indices, in no particular order
};

// Eigen's default: 20 (m + n) ε times the largest column norm (1 for a zero matrix).
template <class Matrix>
double defaultPivotThreshold(const Matrix& matrix) {
    double largest = 0;
    for (Eigen::Index j = 0; j < matrix.cols(); ++j) largest = std::max(largest, matrix.col(j).norm());
    if (largest == 0) largest = 1;
    return 20 * static_cast<double>(matrix.rows() + matrix.cols()) * largest *
           std::numeric_limits<double>::epsilon();
}

// Below this share of a non-pivot column, a pivot column's part in it is rounding.
constexpr double negligibleShare = 1e-8;

// A P = Q R with R = [R11 R12]: each non-pivot column j (a column of R12) is, up to a remainder
// below the pivot threshold, the combination R11⁻¹ R12ⱼ of the pivot columns, so eⱼ − (that
// combination) is a null vector, and these vectors span the null space. Column j is reached; a pivot
// column is reached when its coefficient in one of them, weighed by its column's norm against
// column j's, is not negligible. Weighing by the norms makes the test indifferent to the units of
// the unknowns. A non-pivot column of norm below the threshold is zero: its null vector is eⱼ alone.
template <class QR>
void collectNullSpaceColumns(const QR& qr, const SpMat& matrix, double zeroNorm,
                             const std::vector<std::int32_t>& columnOf, Outcome& outcome) {
    const Eigen::Index rank = qr.rank();
    const Eigen::Index n = matrix.cols();
    const auto& permutation = qr.colsPermutation().indices();
    if (rank == n) return;
    const SpMat& r = qr.matrixR();
    std::vector<double> norms(static_cast<std::size_t>(n));
    for (Eigen::Index j = 0; j < n; ++j) norms[j] = matrix.col(j).norm();
    std::vector<bool> reached(static_cast<std::size_t>(rank), false);
    const auto r11 = r.topLeftCorner(rank, rank).template triangularView<Eigen::Upper>();
    Eigen::VectorXd x(rank);
    for (Eigen::Index k = rank; k < n; ++k) {
        const std::int32_t j = permutation(k);
        outcome.nullSpaceColumns.push_back(columnOf[j]);
        if (!(norms[j] > zeroNorm) || rank == 0) continue;
        x.setZero();
        for (SpMat::InnerIterator it(r, k); it; ++it) {
            if (it.row() < rank) x(it.row()) = it.value();
        }
        r11.solveInPlace(x);
        for (Eigen::Index i = 0; i < rank; ++i) {
            if (std::abs(x(i)) * norms[permutation(i)] > negligibleShare * norms[j]) reached[i] = true;
        }
    }
    for (Eigen::Index i = 0; i < rank; ++i) {
        if (reached[i]) outcome.nullSpaceColumns.push_back(columnOf[permutation(i)]);
    }
}

// Factorises one matrix whose column j is input column columnOf[j]; writes into the outcome.
template <class Ordering>
bool factorise(const SpMat& matrix, std::optional<double> threshold, const Request& request,
               const std::vector<std::int32_t>& columnOf, Outcome& outcome) {
    Eigen::SparseQR<SpMat, Ordering> qr;
    if (threshold) qr.setPivotThreshold(*threshold);
    qr.analyzePattern(matrix);
    qr.factorize(matrix);
    if (qr.info() != Eigen::Success) return false;
    const auto rank = static_cast<std::int32_t>(qr.rank());
    outcome.rank += rank;
    const auto& permutation = qr.colsPermutation().indices();
    for (std::int32_t k = 0; k < rank; ++k) outcome.pivots.push_back(columnOf[permutation(k)]);
    if (request.nullSpaceColumns) {
        collectNullSpaceColumns(qr, matrix, threshold ? *threshold : defaultPivotThreshold(matrix), columnOf,
                                outcome);
    }
    if (!request.rhs) return true;
    const Eigen::Map<const Eigen::VectorXd> b(request.rhs, matrix.rows());
    const Eigen::VectorXd x = qr.solve(b);
    if (qr.info() != Eigen::Success) return false;
    for (Eigen::Index j = 0; j < x.size(); ++j) outcome.solution[columnOf[j]] = x(j);
    return true;
}

struct Blocks {
    std::vector<std::vector<std::int32_t>> columns;  // per block, ascending; blocks by first column
};

// Columns joined by a shared row, found with a union-find over the columns.
Blocks independentBlocks(const SpView& matrix) {
    const auto cols = static_cast<std::int32_t>(matrix.cols());
    std::vector<std::int32_t> parent(static_cast<std::size_t>(cols));
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](std::int32_t c) {
        while (parent[c] != c) c = parent[c] = parent[parent[c]];
        return c;
    };
    std::vector<std::int32_t> firstColumnOfRow(static_cast<std::size_t>(matrix.rows()), -1);
    const std::int32_t* outer = matrix.outerIndexPtr();
    const std::int32_t* inner = matrix.innerIndexPtr();
    for (std::int32_t c = 0; c < cols; ++c) {
        for (std::int32_t k = outer[c]; k < outer[c + 1]; ++k) {
            std::int32_t& first = firstColumnOfRow[inner[k]];
            if (first < 0) {
                first = c;
                continue;
            }
            const std::int32_t a = root(first);
            const std::int32_t b = root(c);
            if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
    }
    Blocks blocks;
    std::vector<std::int32_t> blockOfRoot(static_cast<std::size_t>(cols), -1);
    for (std::int32_t c = 0; c < cols; ++c) {
        if (outer[c] == outer[c + 1]) continue;  // an empty column is in no block: never a pivot, 0
        const std::int32_t r = root(c);
        if (blockOfRoot[r] < 0) {
            blockOfRoot[r] = static_cast<std::int32_t>(blocks.columns.size());
            blocks.columns.emplace_back();
        }
        blocks.columns[blockOfRoot[r]].push_back(c);
    }
    return blocks;
}

bool factoriseByBlocks(const SpView& matrix, const Request& request, Outcome& outcome) {
    const double threshold = defaultPivotThreshold(matrix);
    const Blocks blocks = independentBlocks(matrix);
    const std::int32_t* outer = matrix.outerIndexPtr();
    const std::int32_t* inner = matrix.innerIndexPtr();
    const double* values = matrix.valuePtr();
    std::vector<std::int32_t> localRow(static_cast<std::size_t>(matrix.rows()), -1);
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> localOuter;
    std::vector<std::int32_t> localInner;
    std::vector<double> localValues;
    std::vector<double> localRhs;
    if (request.nullSpaceColumns) {
        // Columns without entries belong to no block; every vector moves them freely.
        for (std::int32_t c = 0; c < static_cast<std::int32_t>(matrix.cols()); ++c) {
            if (outer[c] == outer[c + 1]) outcome.nullSpaceColumns.push_back(c);
        }
    }
    for (const std::vector<std::int32_t>& columns : blocks.columns) {
        rows.clear();
        for (const std::int32_t c : columns) {
            for (std::int32_t k = outer[c]; k < outer[c + 1]; ++k) rows.push_back(inner[k]);
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (std::size_t i = 0; i < rows.size(); ++i) localRow[rows[i]] = static_cast<std::int32_t>(i);
        localOuter.assign(1, 0);
        localInner.clear();
        localValues.clear();
        for (const std::int32_t c : columns) {
            for (std::int32_t k = outer[c]; k < outer[c + 1]; ++k) {
                localInner.push_back(localRow[inner[k]]);  // ascending: the map keeps the row order
                localValues.push_back(values[k]);
            }
            localOuter.push_back(static_cast<std::int32_t>(localInner.size()));
        }
        const SpMat block = Eigen::Map<const SpMat>(
            static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(columns.size()),
            static_cast<Eigen::Index>(localInner.size()), localOuter.data(), localInner.data(),
            localValues.data());
        Request blockRequest{nullptr, request.nullSpaceColumns};
        if (request.rhs) {
            localRhs.resize(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) localRhs[i] = request.rhs[rows[i]];
            blockRequest.rhs = localRhs.data();
        }
        if (!factorise<Eigen::NaturalOrdering<std::int32_t>>(block, threshold, blockRequest, columns, outcome)) {
            return false;
        }
    }
    return true;
}

// Factorises along the path; nullopt when the input is inconsistent or Eigen fails.
std::optional<Outcome> run(SparseQRPath path, const CscInput& input, const Request& request) noexcept {
    try {
        if (!isConsistent(input)) return std::nullopt;
        Outcome outcome;
        if (request.rhs) outcome.solution.assign(static_cast<std::size_t>(input.cols), 0.0);
        bool ok = false;
        if (path == SparseQRPath::wholeMatrixColamd) {
            std::vector<std::int32_t> identity(static_cast<std::size_t>(input.cols));
            std::iota(identity.begin(), identity.end(), 0);
            ok = factorise<Eigen::COLAMDOrdering<std::int32_t>>(buildSparseMatrix(input), std::nullopt, request,
                                                                 identity, outcome);
        } else if (isCompressedAsIs(input)) {
            // The solver's own arrays: used where they lie, without a copy.
            const SpView view(input.rows, input.cols, input.colPointers[input.cols], input.colPointers,
                              input.rowIndices, input.values);
            ok = factoriseByBlocks(view, request, outcome);
        } else {
            const SpMat matrix = buildSparseMatrix(input);
            const SpView view(matrix.rows(), matrix.cols(), matrix.nonZeros(), matrix.outerIndexPtr(),
                              matrix.innerIndexPtr(), matrix.valuePtr());
            ok = factoriseByBlocks(view, request, outcome);
        }
        if (!ok) return std::nullopt;
        return outcome;
    } catch (...) {  // an allocation failure inside Eigen must not cross the C boundary
        return std::nullopt;
    }
}

double* zeros(std::int32_t count) {
    return static_cast<double*>(std::calloc(static_cast<std::size_t>(std::max(count, 1)), sizeof(double)));
}

}  // namespace

SparseSolveResult solveSparseQRBy(SparseQRPath path, const double* values, const std::int32_t* rowIndices,
                                  const std::int32_t* colPointers, std::int32_t rows, std::int32_t cols,
                                  std::int32_t nnz, const double* rhs) {
    const CscInput input{values, rowIndices, colPointers, rows, cols, nnz};
    const bool consistent = isConsistent(input) && (rows == 0 || rhs != nullptr);
    if (consistent && (rows == 0 || cols == 0)) return {zeros(cols), 0, 1};
    const std::int32_t width = std::max(cols, std::int32_t{0});
    if (!consistent) return {zeros(width), 0, 0};
    const std::optional<Outcome> outcome = run(path, input, Request{rhs});
    if (!outcome) return {zeros(width), 0, 0};
    // Sized by the width (cols, known here not to be negative), which the compiler can see is.
    double* solution = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(width)));
    if (!solution) return {zeros(width), 0, 0};
    std::memcpy(solution, outcome->solution.data(), sizeof(double) * static_cast<std::size_t>(width));
    return {solution, outcome->rank, 1};
}

std::int32_t computeSparseRankBy(SparseQRPath path, const double* values, const std::int32_t* rowIndices,
                                 const std::int32_t* colPointers, std::int32_t rows, std::int32_t cols,
                                 std::int32_t nnz) {
    if (rows <= 0 || cols <= 0) return 0;
    const std::optional<Outcome> outcome = run(path, {values, rowIndices, colPointers, rows, cols, nnz}, Request{});
    return outcome ? outcome->rank : 0;
}

SparsePivotResult computeSparsePivotColumnsBy(SparseQRPath path, const double* values,
                                              const std::int32_t* rowIndices, const std::int32_t* colPointers,
                                              std::int32_t rows, std::int32_t cols, std::int32_t nnz) {
    if (rows <= 0 || cols <= 0) return {nullptr, 0, cols};
    const std::optional<Outcome> outcome = run(path, {values, rowIndices, colPointers, rows, cols, nnz}, Request{});
    if (!outcome || outcome->rank == 0) return {nullptr, 0, cols};
    auto* pivots = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * outcome->pivots.size()));
    if (!pivots) return {nullptr, 0, cols};
    std::copy(outcome->pivots.begin(), outcome->pivots.end(), pivots);
    return {pivots, outcome->rank, cols};
}

SparseColumnsResult computeSparseNullSpaceColumnsBy(SparseQRPath path, const double* values,
                                                    const std::int32_t* rowIndices, const std::int32_t* colPointers,
                                                    std::int32_t rows, std::int32_t cols, std::int32_t nnz) {
    std::vector<std::int32_t> columns;
    std::int32_t rank = 0;
    if (cols <= 0) return {nullptr, 0, 0, cols == 0};
    if (rows <= 0) {
        if (rows < 0) return {nullptr, 0, 0, 0};
        columns.resize(static_cast<std::size_t>(cols));
        std::iota(columns.begin(), columns.end(), 0);
    } else {
        std::optional<Outcome> outcome =
            run(path, {values, rowIndices, colPointers, rows, cols, nnz}, Request{nullptr, true});
        if (!outcome) return {nullptr, 0, 0, 0};
        columns = std::move(outcome->nullSpaceColumns);
        std::sort(columns.begin(), columns.end());
        rank = outcome->rank;
    }
    if (columns.empty()) return {nullptr, 0, rank, 1};
    auto* list = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * columns.size()));
    if (!list) return {nullptr, 0, 0, 0};
    std::copy(columns.begin(), columns.end(), list);
    return {list, static_cast<std::int32_t>(columns.size()), rank, 1};
}

// The pattern of JᵀJ (its diagonal included, so that every column takes part) ordered by Eigen's
// approximate minimum degree, whose permutation lists the columns in elimination order.
std::vector<std::int32_t> fillReducingColumnOrder(const CscMatrix& pattern) {
    const auto n = static_cast<std::int32_t>(pattern.cols);
    if (n <= 0) return {};
    std::vector<std::vector<std::int32_t>> columnsOfRow(static_cast<std::size_t>(std::max<std::int64_t>(pattern.rows, 0)));
    for (std::int32_t c = 0; c < n; ++c) {
        for (std::int32_t e = pattern.colPointers[c]; e < pattern.colPointers[c + 1]; ++e)
            columnsOfRow[static_cast<std::size_t>(pattern.rowIndices[static_cast<std::size_t>(e)])].push_back(c);
    }
    std::vector<Eigen::Triplet<double, std::int32_t>> triplets;
    for (std::int32_t c = 0; c < n; ++c) triplets.emplace_back(c, c, 1.0);
    for (const std::vector<std::int32_t>& columns : columnsOfRow) {
        for (const std::int32_t a : columns)
            for (const std::int32_t b : columns)
                if (a != b) triplets.emplace_back(a, b, 1.0);
    }
    SpMat symmetric(n, n);
    symmetric.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::AMDOrdering<std::int32_t> amd;
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, std::int32_t> permutation;
    amd(symmetric, permutation);
    std::vector<std::int32_t> order(permutation.indices().data(), permutation.indices().data() + n);
    return order;
}

}  // namespace zintrel::detail

extern "C" {

SparseSolveResult solveSparseQR(const double* values, const int32_t* rowIndices, const int32_t* colPointers,
                                int32_t rows, int32_t cols, int32_t nnz, const double* rhs) {
    return zintrel::detail::solveSparseQRBy(zintrel::detail::SparseQRPath::blocksInColumnOrder, values,
                                            rowIndices, colPointers, rows, cols, nnz, rhs);
}

int32_t computeSparseRank(const double* values, const int32_t* rowIndices, const int32_t* colPointers,
                          int32_t rows, int32_t cols, int32_t nnz) {
    return zintrel::detail::computeSparseRankBy(zintrel::detail::SparseQRPath::blocksInColumnOrder, values,
                                                rowIndices, colPointers, rows, cols, nnz);
}

SparsePivotResult computeSparsePivotColumns(const double* values, const int32_t* rowIndices,
                                            const int32_t* colPointers, int32_t rows, int32_t cols,
                                            int32_t nnz) {
    return zintrel::detail::computeSparsePivotColumnsBy(zintrel::detail::SparseQRPath::blocksInColumnOrder,
                                                        values, rowIndices, colPointers, rows, cols, nnz);
}

SparseColumnsResult computeSparseNullSpaceColumns(const double* values, const int32_t* rowIndices,
                                                  const int32_t* colPointers, int32_t rows, int32_t cols,
                                                  int32_t nnz) {
    return zintrel::detail::computeSparseNullSpaceColumnsBy(zintrel::detail::SparseQRPath::blocksInColumnOrder,
                                                            values, rowIndices, colPointers, rows, cols, nnz);
}

void freeSolveResult(SparseSolveResult result) { std::free(result.solution); }

void freePivotResult(SparsePivotResult result) { std::free(result.pivotColumns); }

void freeColumnsResult(SparseColumnsResult result) { std::free(result.columns); }

}  // extern "C"
