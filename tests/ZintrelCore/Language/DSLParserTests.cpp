// The document dialect's parser: trees of the written forms, its errors, recovery with located
// diagnostics and hints, and texts built to exhaust a recursive parser.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using DOdi::BooleanOperation;
using PE = DSLParseError;

// The result of one parse. Diagnostics and an error can both be present: a recovering parse may
// collect several problems and still end by throwing, in which case the document is empty.
struct Parsed {
    std::optional<DSLNode> document;
    std::optional<DSLParseError> error;
    std::vector<DSLDiagnostic> diagnostics;
    std::size_t index = 0;
};

// Parses with a collector (recovering) or without one (first error thrown).
Parsed parse(const std::string& text, bool recovering = true) {
    // Located tokens carry the spans that diagnostics need. The token list is moved into the
    // parser, while the source is a separate member and can still be passed on afterwards.
    auto located = DSLLexer(text).tokenizeLocated();
    // The collector is what switches recovery on; with a null one the parser throws at the first
    // error.
    auto collector = recovering ? std::make_shared<DiagnosticCollector>() : nullptr;
    DSLParser parser(std::move(located.tokens), collector, located.source);
    Parsed result;
    try {
        result.document = parser.parseDodiDocument();
    } catch (const DSLParseError& error) {
        result.error = error;
    }
    // Read after the try block so that the position is known for failed parses too. It is the
    // index of the next unread token, which lets tests tell how far the parser got.
    result.index = parser.index();
    // Collected even if the parse threw, so problems reported before the final error are not lost.
    if (collector) result.diagnostics = collector->allDiagnostics();
    return result;
}

std::string inSketch(const std::string& body, const std::string& after = "") {
    return "Document(\"D\") {\n  Sketch(\"S\", plane: .xy) {\n" + body + "\n  }" + after + "\n}";
}

// The reference points into the parsed document, so the argument must outlive it. It needs a
// document that is set; a missing feature or one of another type throws instead of giving a wrong
// sketch.
const N::DodiSketch& onlySketch(const Parsed& parsed) {
    const auto& features = std::get<N::DodiDocument>(parsed.document->value()).features;
    EXPECT_EQ(features.size(), 1u);
    return std::get<N::DodiSketch>(features.at(0)->value());
}

using languagetest::vec2;
DSLNodePtr vec3(double x, double y, double z) { return N::make(N::Vec3D{x, y, z}); }
DSLNodePtr line(double x, double y) { return N::make(N::DodiLine{vec2(x, y), nullptr}); }
DSLNodePtr circle(double x, double y, double r) { return N::make(N::CircleShape{vec2(x, y), r}); }

TEST(DSLParser, TreeOfThePrintedSample) {
    // The text gives no operation argument, so the tree holds none. The formatter omits join in
    // the same way, so a printed join reads back as none.
    const std::string text =
        "Document(\"My Part\") {\n  Sketch(\"Base\", plane: .xy) {\n    Rectangle(center: (0, 0), width: 10, height: "
        "5)\n  } holes: {\n    Circle(center: (2, 1), radius: 1)\n  }\n  .extrude(\"Body\", height: 10)\n}";
    const Parsed parsed = parse(text);
    ASSERT_TRUE(parsed.document) << parsed.error->description();
    EXPECT_TRUE(parsed.diagnostics.empty());
    const N expected(N::DodiDocument{
        "My Part",
        {N::make(N::DodiSketch{"Base",
                               N::make(N::SketchPlanePreset{"xy"}),
                               {{N::make(N::RectangleShape{vec2(0, 0), 10, 5})}},
                               {{circle(2, 1, 1)}},
                               N::make(N::DodiExtrude{"Body", 10, nullptr, BooleanOperation::none})})}});
    EXPECT_EQ(*parsed.document, expected);
}

