// Expression trees: the exact shapes of derivatives, the ordered simplification rules, evaluation
// without domain guards and without allocation, and parameter collection.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "ZintrelCore/Support/SolverTestSupport.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"
#include "ZintrelCore/Solver/internal/Jacobian.hpp"

// Counts allocations so that evaluation can be shown to make none.
namespace {
// Atomic because allocations may come from more than one thread. It is initialized at compile
// time, so allocations made while other globals are being constructed already find a valid
// counter.
std::atomic<long> allocationCount{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the global operator for the whole test program, not only for this file. A request for 0
// bytes asks for 1, since malloc(0) may return null while new must return a usable pointer or
// throw.
void* operator new(std::size_t size) {
    ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Reports failure by returning null instead of throwing, but counts like the throwing form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocationCount;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Memory from the operators above comes from malloc, so the matching deletes must use free. The
// sized forms ignore the size, which free does not need.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zintrel {
namespace {

using E = ConstraintExpression;

const ParamID p{1};
const ParamID q{2};
// P and Q are built once and reused throughout, so tests can ask whether a result still holds the
// very same node. They read p and q, which must therefore be defined above them.
const E P = E::parameter(p);
const E Q = E::parameter(q);
E c(double v) { return E::constant(v); }

struct ShapeCase {
    const char* name;
    E expression;
    E derivative;  // by p, unsimplified
};

TEST(ConstraintExpression, DerivativesHaveTheirExactShapes) {
    // The expected trees keep their zeros and ones, as nothing is simplified here. Operator
    // precedence decides their shape: -P.sin() * c(1) is a product whose left factor is the
    // negated sine, and c(2) * P * c(1) is (2 * P) * 1.
    const ShapeCase cases[] = {
        {"Constant", c(3), c(0)},
        {"SameParameter", P, c(1)},
        {"OtherParameter", Q, c(0)},
        {"Add", P + Q, c(1) + c(0)},
        {"Subtract", P - Q, c(1) - c(0)},
        {"Multiply", P * Q, P * c(0) + Q * c(1)},
        {"Divide", P / Q, (c(1) * Q - P * c(0)) / Q.square()},
        {"Negate", -P, -c(1)},
        {"Sqrt", P.sqrt(), c(1) / (c(2) * P.sqrt())},
        {"Square", P.square(), c(2) * P * c(1)},
        {"Sin", P.sin(), P.cos() * c(1)},
        {"Cos", P.cos(), -P.sin() * c(1)},
        {"Asin", P.asin(), c(1) / (c(1) - P.square()).sqrt()},
        {"Acos", P.acos(), -c(1) / (c(1) - P.square()).sqrt()},
    };
    for (const ShapeCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.expression.partialDerivative(p), k.derivative);
    }
}

TEST(ConstraintExpression, DerivativesShareTheOperandsTheyDifferentiate) {
    const E product = P * Q;
    const E d = product.partialDerivative(p);
    // add(multiply(a, b'), multiply(b, a')): a and b are the product's own nodes.
    EXPECT_TRUE(d.left().left().isSameNode(product.left()));
    EXPECT_TRUE(d.right().left().isSameNode(product.right()));
    const E root = P.sqrt();
    // The derivative is 1 / (2 * root): its right side is the product, and the right side of that
    // is the original root node, reused rather than rebuilt.
    EXPECT_TRUE(root.partialDerivative(p).right().right().isSameNode(root));
}

struct SimplifyCase {
    const char* name;
    E input;
    E expected;
};

TEST(ConstraintExpression, SimplificationAppliesTheFirstMatchingRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Operands are simplified before the node above them: P * 0 + Q * 1 becomes 0 + Q and then Q.
    // The zero rules come before folding, so 0 / 0 gives 0, and (P / 0) * 0 gives 0 although
    // evaluating it would give NaN. 3 / 0 is left standing, and 0 - P is not turned into a
    // negation.
    const SimplifyCase cases[] = {
        {"ProductDerivativeBecomesQ", (P * Q).partialDerivative(p), Q},
        {"SquareDerivative", P.square().partialDerivative(p), c(2) * P},
        {"AddFolds", c(2) + c(3), c(5)},
        {"AddDropsLeftZero", c(0) + P, P},
        {"AddDropsRightZero", P + c(-0.0), P},
        {"SubtractFolds", c(2) - c(3), c(-1)},
        {"SubtractDropsRightZero", P - c(0), P},
        {"SubtractKeepsLeftZero", c(0) - P, c(0) - P},
        {"MultiplyFolds", c(2) * c(3), c(6)},
        {"MultiplyByZeroIsZero", (P / c(0)) * c(0), c(0)},
        {"MultiplyByLeftOne", c(1) * P, P},
        {"MultiplyByRightOne", P * c(1), P},
        {"DivideFolds", c(3) / c(2), c(1.5)},
        {"ZeroOverZeroIsZero", c(0) / c(0), c(0)},
        {"ZeroOverAnythingIsZero", c(0) / P, c(0)},
        {"DivideByZeroStays", c(3) / c(0), c(3) / c(0)},
        {"DivideByOne", P / c(1), P},
        {"NegateFolds", -c(2), c(-2)},
        {"DoubleNegation", -(-P), P},
        {"NegateStays", -(P + Q), -(P + Q)},
        {"SqrtFolds", c(4).sqrt(), c(2)},
        {"SquareFolds", c(3).square(), c(9)},
        {"SinFolds", c(0).sin(), c(0)},
        {"CosFolds", c(0).cos(), c(1)},
        {"AsinFolds", c(1).asin(), c(std::asin(1.0))},
        {"AcosFolds", c(1).acos(), c(0)},
        {"FunctionOfParameterStays", P.cos(), P.cos()},
        {"InnerFoldsFirst", (c(1) + c(1)) * P, c(2) * P},
    };
    for (const SimplifyCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.input.simplified(), k.expected);
    }
    // A NaN constant is neither 0 nor 1: it survives as a factor and folds into NaN.
    const E nanConstant = c(-1).sqrt().simplified();
    // Asserted first because constantValue throws when the node is not a constant.
    ASSERT_EQ(nanConstant.kind(), ExpressionKind::constant);
    EXPECT_TRUE(std::isnan(nanConstant.constantValue()));
    // P is not a constant, so the product cannot fold, and NaN matches neither the zero nor the
    // one rule.
    const E scaled = (c(nan) * P).simplified();
    ASSERT_EQ(scaled.kind(), ExpressionKind::multiply);
    EXPECT_TRUE(std::isnan(scaled.left().constantValue()));
    EXPECT_TRUE(std::isnan((c(nan) + c(1)).simplified().constantValue()));
}

TEST(ConstraintExpression, DerivativeByAnAbsentParameterSimplifiesToZero) {
    // Without p in the tree, the leaves differentiate to 0 and the zero rules carry that upwards:
    // the sine's term ends as a product with 0, the root's as 0 divided by something, and the
    // difference 0 - 0 folds.
    const E tree = (Q * Q).sin() - (Q / c(2)).cos().sqrt();
    const E d = tree.partialDerivative(p).simplified();
    ASSERT_EQ(d.kind(), ExpressionKind::constant);
    EXPECT_TRUE(d.isConstantZero());
    EXPECT_TRUE((-c(0)).simplified().isConstantZero()) << "−0.0 counts as zero";
}

TEST(ConstraintExpression, SimplificationLeavesTheInputAndSharesUnchangedOperands) {
    const E sum = P + Q;
    const E tree = sum * c(1);
    const E result = tree.simplified();
    // Dropping the factor 1 leaves the sum; either the same node or an equal one is accepted.
    EXPECT_TRUE(result.isSameNode(sum) || result == sum);
    EXPECT_EQ(tree, sum * c(1)) << "the input tree is unchanged";
    // A leaf has nothing to simplify and must be handed back as the same node, without a copy.
    EXPECT_TRUE(P.simplified().isSameNode(P));
}

// Same kinds, same parameters, constants bit for bit (NaN equal to NaN, −0 unequal to +0).
bool identical(const E& a, const E& b) {
    // Comparing kinds first lets the branches below read the same payload from both nodes; asking
    // a node for a payload it does not carry throws.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ExpressionKind::constant:
            // The == operator takes 0.0 and -0.0 as equal, so the signs are compared too. NaN
            // equals nothing, itself included, and needs its own test.
            return (a.constantValue() == b.constantValue() &&
                    std::signbit(a.constantValue()) == std::signbit(b.constantValue())) ||
                   (std::isnan(a.constantValue()) && std::isnan(b.constantValue()));
        case ExpressionKind::parameter:
            return a.parameterID() == b.parameterID();
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide:
            return identical(a.left(), b.left()) && identical(a.right(), b.right());
        // The kinds left over have one operand. A new kind with two operands belongs in the group
        // above.
        default:
            return identical(a.operand(), b.operand());
    }
}

// Builds a tree at most depth operations high. The shape depends on the order of the draws, and
// C++ fixes neither the order in which the operands of + are evaluated nor the algorithm of the
// distribution, so one seed can give other trees with another compiler or library.
E randomTree(std::mt19937& rng, int depth) {
    // Zeros of both signs, ones and NaN are the values that the simplification rules treat
    // specially. The index drawn below runs from 0 to 6 and must match the seven entries.
    const double constants[] = {0.0, -0.0, 1.0, 2.0, -1.0, 0.5, std::numeric_limits<double>::quiet_NaN()};
    // At depth 0 only the two leaf kinds can be drawn, which ends the recursion. Above that,
    // leaves remain possible, so branches differ in length.
    std::uniform_int_distribution<int> kind(depth <= 0 ? 0 : 0, depth <= 0 ? 1 : 12);
    std::uniform_int_distribution<int> pick(0, 6);
    switch (kind(rng)) {
        case 0:
            return c(constants[pick(rng)]);
        case 1:
            return pick(rng) < 4 ? P : Q;
        case 2:
            return randomTree(rng, depth - 1) + randomTree(rng, depth - 1);
        case 3:
            return randomTree(rng, depth - 1) - randomTree(rng, depth - 1);
        case 4:
            return randomTree(rng, depth - 1) * randomTree(rng, depth - 1);
        case 5:
            return randomTree(rng, depth - 1) / randomTree(rng, depth - 1);
        case 6:
            return -randomTree(rng, depth - 1);
        case 7:
            return randomTree(rng, depth - 1).sqrt();
        case 8:
            return randomTree(rng, depth - 1).square();
        case 9:
            return randomTree(rng, depth - 1).sin();
        case 10:
            return randomTree(rng, depth - 1).cos();
        case 11:
            return randomTree(rng, depth - 1).asin();
        default:
            return randomTree(rng, depth - 1).acos();
    }
}

// Simplifying twice changes nothing: a simplified tree is its own simplified form.
TEST(ConstraintExpression, SimplificationIsIdempotent) {
    std::mt19937 rng{3};
    for (int trial = 0; trial < 3000; ++trial) {
        // Depths run from 1 to 5 in turn.
        const E tree = randomTree(rng, 1 + trial % 5);
        SCOPED_TRACE(text(tree));
        const E once = tree.simplified();
        // Compared with identical so that NaN constants match and a change in the sign of a zero
        // is noticed.
        ASSERT_TRUE(identical(once.simplified(), once));
        // The second pass should return its input node itself; only a constant may be built anew.
        ASSERT_TRUE(once.simplified().isSameNode(once) || once.kind() == ExpressionKind::constant);
    }
}

// Whether every subtree of e has a finite value at `at` and a finite derivative of its own
// operation there: no square root of 0 or less, no arcsine or arccosine outside (−1, 1), no
// division by 0. Elsewhere the derivative's rules meet 0·∞ in one order and not in another.
bool regularAt(const E& e, const std::map<ParamID, double>& at) {
    // Rejects NaN as well as infinity. Since the function calls itself for the operands, an
    // irregular part is found even where the whole tree has a finite value.
    if (!std::isfinite(e.evaluate(at))) return false;
    switch (e.kind()) {
        case ExpressionKind::constant:
        case ExpressionKind::parameter:
            return true;
        case ExpressionKind::divide:
            if (e.right().evaluate(at) == 0) return false;
            [[fallthrough]];
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
            return regularAt(e.left(), at) && regularAt(e.right(), at);
        case ExpressionKind::sqrt:
            // The square root of 0 is finite, but its derivative divides by 0. The negated
            // comparison also rejects NaN, for which every comparison with > is false.
            if (!(e.operand().evaluate(at) > 0)) return false;
            break;
        case ExpressionKind::asin:
        case ExpressionKind::acos:
            // The arcsine of 1 is finite, but its derivative has 1 - 1 under the root, so the
            // bounds themselves are excluded.
            if (!(std::abs(e.operand().evaluate(at)) < 1)) return false;
            break;
        default:
            break;
    }
    // Only kinds with one operand get here; leaves and kinds with two operands have already
    // returned.
    return regularAt(e.operand(), at);
}

// The Jacobian takes every row's derivatives in one backward pass over the row's flattened program;
// they must be the symbolic derivatives, simplified and evaluated, up to rounding: for random rows
// that share subtrees, and where two parameters read one slot (an eliminated parameter reads its
// replacement's), the sum of the derivatives by both.
TEST(ConstraintExpression, TheJacobiansDerivativesAreTheSymbolicOnes) {
    std::mt19937 rng{5};
    const std::map<ParamID, double> apart{{p, 0.3}, {q, -0.45}};
    const std::map<ParamID, double> together{{p, 0.3}, {q, 0.3}};
    std::vector<E> rows;
    // Counts accepted rows, not attempts: a rejected tree leaves the size unchanged, so the next
    // attempt uses the same depth.
    while (rows.size() < 600) {
        E tree = randomTree(rng, 1 + static_cast<int>(rows.size() % 5));
        // Multiplying by an earlier row puts the same nodes into two rows. The condition first
        // holds at size 6, so the remainder is never taken by 0.
        if (rows.size() % 7 == 6) tree = tree * rows[rng() % rows.size()];
        // The same rows are used with separate and with shared slots, so they must be regular at
        // both points.
        if (regularAt(tree, apart) && regularAt(tree, together)) rows.push_back(tree);
    }
    // Reads one column back through a matrix of a single column. The calls must keep this order:
    // clear, start the column, append, finish. The row mapping is the identity, so the keys of the
    // result are row numbers, and only stored entries appear in it.
    const auto column = [](const detail::NumericJacobian& jacobian, std::int64_t c, std::int64_t rowCount) {
        detail::CscMatrix m;
        m.clear(rowCount, 1);
        m.startColumn();
        jacobian.appendColumn(c, m, [](std::int64_t r) { return r; });
        m.finish();
        std::map<std::int64_t, double> values;
        for (std::int32_t e = 0; e < m.nnz(); ++e) values[m.rowIndices[static_cast<std::size_t>(e)]] = m.values[static_cast<std::size_t>(e)];
        return values;
    };
    const auto expectEntries = [&](const std::map<std::int64_t, double>& got, const std::vector<ParamID>& by,
                                   const std::map<ParamID, double>& at) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double expected = 0;
            // With two parameters on one slot the expected value is the sum of both derivatives.
            // For P * Q at 0.3 that is 0.3 + 0.3 = 0.6.
            for (const ParamID id : by) expected += rows[r].partialDerivative(id).simplified().evaluate(at);
            const auto found = got.find(static_cast<std::int64_t>(r));
            // A row without a stored entry in this column counts as derivative 0, which must then
            // be the expected value too, within the tolerance.
            const double value = found == got.end() ? 0.0 : found->second;
            // The tolerance is absolute near 0 and relative for large values: 1e-9 for an expected
            // 0, about 1e-6 for 1000. A failure leaves only this lambda, so the later comparisons
            // still run.
            ASSERT_NEAR(value, expected, 1e-9 * (1 + std::abs(expected))) << text(rows[r]);
        }
    };
    const auto rowCount = static_cast<std::int64_t>(rows.size());
    // Maps p to slot 0 and q to slot 1. The values passed to evaluate are in slot order and must
    // agree with the map used for the symbolic side.
    detail::NumericJacobian separate(rows, 2, [](ParamID id) { return std::optional<std::uint32_t>(id == p ? 0 : 1); });
    // Must run before a column is read, because the entries depend on these values.
    separate.evaluate(std::vector<double>{0.3, -0.45});
    expectEntries(column(separate, 0, rowCount), {p}, apart);
    expectEntries(column(separate, 1, rowCount), {q}, apart);
    // Both parameters read slot 0, so one value is enough and column 0 has to collect both
    // derivatives.
    detail::NumericJacobian shared(rows, 1, [](ParamID) { return std::optional<std::uint32_t>(0); });
    shared.evaluate(std::vector<double>{0.3});
    expectEntries(column(shared, 0, rowCount), {p, q}, together);
}

