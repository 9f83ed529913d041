// The expression tree's nodes, the derivative and simplification rules, and evaluation.
#include "ZintrelCore/Solver/ConstraintExpression.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ZintrelCore/Solver/SolverError.hpp"

namespace zintrel {

// One node. Leaves leave both operand slots empty; unary kinds use only the left slot.
struct ConstraintExpression::Node {
    // The kind decides which fields count: value for a constant, param for a parameter, the
    // operand slots for the rest.
    ExpressionKind kind;
    double value = 0;
    ParamID param;
    ConstraintExpression a{nullptr};
    ConstraintExpression b{nullptr};
};

namespace {

using Kind = ExpressionKind;

// A two-operand kind left out of this list would have right() throw, and its right operand would
// be skipped by comparison, parameter collection and simplification.
bool isBinary(Kind kind) {
    return kind == Kind::add || kind == Kind::subtract || kind == Kind::multiply || kind == Kind::divide;
}

bool isLeaf(Kind kind) { return kind == Kind::constant || kind == Kind::parameter; }

}  // namespace

// The operands' handles are copied, not their trees, so subtrees are shared between expressions.
// Nothing is simplified here: x + 0 stays an add node until simplified() is called.
ConstraintExpression ConstraintExpression::make(ExpressionKind kind, const ConstraintExpression* a,
                                                const ConstraintExpression* b) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    if (a) node->a = *a;
    if (b) node->b = *b;
    return ConstraintExpression(std::move(node));
}

ConstraintExpression ConstraintExpression::constant(double value) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::constant;
    node->value = value;
    return ConstraintExpression(std::move(node));
}

ConstraintExpression ConstraintExpression::parameter(ParamID id) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::parameter;
    node->param = id;
    return ConstraintExpression(std::move(node));
}

// The unary builders compute nothing and check no domain; the square root of a negative constant
// becomes NaN only when it is folded or evaluated.
ConstraintExpression ConstraintExpression::sqrt() const { return make(Kind::sqrt, this, nullptr); }
ConstraintExpression ConstraintExpression::square() const { return make(Kind::square, this, nullptr); }
ConstraintExpression ConstraintExpression::sin() const { return make(Kind::sin, this, nullptr); }
ConstraintExpression ConstraintExpression::cos() const { return make(Kind::cos, this, nullptr); }
ConstraintExpression ConstraintExpression::asin() const { return make(Kind::asin, this, nullptr); }
ConstraintExpression ConstraintExpression::acos() const { return make(Kind::acos, this, nullptr); }

ConstraintExpression operator+(const ConstraintExpression& a, const ConstraintExpression& b) {
    return ConstraintExpression::make(Kind::add, &a, &b);
}
ConstraintExpression operator-(const ConstraintExpression& a, const ConstraintExpression& b) {
    return ConstraintExpression::make(Kind::subtract, &a, &b);
}
ConstraintExpression operator*(const ConstraintExpression& a, const ConstraintExpression& b) {
    return ConstraintExpression::make(Kind::multiply, &a, &b);
}
ConstraintExpression operator/(const ConstraintExpression& a, const ConstraintExpression& b) {
    return ConstraintExpression::make(Kind::divide, &a, &b);
}
ConstraintExpression operator-(const ConstraintExpression& a) {
    return ConstraintExpression::make(Kind::negate, &a, nullptr);
}

ExpressionKind ConstraintExpression::kind() const { return node_->kind; }

// Throws for other kinds, whose value field holds just the default 0 and would pass for a real
// constant.
double ConstraintExpression::constantValue() const {
    if (node_->kind != Kind::constant) throw SolverError(SolverError::MissingPayload{"constant value"});
    return node_->value;
}

ParamID ConstraintExpression::parameterID() const {
    if (node_->kind != Kind::parameter) throw SolverError(SolverError::MissingPayload{"parameter"});
    return node_->param;
}

// Leaves throw because their slots are empty handles. For sin(x), left() gives x while right()
// throws, since unary kinds fill the left slot alone.
const ConstraintExpression& ConstraintExpression::left() const {
    if (isLeaf(node_->kind)) throw SolverError(SolverError::MissingPayload{"operand"});
    return node_->a;
}

const ConstraintExpression& ConstraintExpression::right() const {
    if (!isBinary(node_->kind)) throw SolverError(SolverError::MissingPayload{"right operand"});
    return node_->b;
}

// Negative zero counts too, as −0.0 == 0.0. An expression that merely evaluates to zero, such as x
// − x, does not.
bool ConstraintExpression::isConstantZero() const { return node_->kind == Kind::constant && node_->value == 0.0; }

