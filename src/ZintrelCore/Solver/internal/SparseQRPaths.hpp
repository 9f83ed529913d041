// The two ways the sparse least-squares functions can factorise, for the tests and benchmarks that
// compare them. The C functions always take the first.
#pragma once

#include <cstdint>

#include "ZintrelCore/Solver/SparseQR.hpp"

namespace zintrel::detail {

enum class SparseQRPath {
    // Independent blocks of columns (columns linked by a shared row) factorised one by one, each in
    // its given column order, with the pivot threshold the whole matrix would have. A row that
    // pins one column (a regularisation row placed before the equations) then becomes that column's
    // pivot row, and R keeps the sparsity of the matrix.
    blocksInColumnOrder,
    // One factorisation of the whole matrix under the COLAMD fill-reducing column order.
    wholeMatrixColamd,
};

SparseSolveResult solveSparseQRBy(SparseQRPath path, const double* values, const std::int32_t* rowIndices,
                                  const std::int32_t* colPointers, std::int32_t rows, std::int32_t cols,
                                  std::int32_t nnz, const double* rhs);
std::int32_t computeSparseRankBy(SparseQRPath path, const double* values, const std::int32_t* rowIndices,
                                 const std::int32_t* colPointers, std::int32_t rows, std::int32_t cols,
                                 std::int32_t nnz);
SparsePivotResult computeSparsePivotColumnsBy(SparseQRPath path, const double* values,
                                              const std::int32_t* rowIndices, const std::int32_t* colPointers,
                                              std::int32_t rows, std::int32_t cols, std::int32_t nnz);
SparseColumnsResult computeSparseNullSpaceColumnsBy(SparseQRPath path, const double* values,
                                                    const std::int32_t* rowIndices, const std::int32_t* colPointers,
                                                    std::int32_t rows, std::int32_t cols, std::int32_t nnz);

}  // namespace zintrel::detail
