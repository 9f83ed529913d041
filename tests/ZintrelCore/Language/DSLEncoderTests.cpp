// The older dialect's way between the path-builder model and syntax trees: runs of a path that
// share a treatment, the nodes and text a path, sketch or part prints as, the runtime builder's
// reading of nodes, and printed values that read back to themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLEncoder.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/DSLPathAnalyzer.hpp"
#include "ZintrelCore/Language/DSLRuntimeBuilder.hpp"
#include "ZintrelCore/Language/DSLStringParser.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using namespace PathModel;
using languagetest::sameNodes;
using N = DSLNode;

using languagetest::pi;
using languagetest::none;

using languagetest::line;

using languagetest::point;
// The second field is the line's own modifier slot, left null here. The expected trees below carry
// a treatment by wrapping the line in a chain instead.
DSLNodePtr lineNode(double x, double y) { return N::make(N::Line{point(x, y), nullptr}); }
DSLNodePtr chained(DSLNodePtr base, DSLNodePtr modifier) { return N::make(N::ModifierChain{std::move(base), std::move(modifier)}); }

// The square (0, 0) to (10, 10), its corners capped as given (end cap of line i, start of line i + 1).
Path square(const std::vector<EndCap>& corners = {none, none, none}) {
    // Five points make four lines. The last point repeats the first, so the path ends exactly
    // where it starts and counts as closed.
    const std::vector<Vec2d> p = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    Path path;
    for (std::size_t i = 0; i < 4; ++i) {
        const EndCap start = i == 0 ? none : corners[i - 1];
        const EndCap end = i == 3 ? none : corners[i];
        path.elements.push_back(line(p[i], p[i + 1], start, end));
    }
    return path;
}

TEST(DSLPathAnalyzer, RunsShareTheirTreatment) {
    const PathAnalysis empty = DSLPathAnalyzer::analyze(Path{});
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_FALSE(empty.isClosed);
    EXPECT_FALSE(empty.startPoint);

    const PathAnalysis plain = DSLPathAnalyzer::analyze(square());
    // Four lines without caps form one run. It has no modifier and asks for no group, so such a
    // path can be written as bare lines.
    ASSERT_EQ(plain.segments.size(), 1u);
    EXPECT_EQ(plain.segments[0].elements.size(), 4u);
    EXPECT_FALSE(plain.segments[0].modifier);
    EXPECT_FALSE(plain.segments[0].shouldGroup);
    EXPECT_TRUE(plain.isClosed);
    EXPECT_EQ(plain.startPoint, (Vec2d{0, 0}));

    const EndCap f2 = EndCap::fillet(2), f3 = EndCap::fillet(3);
    const PathAnalysis rounded = DSLPathAnalyzer::analyze(square({f2, f2, f2}));
    ASSERT_EQ(rounded.segments.size(), 1u);
    EXPECT_EQ(rounded.segments[0].modifier, f2);
    EXPECT_TRUE(rounded.segments[0].shouldGroup);

    // Fillet 2 meets fillet 3 at the second corner: the run closes with the fillet 2, and the
    // fillet 3 carries on.
    Path mismatched = square({f2, f2, f3});
    std::get<LineElement>(mismatched.elements[2]).endCap = f2;
    const PathAnalysis split = DSLPathAnalyzer::analyze(mismatched);
    ASSERT_EQ(split.segments.size(), 2u);
    EXPECT_EQ(split.segments[0].elements.size(), 3u);
    EXPECT_EQ(split.segments[0].modifier, f2);
    EXPECT_EQ(split.segments[1].elements.size(), 1u);
    EXPECT_EQ(split.segments[1].modifier, f3);
    // A run of one element keeps its modifier but needs no group around it.
    EXPECT_FALSE(split.segments[1].shouldGroup);
    // A mismatch with no run open closes the element alone with its own end cap.
    const PathAnalysis lone = DSLPathAnalyzer::analyze(Path{{line({0, 0}, {1, 0}, none, f2), line({1, 0}, {1, 1}, f3, none)}});
    ASSERT_EQ(lone.segments.size(), 2u);
    EXPECT_EQ(lone.segments[0].modifier, f2);
    // The second line ends with no cap, so its run takes the modifier from its start cap.
    EXPECT_EQ(lone.segments[1].modifier, f3);
}