TEST(DSLParser, WrittenForms) {
    const std::string text =
        "Document(\"P\") {\n"
        "  Sketch(\"A\", plane: .xz.offset(by: -5)) {\n"
        "    Point(x: 0, y: 0)\n    Line(to: (10, 0))\n    Arc(to: (10, 10), radius: 5, direction: .clockwise)\n"
        "    Close()\n\n    ---\n\n    Group { Line(to: (1, 1)) Close() }.fillet(2)\n"
        "  }\n  .revolve(\"R\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(180), operation: .subtract)\n"
        "  Sketch(\"B\", plane: (origin: (0, 0, 5), normal: (0, 0, 1), xAxis: (1, 0, 0))) {\n"
        "    Circle(center: (0, 0), radius: 1).chamfer(0.5)\n  }\n"
        "  .extrude(\"E\", height: -4, draftAngle: .rad(0.1), operation: .none)\n"
        "  Sketch(\"C\", plane: (normal: (0, 1, 0), xAxis: (1, 0, 0), distance: 2)) {}\n"
        "  Sketch(\"D\", plane: .yz) { --- } .extrude(\"F\", height: 1, operation: .subtract)\n"
        "}";
    const Parsed parsed = parse(text);
    ASSERT_TRUE(parsed.document) << parsed.error->description();
    EXPECT_TRUE(parsed.diagnostics.empty());
    // A Point statement becomes a plain coordinate pair in the profile, and a modifier after a
    // group wraps it in a chain. Separators count even with nothing around them: the empty body of
    // C gives one empty profile, and the lone separator in D gives two. Writing the operation none
    // out gives the same value as leaving it out.
    const N expected(N::DodiDocument{
        "P",
        {N::make(N::DodiSketch{
             "A",
             N::make(N::SketchPlanePresetOffset{"xz", -5}),
             {{vec2(0, 0), line(10, 0), N::make(N::DodiArc{vec2(10, 10), 5, "clockwise", nullptr}),
               N::make(N::Close{})},
              {N::make(N::ModifierChain{N::make(N::Group{{line(1, 1), N::make(N::Close{})}, nullptr}),
                                        N::make(N::Fillet{2})})}},
             {},
             N::make(N::DodiRevolve{"R", N::make(N::Axis{vec3(0, 0, 0), vec3(0, 0, 1)}),
                                    N::make(N::AngleDegrees{180}), BooleanOperation::subtract})}),
         N::make(N::DodiSketch{
             "B",
             N::make(N::SketchPlaneCustom{vec3(0, 0, 5), vec3(0, 0, 1), vec3(1, 0, 0)}),
             {{N::make(N::ModifierChain{circle(0, 0, 1), N::make(N::Chamfer{0.5})})}},
             {},
             N::make(N::DodiExtrude{"E", -4, N::make(N::AngleRadians{0.1}), BooleanOperation::none})}),
         N::make(N::DodiSketch{"C", N::make(N::SketchPlaneCustomDistance{vec3(0, 1, 0), vec3(1, 0, 0), 2}), {{}}, {},
                               nullptr}),
         N::make(N::DodiSketch{"D", N::make(N::SketchPlanePreset{"yz"}), {{}, {}}, {},
                               N::make(N::DodiExtrude{"F", 1, nullptr, BooleanOperation::subtract})})}});
    EXPECT_EQ(*parsed.document, expected);
}

TEST(DSLParser, PlainTokensParseAlike) {
    const std::string text = inSketch("Point(x: 0, y: 0)\nLine(to: (1, 0))\nClose()", " .extrude(\"E\", height: 1)");
    // Tokens without spans and without a collector go through the same productions and must build
    // an equal tree.
    DSLParser plain(DSLLexer(text).tokenize());
    const DSLNode fromPlain = plain.parseDodiDocument();
    EXPECT_EQ(fromPlain, *parse(text).document);
    // Plain tokens have no positions, so there is no span to give.
    EXPECT_EQ(plain.currentSpan(), std::nullopt);
    DSLParser broken(DSLLexer(inSketch("Circ()")).tokenize());
    EXPECT_THROW(broken.parseDodiDocument(), DSLParseError);
}

TEST(DSLParser, EmptyDocumentAndTrailingText) {
    // The rest of the text is full of stray brackets and ends in an open quote. The lexer reads it
    // all before parsing starts, so it must accept this without throwing.
    const Parsed empty = parse("Document(\"My Part\") {} Sketch ) ( garbage \"");
    ASSERT_TRUE(empty.document);
    EXPECT_EQ(*empty.document, N(N::DodiDocument{"My Part", {}}));
    // Document, the parenthesis, the name, the parenthesis and two braces make six tokens, so the
    // parser stops at the second Sketch without looking at it.
    EXPECT_EQ(empty.index, 6u);
}

