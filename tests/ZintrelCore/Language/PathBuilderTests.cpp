// The older dialect's path-builder model: statements and their modifiers, the builders' lists,
// sketches to parts, and the assembly of statements into a path with its corner caps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZintrelCore/Language/PathBuilder.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using namespace PathModel;
namespace PB = PathModel::PathBuilder;

using languagetest::line;
using languagetest::none;
using languagetest::pi;

Path assembled(const PB::Component& expressions) { return PB::buildFinalResult(expressions); }

TEST(PathBuilderModel, StatementsModifiersAndLists) {
    const Line filleted = Line{{1, 2}}.fillet(0.5);
    ASSERT_TRUE(filleted.modifier);
    EXPECT_EQ(filleted.modifier->modifierType, PathModifierType::fillet);
    EXPECT_EQ(filleted.modifier->radius, 0.5);
    const Line chamfered = filleted.chamfer(1);
    EXPECT_EQ(chamfered.modifier->modifierType, PathModifierType::chamfer);
    EXPECT_EQ(filleted.modifier->modifierType, PathModifierType::fillet);  // the original is unchanged

    const PB::Component arc = PB::buildBlock(PB::buildExpression(Arc{{0, 0}, 2, 0, pi / 2}));
    EXPECT_EQ(assembled(arc), (Path{{ArcElement{{0, 0}, 2, 0, pi / 2, EndCap::none(), EndCap::none()}}}));
    EXPECT_TRUE(PB::buildIf(std::nullopt).empty());
    EXPECT_TRUE(PB::buildBlock().empty());
    const auto a = PB::buildExpression(Point{1, 0});
    const auto b = PB::buildExpression(Point{2, 0});
    const auto c = PB::buildExpression(Close{});
    const PB::Component joined = PB::buildArray({{a}, {}, {b, c}});
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[1].updatesCurrentPoint, (Vec2d{2, 0}));
    EXPECT_TRUE(joined[2].shouldClose);
    EXPECT_EQ(PB::buildEitherSecond(PB::buildIf(a)).size(), 1u);

    const Hole h1(Path{}), h2(Path{{line({0, 0}, {1, 0})}}), h3(Path{{line({1, 0}, {2, 0})}});
    EXPECT_EQ(HoleBuilder::buildBlock(HoleBuilder::Component{h1}, HoleBuilder::Component{}, HoleBuilder::Component{h2, h3}),
              (HoleBuilder::Component{h1, h2, h3}));
    EXPECT_TRUE(HoleBuilder::buildIf(std::nullopt).empty());

    const Sketch sketch([] { return assembled({PB::buildExpression(Circle{3})}); }, [] {
        return HoleBuilder::buildBlock(HoleBuilder::buildExpression(Hole([] { return Path{}; })));
    });
    EXPECT_EQ(sketch.holes.size(), 1u);
    EXPECT_EQ(sketch.extrude(5), sketch.modified(ExtrudeModifier{5}));
    EXPECT_EQ(sketch.extrude(5).operation, PartOperation::extrude(5));
    // Caps compare exactly.
    EXPECT_NE(Path{{line({0, 0}, {1, 0}, EndCap::fillet(1))}}, Path{{line({0, 0}, {1, 0}, EndCap::fillet(1.0000001))}});
}

