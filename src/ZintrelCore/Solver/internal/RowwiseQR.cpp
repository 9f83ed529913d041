// Row-by-row Givens QR of a weighted sparse least-squares problem.
#include "ZintrelCore/Solver/internal/RowwiseQR.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace zintrel::detail {
namespace {

// √(d² + a²); the squares are taken directly where they cannot overflow or underflow (hypot is
// several times slower and a solve takes thousands of these).
double length(double d, double a) {
    const double larger = std::max(std::abs(d), std::abs(a));
    if (larger > 1e-150 && larger < 1e150) return std::sqrt(d * d + a * a);
    return std::hypot(d, a);
}

}  // namespace

double defaultPivotThreshold(const CscMatrix& j) {
    double largest = 0;
    for (std::int64_t c = 0; c < j.cols; ++c) {
        double sum = 0;
        for (std::int32_t e = j.colPointers[static_cast<std::size_t>(c)]; e < j.colPointers[static_cast<std::size_t>(c) + 1]; ++e)
            sum += j.values[static_cast<std::size_t>(e)] * j.values[static_cast<std::size_t>(e)];
        largest = std::max(largest, std::sqrt(sum));
    }
    if (largest == 0) largest = 1;
    return 20 * static_cast<double>(j.rows + j.cols) * largest * std::numeric_limits<double>::epsilon();
}

// The working row's first entry is eliminated against the triangle's row at its position; the two
// rows' other entries are rotated over the union of their patterns (both ascending by position).
void RowwiseLeastSquares::rotateIn(std::vector<Entry>& row, double rhs, double passBy) {
    std::sort(row.begin(), row.end(), [](const Entry& a, const Entry& b) { return a.position < b.position; });
    std::size_t first = 0;
    while (first < row.size()) {
        const std::int32_t k = row[first].position;
        const double a = row[first].value;
        ++first;
        const double d = diagonal_[static_cast<std::size_t>(k)];
        if (a == 0 || (d == 0 && std::abs(a) <= passBy)) continue;
        const double rho = length(d, a);
        const double c = d / rho;
        const double s = a / rho;
        diagonal_[static_cast<std::size_t>(k)] = rho;
        const double zk = z_[static_cast<std::size_t>(k)];
        z_[static_cast<std::size_t>(k)] = c * zk + s * rhs;
        rhs = -s * zk + c * rhs;

        std::vector<Entry>& upper = upper_[static_cast<std::size_t>(k)];
        mergedUpper_.clear();
        mergedRow_.clear();
        std::size_t u = 0;
        std::size_t w = first;
        while (u < upper.size() || w < row.size()) {
            std::int32_t position;
            double ru = 0;
            double rw = 0;
            if (w >= row.size() || (u < upper.size() && upper[u].position < row[w].position)) {
                position = upper[u].position;
                ru = upper[u++].value;
            } else if (u >= upper.size() || row[w].position < upper[u].position) {
                position = row[w].position;
                rw = row[w++].value;
            } else {
                position = upper[u].position;
                ru = upper[u++].value;
                rw = row[w++].value;
            }
            mergedUpper_.push_back({position, c * ru + s * rw});
            mergedRow_.push_back({position, -s * ru + c * rw});
        }
        upper.swap(mergedUpper_);
        row.swap(mergedRow_);
        first = 0;
    }
}