TEST(DSLEncoderAST, PathsToNodes) {
    // With the flag set, the opening point is left out because the path begins at the origin. The
    // closed path still ends in a Close, although its last line already returns to (0, 0).
    EXPECT_TRUE(sameNodes(DSLEncoderAST::pathToNodes(square(), true),
                          {lineNode(10, 0), lineNode(10, 10), lineNode(0, 10), lineNode(0, 0), N::make(N::Close{})}));
    // With the flag off, the same path begins with its starting point written out, even at the
    // origin.
    EXPECT_EQ(*DSLEncoderAST::pathToNodes(square(), false).front(), *point(0, 0));
    const DSLNodePtr f2 = N::make(N::Fillet{2});
    const DSLNodeList rounded = DSLEncoderAST::pathToNodes(square({EndCap::fillet(2), EndCap::fillet(2), EndCap::fillet(2)}), true);
    // The treatment shows up twice: as a chain on each line that ends in a capped corner, and as
    // the modifier of the group. The last line has no end cap and stays bare, and Close stands
    // outside the group.
    EXPECT_TRUE(sameNodes(rounded, {N::make(N::Group{{chained(lineNode(10, 0), f2), chained(lineNode(10, 10), f2),
                                                      chained(lineNode(0, 10), f2), lineNode(0, 0)},
                                                     f2}),
                                    N::make(N::Close{})}));
    // Circles: a full turn or no turn at all; a line from the arc's end needs no point.
    const Path arcs{{ArcElement{{1, 1}, 2, 0, 2 * pi, none, none}, ArcElement{{1, 1}, 3, 1, 1, none, none},
                     ArcElement{{5, 0}, 1, pi, 0, none, EndCap::chamfer(0.5)}, line({6, 0}, {7, 0})}};
    // Both circles share the centre (1, 1), so the point is written once. The arc runs from pi to
    // 0 about (5, 0) with radius 1 and so ends at (6, 0), just where the line begins. The point
    // before the arc is its centre, not its start at (4, 0). The path ends away from its start, so
    // no Close follows.
    EXPECT_TRUE(sameNodes(DSLEncoderAST::pathToNodes(arcs, true),
                          {point(1, 1), N::make(N::Circle{2}), N::make(N::Circle{3}), point(5, 0),
                           chained(N::make(N::Arc{point(5, 0), 1, pi, 0}), N::make(N::Chamfer{0.5})), lineNode(7, 0)}));
    // Two runs of their own treatments meeting at a corner treated otherwise: one group of groups.
    const EndCap c1 = EndCap::chamfer(1), f3 = EndCap::fillet(3);
    const Path connected{{line({0, 0}, {1, 0}, none, f2 == f2 ? EndCap::fillet(2) : none),
                          line({1, 0}, {2, 0}, EndCap::fillet(2), c1), line({2, 0}, {3, 0}, c1, f3),
                          line({3, 0}, {4, 0}, f3, none)}};
    const DSLNodeList groups = DSLEncoderAST::pathToNodes(connected, true);
    ASSERT_EQ(groups.size(), 1u);
    const auto* outer = groups[0]->as<N::Group>();
    // The fatal form ends the test here if the node is no group, before the pointer is
    // dereferenced below.
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(*outer->modifier, N(N::Chamfer{1}));
    ASSERT_EQ(outer->children.size(), 2u);
    EXPECT_EQ(*outer->children[0]->as<N::Group>()->modifier, N(N::Fillet{2}));
    EXPECT_EQ(*outer->children[1]->as<N::Group>()->modifier, N(N::Fillet{3}));

    EXPECT_EQ(DSLEncoder::encode(Path{}, EncodingOptions::defaultOptions()), "");
    // An empty path still gives the sketch a group node with no children, while absent holes and
    // an absent modifier are null.
    EXPECT_EQ(DSLEncoderAST::sketchToNode(Sketch(Path{}, {}), true), N(N::Sketch{N::make(N::Group{}), nullptr, nullptr}));
}

