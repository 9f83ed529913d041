// The Jacobian's row programs, their evaluation with reverse-mode derivatives, and the
// compressed-column layout.
#include "ZintrelCore/Solver/internal/Jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <utility>

namespace zintrel::detail {

// Rows of expressions become short programs, and each is run forward for its residual and backward
// for its derivatives. The constructor flattens the rows one after another and gives every
// parameter step one entry, numbered in compressed-column order. Later passes therefore write
// derivatives straight into place, and the sparsity pattern is laid out in the same order.
// Residual and derivative passes share scratch storage that the next row overwrites. The matrix
// narrows row numbers to 32 bits as they are pushed, so its size check has to pass before those
// indices can be relied on.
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

namespace {

// The value of step o, given the values v of the steps before it and the slot values.
double stepValue(const ProgramOperation& o, const double* v, std::span<const double> slotValues) {
    switch (o.kind) {
        case ExpressionKind::constant: return o.constant;
        case ExpressionKind::parameter: return slotValues[o.a];
        case ExpressionKind::add: return v[o.a] + v[o.b];
        case ExpressionKind::subtract: return v[o.a] - v[o.b];
        case ExpressionKind::multiply: return v[o.a] * v[o.b];
        case ExpressionKind::divide: return v[o.a] / v[o.b];
        case ExpressionKind::negate: return -v[o.a];
        case ExpressionKind::sqrt: return std::sqrt(v[o.a]);
        case ExpressionKind::square: return v[o.a] * v[o.a];
        case ExpressionKind::sin: return std::sin(v[o.a]);
        case ExpressionKind::cos: return std::cos(v[o.a]);
        case ExpressionKind::asin: return std::asin(v[o.a]);
        case ExpressionKind::acos: return std::acos(v[o.a]);
    }
    // Reached only when the kind matches none of the cases above.
    return 0;
}

// The step that computes node e, its operands' steps given by `operandStep` (the left before the
// right); a parameter reads the slot `slotOf` gives it, or is a NaN constant where it gives none.
template <class SlotOf, class OperandStep>
ProgramOperation stepFor(const ConstraintExpression& e, const SlotOf& slotOf, OperandStep&& operandStep) {
    ProgramOperation operation{e.kind()};
    switch (e.kind()) {
        case ExpressionKind::constant:
            operation.constant = e.constantValue();
            break;
        case ExpressionKind::parameter:
            if (const auto slot = slotOf(e.parameterID())) {
                operation.a = *slot;
            } else {
                // As a constant the step gets no matrix entry, while its NaN still spreads through
                // every operation that uses it, up to the row's residual.
                operation.kind = ExpressionKind::constant;
                operation.constant = std::numeric_limits<double>::quiet_NaN();
            }
            break;
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide:
            // Two separate statements fix the order, since operandStep may append steps as it
            // runs.
            operation.a = operandStep(e.left());
            operation.b = operandStep(e.right());
            break;
        default:
            operation.a = operandStep(e.operand());
    }
    return operation;
}

// A well-mixed hash of a node's address, for the table that finds a node met again.
std::size_t nodeHash(const void* node) {
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    // The table index uses only the low bits, which aligned addresses barely vary, so the shifts
    // and the multiplication carry differences from the higher bits down into them.
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 32;
    return static_cast<std::size_t>(x);
}

// Flattens one row: a node met again (rows reuse subtrees) is usually flattened once, through a
// direct-mapped table of recent nodes whose collisions only cost a repeat; a placed parameter always
// once per row, whatever its nodes, so that its one operation's adjoint is its whole derivative.
class RowFlattener {
public:
    RowFlattener(std::vector<ProgramOperation>& into, const SlotOf& slotOf)
        : into_(into), slotOf_(slotOf), recent_(tableSize) {}

    void flatten(const ConstraintExpression& row, std::size_t start) {
        start_ = start;
        // A new generation invalidates the whole table without clearing it. Entries of earlier
        // rows must not match, because their step numbers count from another row's start. Counting
        // begins at 1, so untouched entries, which hold generation 0, never match either.
        ++generation_;
        parameters_.clear();
        add(row);
    }
    // The parameter operations of the row just flattened: (slot, operation).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& parameters() const { return parameters_; }

private:
    // Must stay a power of two, because tableSlot masks with tableSize - 1.
    static constexpr std::size_t tableSize = 256;
    struct Recent {
        const void* node = nullptr;
        std::uint64_t generation = 0;
        std::uint32_t at = 0;
    };