bool RowwiseLeastSquares::factor(const CscMatrix& j, std::span<const double> b, std::span<const double> weights,
                                 std::span<const double> targets, std::span<const std::int32_t> order,
                                 double passBy) {
    const auto m = static_cast<std::size_t>(j.rows);
    const auto n = static_cast<std::size_t>(j.cols);
    if (b.size() < m || weights.size() < n || targets.size() < n || order.size() != n) return false;
    positionOf_.assign(n, -1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t column = order[k];
        if (column < 0 || static_cast<std::size_t>(column) >= n || positionOf_[static_cast<std::size_t>(column)] >= 0)
            return false;
        positionOf_[static_cast<std::size_t>(column)] = static_cast<std::int32_t>(k);
    }

    // The weighted rows: row k pins the column at position k.
    upper_.resize(n);
    diagonal_.resize(n);
    z_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto column = static_cast<std::size_t>(order[k]);
        upper_[k].clear();
        diagonal_[k] = weights[column];
        z_[k] = weights[column] * targets[column];
    }

    // J by rows, entries in its column order's positions, each rotated in.
    rowStart_.assign(m + 1, 0);
    for (std::size_t e = 0; e < j.rowIndices.size(); ++e) ++rowStart_[static_cast<std::size_t>(j.rowIndices[e]) + 1];
    for (std::size_t r = 0; r < m; ++r) rowStart_[r + 1] += rowStart_[r];
    rowEntries_.resize(j.values.size());
    nextInRow_.assign(rowStart_.begin(), rowStart_.end() - 1);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::int32_t e = j.colPointers[c]; e < j.colPointers[c + 1]; ++e) {
            const auto r = static_cast<std::size_t>(j.rowIndices[static_cast<std::size_t>(e)]);
            rowEntries_[static_cast<std::size_t>(nextInRow_[r]++)] = {positionOf_[c], j.values[static_cast<std::size_t>(e)]};
        }
    }
    // Rows go in by the position of their first column: a row then meets triangle rows that hold
    // only what rows before it left there, and its rotations stop where its pattern does. In another
    // order a row meets the fill of later rows and is passed down the whole elimination tree, which
    // for a chain is every column after it.
    rowOrder_.resize(m);
    leading_.resize(m);
    for (std::size_t r = 0; r < m; ++r) {
        std::int32_t first = static_cast<std::int32_t>(n);
        for (std::int32_t e = rowStart_[r]; e < rowStart_[r + 1]; ++e)
            first = std::min(first, rowEntries_[static_cast<std::size_t>(e)].position);
        leading_[r] = first;
        rowOrder_[r] = static_cast<std::int32_t>(r);
    }
    std::stable_sort(rowOrder_.begin(), rowOrder_.end(),
                     [this](std::int32_t x, std::int32_t y) { return leading_[static_cast<std::size_t>(x)] < leading_[static_cast<std::size_t>(y)]; });
    for (const std::int32_t r : rowOrder_) {
        const auto row = static_cast<std::size_t>(r);
        work_.assign(rowEntries_.begin() + rowStart_[row], rowEntries_.begin() + rowStart_[row + 1]);
        rotateIn(work_, b[row], passBy);
    }
    return true;
}

bool RowwiseLeastSquares::solve(const CscMatrix& j, std::span<const double> b, std::span<const double> weights,
                                std::span<const double> targets, std::span<const std::int32_t> order,
                                double smallestPivot, std::vector<double>& solution) {
    if (!factor(j, b, weights, targets, order, 0.0)) return false;
    const std::size_t n = order.size();
    x_.assign(n, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        if (!(std::abs(diagonal_[k]) > smallestPivot)) return false;
        double sum = z_[k];
        for (const Entry& e : upper_[k]) sum -= e.value * x_[static_cast<std::size_t>(e.position)];
        x_[k] = sum / diagonal_[k];
    }
    solution.resize(n);
    for (std::size_t k = 0; k < n; ++k) solution[static_cast<std::size_t>(order[k])] = x_[k];
    return true;
}

bool RowwiseLeastSquares::factorUnweighted(const CscMatrix& j, std::span<const std::int32_t> order,
                                           double smallestPivot) {
    const auto m = static_cast<std::size_t>(j.rows);
    const auto n = static_cast<std::size_t>(j.cols);
    zeros_.assign(std::max(m, n), 0.0);
    return factor(j, std::span<const double>(zeros_).first(m), std::span<const double>(zeros_).first(n),
                  std::span<const double>(zeros_).first(n), order, smallestPivot);
}

