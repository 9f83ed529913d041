// Degrees of freedom, free parameters and redundant constraints from the Jacobian of all residuals by
// all parameters at the current values: its rank, its null space, and the rank without each constraint.
// Ranks and null spaces come from rotating the rows into a triangle in a fill-reducing column order
// (internal/RowwiseQR.hpp): a column-by-column sparse QR in the given order fills its triangle far
// more on a long chain (a 200-side chain of lines and tangent arcs took some 270 ms to grade that
// way).
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SparseQR.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"
#include "ZintrelCore/Solver/internal/RowwiseQR.hpp"

namespace zintrel {
namespace {

using detail::CscMatrix;

// The numeric Jacobian of one system, evaluated once; rows can be left out when it is laid out.
class SystemJacobian {
public:
    explicit SystemJacobian(const ConstraintSystem& system)
        : columns_(system.params.allIDs()), jacobian_(buildRows(system), columnCount(), slotOfColumn()) {
        values_.reserve(columns_.size());
        for (const auto& [id, value] : system.params.values) values_.push_back(value);
        jacobian_.evaluate(values_);
    }

    std::int64_t rowCount() const { return static_cast<std::int64_t>(rowOwners_.size()); }
    // A fill-reducing order of the columns for the triangles of any of the matrices laid out.
    std::span<const std::int32_t> columnOrder() {
        if (!order_) order_ = detail::fillReducingColumnOrder(jacobian_.pattern(rowCount()));
        return *order_;
    }
    // The rank of a matrix laid out, as the row-wise triangle in the column order counts it with the
    // pivot threshold a sparse QR of it would take; 0 when its counts do not fit 32 bits.
    std::int64_t rankOf(const CscMatrix& m) {
        if (!m.fitsIn32Bits()) return 0;
        return triangle_.rank(m, columnOrder(), detail::defaultPivotThreshold(m));
    }
    // The columns J's null space moves (see RowwiseLeastSquares::nullSpaceColumns); nullopt when
    // they are not known.
    std::optional<std::vector<std::int32_t>> nullSpaceColumns() {
        const CscMatrix& m = layOut(std::nullopt);
        std::vector<std::int32_t> columns;
        if (!m.fitsIn32Bits() || !triangle_.nullSpaceColumns(m, columnOrder(), detail::defaultPivotThreshold(m), columns))
            return std::nullopt;
        return columns;
    }
    std::int64_t columnCount() const { return static_cast<std::int64_t>(columns_.size()); }
    const std::vector<ParamID>& columns() const { return columns_; }
    const std::vector<ConstraintID>& rowOwners() const { return rowOwners_; }
    // The values of every row, as (column, value) pairs by row; call after layOut(std::nullopt).
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows() const {
        std::vector<std::vector<std::pair<std::int32_t, double>>> byRow(rowOwners_.size());
        for (std::int64_t c = 0; c < matrix_.cols; ++c) {
            for (std::int32_t e = matrix_.colPointers[c]; e < matrix_.colPointers[c + 1]; ++e)
                byRow[static_cast<std::size_t>(matrix_.rowIndices[e])].emplace_back(static_cast<std::int32_t>(c),
                                                                                   matrix_.values[e]);
        }
        return byRow;
    }

    // The matrix without the rows of one constraint (renumbered in their order), or of none.
    const CscMatrix& layOut(std::optional<ConstraintID> without) {
        std::vector<std::int64_t> newRow(rowOwners_.size(), -1);
        std::int64_t next = 0;
        for (std::size_t r = 0; r < rowOwners_.size(); ++r) {
            if (!without || rowOwners_[r] != *without) newRow[r] = next++;
        }
        matrix_.clear(next, columnCount());
        for (std::int64_t c = 0; c < columnCount(); ++c) {
            matrix_.startColumn();
            jacobian_.appendColumn(c, matrix_, [&newRow](std::int64_t row) { return newRow[row]; });
        }
        matrix_.finish();
        return matrix_;
    }

private:
    std::vector<ConstraintExpression> buildRows(const ConstraintSystem& system) {
        std::vector<ConstraintExpression> rows;
        for (const ConstraintRef& constraint : system.constraints) {
            for (ConstraintExpression& e : constraint->generateEquations(system.entities)) {
                rows.push_back(std::move(e));
                rowOwners_.push_back(constraint->id());
            }
        }
        return rows;
    }

    detail::SlotOf slotOfColumn() const {
        return [this](ParamID id) -> std::optional<std::uint32_t> {
            const auto at = std::lower_bound(columns_.begin(), columns_.end(), id);
            if (at == columns_.end() || *at != id) return std::nullopt;
            return static_cast<std::uint32_t>(at - columns_.begin());
        };
    }