TEST(PathBuilderModel, AssemblyWalksPointsLinesAndClose) {
    EXPECT_EQ(assembled({PB::buildExpression(Point{0, 0}), PB::buildExpression(Line{{10, 0}}),
                         PB::buildExpression(Line{{10, 10}}), PB::buildExpression(Close{}), PB::buildExpression(Close{})}),
              (Path{{line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({10, 10}, {0, 0})}}));
    // Back at the start: no closing line.
    EXPECT_EQ(assembled({PB::buildExpression(Point{0, 0}), PB::buildExpression(Line{{5, 0}}),
                         PB::buildExpression(Line{{0, 0}}), PB::buildExpression(Close{})})
                  .elements.size(),
              2u);
    // A line without a point starts at the origin and sets no start point.
    EXPECT_EQ(assembled({PB::buildExpression(Line{{3, 4}}), PB::buildExpression(Close{})}),
              (Path{{line({0, 0}, {3, 4})}}));
    // A circle starts at the origin, and its centre is the start point; the current point stays unset.
    EXPECT_EQ(assembled({PB::buildExpression(Circle{2}), PB::buildExpression(Line{{1, 0}}), PB::buildExpression(Close{})}),
              (Path{{ArcElement{{0, 0}, 2, 0, 2 * pi, EndCap::none(), EndCap::none()}, line({0, 0}, {1, 0}),
                     line({1, 0}, {0, 0})}}));
    // A line's modifier caps both of its ends and nothing else.
    const Path filleted = assembled({PB::buildExpression(Point{0, 0}), PB::buildExpression(Line{{5, 0}}),
                                     PB::buildExpression(Line{{5, 5}}.fillet(2)), PB::buildExpression(Line{{0, 5}})});
    EXPECT_EQ(filleted, (Path{{line({0, 0}, {5, 0}), line({5, 0}, {5, 5}, EndCap::fillet(2), EndCap::fillet(2)),
                               line({5, 5}, {0, 5})}}));
    // No connecting line to an arc; the current point moves to the arc's end.
    const Path arc = assembled({PB::buildExpression(Point{0, 0}), PB::buildExpression(Arc{{10, 0}, 1, 0, pi}),
                                PB::buildExpression(Line{{0, 0}})});
    ASSERT_EQ(arc.elements.size(), 2u);
    const auto& after = std::get<LineElement>(arc.elements[1]);
    EXPECT_EQ(after.from.x, 9);
    EXPECT_NEAR(after.from.y, 0, 1e-15);
}

TEST(PathBuilderModel, GroupsCapTheirInnerCorners) {
    const auto group = [](std::vector<PathElement> elements, std::optional<PathModifier> modifier) {
        return PB::buildExpression(Group(std::move(elements), modifier));
    };
    const std::vector<PathElement> three = {line({0, 0}, {1, 0}), line({1, 0}, {1, 1}), line({1, 1}, {0, 1})};
    const EndCap f1 = EndCap::fillet(1);
    EXPECT_EQ(assembled({group(three, FilletModifier{1})}),
              (Path{{line({0, 0}, {1, 0}, none, f1), line({1, 0}, {1, 1}, f1, f1), line({1, 1}, {0, 1}, f1, none)}}));
    // An explicit corner that agrees stays; one that disagrees gives way to the group's cap.
    const EndCap c2 = EndCap::chamfer(2), f3 = EndCap::fillet(3);
    EXPECT_EQ(assembled({group({line({0, 0}, {1, 0}, none, c2), line({1, 0}, {1, 1}, c2, none), line({1, 1}, {0, 1})},
                               FilletModifier{1})}),
              (Path{{line({0, 0}, {1, 0}, none, c2), line({1, 0}, {1, 1}, c2, f1), line({1, 1}, {0, 1}, f1, none)}}));
    EXPECT_EQ(assembled({group({line({0, 0}, {1, 0}, c2, c2), line({1, 0}, {1, 1}, f3, f3), line({1, 1}, {0, 1})},
                               FilletModifier{1})}),
              (Path{{line({0, 0}, {1, 0}, none, f1), line({1, 0}, {1, 1}, f1, f1), line({1, 1}, {0, 1}, f1, none)}}));
    // Without a modifier the outer caps stay.
    EXPECT_EQ(assembled({group({line({0, 0}, {1, 0}, c2, none), line({1, 0}, {1, 1}, none, f3)}, std::nullopt)}),
              (Path{{line({0, 0}, {1, 0}, c2, none), line({1, 0}, {1, 1}, none, f3)}}));
    // A group's first line starts at the current point; an arc is not moved; an empty group adds nothing.
    EXPECT_EQ(assembled({PB::buildExpression(Point{5, 5}), group({line({0, 0}, {1, 0})}, std::nullopt)}),
              (Path{{line({5, 5}, {1, 0})}}));
    const ArcElement arc{{0, 0}, 1, 0, 1, none, none};
    EXPECT_EQ(assembled({PB::buildExpression(Point{5, 5}), group({arc}, std::nullopt)}), (Path{{arc}}));
    EXPECT_TRUE(assembled({group({}, FilletModifier{1})}).elements.empty());
    // A group made from a block is assembled from the block, run again.
    int runs = 0;
    const Group fromBlock([&] {
        ++runs;
        return assembled({PB::buildExpression(Point{0, 0}), PB::buildExpression(Line{{2, 0}})});
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(assembled({PB::buildExpression(fromBlock.fillet(1))}), (Path{{line({0, 0}, {2, 0})}}));
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace zintrel
