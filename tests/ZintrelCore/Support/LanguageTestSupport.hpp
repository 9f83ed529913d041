// Texts and small helpers that the part-description language's tests share.
#pragma once

#include <gtest/gtest.h>

#include <numbers>
#include <ostream>
#include <string>

#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/PathBuilder.hpp"

namespace zintrel {
// Syntax trees and parse errors in test failures read as their descriptions.
inline void PrintTo(const DSLNode& node, std::ostream* out) { *out << node.description(); }
// Parse errors in test failures read as their description.
inline void PrintTo(const DSLParseError& error, std::ostream* out) {
    *out << DSLParseError::caseNames[static_cast<std::size_t>(error.kind())] << ": " << error.description();
}
}  // namespace zintrel

namespace zintrel::languagetest {

inline constexpr double pi = std::numbers::pi;

// Leaf nodes and path elements that expected trees and paths are built from.
inline DSLNodePtr vec2(double x, double y) { return DSLNode::make(DSLNode::Vec2D{x, y}); }
inline DSLNodePtr point(double x, double y) { return DSLNode::make(DSLNode::Point{x, y}); }
// A corner without a cap.
inline const PathModel::EndCap none = PathModel::EndCap::none();
inline PathModel::LineElement line(Vec2d from, Vec2d to, PathModel::EndCap start = none, PathModel::EndCap end = none) {
    return {from, to, start, end};
}

// The sample part as the encoder prints it: a 10 x 5 plate with a hole of radius 1, extruded by 10.
inline const std::string printedSample =
    "Document(\"My Part\") {\n"
    "  Sketch(\"Base\", plane: .xy) {\n"
    "    Rectangle(center: (0, 0), width: 10, height: 5)\n"
    "  } holes: {\n"
    "    Circle(center: (2, 1), radius: 1)\n"
    "  }\n"
    "  .extrude(\"Body\", height: 10)\n"
    "}";
// The same without its hole.
inline const std::string printedSampleWithoutHole =
    "Document(\"My Part\") {\n"
    "  Sketch(\"Base\", plane: .xy) {\n"
    "    Rectangle(center: (0, 0), width: 10, height: 5)\n"
    "  }\n"
    "  .extrude(\"Body\", height: 10)\n"
    "}";

// Node lists compared node by node, by value.
inline ::testing::AssertionResult sameNodes(const DSLNodeList& actual, const DSLNodeList& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.size() << " nodes, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!(*actual[i] == *expected[i])) {
            return ::testing::AssertionFailure() << "node " << i << ": " << actual[i]->description() << ", expected "
                                                 << expected[i]->description();
        }
    }
    return ::testing::AssertionSuccess();
}

// The part a text builds; a text that does not build fails the test with its report.
inline DOdi::PartV1_0 builtPart(const std::string& text) {
    try {
        return DSLPRepParser::parseDocument(text);
    } catch (const DSLDiagnosticError& error) {
        ADD_FAILURE() << error.formattedMessage() << "\n" << text;
        throw;
    }
}

// One document with a misspelt statement in its first sketch and a missing ")" in its second.
inline const std::string twoBrokenSketches =
    "Document(\"Two\") {\n"
    "  Sketch(\"A\", plane: .xy) {\n"
    "    Circ(center: (0, 0), radius: 5)\n"
    "  }\n"
    "  .extrude(\"E1\", height: 2)\n"
    "  Sketch(\"B\", plane: .xy) {\n"
    "    Point(x: 0, y: 0)\n"
    "    Line(to: (10, 0)\n"
    "  }\n"
    "  .extrude(\"E2\", height: 3)\n"
    "}";

// The parser's located report of those two errors.
inline const std::string twoBrokenSketchesReport =
    "error [line 3, col 9]: Unknown identifier 'Circ'\n"
    " 3 |     Circ(center: (0, 0), radius: 5)\n"
    "             ^\n"
    "  hint: Did you mean 'Circle'?\n\n"
    "error [line 9, col 1]: Expected ')' but found '}'\n"
    " 9 |   }\n"
    "     ^\n"
    "  hint: Add a closing ')' before the '}'.";

// The text with a carriage return before every line feed.
inline std::string withCRLF(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// A document "P" around the given sketch statements, and a sketch "Base" on the XY plane around the
// given profile statements, followed by `after` (holes, an operation).
inline std::string document(const std::string& sketches) { return "Document(\"P\") {\n" + sketches + "\n}"; }
inline std::string sketch(const std::string& body, const std::string& after = "") {
    return "  Sketch(\"Base\", plane: .xy) {\n" + body + "\n  }" + after;
}

}  // namespace zintrel::languagetest