TEST(DSLEncoder, SketchesAndPartsAsText) {
    const Sketch sketch(square({EndCap::fillet(2), EndCap::fillet(2), EndCap::fillet(2)}),
                        {Hole(Path{{ArcElement{{5, 5}, 1, 0, 2 * pi, none, none}}})});
    const Part part = sketch.extrude(10);
    const std::string text = DSLEncoder::encode(part, EncodingOptions::defaultOptions());
    // The default options indent by two spaces and drop the opening point at the origin. The
    // hole's circle keeps its point, since its centre is (5, 5). The extrusion is printed as a
    // suffix after the holes block.
    EXPECT_EQ(text,
              "Sketch {\n"
              "  Group {\n"
              "    Group {\n"
              "      Line(to: Point(x: 10, y: 0)).fillet(2)\n"
              "      Line(to: Point(x: 10, y: 10)).fillet(2)\n"
              "      Line(to: Point(x: 0, y: 10)).fillet(2)\n"
              "      Line(to: Point(x: 0, y: 0))\n"
              "    }.fillet(2)\n"
              "    Close()\n"
              "  }\n"
              "} holes: {\n"
              "  Hole {\n"
              "    Group {\n"
              "      Point(x: 5, y: 5)\n"
              "      Circle(radius: 1)\n"
              "      Close()\n"
              "    }\n"
              "  }\n"
              "}.extrude(height: 10)");
    // The second option puts the whole text on one line, even for nested groups and holes.
    EXPECT_EQ(DSLEncoder::encode(part, {2, true, true}).find('\n'), std::string::npos);
    // Equality covers the outline, its caps, the hole and the height, so anything the text lost
    // would show here.
    EXPECT_EQ(DSLStringParser::parsePart(text), part);
    EXPECT_EQ(DSLStringParser::parseSketch(DSLEncoder::encode(sketch, EncodingOptions::defaultOptions())), sketch);
    // A path on its own is printed without a surrounding group. With the last option off, the
    // origin point appears.
    EXPECT_EQ(DSLEncoder::encode(square(), {2, true, false}),
              "Point(x: 0, y: 0) Line(to: Point(x: 10, y: 0)) Line(to: Point(x: 10, y: 10)) Line(to: Point(x: 0, y: 10)) "
              "Line(to: Point(x: 0, y: 0)) Close()");
}

// Paths printed by the encoder read back to the same path wherever the dialect can say them: the
// start cap of a path's first element and the end cap of its last are never written.
TEST(DSLEncoder, PrintedPathsReadBack) {
    const EndCap f2 = EndCap::fillet(2), c1 = EndCap::chamfer(1);
    // Each path has no cap at its first start and last end, since the text could not carry one. In
    // the fifth, the arc starts near (4.88, 2.48), away from the first line's end at (4, 1), so
    // the gap must survive printing too. The line after it takes its start from endPoint, not from
    // rounded decimals, so that it meets the arc's end.
    const std::vector<Path> paths = {
        square(),
        square({f2, f2, f2}),
        square({f2, c1, f2}),
        square({none, c1, none}),
        Path{{line({1, 1}, {4, 1}), ArcElement{{4, 2}, 1, 0.5, 2.5, none, none},
              line(endPoint(ArcElement{{4, 2}, 1, 0.5, 2.5, none, none}), {1, 3})}},
        Path{{ArcElement{{0, 0}, 2, 0, 2 * pi, none, none}}},
        Path{{line({0, 0}, {2, 0}, none, f2), line({2, 0}, {2, 2}, f2, c1), line({2, 2}, {0, 2}, c1, EndCap::fillet(3)),
              line({0, 2}, {0, 0}, EndCap::fillet(3), none)}},
    };
    for (const Path& path : paths) {
        // Leaving out the opening point must not change the meaning, so both forms have to give
        // the same path.
        for (const bool minimize : {true, false}) {
            const std::string text = DSLEncoder::encode(path, {2, false, minimize});
            EXPECT_EQ(DSLStringParser::parsePath(text), path) << text;
        }
    }
}

