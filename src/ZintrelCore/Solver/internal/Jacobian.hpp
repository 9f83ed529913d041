// The Jacobian shared by the solver and the rank analysis: symbolic entries built once, evaluated
// in one pass per use, and laid out in compressed columns for the sparse least-squares functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "ZintrelCore/Solver/ConstraintSystem.hpp"
#include "ZintrelCore/Solver/internal/ExpressionProgram.hpp"

namespace zintrel::detail {

// Values of magnitude 1e-15 or less (and NaN) are not stored, keeping the factorisation sparse.
constexpr double storedEntryMagnitude = 1e-15;

// The simplified partial derivative of every row by every column parameter it mentions, less those
// that simplify to the constant 0. columns must be ascending.
std::vector<JacobianEntry> buildSymbolicJacobian(std::span<const ConstraintExpression> rows,
                                                 std::span<const ParamID> columns);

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
    NumericJacobian(std::vector<JacobianEntry> entries, std::int64_t columnCount,
                    ExpressionProgram::SlotOf slotOf);

    std::size_t entryCount() const { return entries_.size(); }
    // Where the symbolic entries lie, with rows rowCount high (every value 1).
    CscMatrix pattern(std::int64_t rowCount) const;
    void evaluate(std::span<const double> slotValues);

    // Appends column c's stored values, rows ascending, with each row r placed at rowOf(r) (skipped when
    // negative). Call after evaluate.
    template <class RowOf>
    void appendColumn(std::int64_t c, CscMatrix& matrix, RowOf rowOf) const {
        for (std::size_t i = columnStart_[c]; i < columnStart_[c + 1]; ++i) {
            const double v = values_[i];
            if (!(std::abs(v) > storedEntryMagnitude)) continue;
            const std::int64_t row = rowOf(entries_[i].row);
            if (row >= 0) matrix.push(row, v);
        }
    }

private:
    std::vector<JacobianEntry> entries_;       // by column, then row
    std::vector<std::size_t> columnStart_;     // columnCount + 1 positions into entries_
    std::vector<std::uint32_t> roots_;         // each entry's node in the program
    std::vector<double> values_;
    ExpressionProgram program_;
};

}  // namespace zintrel::detail