TEST(DSLParser, ModifierChainsNestOutward) {
    const Parsed parsed = parse(inSketch("Line(to: (10, 0)).fillet(2).chamfer(1)"));
    ASSERT_TRUE(parsed.document);
    // The modifier written first sits innermost: the fillet applies to the line, and the chamfer
    // to that result.
    const DSLNodePtr expected = N::make(N::ModifierChain{
        N::make(N::ModifierChain{line(10, 0), N::make(N::Fillet{2})}), N::make(N::Chamfer{1})});
    EXPECT_EQ(*onlySketch(parsed).profiles.at(0).at(0), *expected);
}

// The name labels the case in failure messages, as several texts look nearly the same.
struct ErrorCase {
    const char* name;
    std::string text;
    DSLParseError error;
};

// Without a collector the first error is thrown, with the case and payload of the failing check.
TEST(DSLParser, ErrorsOfTheProductions) {
    // Arguments are read in a fixed order. A circle that starts with its radius is therefore
    // missing its center, and once the operation of an extrude is read, only the closing
    // parenthesis may follow. The arc case also lacks its parenthesis, which shows that the
    // direction is checked first. 400 nines exceed the largest double, about 1.8e308, so no number
    // token comes out and the error names a single digit.
    const std::vector<ErrorCase> cases = {
        {"empty text", "", PE::unexpectedToken("Document", Token::eof())},
        {"operation word", inSketch("", " .fillet(2)"), PE::unknownIdentifier("fillet")},
        {"operation not a word", inSketch("", " .(2)"), PE::unexpectedToken("extrude or revolve", Token::leftParen())},
        {"preset case", "Document(\"D\") { Sketch(\"S\", plane: .XY) {} }",
         PE::invalidSyntax("Invalid plane preset '.XY'. Valid options: .xy, .xz, .yz")},
        {"preset not a word", "Document(\"D\") { Sketch(\"S\", plane: .(1)) {} }",
         PE::unexpectedToken("plane preset (xy, xz, yz)", Token::leftParen())},
        {"offset word", "Document(\"D\") { Sketch(\"S\", plane: .xy.shift(by: 1)) {} }",
         PE::unexpectedToken("offset", Token::identifier("shift"))},
        {"custom plane word", "Document(\"D\") { Sketch(\"S\", plane: (center: (0, 0, 0))) {} }",
         PE::invalidSyntax("Custom plane must start with 'origin:' or 'normal:'. Found 'center'")},
        {"custom plane label", "Document(\"D\") { Sketch(\"S\", plane: (origin: (0, 0, 0), xAxis: (1, 0, 0))) {} }",
         PE::missingArgument("normal for custom plane")},
        {"labels are positional", inSketch("Circle(radius: 5, center: (0, 0))"), PE::missingArgument("center for Circle")},
        {"plane label", "Document(\"D\") { Sketch(\"S\", .xy) {} }", PE::missingArgument("plane for Sketch")},
        {"sketch name", "Document(\"D\") { Sketch(plane: .xy) {} }",
         PE::unexpectedToken("sketch name string", Token::identifier("plane"))},
        {"join has no written form", inSketch("", " .extrude(\"Body\", height: 10, operation: .join)"),
         PE::invalidSyntax("Invalid operation '.join'. Valid options: .none, .subtract")},
        {"optional arguments in order",
         inSketch("", " .extrude(\"Body\", height: 10, operation: .subtract, draftAngle: .deg(90))"),
         PE::unexpectedToken("')'", Token::comma())},
        {"unknown optional argument", inSketch("", " .extrude(\"Body\", height: 10, taper: .deg(1))"),
         PE::unexpectedToken("draftAngle or operation", Token::identifier("taper"))},
        {"revolve optional argument", inSketch("", " .revolve(\"R\", axis: ((0, 0, 0), (0, 0, 1)), turn: .deg(1))"),
         PE::unexpectedToken("angle or operation", Token::identifier("turn"))},
        {"angle unit", inSketch("", " .extrude(\"Body\", height: 10, draftAngle: .grad(5))"),
         PE::invalidSyntax("Invalid angle unit '.grad'. Valid options: .deg, .rad")},
        {"unknown modifier", inSketch("Line(to: (1, 0)).radius(2)"), PE::unknownIdentifier("radius")},
        {"modifier needs a number", inSketch("Line(to: (1, 0)).fillet(r)"),
         PE::unexpectedToken("number", Token::identifier("r"))},
        {"height as a word", inSketch("", " .extrude(\"Body\", height: ten)"),
         PE::unexpectedToken("number", Token::identifier("ten"))},
        {"arc direction before the parenthesis", inSketch("Arc(to: (1, 1), radius: 1, direction: .cw"),
         PE::invalidSyntax("Invalid arc direction '.cw'. Valid options: .clockwise, .counterclockwise")},
        {"statement word", inSketch("Polygon(3)"), PE::unknownIdentifier("Polygon")},
        {"statement not a word", inSketch("(1, 2)"),
         PE::unexpectedToken("profile element (Point, Line, Arc, Close, Group)", Token::leftParen())},
        {"hole not a word", inSketch("", " holes: { (1) }"), PE::unexpectedToken("Circle or Rectangle", Token::leftParen())},
        {"missing closing brace", "Document(\"D\") {", PE::unexpectedToken("'}'", Token::eof())},
        {"number too large", inSketch("", " .extrude(\"Body\", height: " + std::string(400, '9') + ")"),
         PE::unexpectedToken("number", Token::identifier("9"))},
    };
    for (const ErrorCase& c : cases) {
        // No collector here: with one, errors inside a sketch would be collected instead of
        // thrown.
        const Parsed parsed = parse(c.text, false);
        ASSERT_TRUE(parsed.error) << c.name;
        EXPECT_EQ(*parsed.error, c.error) << c.name << ": " << parsed.error->description();
    }
}

