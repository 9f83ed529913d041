// validateDSL as the assistant's tools see it: texts that build and evaluate into solids of the
// expected volume, located reports of broken texts, a part that builds but does not evaluate, and the
// same outcomes with CR LF line ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/Validation.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::validationtests {
namespace {

using namespace languagetest;

// Enters the expected volumes below, where each rounded corner of radius r takes r²(1 − π/4) off
// the area.
constexpr double pi = std::numbers::pi;

// An error at every word of one long line: each block repeats the line, so the report stays
// bounded only because the collector keeps the first hundred diagnostics.
TEST(ValidateDSL, ReportOfALongLineFullOfErrorsStaysBounded) {
    // Both braces stay open and the line grows to about 100,000 characters. With a copy of the
    // line for each of 20,000 errors, the report would reach some 2 GB.
    std::string line = "Document(\"D\") { Sketch(\"S\", plane: .xy) {";
    for (int i = 0; i < 20'000; ++i) line += " Line";
    const ValidationResult result = validateDSL(line);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.diagnostics.empty());
    EXPECT_LE(result.diagnostics.size(), DiagnosticCollector::maximumDiagnostics);
    // A block holds its message, the line and a caret indented by up to the line's length, so
    // about two line lengths. The factor 3, the 200 characters and the extra block are slack.
    EXPECT_LE(result.formattedOutput.size(), (DiagnosticCollector::maximumDiagnostics + 1) * 3 * (line.size() + 200));
    EXPECT_EQ(result.formattedOutput, DSLDiagnosticFormatter::format(result.diagnostics, line));
}

TEST(ValidateDSL, ChecksAsTheAssistantSeesThem) {
    for (const bool crlf : {false, true}) {
        // The expected strings below are the same in both passes, so a carriage return must not
        // show up in a quoted line or shift a column.
        const auto text = [&](const std::string& t) { return crlf ? withCRLF(t) : t; };

        const ValidationResult empty = validateDSL("");
        EXPECT_FALSE(empty.success);
        EXPECT_FALSE(empty.document);
        ASSERT_EQ(empty.diagnostics.size(), 1u);
        // Empty text still counts as one line: the quoted line is blank, and the caret stands
        // after the five-character gutter " 1 | ", which is column 1.
        EXPECT_EQ(empty.formattedOutput, "error [line 1, col 1]: Expected Document, but found end of input\n 1 | \n     ^");

        const ValidationResult broken = validateDSL(text(twoBrokenSketches));
        EXPECT_FALSE(broken.success);
        EXPECT_FALSE(broken.document);
        // Building goes on after the syntax errors and trips over the placeholders they left.
        // These build errors have no location, so they print without line, column or quoted text;
        // a blank line separates blocks and none follows the last.
        EXPECT_EQ(broken.formattedOutput,
                  twoBrokenSketchesReport +
                      "\n\nerror: Build error: Unexpected profile node type: errorPlaceholder\n\n"
                  "error: Build error: Unexpected profile node type: errorPlaceholder");
        // The formatter quotes lines from the text it is given, so it needs the very text that was
        // validated, line ends included.
        EXPECT_EQ(broken.formattedOutput, DSLDiagnosticFormatter::format(broken.diagnostics, text(twoBrokenSketches)));

        const ValidationResult good = validateDSL(text(document(sketch("Point(x: 0, y: 0)\nLine(to: (10, 0))\nLine(to: "
                                                                      "(10, 10))\nClose()",
                                                                      "\n  .extrude(\"E\", height: 1)"))));
        EXPECT_TRUE(good.success);
        EXPECT_TRUE(good.diagnostics.empty());
        EXPECT_EQ(good.formattedOutput, "");
        ASSERT_TRUE(good.document);
        // The sketch and its extrusion count as separate features.
        EXPECT_EQ(good.document->features.size(), 2u);

        // The 10,000 groups are never closed, yet the first report must be about the depth and not
        // about a missing brace: the parser has to give up on the way down, before recursion can
        // use up the stack.
        const std::string deep = "Document(\"D\") {\n  Sketch(\"S\", plane: .xy) {\n" +
                                 [] {
                                     std::string g;
                                     for (int i = 0; i < 10'000; ++i) g += "Group {\n";
                                     return g;
                                 }();
        const ValidationResult nested = validateDSL(text(deep));
        EXPECT_FALSE(nested.success);
        ASSERT_FALSE(nested.diagnostics.empty());
        EXPECT_EQ(nested.diagnostics[0].message, "Nesting too deep");
        EXPECT_TRUE(nested.diagnostics[0].span);

        // 400 nines lie far above the largest double, about 1.8e308, so the radius cannot be
        // represented. The failure must be a located diagnostic; its wording is left open.
        const ValidationResult large =
            validateDSL(text(document(sketch("Circle(center: (0, 0), radius: " + std::string(400, '9') + ")"))));
        EXPECT_FALSE(large.success);
        ASSERT_FALSE(large.diagnostics.empty());
        EXPECT_TRUE(large.diagnostics[0].span);
    }
}

// The total volume of the solids a validated text's part evaluates to.
double evaluatedVolume(const ValidationResult& result) {
    // NAN fails every EXPECT_NEAR, so a missing document cannot pass for a volume of zero.
    if (!result.document) return NAN;
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(*result.document);
    double volume = 0;
    // Bodies are ids that are looked up in the store of the same evaluation, so both come from the
    // one result.
    for (const ShapeID& body : evaluated.bodies) volume += solidtest::signedVolume(*evaluated.store, body);
    return volume;
}

struct VolumeCase {
    const char* name;
    std::string text;
    // Zero marks a text that has to validate but has no solid to measure.
    double volume;
};

TEST(ValidateDSL, TextsEvaluateToTheirSolids) {
    const auto extruded = [](const std::string& body, double height) {
        // The body brings its own indentation. std::to_string writes six decimals, so a height of
        // 2 reaches the parser as 2.000000.
        return "Document(\"D\") {\n  Sketch(\"S\", plane: .xy) {\n" + body + "\n  }\n  .extrude(\"E\", height: " +
               std::to_string(height) + ")\n}";
    };
    // Areas by hand: 10 × 6 with four fillets of radius 1 leaves 60 − 4 + π = 56 + π. On the 10 ×
    // 3 rectangle two fillets of 1.6 need 3.2 along the short side, so only two corners are
    // rounded. The square loses 4 − π at its one corner, leaving 96 + π.
    const std::vector<VolumeCase> cases = {
        {"sample with hole", printedSample, (50 - pi) * 10},
        {"sample without hole", printedSampleWithoutHole, 500},
        {"filleted rectangle", extruded("    Rectangle(center: (0, 0), width: 10, height: 6).fillet(1)", 2),
         (56 + pi) * 2},
        {"rectangle with two corners rounded", extruded("    Rectangle(center: (0, 0), width: 10, height: 3).fillet(1.6)", 2),
         (30 - 2 * 1.6 * 1.6 * (1 - pi / 4)) * 2},
        {"square with one printed fillet",
         extruded("    Point(x: 0, y: 0)\n    Line(to: (10, 0))\n    Line(to: (10, 10)).fillet(2)\n    Line(to: (0, "
                  "10))\n    Close()",
                  1),
         96 + pi},
        {"sketch without operation", "Document(\"D\") { Sketch(\"S\", plane: .xy) { Circle(center: (0, 0), radius: 1) } }",
         0},
    };
    for (const bool crlf : {false, true}) {
        for (const VolumeCase& c : cases) {
            const std::string text = crlf ? withCRLF(c.text) : c.text;
            const ValidationResult result = validateDSL(text);
            EXPECT_TRUE(result.success) << c.name << crlf << "\n" << result.formattedOutput;
            EXPECT_TRUE(result.diagnostics.empty()) << c.name;
            EXPECT_EQ(result.formattedOutput, "") << c.name;
            ASSERT_TRUE(result.document) << c.name;
            // The tolerance is relative, so a zero volume would also demand an exact match.
            if (c.volume == 0) continue;
            EXPECT_NEAR(evaluatedVolume(result), c.volume, 1e-9 * c.volume) << c.name << crlf;
        }
    }
    // Picks the filleted rectangle by position, so reordering the cases breaks this check. Four
    // sides and four arcs make eight segments. The loop has already asserted that this text yields
    // a document.
    const ValidationResult rounded = validateDSL(cases[2].text);
    EXPECT_EQ(rounded.document->features[0].sketch()->segments().size(), 8u);
}

// A part that builds but does not evaluate keeps its document; the one diagnostic stands at the
// feature's call.
TEST(ValidateDSL, EvaluationFailuresPointAtTheirFeature) {
    // The two axis points coincide, so the axis has no direction and the revolve cannot be carried
    // out, though the text itself is well formed.
    const std::string text =
        "Document(\"D\") {\n"
        "  Sketch(\"Profile\", plane: .xz) {\n"
        "    Rectangle(center: (5, 0), width: 2, height: 2)\n"
        "  }\n"
        "    .revolve(\"Turn\", axis: ((0, 0, 0), (0, 0, 0)))\n"
        "}";
    for (const bool crlf : {false, true}) {
        const std::string source = crlf ? withCRLF(text) : text;
        const ValidationResult result = validateDSL(source);
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.document);
        EXPECT_EQ(result.document->features.size(), 2u);
        ASSERT_EQ(result.diagnostics.size(), 1u);
        const DSLDiagnostic& d = result.diagnostics[0];
        EXPECT_EQ(d.severity, DSLDiagnostic::Severity::error);
        const SourceLocation at{5, 5, 0};
        EXPECT_EQ(d.span, (SourceSpan{at, at}));
        EXPECT_TRUE(d.message.starts_with("Revolve \"Turn\" failed: ")) << d.message;
        EXPECT_EQ(result.formattedOutput, DSLDiagnosticFormatter::format(result.diagnostics, source));
        EXPECT_TRUE(result.formattedOutput.ends_with(" 5 |     .revolve(\"Turn\", axis: ((0, 0, 0), (0, 0, 0)))\n"
                                                     "         ^"))
            << result.formattedOutput;
    }
}

TEST(ValidateDSL, EvaluationErrorsBecomeDiagnostics) {
    const std::string source = "  Sketch(\"A\") {\n  }\n    .extrude(\"a\\\"b\", height: 0)\n";
    const DSLDiagnostic named = toDiagnostic(DOdi::EvaluationError::extrudeFailed("a\"b", "flat"), source);
    const SourceLocation at{3, 5, 0};
    EXPECT_EQ(named.span, (SourceSpan{at, at}));
    EXPECT_EQ(named.message, "Extrude \"a\"b\" failed: flat");
    EXPECT_FALSE(named.hint);
    // No call in the source carries this name, so the diagnostic is still made but has no place to
    // point at.
    EXPECT_FALSE(toDiagnostic(DOdi::EvaluationError::booleanFailed("other", "x"), source).span);
    const DSLDiagnostic none = toDiagnostic(DOdi::EvaluationError::noBodyFeatures(), source);
    EXPECT_FALSE(none.span);
    EXPECT_EQ(none.message, "Document has no body-producing features (extrude, revolve, etc.)");
}

}  // namespace
}  // namespace zintrel::validationtests
