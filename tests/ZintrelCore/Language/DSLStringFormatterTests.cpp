// Older-dialect text: the formatter's layout, and the string parser's reading of sketches, parts
// and paths with its errors.
#include <gtest/gtest.h>

#include <string>

#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/DSLStringFormatter.hpp"
#include "ZintrelCore/Language/DSLStringParser.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using PE = DSLParseError;
using namespace PathModel;

using languagetest::point;
// Checks two halves of the older dialect separately: syntax trees built by hand are printed and
// compared with exact text, and strings are read into path, sketch and part models and compared
// with expected values. The printing tests go through format, which also checks that the indent
// level is back at zero. The parser tests call static readers directly, and where a reader must
// fail, a small lambda turns the thrown error into a value to compare.
DSLNodePtr lineTo(double x, double y) { return N::make(N::Line{point(x, y), nullptr}); }

// A fresh formatter is made per call, so no indentation carries over from one expectation to the
// next. The level check does not abort, so the text is still returned and compared when it fails.
std::string format(const N& node, EncodingOptions options = EncodingOptions::defaultOptions()) {
    DSLStringFormatter formatter(options);
    const std::string text = formatter.formatNode(node, false);
    EXPECT_EQ(formatter.indentLevel(), 0);
    return text;
}

TEST(DSLStringFormatter, Layout) {
    const DSLNodePtr boundary = N::make(N::Group{{point(0, 0), lineTo(10, 0), lineTo(10, 10), N::make(N::Close{})}, nullptr});
    const DSLNodePtr holes = N::make(N::Group{{N::make(N::Hole{N::make(N::Group{{point(2, 3), N::make(N::Circle{0.5})}, nullptr})})}, nullptr});
    const N sketch(N::Sketch{boundary, holes, N::make(N::Extrude{10})});
    // The outer group of the holes is not printed as a Group: its braces become those of the holes
    // section. The group inside the Hole prints in full, one level deeper.
    EXPECT_EQ(format(sketch),
              "Sketch {\n"
              "  Group {\n"
              "    Point(x: 0, y: 0)\n"
              "    Line(to: Point(x: 10, y: 0))\n"
              "    Line(to: Point(x: 10, y: 10))\n"
              "    Close()\n"
              "  }\n"
              "} holes: {\n"
              "  Hole {\n"
              "    Group {\n"
              "      Point(x: 2, y: 3)\n"
              "      Circle(radius: 0.5)\n"
              "    }\n"
              "  }\n"
              "}.extrude(height: 10)");
    // The same tree with these options comes out on one line, each line break and its indentation
    // replaced by a single space.
    EXPECT_EQ(format(sketch, {2, true, true}),
              "Sketch { Group { Point(x: 0, y: 0) Line(to: Point(x: 10, y: 0)) Line(to: Point(x: 10, y: 10)) Close() } } "
              "holes: { Hole { Group { Point(x: 2, y: 3) Circle(radius: 0.5) } } }.extrude(height: 10)");
    // A part whose sketch keeps its own modifier prints both.
    EXPECT_EQ(format(N(N::Part{N::make(N::Sketch{lineTo(1, 0), nullptr, N::make(N::Extrude{2})}), N::make(N::Extrude{3})})),
              "Sketch {\n  Line(to: Point(x: 1, y: 0))\n}.extrude(height: 2).extrude(height: 3)");
    // A line's own modifier is not printed; a chain's is; a chain of anything else ends in a bare dot.
    EXPECT_EQ(format(N(N::Line{point(1, 2), N::make(N::Fillet{1})})), "Line(to: Point(x: 1, y: 2))");
    EXPECT_EQ(format(N(N::ModifierChain{lineTo(1, 2), N::make(N::Fillet{1})})), "Line(to: Point(x: 1, y: 2)).fillet(1)");
    EXPECT_EQ(format(N(N::ModifierChain{lineTo(1, 2), point(0, 0)})), "Line(to: Point(x: 1, y: 2)).");
    // Whole numbers print without a decimal part, so the radius 2 is "2", and the angles print as
    // they were stored.
    EXPECT_EQ(format(N(N::Arc{point(0, 0), 2, 0.5, 1.25})), "Arc(center: Point(x: 0, y: 0), radius: 2, startAngle: 0.5, endAngle: 1.25)");
    // Unlike a line's, a group's own modifier is printed, directly after the closing brace.
    EXPECT_EQ(format(N(N::Group{{N::make(N::Close{})}, N::make(N::Chamfer{0.5})})), "Group {\n  Close()\n}.chamfer(0.5)");
    EXPECT_EQ(format(N(N::ErrorPlaceholder{})), "/* error */");
    // A document-dialect node inside an older group prints from level 0.
    const N nested(N::Group{{N::make(N::Group{{N::make(N::DodiSketch{"S", N::make(N::SketchPlanePreset{"xy"}),
                                                                     {{N::make(N::Close{})}}, {}, nullptr})},
                                               nullptr})},
                            nullptr});
    // The inner sketch's first line still gets the four spaces of its place in the groups, but its
    // body and closing brace start again from level 0. The two outer braces then return to their
    // own indentation.
    EXPECT_EQ(format(nested), "Group {\n  Group {\n    Sketch(\"S\", plane: .xy) {\n  Close()\n}\n  }\n}");
}