TEST(DSLParser, ErrorDescriptions) {
    // These descriptions belong to the thrown error. The diagnostics of a recovering parse are
    // worded differently, with no comma before "but" and with quotes around an unknown word, so
    // the two sets of texts must be kept apart.
    EXPECT_EQ(PE::unexpectedToken("Document", Token::eof()).description(), "Expected Document, but found end of input");
    EXPECT_EQ(PE::invalidNumber("1x").description(), "Invalid number: 1x");
    EXPECT_EQ(PE::unknownIdentifier("Circ").description(), "Unknown identifier: Circ");
    EXPECT_EQ(PE::missingArgument("plane for Sketch").description(), "Missing required argument: plane for Sketch");
    EXPECT_EQ(PE::invalidSyntax("Nesting too deep").description(), "Invalid syntax: Nesting too deep");
    EXPECT_EQ(PE::unexpectedEndOfInput().description(), "Unexpected end of input");
    // The number inside the token takes part in equality, which the error tables rely on to check
    // payloads.
    EXPECT_NE(PE::unexpectedToken("a", Token::number(1)), PE::unexpectedToken("a", Token::number(2)));
}

// The empty text fails at its located end, line 1, column 1.
TEST(DSLParser, EmptyTextFailsAtTheStart) {
    const auto located = DSLLexer("").tokenizeLocated();
    const Parsed parsed = parse("", true);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.index, 0u);
    // Even an empty text has one token, the end of input, and index 0 refers to it.
    EXPECT_EQ(located.tokens.at(parsed.index).span.start, (SourceLocation{1, 1, 0}));
    // The error lies in the document header, so it is thrown although a collector was given, and
    // nothing is collected.
    EXPECT_TRUE(parsed.diagnostics.empty());
}

