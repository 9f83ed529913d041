// The syntax tree: case order, structural equality, and trees too deep for recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using DOdi::BooleanOperation;

using languagetest::vec2;

// caseIndex() follows the order of the declaration, so inserting a node type in the middle shifts
// the numbers after it. The sampled positions catch such a shift.
TEST(DSLNode, CaseNumbersFollowTheDeclarationOrder) {
    EXPECT_EQ(N(N::Sketch{}).caseIndex(), 0u);
    EXPECT_EQ(N(N::Group{}).caseIndex(), 2u);
    EXPECT_EQ(N(N::ModifierChain{}).caseIndex(), 11u);
    EXPECT_EQ(N(N::DodiDocument{}).caseIndex(), 12u);
    EXPECT_EQ(N(N::DodiExtrude{}).caseIndex(), 22u);
    EXPECT_EQ(N(N::Vec2D{}).caseIndex(), 24u);
    EXPECT_EQ(N(N::Close{}).caseIndex(), 29u);
    EXPECT_EQ(N(N::ErrorPlaceholder{}).caseIndex(), 30u);
    EXPECT_EQ(N(N::ErrorPlaceholder{}).caseName(), "errorPlaceholder");
    // Keeps the name table as long as the variant, so that a case added to one and not the other
    // is noticed.
    EXPECT_EQ(std::variant_size_v<N::Value>, N::caseNames.size());
}

TEST(DSLNode, StructuralEquality) {
    EXPECT_EQ(N(N::Close{}), N(N::Close{}));
    EXPECT_NE(N(N::Close{}), N(N::ErrorPlaceholder{}));

    // Builds extrudes that differ just in operation and draft, so an unequal result can come from
    // nothing else.
    const auto extrude = [](BooleanOperation op, DSLNodePtr draft) {
        return N(N::DodiExtrude{"Body", 10, std::move(draft), op});
    };
    EXPECT_NE(extrude(BooleanOperation::join, nullptr), extrude(BooleanOperation::subtract, nullptr));
    EXPECT_EQ(extrude(BooleanOperation::none, nullptr), extrude(BooleanOperation::none, nullptr));
    EXPECT_NE(extrude(BooleanOperation::none, nullptr),
              extrude(BooleanOperation::none, N::make(N::AngleDegrees{5})));
    // The two drafts are separate objects with the same content, so children must be compared by
    // value and not by address.
    EXPECT_EQ(extrude(BooleanOperation::none, N::make(N::AngleDegrees{5})),
              extrude(BooleanOperation::none, N::make(N::AngleDegrees{5})));
    // The same number 5 in a different node type is a different tree.
    EXPECT_NE(extrude(BooleanOperation::none, N::make(N::AngleDegrees{5})),
              extrude(BooleanOperation::none, N::make(N::AngleRadians{5})));

    const DSLNodePtr a = N::make(N::DodiLine{vec2(1, 0), nullptr});
    const DSLNodePtr b = N::make(N::Close{});
    EXPECT_NE(N(N::Group{{a, b}, nullptr}), N(N::Group{{b, a}, nullptr}));
    // One child is a fresh copy of a and the other is the shared b; both ways of holding equal
    // content must match.
    EXPECT_EQ(N(N::Group{{a, b}, nullptr}), N(N::Group{{N::make(N::DodiLine{vec2(1, 0), nullptr}), b}, nullptr}));
    EXPECT_NE(N(N::Group{{a}, nullptr}), N(N::Group{{a, b}, nullptr}));

    EXPECT_NE(N(N::Point{1, 2}), N(N::Vec2D{1, 2}));
    EXPECT_EQ(N(N::Vec2D{-0.0, 2}), N(N::Vec2D{0, 2}));
    const N withNaN(N::Vec2D{std::nan(""), 0});
    // A node is compared with itself here, so equality may not take a shortcut when both sides are
    // the same object.
    EXPECT_NE(withNaN, withNaN);
    const DSLNodePtr sharedNaN = N::make(N::Vec2D{std::nan(""), 0});
    // The same rule one level down: both lines hold the same pointer, and still the NaN inside
    // must make them differ.
    EXPECT_NE(N(N::DodiLine{sharedNaN, nullptr}), N(N::DodiLine{sharedNaN, nullptr}));

    const DSLNodePtr x = N::make(N::DodiLine{vec2(5, 5), nullptr});
    const DSLNodePtr fillet = N::make(N::Fillet{1});
    const DSLNodePtr chamfer = N::make(N::Chamfer{2});
    // The inner chain holds x and the first modifier, the outer one adds the second. Order is thus
    // stored as nesting, and swapping fillet and chamfer gives another tree.
    const N filletThenChamfer(N::ModifierChain{N::make(N::ModifierChain{x, fillet}), chamfer});
    const N chamferThenFillet(N::ModifierChain{N::make(N::ModifierChain{x, chamfer}), fillet});
    EXPECT_NE(filletThenChamfer, chamferThenFillet);
    EXPECT_NE(N(N::Fillet{1}), N(N::Chamfer{1}));

    const auto sketch = [&](std::vector<DSLNodeList> profiles, std::vector<DSLNodeList> holes) {
        return N(N::DodiSketch{"S", N::make(N::SketchPlanePreset{"xy"}), std::move(profiles), std::move(holes),
                               nullptr});
    };
    EXPECT_EQ(sketch({{a, b}}, {}), sketch({{a, b}}, {}));
    // Two profiles of one element each are not one profile of two. A comparison that flattens the
    // lists must keep their boundaries.
    EXPECT_NE(sketch({{a}, {b}}, {}), sketch({{a, b}}, {}));
    // The same two elements, but b has moved from the profile to a hole.
    EXPECT_NE(sketch({{a, b}}, {}), sketch({{a}}, {{b}}));
    // One empty profile is not the same as no profile.
    EXPECT_NE(sketch({{}}, {}), sketch({}, {}));
}

