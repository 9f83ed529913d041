// The older dialect's parser: sketches, the part form, labelled arguments read as a map, numbers
// carried as points, modifiers, the errors of its productions, and nesting too deep to recurse.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel::dslparserolderdialecttests {
namespace {

using N = DSLNode;
using PE = DSLParseError;

// Selects the parser method to start from: the same text can give a different tree or a different
// error depending on the entry.
enum class Entry { parse, parsePart, parseSketch };

// After a call to read with one of the three entries, exactly one of the two is set. Tests
// dereference the one they expect, or assert it first where a failure should name the text.
struct Outcome {
    std::optional<DSLNode> node;
    std::optional<DSLParseError> error;
};

// Runs a fresh parser over the whole text and turns a thrown parse error into a value that can be
// compared. The lexer runs before the try block, and only DSLParseError is caught, so anything
// else still fails the test as an exception.
Outcome read(const std::string& text, Entry entry = Entry::parse) {
    DSLParser parser(DSLLexer(text).tokenize());
    try {
        switch (entry) {
            case Entry::parse:
                return {parser.parse(), std::nullopt};
            case Entry::parsePart:
                return {parser.parsePart(), std::nullopt};
            case Entry::parseSketch:
                return {parser.parseSketch(), std::nullopt};
        }
    } catch (const DSLParseError& error) {
        return {std::nullopt, error};
    }
    // Reached only with a value outside the enumerators; it gives the function a result on that
    // path, with neither member set.
    return {};
}

DSLNodePtr point(double x, double y) { return N::make(N::Point{x, y}); }
DSLNodePtr group(DSLNodeList children) { return N::make(N::Group{std::move(children), nullptr}); }
// The boundary is wrapped in a group even when it is empty, while absent holes and an absent
// operation stay null. Expected trees must keep that difference, since the comparison sees it.
N sketch(DSLNodeList boundary, DSLNodePtr holes = nullptr, DSLNodePtr modifier = nullptr) {
    return N::Sketch{group(std::move(boundary)), std::move(holes), std::move(modifier)};
}

TEST(DSLParserOlderDialect, SketchesAndParts) {
    EXPECT_EQ(*read("Sketch {}").node, sketch({}));
    const std::string square = "Sketch { Point(x: 0, y: 0) Line(to: Point(x: 10, y: 0)) Close() } .extrude(height: 10)";
    const DSLNodeList statements = {point(0, 0), N::make(N::Line{point(10, 0), nullptr}), N::make(N::Close{})};
    const N withExtrude = sketch(statements, nullptr, N::make(N::Extrude{10}));
    EXPECT_EQ(*read(square).node, withExtrude);
    // parsePart takes the operation from the sketch's modifier but leaves it there as well, so the
    // extrude appears twice in this tree. With the word Part in front, as below, it appears once.
    EXPECT_EQ(*read(square, Entry::parsePart).node, N(N::Part{N::make(withExtrude), N::make(N::Extrude{10})}));
    // The part form: the operation moves out of the sketch.
    EXPECT_EQ(*read("Part " + square).node, N(N::Part{N::make(sketch(statements)), N::make(N::Extrude{10})}));
    // Holes, modifiers on statements and groups, arcs, circles, and a bare number.
    const Outcome full = read(
        "Sketch { Group { Line(to: 5).fillet(radius: 2) Arc(center: Point(x: 1, y: 2), radius: 3, startAngle: 0, "
        "endAngle: 1.5) }.chamfer(1) Circle(radius: 4) } holes: { Hole { Circle(radius: 1) } } .extrude(10)");
    // The message is evaluated only when the assertion fails, and then the error is set, so
    // dereferencing it there is sound.
    ASSERT_TRUE(full.node) << full.error->description();
    // The bare number in Line(to: 5) arrives as the point (5, 0). The chamfer after the group
    // becomes a chain around it instead of filling the group's own modifier slot, which stays
    // null. The extrude takes its number with or without the height label.
    const N expected = sketch(
        {N::make(N::ModifierChain{
             group({N::make(N::ModifierChain{N::make(N::Line{point(5, 0), nullptr}), N::make(N::Fillet{2})}),
                    N::make(N::Arc{point(1, 2), 3, 0, 1.5})}),
             N::make(N::Chamfer{1})}),
         N::make(N::Circle{4})},
        group({N::make(N::Hole{group({N::make(N::Circle{1})})})}), N::make(N::Extrude{10}));
    EXPECT_EQ(*full.node, expected);
    // Labels form a map: any order, the last of a repeated label, nested calls that are numbers.
    EXPECT_EQ(*read("Sketch { Point(y: 2, x: 1) Point(x: 1, x: 4, y: 0) Point(x: Point(x: 3, y: 0), y: 1) }").node,
              sketch({point(1, 2), point(4, 0), point(3, 1)}));
    // A hole among the boundary's statements is the builder's concern.
    EXPECT_EQ(*read("Sketch { Hole { Circle(radius: 2) } }").node,
              sketch({N::make(N::Hole{group({N::make(N::Circle{2})})})}));
}

struct ErrorCase {
    std::string text;
    Entry entry;
    DSLParseError error;
};

TEST(DSLParserOlderDialect, Errors) {
    const Token rightParen = Token::rightParen();
    // A point stands for a number only when its y is 0: Point(x: 3, y: 0) was accepted as 3 above,
    // while Point(x: 3, y: 1) is refused here. The order of checks shows too: extrude(depth:
    // Line(to: 1)) fails on the value before its wrong label is looked at, and fillet(x) is taken
    // as a label, so the closing parenthesis is met where a colon is due.
    const std::vector<ErrorCase> cases = {
        {"5", Entry::parse, PE::unexpectedToken("Sketch or Part", Token::number(5))},
        {"Group {}", Entry::parse, PE::unexpectedToken("Sketch", Token::identifier("Group"))},
        {"Sketch { Close() }", Entry::parsePart, PE::missingArgument("Part requires an operation (e.g., .extrude)")},
        {"Part Sketch { Close() }", Entry::parse, PE::missingArgument("Part requires an operation")},
        {"Part { Close() }.extrude(1)", Entry::parse, PE::unexpectedToken("identifier", Token::leftBrace())},
        {"Sketch { Point(x: 1) }", Entry::parse, PE::missingArgument("x and y for Point")},
        {"Sketch { Point(x: Point(x: 3, y: 1), y: 1) }", Entry::parse, PE::invalidSyntax("Point x must be a number")},
        {"Sketch { Point(x: 1, y: Line(to: 1)) }", Entry::parse, PE::invalidSyntax("Point y must be a number")},
        {"Sketch { Point(x: 1, y: 2,) }", Entry::parse, PE::unexpectedToken("identifier", rightParen)},
        {"Sketch { Point(x: 1 y: 2) }", Entry::parse, PE::unexpectedToken("',' or ')'", Token::identifier("y"))},
        {"Sketch { Point(x 1) }", Entry::parse, PE::unexpectedToken("':'", Token::number(1))},
        {"Sketch { Line(from: 1) }", Entry::parse, PE::missingArgument("to for Line")},
        {"Sketch { Arc(center: 1, radius: 2, startAngle: 0) }", Entry::parse,
         PE::missingArgument("center, radius, startAngle, endAngle for Arc")},
        {"Sketch { Arc(center: 1, radius: Close(), startAngle: 0, endAngle: 1) }", Entry::parse,
         PE::invalidSyntax("Arc radius must be a number")},
        {"Sketch { Circle(radius: Point(x: 1, y: 1)) }", Entry::parse, PE::invalidSyntax("Circle radius must be a number")},
        {"Sketch { Circle() }", Entry::parse, PE::missingArgument("radius for Circle")},
        {"Sketch { Group(x: 1) }", Entry::parse, PE::invalidSyntax("Group should be parsed as a block, not a function call")},
        {"Sketch { Hole() }", Entry::parse, PE::invalidSyntax("Hole should be parsed as a block, not a function call")},
        {"Sketch { Polygon(x: 1) }", Entry::parse, PE::unknownIdentifier("Polygon")},
        {"Sketch { Sketch { } }", Entry::parse, PE::invalidSyntax("Sketch should be parsed at top level")},
        {"Sketch { Block { } }", Entry::parse, PE::invalidSyntax("Unknown block type: Block")},
        {"Sketch { Line }", Entry::parse, PE::invalidSyntax("Unexpected identifier: Line")},
        {"Sketch { { } }", Entry::parse, PE::invalidSyntax("Unexpected block - blocks must be associated with a type")},
        {"Sketch { \"text\" }", Entry::parse, PE::unexpectedToken("expression", Token::stringLiteral("text"))},
        {"Sketch { Close(). }", Entry::parse, PE::unexpectedToken("identifier", Token::rightBrace())},
        {"Sketch { }.extrude(depth: 10)", Entry::parse, PE::invalidSyntax("extrude requires 'height' argument")},
        {"Sketch { }.extrude(depth: Line(to: 1))", Entry::parse, PE::invalidSyntax("Method argument must be a number")},
        {"Sketch { Close().offset(2) }", Entry::parse, PE::unknownIdentifier("offset")},
        {"Sketch { Close().fillet(x) }", Entry::parse, PE::unexpectedToken("':'", rightParen)},
        {"Sketch { Close() ", Entry::parse, PE::unexpectedToken("'}'", Token::eof())},
    };
    for (const ErrorCase& c : cases) {
        const Outcome outcome = read(c.text, c.entry);
        // Stops before the dereference below if the text was accepted by mistake.
        ASSERT_TRUE(outcome.error) << c.text;
        // Equality covers the kind of error and its payload, so a changed wording in the parser
        // fails here as well.
        EXPECT_EQ(*outcome.error, c.error) << c.text << "\n" << outcome.error->description();
    }
    // A labelled method argument that is a number, whatever the label, except for extrude.
    EXPECT_EQ(*read("Sketch { Close().fillet(depth: 2) }").node,
              sketch({N::make(N::ModifierChain{N::make(N::Close{}), N::make(N::Fillet{2})})}));
    // The statements of the parsed sketch end at its brace: later tokens are not read.
    EXPECT_TRUE(read("Sketch { } .extrude(height: 1) garbage ((").node);
}

// Calls and blocks nested past 256 levels are refused before the stack is at risk; long chains of
// modifiers are read in a loop.
TEST(DSLParserOlderDialect, Nesting) {
    // Repeats the opening and closing parts around one inner text. Depth 2 with the point pieces
    // gives Sketch { Point(x: Point(x: 1, y: 0), y: 0) }, with the braces of the sketch added
    // here.
    const auto nested = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
        std::string text = "Sketch { ";
        for (int i = 0; i < depth; ++i) text += open;
        text += inner;
        for (int i = 0; i < depth; ++i) text += close;
        return text + " }";
    };
    // The y of 0 at every level lets each inner point pass as the number its parent needs, so
    // depth is the one thing under test.
    EXPECT_TRUE(read(nested(200, "Point(x: ", "1", ", y: 0)")).node);
    EXPECT_EQ(*read(nested(100'000, "Point(x: ", "1", ", y: 0)")).error, PE::invalidSyntax("Nesting too deep"));
    EXPECT_TRUE(read(nested(200, "Group { ", "Close()", " }")).node);
    EXPECT_EQ(*read(nested(100'000, "Group { ", "Close()", " }")).error, PE::invalidSyntax("Nesting too deep"));
    // Nothing is closed here, so the depth error has to come before the parser reaches the end of
    // the text and misses a brace.
    EXPECT_EQ(*read(nested(100'000, "Hole { ", "", "")).error, PE::invalidSyntax("Nesting too deep"));
    // These calls nest through their arguments, with no block or named function around them, so
    // the limit has to be counted on this path too.
    EXPECT_EQ(*read(nested(100'000, ".fillet(radius: ", "1", ")")).error, PE::invalidSyntax("Nesting too deep"));
    std::string chain = "Sketch { Close()";
    // The calls follow one another instead of nesting in the text, so the limit of 256 must not
    // apply, however deep the resulting tree is.
    for (int i = 0; i < 100'000; ++i) chain += ".fillet(1)";
    EXPECT_TRUE(read(chain + " }").node);
}

}  // namespace
}  // namespace zintrel::dslparserolderdialecttests