TEST(DSLParser, AnUnknownUnitIsReadWholeBeforeItFails) {
    const std::string text = inSketch("", " .extrude(\"Body\", height: 10, draftAngle: .grad(5))");
    const Parsed parsed = parse(text, false);
    const auto tokens = DSLLexer(text).tokenize();
    ASSERT_TRUE(parsed.error);
    // The index is one past the last token read. In .grad(5) that is the unit's own parenthesis,
    // with the 5 before it; the parenthesis of extrude is still unread. The unit's name is thus
    // refused only after its argument has been read.
    EXPECT_EQ(tokens.at(parsed.index - 1), Token::rightParen());
    EXPECT_EQ(tokens.at(parsed.index - 2), Token::number(5));
}

TEST(DSLParser, HolesWrittenAsPaths) {
    const std::string a = "Point(x: 0, y: 0) Line(to: (1, 0)) Close()";
    const std::string b = "Point(x: 5, y: 5) Line(to: (6, 5)) Close()";
    // Returns a copy of the holes, so the results can be indexed without a reference into the
    // sketch.
    const auto holes = [](const Parsed& parsed) { return onlySketch(parsed).holes; };
    const Parsed together = parse(inSketch("", " holes: { " + a + " " + b + " }"));
    ASSERT_TRUE(together.document);
    ASSERT_EQ(holes(together).size(), 1u);
    // Close does not end a hole: two paths of three statements each, with nothing between them,
    // stay one hole of six.
    EXPECT_EQ(holes(together)[0].size(), 6u);

    const Parsed withCircle = parse(inSketch("", " holes: { " + a + " Circle(center: (0, 0), radius: 1) " + b + " }"));
    ASSERT_TRUE(withCircle.document);
    // A circle is a hole by itself and also ends the path before it, so the path after it starts a
    // third hole.
    ASSERT_EQ(holes(withCircle).size(), 3u);
    EXPECT_EQ(*holes(withCircle)[1][0], *circle(0, 0, 1));

    // A separator line ends one path and starts the next.
    const Parsed separated = parse(inSketch("", " holes: {\n " + a + "\n ---\n " + b + "\n ---\n Circle(center: (0, 0), "
                                                 "radius: 1).fillet(0.1)\n }"));
    ASSERT_TRUE(separated.document);
    EXPECT_TRUE(separated.diagnostics.empty());
    ASSERT_EQ(holes(separated).size(), 3u);
    EXPECT_EQ(holes(separated)[0].size(), 3u);
    EXPECT_EQ(holes(separated)[1].size(), 3u);
    // A modifier on the circle does not change the split: the chain around it still forms its own
    // hole.
    EXPECT_TRUE(holes(separated)[2][0]->is<N::ModifierChain>());
}

// Builds an expected entry. Only the start line and column matter to the comparison below, so the
// third start field and the whole end are left at zero.
DSLDiagnostic diagnostic(std::int64_t line, std::int64_t column, std::string message,
                         std::optional<std::string> hint = {}) {
    return {DSLDiagnostic::Severity::error, SourceSpan{{line, column, 0}, {0, 0, 0}}, std::move(message),
            std::move(hint)};
}

// Diagnostics compared by start line and column, message and hint.
void expectDiagnostics(const std::vector<DSLDiagnostic>& actual, const std::vector<DSLDiagnostic>& expected) {
    // An ASSERT in a helper leaves the helper, not the calling test. Here it keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The span is optional, and every diagnostic compared here must have one before its start
        // can be read.
        ASSERT_TRUE(actual[i].span) << i;
        EXPECT_EQ(actual[i].span->start.line, expected[i].span->start.line) << i;
        EXPECT_EQ(actual[i].span->start.column, expected[i].span->start.column) << i;
        EXPECT_EQ(actual[i].message, expected[i].message) << i;
        EXPECT_EQ(actual[i].hint, expected[i].hint) << i;
    }
}

// This text and the report compared with it below come from the same support namespace and have to
// change together.
const std::string& twoErrors = languagetest::twoBrokenSketches;