TEST(DSLRuntimeBuilder, NodesToTheModel) {
    using PE = DSLParseError;
    // Runs the call and returns the message of the parse error it throws, checking its kind on the
    // way. If nothing is thrown the result is empty, so a missing error fails the comparison with
    // the expected message.
    const auto errorOf = [](auto&& build) -> std::string {
        try {
            build();
        } catch (const DSLParseError& error) {
            EXPECT_EQ(error.kind(), PE::Kind::invalidSyntax);
            return error.text();
        }
        return "";
    };
    const DSLNodePtr close = N::make(N::Close{});
    const auto path = [](DSLNodePtr node) { return DSLRuntimeBuilder::nodeToPath(*node); };
    // The outermost chain acts through one inner call; a chain on a Close has no effect.
    const Path chamfered = path(N::make(N::Group{
        {point(0, 0), chained(chained(lineNode(1, 0), N::make(N::Fillet{1})), N::make(N::Chamfer{2})),
         chained(close, N::make(N::Fillet{1}))},
        nullptr}));
    // The inner fillet 1 leaves no trace: the first line gets chamfer 2 at both ends. Close adds a
    // line from (1, 0) back to (0, 0), because the path had not yet returned to its start, and
    // that line has no caps.
    EXPECT_EQ(chamfered, (Path{{line({0, 0}, {1, 0}, EndCap::chamfer(2), EndCap::chamfer(2)), line({1, 0}, {0, 0})}}));
    EXPECT_EQ(errorOf([&] { path(N::make(N::Line{N::make(N::Circle{1}), nullptr})); }), "Line 'to' argument must be a Point");
    EXPECT_EQ(errorOf([&] { path(N::make(N::Arc{close, 1, 0, 1})); }), "Arc center must be a Point");
    // Here the line's own modifier slot holds a Close, which is neither a fillet nor a chamfer.
    EXPECT_EQ(errorOf([&] { path(N::make(N::Line{point(1, 1), close})); }), "Expected modifier node");
    EXPECT_EQ(errorOf([&] { path(N::make(N::Group{{N::make(N::Hole{N::make(N::Group{})})}, nullptr})); }),
              "Hole should be processed in Sketch context");
    EXPECT_EQ(errorOf([&] { path(N::make(N::Group{{N::make(N::Vec2D{1, 2})}, nullptr})); }),
              "DOdi nodes should be handled by DSLPRepBuilder");
    EXPECT_EQ(errorOf([&] { path(N::make(N::ErrorPlaceholder{})); }), "Error placeholder node should not reach runtime builder");
    EXPECT_EQ(errorOf([&] { path(N::make(N::Extrude{1})); }), "This node type should be handled at a higher level");
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToSketch(*close); }), "Expected sketch node");
    // Both the holes and the modifier are unacceptable here. The message is about the holes, which
    // shows that they are checked before the modifier.
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToSketch(N(N::Sketch{N::make(N::Group{}), close, N::make(N::Extrude{1})})); }),
              "Holes should be a group of Hole nodes");
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToSketch(N(N::Sketch{N::make(N::Group{}), N::make(N::Group{{close}, nullptr}), nullptr})); }),
              "Holes array should contain Hole nodes");
    // A sketch that carries an extrude describes a part, so nodeToSketch refuses it. Such a node
    // belongs to sketchWithModifierToPart, which in turn refuses a sketch without a modifier.
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToSketch(N(N::Sketch{N::make(N::Group{}), nullptr, N::make(N::Extrude{1})})); }),
              "Sketch modifiers should be handled when creating Part");
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToPart(*close); }), "Expected part node");
    // The sketch inside is valid, so only the operation, a Close, can cause the error.
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::nodeToPart(N(N::Part{N::make(N::Sketch{N::make(N::Group{}), nullptr, nullptr}), close})); }),
              "Part operation must be extrude");
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::sketchWithModifierToPart(*close); }), "Expected sketch node with modifier");
    EXPECT_EQ(errorOf([&] { DSLRuntimeBuilder::sketchWithModifierToPart(N(N::Sketch{N::make(N::Group{}), nullptr, nullptr})); }),
              "Sketch must have a modifier to create Part");
    // Groups made in code deeper than the parser allows are refused, not recursed into.
    DSLNodePtr deep = close;
    // Each pass makes the previous tree the only child of a new group, leaving the Close under
    // 100,000 levels. The expected message shows that the builder limits depth itself and does not
    // rely on the parser having done so.
    for (int i = 0; i < 100'000; ++i) deep = N::make(N::Group{{deep}, nullptr});
    EXPECT_EQ(errorOf([&] { path(deep); }), "Nesting too deep");
}

}  // namespace
}  // namespace zintrel
