// The Jacobian shared by the solver and the rank analysis: every row's residual flattened once into
// a short program, whose partial derivatives by all of the row's parameters one evaluation finds in
// a forward and a backward pass over it (reverse-mode differentiation), laid out in compressed
// columns for the least-squares functions; the forward pass alone gives the residuals. Differentiating
// each row symbolically by each of its parameters built a tree per entry and was most of the work a
// solve did before it iterated, and flattening the residuals a second time for their own evaluation
// another fifth of it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/Solver/ConstraintSystem.hpp"

namespace zintrel::detail {

// Values of magnitude 1e-15 or less (and NaN) are not stored, keeping the factorisation sparse.
constexpr double storedEntryMagnitude = 1e-15;

// Where a parameter's value sits in the slot values the rows are evaluated at; none reads as NaN.
using SlotOf = std::function<std::optional<std::uint32_t>(ParamID)>;

// One step of a row's program: a constant, a parameter slot's value, or an operation on the values
// of earlier steps.
struct ProgramOperation {
    ExpressionKind kind;
    std::uint32_t a = 0;  // the first operand's step, or the slot of a parameter
    std::uint32_t b = 0;
    double constant = 0;
};

// A column-major matrix as the sparse least-squares functions take it.
struct CscMatrix {
    std::vector<double> values;
    std::vector<std::int32_t> rowIndices;
    std::vector<std::int32_t> colPointers;
    std::int64_t rows = 0;
    std::int64_t cols = 0;

    void clear(std::int64_t rowCount, std::int64_t colCount);
    void startColumn() { colPointers.push_back(static_cast<std::int32_t>(values.size())); }
    void push(std::int64_t row, double value);
    void finish() { colPointers.push_back(static_cast<std::int32_t>(values.size())); }
    // Rows, columns and stored values all fit the functions' 32-bit counts.
    bool fitsIn32Bits() const;
    std::int32_t nnz() const { return static_cast<std::int32_t>(values.size()); }
};

class NumericJacobian {
public:
    // The rows' derivatives by the parameters `slotOf` places, column c being slot c (columnCount
    // slots). A row has an entry for every placed parameter it reads, also where the derivative
    // happens to vanish (its value is then 0 and is not laid out); a parameter slotOf does not place
    // reads as NaN.
    NumericJacobian(std::span<const ConstraintExpression> rows, std::int64_t columnCount, const SlotOf& slotOf);

    std::size_t entryCount() const { return entryRows_.size(); }
    // Where the entries lie, with rows rowCount high (every value 1).
    CscMatrix pattern(std::int64_t rowCount) const;
    // Every entry's value at the slot values.
    void evaluate(std::span<const double> slotValues);
    // Every row's own value (its residual) at the slot values, into `into`, one per row: the forward
    // pass of evaluate alone.
    void residuals(std::span<const double> slotValues, std::span<double> into);

    // Appends column c's stored values, rows ascending, with each row r placed at rowOf(r) (skipped when
    // negative). Call after evaluate.
    template <class RowOf>
    void appendColumn(std::int64_t c, CscMatrix& matrix, RowOf rowOf) const {
        for (std::size_t i = columnStart_[c]; i < columnStart_[c + 1]; ++i) {
            const double v = values_[i];
            if (!(std::abs(v) > storedEntryMagnitude)) continue;
            const std::int64_t row = rowOf(entryRows_[i]);
            if (row >= 0) matrix.push(row, v);
        }
    }

private:
    std::vector<ProgramOperation> operations_;    // row after row, operands before their users
    std::vector<std::size_t> rowStart_;       // rows + 1 positions into operations_
    std::vector<std::uint32_t> entryOf_;      // per operation: for a parameter its entry, by column
    std::vector<std::int64_t> entryRows_;     // by column, then row
    std::vector<std::size_t> columnStart_;    // columnCount + 1 positions into the entries
    std::vector<double> values_;              // by entry
    std::vector<double> forward_;             // one row's values and adjoints
    std::vector<double> adjoint_;

    // The values of row r's steps at the slot values, into forward_; the row's value is the last.
    const double* forward(std::size_t r, std::span<const double> slotValues);
};

}  // namespace zintrel::detail