TEST(DSLParser, RecoveryReportsEachBrokenStatementAndReadsOn) {
    const Parsed parsed = parse(twoErrors);
    ASSERT_TRUE(parsed.document);
    // The second problem is reported at the brace that was found, not at the place where the
    // parenthesis is missing. The hint names the missing bracket.
    expectDiagnostics(parsed.diagnostics,
                      {diagnostic(3, 9, "Unknown identifier 'Circ'", "Did you mean 'Circle'?"),
                       diagnostic(9, 1, "Expected ')' but found '}'", "Add a closing ')' before the '}'.")});
    const auto& features = std::get<N::DodiDocument>(parsed.document->value()).features;
    ASSERT_EQ(features.size(), 2u);
    const auto& a = std::get<N::DodiSketch>(features[0]->value());
    const auto& b = std::get<N::DodiSketch>(features[1]->value());
    ASSERT_EQ(a.profiles.size(), 1u);
    // The broken statement leaves a placeholder in its place, so the number and order of the
    // statements are kept.
    ASSERT_EQ(a.profiles[0].size(), 1u);
    EXPECT_TRUE(a.profiles[0][0]->is<N::ErrorPlaceholder>());
    // Recovery stops early enough for the sketch's own brace to close it, so the operation after
    // that brace is still read.
    ASSERT_NE(a.operation, nullptr);
    EXPECT_EQ(std::get<N::DodiExtrude>(a.operation->value()).name, "E1");
    // The good statement before the broken one survives, followed by the placeholder.
    ASSERT_EQ(b.profiles.at(0).size(), 2u);
    EXPECT_TRUE(b.profiles[0][1]->is<N::ErrorPlaceholder>());
    ASSERT_NE(b.operation, nullptr);
    EXPECT_EQ(std::get<N::DodiExtrude>(b.operation->value()).height, 3);

    // Goes from diagnostics to the full report, which needs the same source text that was parsed
    // to quote its lines.
    EXPECT_EQ(DSLDiagnosticFormatter::format(parsed.diagnostics, twoErrors),
              languagetest::twoBrokenSketchesReport);
}

TEST(DSLParser, CarriageReturnLineFeedTextGivesTheSameReport) {
    const std::string crlf = languagetest::withCRLF(twoErrors);
    const Parsed lf = parse(twoErrors);
    const Parsed cr = parse(crlf);
    ASSERT_TRUE(cr.document);
    // Carriage returns must leave no trace in the tree, and below none in the report either. Each
    // report is made from its own text.
    EXPECT_EQ(*cr.document, *lf.document);
    ASSERT_EQ(cr.diagnostics.size(), lf.diagnostics.size());
    EXPECT_EQ(DSLDiagnosticFormatter::format(cr.diagnostics, crlf), DSLDiagnosticFormatter::format(lf.diagnostics, twoErrors));
}

// A broken sketch header: the body's statement keywords are met where "Sketch" is expected, each
// reported and stepped over, until the body's closing brace ends the document.
TEST(DSLParser, BrokenSketchHeaderCascade) {
    const std::string text =
        "Document(\"D\") {\n"
        "  Sketch(plane: .xy) {\n"
        "    Point(x: 0, y: 0)\n"
        "    Line(to: (1, 0))\n"
        "  }\n"
        "  Sketch(\"Later\", plane: .xy) { Circ() }\n"
        "}";
    const Parsed parsed = parse(text);
    ASSERT_TRUE(parsed.document);
    expectDiagnostics(parsed.diagnostics, {diagnostic(2, 10, "Expected sketch name string but found identifier 'plane'"),
                                           diagnostic(3, 1, "Expected Sketch but found identifier 'Point'"),
                                           diagnostic(3, 10, "Expected Sketch but found '('"),
                                           diagnostic(4, 1, "Expected Sketch but found identifier 'Line'"),
                                           diagnostic(4, 9, "Expected Sketch but found '('")});
    // Each of the five errors leaves one entry among the features.
    EXPECT_EQ(std::get<N::DodiDocument>(parsed.document->value()).features.size(), 5u);
}

TEST(DSLParser, HeaderErrorsAreThrownEvenWhenRecovering) {
    // Recovery works inside the document's block. Without a valid header there is no block to
    // resume in, so the error ends the parse and no document is returned.
    const Parsed parsed = parse("Document(Part) {}");
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(*parsed.error, PE::unexpectedToken("document name string", Token::identifier("Part")));
    EXPECT_TRUE(parsed.diagnostics.empty());
    // The sketch is complete here, and only the document's own brace is missing. That is thrown
    // too, since no input is left to resume with.
    const Parsed unclosed = parse("Document(\"D\") { Sketch(\"S\", plane: .xy) {}");
    ASSERT_TRUE(unclosed.error);
    EXPECT_EQ(*unclosed.error, PE::unexpectedToken("'}'", Token::eof()));
}

