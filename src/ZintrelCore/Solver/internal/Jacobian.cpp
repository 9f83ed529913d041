// Symbolic Jacobian, its one-pass evaluation and the compressed-column layout.
#include "ZintrelCore/Solver/internal/Jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace zintrel::detail {

namespace {
constexpr std::size_t sharedDerivativeParameters = 6;
}  // namespace

std::vector<JacobianEntry> buildSymbolicJacobian(std::span<const ConstraintExpression> rows,
                                                 std::span<const ParamID> columns) {
    std::vector<JacobianEntry> entries;
    ConstraintExpression::DerivativeCache cache;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::set<ParamID> parameters = rows[r].referencedParameters();
        // A row of few parameters is cheaper to differentiate afresh for each than to remember;
        // one of many (a mate between two posed bodies has fourteen) shares its work through the
        // cache.
        const bool shared = parameters.size() > sharedDerivativeParameters;
        for (const ParamID p : parameters) {
            const auto at = std::lower_bound(columns.begin(), columns.end(), p);
            if (at == columns.end() || *at != p) continue;
            ConstraintExpression derivative =
                shared ? rows[r].simplifiedDerivative(p, cache) : rows[r].simplifiedDerivative(p);
            if (derivative.isConstantZero()) continue;
            entries.push_back({static_cast<std::int64_t>(r), at - columns.begin(), std::move(derivative)});
        }
    }
    return entries;
}

void CscMatrix::clear(std::int64_t rowCount, std::int64_t colCount) {
    values.clear();
    rowIndices.clear();
    colPointers.clear();
    rows = rowCount;
    cols = colCount;
}

void CscMatrix::push(std::int64_t row, double value) {
    values.push_back(value);
    rowIndices.push_back(static_cast<std::int32_t>(row));
}

bool CscMatrix::fitsIn32Bits() const {
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    return rows <= limit && cols <= limit && static_cast<std::int64_t>(values.size()) <= limit;
}

NumericJacobian::NumericJacobian(std::vector<JacobianEntry> entries, std::int64_t columnCount,
                                 ExpressionProgram::SlotOf slotOf)
    : entries_(std::move(entries)), program_(std::move(slotOf)) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const JacobianEntry& a, const JacobianEntry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    columnStart_.assign(static_cast<std::size_t>(columnCount) + 1, 0);
    for (const JacobianEntry& e : entries_) ++columnStart_[static_cast<std::size_t>(e.col) + 1];
    for (std::size_t c = 0; c < static_cast<std::size_t>(columnCount); ++c) columnStart_[c + 1] += columnStart_[c];
    roots_.reserve(entries_.size());
    for (const JacobianEntry& e : entries_) roots_.push_back(program_.add(e.expression));
    values_.resize(entries_.size());
}

CscMatrix NumericJacobian::pattern(std::int64_t rowCount) const {
    CscMatrix matrix;
    const auto columnCount = static_cast<std::int64_t>(columnStart_.size()) - 1;
    matrix.clear(rowCount, columnCount);
    for (std::int64_t c = 0; c < columnCount; ++c) {
        matrix.startColumn();
        for (std::size_t i = columnStart_[c]; i < columnStart_[c + 1]; ++i) matrix.push(entries_[i].row, 1.0);
    }
    matrix.finish();
    return matrix;
}

void NumericJacobian::evaluate(std::span<const double> slotValues) {
    program_.evaluate(slotValues);
    for (std::size_t i = 0; i < roots_.size(); ++i) values_[i] = program_.value(roots_[i]);
}

}  // namespace zintrel::detail

