// Flattening and one-pass evaluation of expression trees.
#include "ZintrelCore/Solver/internal/ExpressionProgram.hpp"

namespace zintrel::detail {

// Trees are flattened into one list of steps, operands first, and a single forward pass fills in a
// value per step. Each add must therefore come before the evaluate whose result is read at the
// index add returned. A table keyed by node address lets a repeated node reuse its earlier step.
std::uint32_t ExpressionProgram::add(const ConstraintExpression& expression) {
    keptAlive_.push_back(expression);
    return addNode(expression);
}

std::size_t nodeHash(const void* node) {
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 32;
    return static_cast<std::size_t>(x);
}

std::uint32_t ExpressionProgram::addNode(const ConstraintExpression& expression) {
    if (recent_.empty()) recent_.resize(cacheSize);
    // The mask works as a remainder because cacheSize is a power of two: 1024 keeps the low ten
    // bits of the hash.
    const Slot& cached = recent_[nodeHash(expression.nodeAddress()) & (cacheSize - 1)];
    if (cached.node == expression.nodeAddress()) return cached.index;
    const Operation operation =
        stepFor(expression, slotOf_, [this](const ConstraintExpression& operand) { return addNode(operand); });
    const auto index = static_cast<std::uint32_t>(operations_.size());
    operations_.push_back(operation);
    // The slot may have been taken by an operand meanwhile; the node itself is the latest word.
    recent_[nodeHash(expression.nodeAddress()) & (cacheSize - 1)] = {expression.nodeAddress(), index};
    return index;
}

void ExpressionProgram::evaluate(std::span<const double> slotValues) {
    values_.resize(operations_.size());
    double* v = values_.data();
    for (std::size_t i = 0; i < operations_.size(); ++i) v[i] = stepValue(operations_[i], v, slotValues);
}

}  // namespace zintrel::detail