// Equality is of structure, not of value: a + b differs from b + a. Handles to the same node are
// equal at once, which also spares walking shared subtrees.
bool ConstraintExpression::operator==(const ConstraintExpression& other) const {
    if (node_ == other.node_) return true;
    const Node& x = *node_;
    const Node& y = *other.node_;
    if (x.kind != y.kind) return false;
    if (x.kind == Kind::constant) return x.value == y.value;
    if (x.kind == Kind::parameter) return x.param == y.param;
    if (!(x.a == y.a)) return false;
    return !isBinary(x.kind) || x.b == y.b;
}

std::set<ParamID> ConstraintExpression::referencedParameters() const {
    std::set<ParamID> ids;
    collectParameters(ids);
    return ids;
}

// One set is handed down the whole recursion, so no partial sets are merged, and a parameter that
// occurs several times is kept once.
void ConstraintExpression::collectParameters(std::set<ParamID>& into) const {
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::constant:
            return;
        case Kind::parameter:
            into.insert(n.param);
            return;
        default:
            n.a.collectParameters(into);
            if (isBinary(n.kind)) n.b.collectParameters(into);
    }
}

// The leaves of every derivative are shared: a Jacobian of a few hundred residuals would otherwise
// allocate one node per parameter occurrence and per constant.
namespace {
// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid and does not depend on the order in which static objects are initialised.
const ConstraintExpression& sharedZero() {
    static const ConstraintExpression zero = ConstraintExpression::constant(0.0);
    return zero;
}
const ConstraintExpression& sharedOne() {
    static const ConstraintExpression one = ConstraintExpression::constant(1.0);
    return one;
}

// 1 for the parameter itself, 0 for any other leaf.
const ConstraintExpression& leafDerivative(ExpressionKind kind, ParamID param, ParamID p) {
    return kind == Kind::parameter && param == p ? sharedOne() : sharedZero();
}
}  // namespace

// Applies the rule of the top node and recurses into the operands. The result reuses this tree's
// subtrees and is not simplified: x·x by x gives x·1 + x·1, which simplified() reduces to x + x.
ConstraintExpression ConstraintExpression::partialDerivative(ParamID p) const {
    using Expr = ConstraintExpression;
    const Node& n = *node_;
    // Leaves must return before the operand is touched, since their slots hold no node to recurse
    // into.
    if (isLeaf(n.kind)) return leafDerivative(n.kind, n.param, p);
    const Expr& a = n.a;
    // Every remaining kind needs the left operand's derivative, so it is built once ahead of the
    // switch.
    const Expr da = a.partialDerivative(p);
    switch (n.kind) {
        case Kind::add:
            return da + n.b.partialDerivative(p);
        case Kind::subtract:
            return da - n.b.partialDerivative(p);
        case Kind::multiply: {
            const Expr& b = n.b;
            return a * b.partialDerivative(p) + b * da;
        }
        case Kind::divide: {
            const Expr& b = n.b;
            // Quotient rule. For 6 / x at x = 2: (0·2 − 6·1) / 2² = −1.5.
            return (da * b - a * b.partialDerivative(p)) / b.square();
        }
        case Kind::negate:
            return -da;
        case Kind::sqrt:  // the node itself is the sqrt(a) of the rule
            // Reusing this node avoids building a second square root of the same operand. For
            // sqrt(x) at x = 9 the result is 1 / (2·3).
            return da / (Expr::constant(2.0) * *this);
        case Kind::square:
            return Expr::constant(2.0) * a * da;
        case Kind::sin:
            return a.cos() * da;
        case Kind::cos:
            // The member call binds tighter than the minus, so this is −(sin a)·da, not the sine
            // of −a.
            return -a.sin() * da;
        case Kind::asin:
            // For a = 0.6 the root is sqrt(1 − 0.36) = 0.8, so da is scaled by 1.25; acos below
            // differs only in sign.
            return da / (Expr::constant(1.0) - a.square()).sqrt();
        case Kind::acos:
            return -da / (Expr::constant(1.0) - a.square()).sqrt();
        default:
            return Expr::constant(0.0);  // leaves were handled above
    }
}

