// Many expression trees flattened into one array of operations over numbered parameter slots, so
// that an iteration evaluates every residual or every Jacobian entry in one pass without chasing
// pointers or looking parameters up in a map. A node shared by several trees (residuals reuse each
// other's subtrees) is usually computed once per pass.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/Solver/ConstraintExpression.hpp"

namespace zintrel::detail {

// One step of a flattened tree: a constant, a parameter slot's value, or an operation on the values
// of earlier steps.
struct ProgramOperation {
    ExpressionKind kind;
    std::uint32_t a = 0;  // the first operand's step, or the slot of a parameter
    std::uint32_t b = 0;
    double constant = 0;
};

// The value of step o, given the values v of the steps before it and the slot values.
inline double stepValue(const ProgramOperation& o, const double* v, std::span<const double> slotValues) {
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
    return 0;
}

// A well-mixed hash of a node's address, for the direct-mapped tables that find a node met again.
std::size_t nodeHash(const void* node);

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
                operation.kind = ExpressionKind::constant;
                operation.constant = std::numeric_limits<double>::quiet_NaN();
            }
            break;
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide:
            operation.a = operandStep(e.left());
            operation.b = operandStep(e.right());
            break;
        default:
            operation.a = operandStep(e.operand());
    }
    return operation;
}

class ExpressionProgram {
public:
    // Where a parameter's value sits in the span given to evaluate; none reads as NaN.
    using SlotOf = std::function<std::optional<std::uint32_t>(ParamID)>;

    explicit ExpressionProgram(SlotOf slotOf) : slotOf_(std::move(slotOf)) {}

    // Adds a tree and returns the index its value will have after evaluate.
    std::uint32_t add(const ConstraintExpression& expression);
    // Computes every node from the slot values; allocates nothing after the first call.
    void evaluate(std::span<const double> slotValues);
    double value(std::uint32_t root) const { return values_[root]; }

private:
    using Operation = ProgramOperation;

    std::uint32_t addNode(const ConstraintExpression& expression);

    SlotOf slotOf_;
    std::vector<Operation> operations_;  // operands always precede their users
    std::vector<double> values_;
    // Recently added nodes by address: a direct-mapped cache whose entries are overwritten on
    // collision, so that a node met again (residuals reuse each other's subtrees) is usually
    // computed once. Missing a repeat only costs evaluation work; a growing exact table cost more, in
    // fresh pages per solve, than it saved. Keyed by address, so the trees added are kept alive: a
    // freed node's address could be reused by a later, different node.
    struct Slot {
        const void* node = nullptr;
        std::uint32_t index = 0;
    };
    static constexpr std::size_t cacheSize = 1024;
    std::vector<Slot> recent_;
    std::vector<ConstraintExpression> keptAlive_;
};

}  // namespace zintrel::detail