TEST(DSLParser, DiagnosticAtTheEndCarriesTheEofSpan) {
    const std::string text = "Document(\"D\") { Sketch(\"S\", plane: .xy) { Line(to: (1, 0)";
    const Parsed parsed = parse(text);
    ASSERT_TRUE(parsed.error);
    // Three closings are missing. The line's parenthesis and the sketch's brace are collected, and
    // the document's brace is the error that is thrown.
    ASSERT_EQ(parsed.diagnostics.size(), 2u);
    EXPECT_EQ(parsed.diagnostics[0].message, "Expected ')' but found end of input");
    EXPECT_EQ(parsed.diagnostics[1].message, "Expected '}' but found end of input");
    // The end-of-input token is the last one, so a problem at the end still has a position to
    // point to.
    EXPECT_EQ(parsed.diagnostics[0].span, DSLLexer(text).tokenizeLocated().tokens.back().span);
}

// Holds just the suggested word; the loop below builds the full sentence. An empty hint means that
// no suggestion may be made.
struct HintCase {
    std::string word;
    std::optional<std::string> hint;
};

TEST(DSLParser, SuggestionsForUnknownWords) {
    // Suggestions ignore case and accept shortened or lengthened words, but they do not repair
    // spelling: Circel has two letters swapped, Pont lacks one, and both get none. The short forms
    // C and cl both lead to Circle, not Close. Sketch is suggested for itself, because it is a
    // known word in a place where it does not belong.
    const std::vector<HintCase> cases = {
        {"Circ", "Circle"},     {"Rect", "Rectangle"}, {"Lines", "Line"},    {"Doc", "Document"},
        {"extrud", "extrude"},  {"Extrude", "extrude"}, {"Fillet", "fillet"}, {"C", "Circle"},
        {"cl", "Circle"},       {"Sketch", "Sketch"},  {"Circel", {}},       {"Pont", {}},
        {"Polygon", {}},        {"x", {}},
    };
    for (const HintCase& c : cases) {
        // The argument list after the word must be skipped with it, or it would add a second
        // diagnostic and fail the count below.
        const Parsed parsed = parse(inSketch(c.word + "(1)"));
        ASSERT_EQ(parsed.diagnostics.size(), 1u) << c.word;
        EXPECT_EQ(parsed.diagnostics[0].message, "Unknown identifier '" + c.word + "'");
        const std::optional<std::string> hint =
            c.hint ? std::optional<std::string>("Did you mean '" + *c.hint + "'?") : std::nullopt;
        EXPECT_EQ(parsed.diagnostics[0].hint, hint) << c.word;
    }
    // The closing-brace hint applies to every expected text holding the other bracket.
    const Parsed preset = parse("Document(\"D\") { Sketch(\"S\", plane: .}");
    ASSERT_EQ(preset.diagnostics.size(), 1u);
    // The expected text here is "plane preset (xy, xz, yz)", which contains a closing parenthesis,
    // and a brace was found, so the hint appears although no parenthesis is open.
    EXPECT_EQ(preset.diagnostics[0].hint, "Add a closing ')' before the '}'.");
    const Parsed group = parse(inSketch("Group { Line(to: (1, 0)) )"));
    ASSERT_FALSE(group.diagnostics.empty());
    EXPECT_EQ(group.diagnostics[0].message, "Expected profile element (Point, Line, Arc, Close, Group) but found ')'");
    // This expected text also contains a closing parenthesis, but the token found is not a brace,
    // so there is no hint.
    EXPECT_EQ(group.diagnostics[0].hint, std::nullopt);
    const Parsed closeGroup = parse(inSketch("Group { Line(to: (1, 0)) --- }"));
    ASSERT_FALSE(closeGroup.diagnostics.empty());
    // A separator divides the profiles of a sketch, not the content of a group, so inside a group
    // the closing brace is due.
    EXPECT_EQ(closeGroup.diagnostics[0].message, "Expected '}' but found '---'");
}