    std::vector<ParamID> columns_;
    std::vector<ConstraintID> rowOwners_;
    detail::NumericJacobian jacobian_;
    std::vector<double> values_;
    CscMatrix matrix_;
    std::optional<std::vector<std::int32_t>> order_;
    detail::RowwiseLeastSquares triangle_;
};

// A parameter is held only when every motion that keeps the residuals at zero (to first order)
// leaves it where it is, that is when no vector of the Jacobian's null space moves it. Which columns
// a factorisation happens to keep as pivots is no answer: on a rectangle with one corner fixed, the
// pivots may fall on the free corner's x and leave the height's column alone, while both move.
std::set<ParamID> freeParametersOf(SystemJacobian& jacobian) {
    const std::vector<ParamID>& all = jacobian.columns();
    if (jacobian.rowCount() == 0) return {all.begin(), all.end()};
    const std::optional<std::vector<std::int32_t>> columns = jacobian.nullSpaceColumns();
    if (!columns) return {all.begin(), all.end()};  // nothing is known: nothing is claimed to be held
    std::set<ParamID> free;
    for (const std::int32_t c : *columns) free.insert(all[static_cast<std::size_t>(c)]);
    return free;
}

std::vector<ConstraintID> redundantConstraintsOf(const ConstraintSystem& system, SystemJacobian& jacobian) {
    const std::int64_t fullRank = jacobian.rankOf(jacobian.layOut(std::nullopt));
    if (jacobian.rowCount() <= fullRank) return {};
    std::vector<ConstraintID> redundant;
    for (const ConstraintRef& constraint : system.constraints) {
        const ConstraintID id = constraint->id();
        if (jacobian.rankOf(jacobian.layOut(id)) == fullRank) redundant.push_back(id);
    }
    std::sort(redundant.begin(), redundant.end());
    return redundant;
}

}  // namespace

std::int64_t ConstraintSolver::degreesOfFreedom(const ConstraintSystem& system) const {
    SystemJacobian jacobian(system);
    return jacobian.columnCount() - jacobian.rankOf(jacobian.layOut(std::nullopt));
}

// Row ρ of the constraint lies in the span of the other constraints' rows when the least-squares
// combination of those rows reproduces it; the rows the combination uses are the constraints it
// depends on. The combination is the sparse QR's basic solution of (other rows)ᵀ·α = ρ, so of two
// interchangeable partners one may be named alone.
std::vector<ConstraintID> ConstraintSolver::constraintsDependentWith(const ConstraintSystem& system,
                                                                    ConstraintID constraint) const {
    constexpr double spanTolerance = 1e-9;  // of the row's norm, for "reproduced" and "used"
    SystemJacobian jacobian(system);
    jacobian.layOut(std::nullopt);
    const auto byRow = jacobian.rows();
    const std::vector<ConstraintID>& owners = jacobian.rowOwners();
    // The other rows as the columns of the transposed matrix.
    std::vector<std::size_t> others;
    for (std::size_t r = 0; r < owners.size(); ++r) {
        if (owners[r] != constraint) others.push_back(r);
    }
    const auto n = jacobian.columnCount();
    CscMatrix transposed;
    transposed.clear(n, static_cast<std::int64_t>(others.size()));
    std::vector<double> norms;
    for (const std::size_t r : others) {
        transposed.startColumn();
        double sum = 0;
        for (const auto& [column, value] : byRow[r]) {
            transposed.push(column, value);
            sum += value * value;
        }
        norms.push_back(std::sqrt(sum));
    }
    transposed.finish();
    if (!transposed.fitsIn32Bits()) return {};
    std::set<ConstraintID> dependent;
    for (std::size_t r = 0; r < owners.size(); ++r) {
        if (owners[r] != constraint || byRow[r].empty()) continue;
        std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
        double rowNorm = 0;
        for (const auto& [column, value] : byRow[r]) {
            rhs[static_cast<std::size_t>(column)] = value;
            rowNorm += value * value;
        }
        rowNorm = std::sqrt(rowNorm);
        const SparseSolveResult solved = solveSparseQR(
            transposed.values.data(), transposed.rowIndices.data(), transposed.colPointers.data(),
            static_cast<std::int32_t>(transposed.rows), static_cast<std::int32_t>(transposed.cols), transposed.nnz(),
            rhs.data());
        if (solved.success == 1 && solved.solution != nullptr) {
            // The remainder ρ − (other rows)ᵀ·α.
            std::vector<double> remainder = rhs;
            for (std::size_t k = 0; k < others.size(); ++k) {
                for (const auto& [column, value] : byRow[others[k]])
                    remainder[static_cast<std::size_t>(column)] -= value * solved.solution[k];
            }
            double left = 0;
            for (const double v : remainder) left += v * v;
            if (std::sqrt(left) <= spanTolerance * rowNorm) {
                for (std::size_t k = 0; k < others.size(); ++k) {
                    if (std::abs(solved.solution[k]) * norms[k] > spanTolerance * rowNorm) dependent.insert(owners[others[k]]);
                }
            }
        }
        freeSolveResult(solved);
    }
    return {dependent.begin(), dependent.end()};
}

std::set<ParamID> ConstraintSolver::freeParameters(const ConstraintSystem& system) const {
    SystemJacobian jacobian(system);
    return freeParametersOf(jacobian);
}

std::vector<ConstraintID> ConstraintSolver::findRedundantConstraints(const ConstraintSystem& system) const {
    SystemJacobian jacobian(system);
    return redundantConstraintsOf(system, jacobian);
}

FreedomAnalysis ConstraintSolver::analyseFreedom(const ConstraintSystem& system) const {
    SystemJacobian jacobian(system);
    return {freeParametersOf(jacobian), redundantConstraintsOf(system, jacobian)};
}

}  // namespace zintrel
