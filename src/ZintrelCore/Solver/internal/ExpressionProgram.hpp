// Many expression trees flattened into one array of operations over numbered parameter slots, so
// that an iteration evaluates every residual or every Jacobian entry in one pass without chasing
// pointers or looking parameters up in a map. A node shared by several trees (derivatives reuse the
// subtrees of their residual) is computed once per pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ZintrelCore/Solver/ConstraintExpression.hpp"

namespace zintrel::detail {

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
    struct Operation {
        ExpressionKind kind;
        std::uint32_t a = 0;  // first operand's index, or the slot of a parameter
        std::uint32_t b = 0;
        double constant = 0;
    };

    std::uint32_t addNode(const ConstraintExpression& expression);

    SlotOf slotOf_;
    std::vector<Operation> operations_;  // operands always precede their users
    std::vector<double> values_;
    // Recently added nodes by address: a direct-mapped cache whose entries are overwritten on
    // collision, so that a node met again (derivatives reuse their residual's subtrees) is usually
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
