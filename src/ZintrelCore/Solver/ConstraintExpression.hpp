// Residual expressions of the constraint solver: an immutable tree over scalar parameters with
// symbolic derivatives, ordered simplification and evaluation.
// Nodes are shared, never copied: a derivative reuses the operands it differentiates and
// simplification returns operands unchanged, so copies of an expression cost one reference count.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "ZintrelCore/Solver/SolverIDs.hpp"

namespace zintrel {

// The kinds in their fixed order (the order is the kind's index).
enum class ExpressionKind : std::uint8_t {
    constant,
    parameter,
    add,
    subtract,
    multiply,
    divide,
    negate,
    sqrt,
    square,
    sin,
    cos,
    asin,
    acos,
};

class ConstraintExpression {
public:
    static ConstraintExpression constant(double value);
    static ConstraintExpression parameter(ParamID id);

    // Builders: each makes exactly one node around its operands, folding nothing.
    ConstraintExpression sqrt() const;
    ConstraintExpression square() const;
    ConstraintExpression sin() const;
    ConstraintExpression cos() const;
    ConstraintExpression asin() const;
    ConstraintExpression acos() const;
    friend ConstraintExpression operator+(const ConstraintExpression& a, const ConstraintExpression& b);
    friend ConstraintExpression operator-(const ConstraintExpression& a, const ConstraintExpression& b);
    friend ConstraintExpression operator*(const ConstraintExpression& a, const ConstraintExpression& b);
    friend ConstraintExpression operator/(const ConstraintExpression& a, const ConstraintExpression& b);
    friend ConstraintExpression operator-(const ConstraintExpression& a);

    ExpressionKind kind() const;
    // The payloads: constantValue of a constant, parameterID of a parameter, left and right of the
    // four binary kinds, operand (the left slot) of the unary ones. Reading a payload the kind does
    // not carry throws SolverError.
    double constantValue() const;
    ParamID parameterID() const;
    const ConstraintExpression& left() const;
    const ConstraintExpression& right() const;
    const ConstraintExpression& operand() const { return left(); }

    // A constant equal to 0.0 (−0.0 included; NaN never).
    bool isConstantZero() const;
    // The same node, not merely an equal tree.
    bool isSameNode(const ConstraintExpression& other) const { return node_ == other.node_; }
    // Structural equality: same kinds, equal payloads (constants compared as doubles), equal operands.
    bool operator==(const ConstraintExpression& other) const;

    std::set<ParamID> referencedParameters() const;
    void collectParameters(std::set<ParamID>& into) const;

    // The derivative by the fixed rules, unsimplified.
    ConstraintExpression partialDerivative(ParamID withRespectTo) const;
    // Bottom-up constant folding and identity removal.
    ConstraintExpression simplified() const;
    // Plain IEEE arithmetic without domain guards; a parameter missing from the map reads as NaN.
    // Allocates nothing.
    double evaluate(const std::map<ParamID, double>& params) const;

    // Node identity for callers that share evaluation work between trees.
    const void* nodeAddress() const { return node_.get(); }

private:
    struct Node;
    explicit ConstraintExpression(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static ConstraintExpression make(ExpressionKind kind, const ConstraintExpression* a,
                                     const ConstraintExpression* b);
    static ConstraintExpression combine(ExpressionKind kind, const ConstraintExpression& sa,
                                        const ConstraintExpression* sb, const ConstraintExpression* original);

    std::shared_ptr<const Node> node_;
};

}  // namespace zintrel