// One simplification rule applied to operands that are simplified already. When the rule keeps the
// node and the operands are the original's own, the original itself is returned, so simplifying a
// tree that is already simple allocates nothing.
ConstraintExpression ConstraintExpression::combine(ExpressionKind kind, const ConstraintExpression& sa,
                                                   const ConstraintExpression* sb,
                                                   const ConstraintExpression* original) {
    using Expr = ConstraintExpression;
    const bool ca = sa.kind() == Kind::constant;
    // The 0.0 is a filler for operands that are not constant; va may be used only where ca holds,
    // and vb likewise with cb.
    const double va = ca ? sa.node_->value : 0.0;
    const auto isOne = [](const Expr& e) { return e.kind() == Kind::constant && e.node_->value == 1.0; };
    // Positive zero reuses the shared node. Negative zero also compares equal to 0.0, so the sign
    // bit is tested to keep it as a constant of its own.
    const auto folded = [](double v) {
        return v == 0.0 && !std::signbit(v) ? sharedZero() : Expr::constant(v);
    };
    const auto keep = [&]() {
        // Node identity is compared, not structure: a cheap test that tells whether simplifying
        // the operands changed anything. The right slot is looked at only when there is a right
        // operand.
        if (original && original->node_->a.node_ == sa.node_ &&
            (!sb || original->node_->b.node_ == sb->node_)) {
            return *original;
        }
        return make(kind, &sa, sb);
    };
    if (sb) {
        const bool cb = sb->kind() == Kind::constant;
        const double vb = cb ? sb->node_->value : 0.0;
        switch (kind) {
            case Kind::add:
                if (ca && cb) return folded(va + vb);
                if (sa.isConstantZero()) return *sb;
                if (sb->isConstantZero()) return sa;
                return keep();
            // Only a zero on the right is dropped; 0 − b stays a subtract node and is not turned
            // into a negation.
            case Kind::subtract:
                if (ca && cb) return folded(va - vb);
                if (sb->isConstantZero()) return sa;
                return keep();
            case Kind::multiply:
                if (ca && cb) return folded(va * vb);
                // A constant zero factor removes the other operand altogether, with its
                // parameters, whatever that operand would evaluate to. This is what prunes most
                // terms from a derivative by a parameter that few subtrees contain.
                if (sa.isConstantZero() || sb->isConstantZero()) return sharedZero();
                if (isOne(sa)) return *sb;
                if (isOne(*sb)) return sa;
                return keep();
            default:  // divide
                // A zero divisor is not folded, so 5 / 0 stays a divide node and the division is
                // left to evaluate().
                if (ca && cb && vb != 0.0) return folded(va / vb);
                if (sa.isConstantZero()) return sharedZero();
                if (isOne(*sb)) return sa;
                return keep();
        }
    }
    if (kind == Kind::negate) {
        // Negating constant 0 gives −0.0, which folded keeps as a separate constant.
        if (ca) return folded(-va);
        // The operand is simplified already, so taking off one pair of negations is enough: −(−x)
        // gives x's own node.
        if (sa.kind() == Kind::negate) return sa.node_->a;
        return keep();
    }
    // Unary functions fold only over a constant. An argument outside the domain folds to a NaN
    // constant rather than failing, as with asin(2).
    if (ca) {
        switch (kind) {
            case Kind::sqrt:
                return folded(std::sqrt(va));
            case Kind::square:
                return folded(va * va);
            case Kind::sin:
                return folded(std::sin(va));
            case Kind::cos:
                return folded(std::cos(va));
            case Kind::asin:
                return folded(std::asin(va));
            default:  // acos
                return folded(std::acos(va));
        }
    }
    return keep();
}

// Works from the leaves up, because combine looks at one node and relies on simple operands. For
// x·1 + 0·y the products become x and 0 first, and the sum then reduces to x.
ConstraintExpression ConstraintExpression::simplified() const {
    const Node& n = *node_;
    if (isLeaf(n.kind)) return *this;
    const ConstraintExpression sa = n.a.simplified();
    if (!isBinary(n.kind)) return combine(n.kind, sa, nullptr, this);
    const ConstraintExpression sb = n.b.simplified();
    return combine(n.kind, sa, &sb, this);
}

double ConstraintExpression::evaluate(const std::map<ParamID, double>& params) const {
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::constant:
            return n.value;
        case Kind::parameter: {
            const auto found = params.find(n.param);
            // A parameter missing from the map does not throw; its NaN spreads through the
            // arithmetic above it, so x + 1 without x is NaN.
            return found == params.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
        }
        case Kind::add:
            return n.a.evaluate(params) + n.b.evaluate(params);
        case Kind::subtract:
            return n.a.evaluate(params) - n.b.evaluate(params);
        case Kind::multiply:
            return n.a.evaluate(params) * n.b.evaluate(params);
        case Kind::divide:
            // The divisor is not checked; with IEEE doubles 1 / 0 gives infinity and 0 / 0 gives
            // NaN.
            return n.a.evaluate(params) / n.b.evaluate(params);
        case Kind::negate:
            return -n.a.evaluate(params);
        case Kind::sqrt:
            return std::sqrt(n.a.evaluate(params));
        case Kind::square: {
            // The operand is evaluated once and multiplied by itself; the same expression written
            // as a product would walk that subtree twice.
            const double x = n.a.evaluate(params);
            return x * x;
        }
        case Kind::sin:
            return std::sin(n.a.evaluate(params));
        case Kind::cos:
            return std::cos(n.a.evaluate(params));
        case Kind::asin:
            return std::asin(n.a.evaluate(params));
        case Kind::acos:
            return std::acos(n.a.evaluate(params));
    }
    // Every case above returns, so this is reached only by a kind value outside those listed.
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace zintrel