// A chain of 100,000 modifiers (far deeper than recursion could go): comparing and dropping it uses no recursion.
TEST(DSLNode, VeryDeepTreesCompareAndDrop) {
    // Builds from the inside out: each step wraps the node so far as the base of a new chain, so
    // the returned node is the outermost and the depth equals length.
    const auto chain = [](int length) {
        DSLNodePtr node = N::make(N::DodiLine{vec2(1, 0), nullptr});
        for (int i = 0; i < length; ++i) node = N::make(N::ModifierChain{node, N::make(N::Fillet{1})});
        return node;
    };
    const int length = 100'000;
    DSLNodePtr a = chain(length);
    DSLNodePtr b = chain(length);
    EXPECT_EQ(*a, *b);
    // Has the same depth as a and differs just in the outermost modifier, a chamfer in place of a
    // fillet.
    const DSLNodePtr c = N::make(N::ModifierChain{chain(length - 1), N::make(N::Chamfer{1})});
    EXPECT_NE(*a, *c);
    // A subtree still held elsewhere survives the drop of the tree around it.
    DSLNodePtr inner = std::get<N::ModifierChain>(a->value()).base;
    // inner still shares the rest of the chain, so this frees the outermost node and must stop
    // there. A drop that took children apart without regard to other owners would damage inner.
    a.reset();
    b.reset();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->is<N::ModifierChain>());
    // Now the last owner goes, and the remaining 99,999 links are dropped in one call.
    inner.reset();

    DSLNodeList nested;
    DSLNodePtr group = N::make(N::Close{});
    // Reaches the same depth through a list of children instead of a base pointer, as dropping
    // must avoid recursion on that path too.
    for (int i = 0; i < length; ++i) group = N::make(N::Group{{group, N::make(N::Close{})}, nullptr});
    group.reset();
}

}  // namespace
}  // namespace zintrel