    static std::size_t tableSlot(const void* node) { return nodeHash(node) & (tableSize - 1); }

    std::uint32_t add(const ConstraintExpression& e) {
        const Recent& cached = recent_[tableSlot(e.nodeAddress())];
        if (cached.node == e.nodeAddress() && cached.generation == generation_) return cached.at;
        if (e.kind() == ExpressionKind::parameter) {
            if (const auto slot = slotOf_(e.parameterID())) {
                // Different nodes can name the same slot, so the node table alone would not merge
                // them. In x + x built from two separate nodes, both operands become step 0 and
                // the sum is step 1.
                for (const auto& [known, at] : parameters_)
                    if (known == *slot) return remember(e, at);
                const std::uint32_t at = push(ProgramOperation{ExpressionKind::parameter, *slot});
                parameters_.emplace_back(*slot, at);
                return remember(e, at);
            }
        }
        // The operands are pushed during stepFor, before the node itself, so every operand index
        // is smaller than its user's and a row's root is its last step. Remembering afterwards
        // also reclaims a table slot that an operand took meanwhile.
        return remember(e, push(stepFor(e, slotOf_, [this](const ConstraintExpression& operand) { return add(operand); })));
    }
    std::uint32_t push(const ProgramOperation& operation) {
        into_.push_back(operation);
        // Indices are relative to the row: with start_ at 10 and 13 operations after the push, the
        // new step is number 2.
        return static_cast<std::uint32_t>(into_.size() - 1 - start_);
    }
    std::uint32_t remember(const ConstraintExpression& e, std::uint32_t at) {
        recent_[tableSlot(e.nodeAddress())] = {e.nodeAddress(), generation_, at};
        return at;
    }

    // Both references must outlive the flattener; the operations are appended to the caller's
    // vector.
    std::vector<ProgramOperation>& into_;
    const SlotOf& slotOf_;
    std::size_t start_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<Recent> recent_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parameters_;
};

}  // namespace

NumericJacobian::NumericJacobian(std::span<const ConstraintExpression> rows, std::int64_t columnCount,
                                 const SlotOf& slotOf) {
    struct Placed {
        std::int64_t column;
        std::int64_t row;
        std::size_t operation;  // in operations_
    };
    std::vector<Placed> placed;
    RowFlattener flattener(operations_, slotOf);
    rowStart_.reserve(rows.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t start = operations_.size();
        rowStart_.push_back(start);
        flattener.flatten(rows[r], start);
        for (const auto& [slot, at] : flattener.parameters())
            placed.push_back({static_cast<std::int64_t>(slot), static_cast<std::int64_t>(r), start + at});
    }
    // The extra end mark lets row r span rowStart_[r] up to rowStart_[r + 1], the last row
    // included.
    rowStart_.push_back(operations_.size());
    // Column first, then row, is the compressed-column order. No two elements tie, because a slot
    // has one operation per row.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.column != b.column ? a.column < b.column : a.row < b.row;
    });
    // Only parameter steps get a meaningful entry number; the zeros left at the other steps are
    // never read.
    entryOf_.assign(operations_.size(), 0);
    entryRows_.reserve(placed.size());
    columnStart_.assign(static_cast<std::size_t>(std::max<std::int64_t>(columnCount, 0)) + 1, 0);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        entryOf_[placed[i].operation] = static_cast<std::uint32_t>(i);
        entryRows_.push_back(placed[i].row);
        // Counts are stored one place to the right, so that the running sum below turns them into
        // starts. Entries in columns 0, 0 and 2 of three give 0, 2, 0, 1 and then 0, 2, 2, 3,
        // where column 1 is empty. Slots must be below columnCount.
        ++columnStart_[static_cast<std::size_t>(placed[i].column) + 1];
    }
    for (std::size_t c = 0; c + 1 < columnStart_.size(); ++c) columnStart_[c + 1] += columnStart_[c];
    values_.assign(placed.size(), 0.0);
}