std::int64_t RowwiseLeastSquares::rank(const CscMatrix& j, std::span<const std::int32_t> order, double smallestPivot) {
    if (!factorUnweighted(j, order, smallestPivot)) return 0;
    return std::count_if(diagonal_.begin(), diagonal_.end(), [smallestPivot](double d) { return std::abs(d) > smallestPivot; });
}

// The null vector of a column without a pivot (at position p) is 1 there, 0 at the other columns
// without one, and on the pivots what back substitution through the triangle gives. Only the rows
// that reach p through the triangle's entries can be other than 0, so each back substitution visits
// those alone, in descending position: on a sketch of many separate pieces, the rows of p's piece.
// A row whose pivot is not above the threshold holds nothing (no entry was rotated into it).
bool RowwiseLeastSquares::nullSpaceColumns(const CscMatrix& j, std::span<const std::int32_t> order,
                                           double smallestPivot, std::vector<std::int32_t>& columns) {
    constexpr double negligibleShare = 1e-8;
    if (!factorUnweighted(j, order, smallestPivot)) return false;
    const std::size_t n = order.size();
    std::vector<double> norms(n, 0.0);  // by position
    for (std::size_t k = 0; k < n; ++k) {
        const auto c = static_cast<std::size_t>(order[k]);
        double sum = 0;
        for (std::int32_t e = j.colPointers[c]; e < j.colPointers[c + 1]; ++e)
            sum += j.values[static_cast<std::size_t>(e)] * j.values[static_cast<std::size_t>(e)];
        norms[k] = std::sqrt(sum);
    }
    const auto isPivot = [&](std::size_t k) { return std::abs(diagonal_[k]) > smallestPivot; };
    // The rows holding an entry at each position.
    std::vector<std::vector<std::int32_t>> rowsAt(n);
    for (std::size_t k = 0; k < n; ++k)
        for (const Entry& e : upper_[k]) rowsAt[static_cast<std::size_t>(e.position)].push_back(static_cast<std::int32_t>(k));
    std::vector<bool> reached(n, false);
    std::vector<bool> visited(n, false);
    std::vector<std::int32_t> reach;
    std::vector<std::int32_t> stack;
    x_.assign(n, 0.0);
    for (std::size_t p = 0; p < n; ++p) {
        if (isPivot(p)) continue;
        reached[p] = true;
        if (!(norms[p] > smallestPivot)) continue;  // a zero column: its null vector is itself alone
        reach.clear();
        stack.assign(1, static_cast<std::int32_t>(p));
        while (!stack.empty()) {
            const auto at = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            for (const std::int32_t k : rowsAt[at]) {
                if (visited[static_cast<std::size_t>(k)]) continue;
                visited[static_cast<std::size_t>(k)] = true;
                reach.push_back(k);
                stack.push_back(k);
            }
        }
        std::sort(reach.begin(), reach.end(), std::greater<>());
        x_[p] = 1;
        for (const std::int32_t row : reach) {
            const auto k = static_cast<std::size_t>(row);
            double sum = 0;
            for (const Entry& e : upper_[k]) {
                if (static_cast<std::size_t>(e.position) > p) break;
                sum += e.value * x_[static_cast<std::size_t>(e.position)];
            }
            x_[k] = -sum / diagonal_[k];
        }
        for (const std::int32_t row : reach) {
            const auto k = static_cast<std::size_t>(row);
            if (std::abs(x_[k]) * norms[k] > negligibleShare * norms[p]) reached[k] = true;
            x_[k] = 0;
            visited[k] = false;
        }
        x_[p] = 0;
    }
    columns.clear();
    for (std::size_t k = 0; k < n; ++k)
        if (reached[k]) columns.push_back(order[k]);
    std::sort(columns.begin(), columns.end());
    return true;
}

}  // namespace zintrel::detail
