// The printed layout of syntax trees and the number rule of printed text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"

namespace zintrel::dslprepstringformattertests {
namespace {

using N = DSLNode;
using DOdi::BooleanOperation;

DSLNodePtr vec2(double x, double y) { return N::make(N::Vec2D{x, y}); }
DSLNodePtr vec3(double x, double y, double z) { return N::make(N::Vec3D{x, y, z}); }

// Each call makes its own formatter, so no indentation carries over between cases. The level must
// be back at 0 afterwards, or a block was left open. As this is an EXPECT, the text is still
// returned and compared by the caller.
std::string format(const N& node, EncodingOptions options = EncodingOptions::defaultOptions()) {
    DSLPRepStringFormatter formatter(options);
    std::string text = formatter.formatNode(node);
    EXPECT_EQ(formatter.indentLevel(), 0);
    return text;
}

struct NumberCase {
    double value;
    std::string text;
};

TEST(DSLPRepStringFormatter, NumbersPrintInFixedNotationAndReadBack) {
    // Text keeps at most ten decimals and drops trailing zeros: 9.99999999996 rounds up to 10. A
    // value less than 1e-9 above a whole number prints as that number, so 2.0000000004 gives 2
    // although its ten decimals would fit. -4e-11 lies just below zero, so it is rounded by
    // decimals and keeps its sign as -0, while -0.0 counts as whole and prints 0. The last three
    // entries reach or pass the limits of a signed 64-bit integer.
    const std::vector<NumberCase> cases = {
        {10, "10"},
        {2.5, "2.5"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {0.05, "0.05"},
        {1.0 / 3, "0.3333333333"},
        {9.99999999996, "10"},
        {2.0000000004, "2"},
        {5e-9, "0.000000005"},
        {-4e-11, "-0"},
        {-1.9999999999999996, "-2"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {0, "0"},
        {-0.0, "0"},
        {-3, "-3"},
        {123456.125, "123456.125"},
        {9223372036854775807.0, "9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {0x1p70, "1180591620717411303424"},
    };
    for (const NumberCase& c : cases) {
        const std::string text = DSLPRepStringFormatter::formatNumber(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        // The lexer reads the text back as a number within 5e-11, or as the whole number.
        const std::vector<Token> tokens = DSLLexer(text).tokenize();
        // One number token and the end token: the minus sign must belong to the number, or -0.5
        // would give three. The assertion also guards the indexing below.
        ASSERT_EQ(tokens.size(), 2u) << text;
        ASSERT_EQ(tokens[0].kind(), Token::Kind::number) << text;
        const double read = tokens[0].numberValue();
        // Floor, not rounding, picks the branch. 2.0000000004 is 4e-10 above 2, too far for the
        // 5e-11 limit, so it is compared with 2 exactly. 9.99999999996 has floor 9 and takes the
        // other branch, where reading 10 is 4e-11 off and passes.
        if (std::fabs(c.value - std::floor(c.value)) < 1e-9) {
            EXPECT_EQ(read, std::floor(c.value)) << text;
        } else {
            EXPECT_LE(std::fabs(read - c.value), 5e-11) << text;
        }
    }
    // These print as words, so there is no number to read back and they stay out of the table.
    EXPECT_EQ(DSLPRepStringFormatter::formatNumber(std::nan("")), "nan");
    EXPECT_EQ(DSLPRepStringFormatter::formatNumber(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(DSLPRepStringFormatter::formatNumber(-std::numeric_limits<double>::infinity()), "-inf");
}

// A document of two sketches: the second with two profiles, two path-form holes and a circle hole.
N twoSketches() {
    const DSLNodeList square = {N::make(N::Point{0, 0}), N::make(N::DodiLine{vec2(10, 0), nullptr}),
                                N::make(N::DodiLine{vec2(10, 10), nullptr}), N::make(N::Close{})};
    const DSLNodePtr first = N::make(N::DodiSketch{
        "Base", N::make(N::SketchPlanePreset{"xy"}), {{N::make(N::RectangleShape{vec2(0, 0), 10, 5})}}, {},
        N::make(N::DodiExtrude{"Body", 10, nullptr, BooleanOperation::join})});
    // The empty list among the holes must leave no trace in the text: four entries print as three
    // blocks with two separators.
    const DSLNodePtr second = N::make(N::DodiSketch{
        "Second",
        N::make(N::SketchPlanePresetOffset{"xz", -5}),
        {square, {N::make(N::CircleShape{vec2(20, 0), 1.5})}},
        {square, {}, square, {N::make(N::CircleShape{vec2(2, 1), 1})}},
        N::make(N::DodiRevolve{"Turn", N::make(N::Axis{vec3(0, 0, 0), vec3(0, 0, 1)}), N::make(N::AngleDegrees{180}),
                               BooleanOperation::subtract})});
    return N::DodiDocument{"Two", {first, second}};
}

TEST(DSLPRepStringFormatter, DocumentLayout) {
    const std::string square = "    Point(x: 0, y: 0)\n    Line(to: (10, 0))\n    Line(to: (10, 10))\n    Close()\n";
    // The first sketch's join prints no operation argument, while subtract does. A blank line
    // stands between sketches and on both sides of a separator, and the document ends without a
    // newline.
    EXPECT_EQ(format(twoSketches()),
              "Document(\"Two\") {\n"
              "  Sketch(\"Base\", plane: .xy) {\n"
              "    Rectangle(center: (0, 0), width: 10, height: 5)\n"
              "  }\n"
              "  .extrude(\"Body\", height: 10)\n"
              "\n"
              "  Sketch(\"Second\", plane: .xz.offset(by: -5)) {\n" +
              square +
              "\n"
              "    ---\n"
              "\n"
              "    Circle(center: (20, 0), radius: 1.5)\n"
              "  } holes: {\n" +
              square +
              "\n"
              "    ---\n"
              "\n" +
              square +
              "\n"
              "    ---\n"
              "\n"
              "    Circle(center: (2, 1), radius: 1)\n"
              "  }\n"
              "  .revolve(\"Turn\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(180), operation: .subtract)\n"
              "}");
    // In the one-line form a line break becomes one space and indentation is dropped, so a blank
    // line leaves two spaces, as around the separator.
    const std::string compact = format(twoSketches(), EncodingOptions{2, true, true});
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_TRUE(compact.starts_with("Document(\"Two\") { Sketch(\"Base\", plane: .xy) { Rectangle(center: (0, 0), "
                                    "width: 10, height: 5) } .extrude(\"Body\", height: 10)  Sketch(\"Second\""))
        << compact;
    EXPECT_TRUE(compact.ends_with("Close()  ---  Circle(center: (2, 1), radius: 1) } .revolve(\"Turn\", axis: ((0, 0, "
                                  "0), (0, 0, 1)), angle: .deg(180), operation: .subtract) }"))
        << compact;
    // Wider indentation, and an indent size outside what makes sense.
    EXPECT_TRUE(format(twoSketches(), EncodingOptions{4, false, true}).starts_with("Document(\"Two\") {\n    Sketch("));
    // A negative size acts as 0, so the sketch starts at the margin.
    EXPECT_TRUE(format(twoSketches(), EncodingOptions{-3, false, true}).starts_with("Document(\"Two\") {\nSketch("));
    // Sizes are capped: 10^12 gives the same text as 64, so one option cannot ask for lines of a
    // trillion spaces.
    EXPECT_EQ(format(twoSketches(), EncodingOptions{1'000'000'000'000, false, true}),
              format(twoSketches(), EncodingOptions{64, false, true}));
}

TEST(DSLPRepStringFormatter, EmptyBlocksAndSingleNodes) {
    // The breaks after the opening brace and before the closing one are written even with nothing
    // between them. That leaves a blank line here and two spaces in the one-line form.
    EXPECT_EQ(format(N(N::DodiDocument{"E", {}})), "Document(\"E\") {\n\n}");
    EXPECT_EQ(format(N(N::DodiDocument{"E", {}}), EncodingOptions{2, true, true}), "Document(\"E\") {  }");
    // A null operation and an empty list of holes add nothing after the closing brace.
    EXPECT_EQ(format(N(N::DodiSketch{"S", N::make(N::SketchPlanePreset{"yz"}), {}, {}, nullptr})),
              "Sketch(\"S\", plane: .yz) {\n\n}");
    EXPECT_EQ(format(N(N::SketchPlaneCustom{vec3(0, 0, 5), vec3(0, 0, 1), vec3(1, 0, 0)})),
              "(origin: (0, 0, 5), normal: (0, 0, 1), xAxis: (1, 0, 0))");
    EXPECT_EQ(format(N(N::SketchPlaneCustomDistance{vec3(1, 1, 0), vec3(0, 0, 1), 2.5})),
              "(normal: (1, 1, 0), xAxis: (0, 0, 1), distance: 2.5)");
    // Printed on its own, the operation has no leading dot; the dot in the document layout comes
    // with the sketch. The operation none is left out just as join is.
    EXPECT_EQ(format(N(N::DodiExtrude{"B", 3, N::make(N::AngleDegrees{5}), BooleanOperation::none})),
              "extrude(\"B\", height: 3, draftAngle: .deg(5))");
    EXPECT_EQ(format(N(N::ModifierChain{N::make(N::DodiLine{vec2(1, 2), nullptr}), N::make(N::Fillet{2})})),
              "Line(to: (1, 2)).fillet(2)");
    EXPECT_EQ(format(N(N::ModifierChain{N::make(N::Close{}), N::make(N::Chamfer{1.5})})), "Close().chamfer(1.5)");
    EXPECT_EQ(format(N(N::ModifierChain{N::make(N::Close{}), N::make(N::Close{})})), "Close().");
    EXPECT_EQ(format(N(N::DodiArc{vec2(1, 0), 2, "clockwise", N::make(N::Chamfer{0.25})})),
              "Arc(to: (1, 0), radius: 2, direction: .clockwise).chamfer(0.25)");
    // The group's own modifier prints before that of the chain around it, so the text runs from
    // the inside out.
    EXPECT_EQ(format(N(N::ModifierChain{N::make(N::Group{{N::make(N::Close{})}, N::make(N::Fillet{1})}),
                                        N::make(N::Chamfer{2})})),
              "Group {\n  Close()\n}.fillet(1).chamfer(2)");
    EXPECT_EQ(format(N(N::AngleRadians{0.5})), ".rad(0.5)");
    EXPECT_EQ(format(N(N::ErrorPlaceholder{})), "/* error */");
    EXPECT_EQ(format(N(N::Arc{N::make(N::Point{1, 2}), 3, 0, 1.5})),
              "Arc(center: Point(x: 1, y: 2), radius: 3, startAngle: 0, endAngle: 1.5)");
    EXPECT_EQ(format(N(N::Line{N::make(N::Point{1, 2}), N::make(N::Fillet{1})})), "Line(to: Point(x: 1, y: 2))");
    EXPECT_EQ(format(N(N::Circle{4})), "Circle(radius: 4)");
    EXPECT_EQ(format(N(N::Extrude{4})), "extrude(height: 4)");
    EXPECT_EQ(format(N(N::Hole{})), "/* legacy node */");
}

// Names print escaped as the lexer reads them, so a name cannot end its string early.
TEST(DSLPRepStringFormatter, NamesAreEscaped) {
    // The name holds what could end or break a string literal (quotes, a backslash, a tab, a line
    // break) and text that would read as a second sketch.
    const std::string name = "x\") {} Sketch(\"y\\ \ttab\nline";
    const std::string text = format(N(N::DodiDocument{name, {}}));
    EXPECT_EQ(text, "Document(\"x\\\") {} Sketch(\\\"y\\\\ \\ttab\\nline\") {\n\n}");
    const std::vector<Token> tokens = DSLLexer(text).tokenize();
    ASSERT_GE(tokens.size(), 4u);
    // Unescaped, the string would end at the first inner quote and this token would be just x.
    EXPECT_EQ(tokens[2], Token::stringLiteral(name));
    EXPECT_EQ(tokens[3], Token::rightParen());
}

// A chain of a hundred thousand calls prints without exhausting the stack.
TEST(DSLPRepStringFormatter, LongModifierChains) {
    DSLNodePtr chain = N::make(N::Close{});
    // Each step makes the chain so far the base of a new one, so the tree grows 100,000 levels
    // deep on one side.
    for (int i = 0; i < 100'000; ++i) chain = N::make(N::ModifierChain{chain, N::make(N::Fillet{1})});
    const std::string text = format(*chain);
    // Close() has 7 characters and each .fillet(1) has 10, so the text is 1,000,007 long.
    EXPECT_EQ(text.size(), 7 + 100'000 * 10u);
    EXPECT_TRUE(text.ends_with(".fillet(1).fillet(1)"));
}

}  // namespace
}  // namespace zintrel::dslprepstringformattertests