TEST(ConstraintExpression, EvaluationFollowsIEEEWithoutGuards) {
    const std::map<ParamID, double> at{{p, 3.0}, {q, -4.0}};
    struct Case {
        const char* name;
        E expression;
        double expected;
    };
    // In the first row the root of 9 + 16 is 5, divided by 5 is 1, and subtracting -3 gives 4. The
    // minus in front of P is a negation node, not part of a constant.
    const Case cases[] = {
        {"Arithmetic", (P * P + Q * Q).sqrt() / c(5) - -P, 4.0},
        {"Square", Q.square(), 16.0},
        {"Trigonometry", P.sin() * P.sin() + P.cos() * P.cos(), std::sin(3.0) * std::sin(3.0) + std::cos(3.0) * std::cos(3.0)},
        {"Inverse", (c(0.5)).asin() + (c(0.5)).acos(), std::asin(0.5) + std::acos(0.5)},
        {"DivideByZero", P / c(0), std::numeric_limits<double>::infinity()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Compared exactly, without a tolerance; the expected values are computed with the same
        // standard functions in the same order.
        EXPECT_EQ(k.expression.evaluate(at), k.expected);
    }
    // The root of -4, arcsine and arccosine of 3, 0 / 0, and a parameter that the map lacks: the
    // last gives NaN too instead of throwing.
    const E undefined[] = {Q.sqrt(), P.asin(), P.acos(), (P - P) / (Q - Q), E::parameter(ParamID{9})};
    for (const E& e : undefined) EXPECT_TRUE(std::isnan(e.evaluate(at))) << text(e);
    // Derivatives at the edges of their domains are infinite or NaN, never guarded.
    const std::map<ParamID, double> atZero{{p, 0.0}};
    // The derivative is 1 / (2 * sqrt(0)), a division by 0. The two checks below meet 1 - 1 under
    // the root in the same way.
    EXPECT_FALSE(std::isfinite(P.sqrt().partialDerivative(p).evaluate(atZero)));
    const std::map<ParamID, double> atOne{{p, 1.0}};
    EXPECT_FALSE(std::isfinite(P.asin().partialDerivative(p).evaluate(atOne)));
    EXPECT_FALSE(std::isfinite(P.acos().partialDerivative(p).evaluate(atOne)));
}

TEST(ConstraintExpression, EvaluationAllocatesNothing) {
    // The tree and the map allocate, so both must exist before the counter is read.
    const E tree = ((P * Q + P.square()).sqrt() - (P / Q).sin().asin()).partialDerivative(p);
    const std::map<ParamID, double> at{{p, 0.3}, {q, 2.0}};
    const long before = allocationCount.load();
    // Writes to a volatile must be carried out, so the compiler cannot drop the evaluations whose
    // results go into it.
    volatile double sink = 0;
    // Nothing but the evaluation may allocate between the two readings; an allocation on another
    // thread would be counted as well.
    for (int i = 0; i < 100; ++i) sink = sink + tree.evaluate(at);
    EXPECT_EQ(allocationCount.load(), before);
    (void)E::constant(1.0);
    // Shows that the counter is really in use; otherwise the equality above would hold even if the
    // replaced operators were never called.
    EXPECT_GT(allocationCount.load(), before) << "the counter sees the allocations of building";
}

TEST(ConstraintExpression, ReferencedParametersAreASet) {
    // P occurs three times but is listed once, and constants add nothing.
    EXPECT_EQ((P * Q + P.sin() - P).referencedParameters(), (std::set<ParamID>{p, q}));
    EXPECT_TRUE((c(1) + c(2)).referencedParameters().empty());
}

TEST(ConstraintExpression, PayloadsAreReadOnlyFromTheKindsThatCarryThem) {
    EXPECT_THROW((void)P.constantValue(), SolverError);
    EXPECT_THROW((void)c(1).parameterID(), SolverError);
    // A leaf has no operands, and a function such as the sine has no right one; both requests
    // throw instead of returning a default node.
    EXPECT_THROW((void)P.left(), SolverError);
    EXPECT_THROW((void)P.sin().right(), SolverError);
    EXPECT_EQ(ParamID{12}.description(), "P12");
    // Identifiers are ordered by number: compared as text, "P10" would come before "P2".
    EXPECT_LT(ParamID{2}, ParamID{10});
}

}  // namespace
}  // namespace zintrel
