// Flattening and one-pass evaluation of expression trees.
#include "ZintrelCore/Solver/internal/ExpressionProgram.hpp"

#include <cmath>
#include <limits>

namespace zintrel::detail {

std::uint32_t ExpressionProgram::add(const ConstraintExpression& expression) {
    keptAlive_.push_back(expression);
    return addNode(expression);
}

namespace {

std::size_t slotOf(const void* node) {
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 32;
    return static_cast<std::size_t>(x);
}

}  // namespace

std::uint32_t ExpressionProgram::addNode(const ConstraintExpression& expression) {
    if (recent_.empty()) recent_.resize(cacheSize);
    const Slot& cached = recent_[slotOf(expression.nodeAddress()) & (cacheSize - 1)];
    if (cached.node == expression.nodeAddress()) return cached.index;
    Operation operation{expression.kind()};
    switch (expression.kind()) {
        case ExpressionKind::constant:
            operation.constant = expression.constantValue();
            break;
        case ExpressionKind::parameter:
            if (const auto slot = slotOf_(expression.parameterID())) {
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
            operation.a = addNode(expression.left());
            operation.b = addNode(expression.right());
            break;
        default:
            operation.a = addNode(expression.operand());
    }
    const auto index = static_cast<std::uint32_t>(operations_.size());
    operations_.push_back(operation);
    // The slot may have been taken by an operand meanwhile; the node itself is the latest word.
    recent_[slotOf(expression.nodeAddress()) & (cacheSize - 1)] = {expression.nodeAddress(), index};
    return index;
}

void ExpressionProgram::evaluate(std::span<const double> slotValues) {
    values_.resize(operations_.size());
    double* v = values_.data();
    for (std::size_t i = 0; i < operations_.size(); ++i) {
        const Operation& o = operations_[i];
        switch (o.kind) {
            case ExpressionKind::constant:
                v[i] = o.constant;
                break;
            case ExpressionKind::parameter:
                v[i] = slotValues[o.a];
                break;
            case ExpressionKind::add:
                v[i] = v[o.a] + v[o.b];
                break;
            case ExpressionKind::subtract:
                v[i] = v[o.a] - v[o.b];
                break;
            case ExpressionKind::multiply:
                v[i] = v[o.a] * v[o.b];
                break;
            case ExpressionKind::divide:
                v[i] = v[o.a] / v[o.b];
                break;
            case ExpressionKind::negate:
                v[i] = -v[o.a];
                break;
            case ExpressionKind::sqrt:
                v[i] = std::sqrt(v[o.a]);
                break;
            case ExpressionKind::square:
                v[i] = v[o.a] * v[o.a];
                break;
            case ExpressionKind::sin:
                v[i] = std::sin(v[o.a]);
                break;
            case ExpressionKind::cos:
                v[i] = std::cos(v[o.a]);
                break;
            case ExpressionKind::asin:
                v[i] = std::asin(v[o.a]);
                break;
            case ExpressionKind::acos:
                v[i] = std::acos(v[o.a]);
                break;
        }
    }
}

}  // namespace zintrel::detail