CscMatrix NumericJacobian::pattern(std::int64_t rowCount) const {
    CscMatrix matrix;
    const auto columnCount = static_cast<std::int64_t>(columnStart_.size()) - 1;
    matrix.clear(rowCount, columnCount);
    for (std::int64_t c = 0; c < columnCount; ++c) {
        matrix.startColumn();
        // The ones only mark positions. Entry i here is the same entry i that evaluate fills in
        // values_, so the two can be paired by index.
        for (std::size_t i = columnStart_[c]; i < columnStart_[c + 1]; ++i) matrix.push(entryRows_[i], 1.0);
    }
    matrix.finish();
    return matrix;
}

const double* NumericJacobian::forward(std::size_t r, std::span<const double> slotValues) {
    const ProgramOperation* o = operations_.data() + rowStart_[r];
    const std::size_t count = rowStart_[r + 1] - rowStart_[r];
    // The buffer is reused for every row, so the returned pointer holds only until the next call.
    forward_.resize(count);
    double* v = forward_.data();
    for (std::size_t i = 0; i < count; ++i) v[i] = stepValue(o[i], v, slotValues);
    return v;
}

void NumericJacobian::residuals(std::span<const double> slotValues, std::span<double> into) {
    // The row's last step is its root, so its value is the residual. The span needs room for one
    // value per row.
    for (std::size_t r = 0; r + 1 < rowStart_.size(); ++r) into[r] = forward(r, slotValues)[rowStart_[r + 1] - rowStart_[r] - 1];
}

// Per row: its values forward, then the adjoint of every value (how the row's residual changes with
// it) backward from 1 at the residual; a parameter's adjoint is the entry.
void NumericJacobian::evaluate(std::span<const double> slotValues) {
    for (std::size_t r = 0; r + 1 < rowStart_.size(); ++r) {
        const ProgramOperation* o = operations_.data() + rowStart_[r];
        const std::size_t count = rowStart_[r + 1] - rowStart_[r];
        const double* v = forward(r, slotValues);
        // Adjoints are accumulated with += and -=, so each row has to start from zeros.
        adjoint_.assign(count, 0.0);
        double* g = adjoint_.data();
        g[count - 1] = 1;
        // Users come after their operands, so going backward each adjoint is complete by the time
        // its step is reached. For x * x at x = 3 with x as step 0, step 1 adds 3 twice, and step
        // 0 then stores 6.
        for (std::size_t i = count; i-- > 0;) {
            const ProgramOperation& op = o[i];
            const double w = g[i];
            switch (op.kind) {
                case ExpressionKind::constant: break;
                // Plain assignment is enough, because a row holds one operation per placed
                // parameter. Adding rowStart_[r] turns the row's step number into an index over
                // all operations.
                case ExpressionKind::parameter: values_[entryOf_[rowStart_[r] + i]] = w; break;
                case ExpressionKind::add:
                    g[op.a] += w;
                    g[op.b] += w;
                    break;
                case ExpressionKind::subtract:
                    g[op.a] += w;
                    g[op.b] -= w;
                    break;
                case ExpressionKind::multiply:
                    g[op.a] += w * v[op.b];
                    g[op.b] += w * v[op.a];
                    break;
                case ExpressionKind::divide:
                    g[op.a] += w / v[op.b];
                    // With a = 6, b = 2 and w = 1, the numerator gains 0.5 and the denominator
                    // loses 6 / 4 = 1.5.
                    g[op.b] -= w * v[op.a] / (v[op.b] * v[op.b]);
                    break;
                case ExpressionKind::negate: g[op.a] -= w; break;
                // The root is already in v[i], so it is not computed again: for an operand of 9 it
                // is 3, and the factor is 1/6.
                case ExpressionKind::sqrt: g[op.a] += w / (2 * v[i]); break;
                case ExpressionKind::square: g[op.a] += 2 * v[op.a] * w; break;
                case ExpressionKind::sin: g[op.a] += std::cos(v[op.a]) * w; break;
                case ExpressionKind::cos: g[op.a] -= std::sin(v[op.a]) * w; break;
                case ExpressionKind::asin: g[op.a] += w / std::sqrt(1 - v[op.a] * v[op.a]); break;
                case ExpressionKind::acos: g[op.a] -= w / std::sqrt(1 - v[op.a] * v[op.a]); break;
            }
        }
    }
}

}  // namespace zintrel::detail