TEST(DSLStringParser, SketchesPartsAndPaths) {
    const Sketch sketch = DSLStringParser::parseSketch(
        "Sketch { Point(x: 0, y: 0) Line(to: Point(x: 4, y: 0)) Line(to: Point(x: 4, y: 3)) Close() } holes: { Hole { "
        "Point(x: 1, y: 1) Circle(radius: 0.5) } }");
    // Point only sets where the path starts. The three elements are the two lines and the line
    // that Close adds from (4, 3) back to (0, 0).
    EXPECT_EQ(sketch.boundary.elements.size(), 3u);
    ASSERT_EQ(sketch.holes.size(), 1u);
    EXPECT_EQ(sketch.holes[0].path.elements.size(), 1u);
    const Part part = DSLStringParser::parsePart("Sketch { Line(to: Point(x: 4, y: 0)) }.extrude(height: 2)");
    EXPECT_EQ(part.operation, PartOperation::extrude(2));
    // The leading word Part is optional and leaves the result unchanged.
    EXPECT_EQ(DSLStringParser::parsePart("Part Sketch { Line(to: Point(x: 4, y: 0)) }.extrude(height: 2)"), part);
    // The statements of a group body; an early brace ends the path.
    EXPECT_TRUE(DSLStringParser::parsePath("").elements.empty());
    EXPECT_EQ(DSLStringParser::parsePath("Line(to: 3) } Line(to: 9)").elements.size(), 1u);
    // The line starts at the preceding Point, and its chamfer caps both ends.
    EXPECT_EQ(DSLStringParser::parsePath("Point(x: 1, y: 1) Line(to: Point(x: 2, y: 1)).chamfer(0.25)"),
              (Path{{LineElement{{1, 1}, {2, 1}, EndCap::chamfer(0.25), EndCap::chamfer(0.25)}}}));

    // Gives nullopt when nothing is thrown, so a reader that wrongly succeeds fails the
    // comparison. Exceptions of another type pass through to the test framework.
    const auto errorOf = [](auto&& read) -> std::optional<DSLParseError> {
        try {
            read();
        } catch (const DSLParseError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePart("Sketch { Close() }"); }),
              PE::invalidSyntax("Part requires an operation (e.g., .extrude(height: 1))"));
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePart("Close()"); }), PE::unexpectedToken("Sketch", Token::identifier("Close")));
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePart("Sketch { }.fillet(1)"); }), PE::invalidSyntax("Part operation must be extrude"));
    // The same modifier is accepted by parsePart, which has an operation to put it in.
    EXPECT_EQ(errorOf([] { DSLStringParser::parseSketch("Sketch { }.extrude(1)"); }),
              PE::invalidSyntax("Sketch modifiers should be handled when creating Part"));
    // The token reported is 5, not 0.5, so the dot was taken on its own as the start of a
    // modifier.
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePath("Close().5"); }), PE::unexpectedToken("identifier", Token::number(5)));
    // The text has no brace, yet one is reported: the end of a path text reads like the end of a
    // group body.
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePath("Close()."); }), PE::unexpectedToken("identifier", Token::rightBrace()));
    EXPECT_EQ(errorOf([] { DSLStringParser::parsePath("Hole { Close() }"); }),
              PE::invalidSyntax("Hole should be processed in Sketch context"));
}

}  // namespace
}  // namespace zintrel
