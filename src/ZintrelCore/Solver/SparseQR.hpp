/* Sparse least squares behind a plain C calling convention: the least-squares solution of a
 * compressed-column matrix and a right-hand side, the numerical rank, the independent (pivot)
 * columns, and the columns the null space reaches. Nothing is thrown across these functions; failures
 * come back in the results. Arrays handed to the caller come from the C allocator and go back only
 * through freeSolveResult, freePivotResult and freeColumnsResult. No state is kept between calls, so any number of threads may call at once.
 *
 * Input, the same six arguments everywhere: values and rowIndices (nnz entries, column by column),
 * colPointers (cols + 1 entries: where each column starts, then nnz), rows, cols, nnz. Input that is
 * not consistent (negative counts, column pointers that decrease or leave [0, nnz], rows outside
 * [0, rows)) is reported as a failure, never read past. Entries repeated at one row and column add up.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    double* solution; /* cols entries (at least one), never null; zeros on failure */
    int32_t rank;     /* number of non-zero pivots; 0 when not computed */
    int32_t success;  /* 1 when solution holds the least-squares solution */
} SparseSolveResult;

typedef struct {
    int32_t* pivotColumns; /* rank input column indices, or null */
    int32_t rank;
    int32_t cols; /* as passed in */
} SparsePivotResult;

/* The least-squares solution; for a rank-deficient matrix the basic one, zero in every column that is
 * not a pivot. No rows or no columns: max(cols, 1) zeros, rank 0, success 1. */
SparseSolveResult solveSparseQR(const double* values, const int32_t* rowIndices, const int32_t* colPointers,
                                int32_t rows, int32_t cols, int32_t nnz, const double* rhs);

/* The numerical rank; 0 for no rows or columns and for a failed factorisation. */
int32_t computeSparseRank(const double* values, const int32_t* rowIndices, const int32_t* colPointers,
                          int32_t rows, int32_t cols, int32_t nnz);

/* The rank columns a column-pivoted factorisation keeps as pivots, as input column indices. */
SparsePivotResult computeSparsePivotColumns(const double* values, const int32_t* rowIndices,
                                            const int32_t* colPointers, int32_t rows, int32_t cols,
                                            int32_t nnz);

typedef struct {
    int32_t* columns; /* count input column indices, ascending, or null when count is 0 */
    int32_t count;
    int32_t rank;
    int32_t success; /* 0 when the factorisation failed: then nothing is known */
} SparseColumnsResult;

/* The columns on which some vector of the numerical null space is not zero: column j is listed when
 * an x with A·x = 0 and x_j ≠ 0 exists, so that unknown can change while A·x stays zero. Which
 * columns the factorisation keeps as pivots does not matter: every non-pivot column is listed, and a
 * pivot column is as soon as some non-pivot column depends on it (its share of that column, weighed
 * by the two columns' norms, above 1e-8). Columns without entries are always listed. No rows or no
 * columns: every column, success 1. */
SparseColumnsResult computeSparseNullSpaceColumns(const double* values, const int32_t* rowIndices,
                                                  const int32_t* colPointers, int32_t rows, int32_t cols,
                                                  int32_t nnz);

void freeSolveResult(SparseSolveResult result);
void freePivotResult(SparsePivotResult result);
void freeColumnsResult(SparseColumnsResult result);

#ifdef __cplusplus
}
#endif