// Puts one line statement inside the given number of groups. The pieces carry their own spacing or
// line breaks, so the caller decides how the groups fall on lines.
std::string nestedGroups(int depth, const std::string& open, const std::string& close) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += open;
    body += "Line(to: (1, 0))";
    for (int i = 0; i < depth; ++i) body += close;
    return body;
}

TEST(DSLParser, GroupsNestUpTo256Deep) {
    // Exactly at the limit: the 256th group must still be read without complaint.
    const Parsed allowed = parse(inSketch(nestedGroups(256, "Group { ", " }")));
    ASSERT_TRUE(allowed.document);
    EXPECT_TRUE(allowed.diagnostics.empty());

    // One level more: the innermost group is skipped whole and reported once, where it ends.
    const std::string text = inSketch(nestedGroups(257, "Group {\n", "}\n"));
    const Parsed deeper = parse(text);
    ASSERT_TRUE(deeper.document);
    ASSERT_EQ(deeper.diagnostics.size(), 1u);
    EXPECT_EQ(deeper.diagnostics[0].message, "Nesting too deep");
    EXPECT_EQ(deeper.diagnostics[0].span->start.line, 3 + 256 + 1 + 1);
    EXPECT_EQ(deeper.diagnostics[0].span->start.column, 1);
    // Without a collector the same depth is an ordinary thrown error.
    const Parsed thrown = parse(text, false);
    ASSERT_TRUE(thrown.error);
    EXPECT_EQ(*thrown.error, PE::invalidSyntax("Nesting too deep"));
}

// Ten thousand unclosed groups, on separate lines and on one line: located errors, no crash.
TEST(DSLParser, TenThousandUnclosedGroups) {
    // The layout changes positions but not tokens, so both texts must behave alike, with spans on
    // one long line as well as on many short ones.
    for (const std::string separator : {"\n", " "}) {
        std::string text = "Document(\"D\") {" + separator + "Sketch(\"S\", plane: .xy) {" + separator;
        for (int i = 0; i < 10'000; ++i) text += "Group {" + separator;
        const Parsed parsed = parse(text);
        ASSERT_FALSE(parsed.diagnostics.empty());
        EXPECT_EQ(parsed.diagnostics[0].message, "Nesting too deep");
        for (const DSLDiagnostic& d : parsed.diagnostics) EXPECT_TRUE(d.span);
        // Far below the 10,000 groups: the groups past the limit must not be reported one by one,
        // while there is room for a missing brace at each of the 256 accepted levels.
        EXPECT_LE(parsed.diagnostics.size(), 300u);
        // The document's brace is missing as well, so the parse ends with a thrown error after
        // collecting.
        EXPECT_TRUE(parsed.error);
    }
}

TEST(DSLParser, LongModifierChainsAndLargeNumbers) {
    std::string chain = "Line(to: (1, 0))";
    // Modifiers are not nesting in the text, so the group limit does not apply, yet the tree
    // becomes 100,000 levels deep.
    for (int i = 0; i < 100'000; ++i) chain += ".fillet(1)";
    const Parsed parsed = parse(inSketch(chain));
    ASSERT_TRUE(parsed.document);
    EXPECT_TRUE(parsed.diagnostics.empty());
    // A second parse gives separate nodes, so the comparison cannot be settled by finding the same
    // pointers. It has to walk both chains to the end without running out of stack.
    const Parsed again = parse(inSketch(chain));
    EXPECT_EQ(*parsed.document, *again.document);

    // 400 sevens are too large for a double, so the coordinate is not a number token. Unlike the
    // similar case in the error table, this one has a collector, so the document is still
    // returned.
    const std::string text = inSketch("Line(to: (" + std::string(400, '7') + ", 0))");
    const Parsed large = parse(text);
    ASSERT_TRUE(large.document);
    ASSERT_EQ(large.diagnostics.size(), 1u);
    EXPECT_EQ(large.diagnostics[0].message, "Expected number but found identifier '7'");
    EXPECT_EQ(large.diagnostics[0].span->start.line, 3);
}

}  // namespace
}  // namespace zintrel
