// The language's error catalogue: long and short texts, number text and the diagnostic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ZintrelCore/Language/DSLError.hpp"

namespace zintrel {
namespace {

using E = DSLError;

// A value very close to a whole number prints without a fraction, so 3.0000000001 gives "3" and
// -2.9999999999 gives "-3". The other finite values print with four decimals, so 2.5 gives
// "2.5000". The message texts further down show the same two forms, so a change of format here
// changes them too.
TEST(DSLError, FormatOfNumbers) {
    // The edge rows matter most. Negative zero must lose its sign, and infinity and NaN must come
    // out as words. 9223372036854775808 is 2^63, one past the largest signed 64-bit integer, so
    // whole values cannot simply be cast to that type for printing: in C++ converting an
    // out-of-range double to an integer is undefined. Its negative is the lowest value that still
    // fits.
    const std::vector<std::pair<double, std::string>> cases = {
        {10, "10"},
        {2.5, "2.5000"},
        {3.0000000001, "3"},
        {-2.5, "-2.5000"},
        {-3, "-3"},
        {-2.9999999999, "-3"},
        {-0.0, "0"},
        {0.1, "0.1000"},
        {1e20, "100000000000000000000"},
        {-1e19, "-10000000000000000000"},
        {9223372036854775808.0, "9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(E::format(value), text) << value;
    // Large whole values are written out in full, without an exponent: 1e300 has 301 digits. Just
    // the length is compared, because the double nearest to 1e300 is not exactly a one followed by
    // zeros.
    EXPECT_EQ(E::format(1e300).size(), 301u);
}

// The lookup is case-sensitive. "extrude" finds a written example, while "Extrude" matches nothing
// and falls back to the name followed by "(...)". The examples for extrude and revolve start with
// a dot because they are called on something; the one for Arc stands alone.
TEST(DSLError, ExamplesByExactName) {
    EXPECT_EQ(E::exampleForFunction("extrude"), ".extrude(\"Body\", height: 10)");
    EXPECT_EQ(E::exampleForFunction("Extrude"), "Extrude(...)");
    EXPECT_EQ(E::exampleForFunction("Arc"), "Arc(to: (10, 0), radius: 5, direction: .clockwise)");
    EXPECT_EQ(E::exampleForFunction("revolve"), ".revolve(\"Body\", axis: ((0, 0, 0), (0, 0, 1)))");
}

struct TextCase {
    DSLError error;
    // Compared with both errorDescription() and what(), so the two must give the same text.
    std::string longText;
    // Compared with diagnosticMessage(), the one-line text that toDiagnostic() also uses as its
    // message.
    std::string shortText;
};

// Row order is part of the check: row i must hold the error whose caseIndex() is i. A new error
// case therefore needs its row at the same position here, or the rows after it fail as well.
TEST(DSLError, LongAndShortTexts) {
    // The names are given without a dot. The message adds the dots and the commas, giving ".xy,
    // .xz, .yz".
    const std::vector<std::string> planes = {"xy", "xz", "yz"};
    // Numbers in the texts follow two rules. Coordinates, radii and chord lengths drop the
    // fraction when whole, as in (10, 0) next to (10.5000, 0), but a gap keeps its four decimals
    // even when whole, so the gap of 1 in ProfileNotClosed reads "1.0000". InvalidArcRadius takes
    // segment, radius, minimum, then chord: 2, 3, 5, 10, where the minimum is half the chord, 10 /
    // 2 = 5. The short text of InvalidSyntax is the bare message, while InvalidOperation and
    // BuildError keep their prefix.
    const std::vector<TextCase> cases = {
        {E(E::UnterminatedString{3, 4}),
         "Unterminated string literal at line 3, column 4.\n\nString literals must be enclosed in double quotes:\n"
         "  Document(\"My Part\") { ... }\n\nTo fix: Add a closing quote to the string.",
         "Unterminated string literal"},
        {E(E::UnexpectedCharacter{"#", 1, 2}),
         "Unexpected character '#' at line 1, column 2.\n\nValid characters include: letters, numbers, quotes, "
         "parentheses, braces, commas, colons, and dots.",
         "Unexpected character '#'"},
        {E(E::UnexpectedToken{"')'", "'}'", 4, 9}),
         "Unexpected token at line 4, column 9.\nExpected ')', but found '}'.\n\nCheck the syntax and ensure all "
         "brackets, parentheses, and quotes are properly matched.",
         "Expected ')', found '}'"},
        {E(E::UnexpectedEndOfInput{"'}'"}),
         "Unexpected end of input.\nExpected '}' to complete the expression.\n\nTo fix: Add the missing '}' at the "
         "end.",
         "Unexpected end of input, expected '}'"},
        {E(E::MissingArgument{"Circle", "radius"}),
         "Missing required argument 'radius' for Circle.\n\nExample usage:\n  Circle(center: (0, 0), radius: 5)",
         "Missing required argument 'radius' for Circle"},
        {E(E::UnknownIdentifier{"Circ"}),
         "Unknown identifier 'Circ'.\n\nValid identifiers include:\n  - Document, Sketch, Group\n  - Point, Line, "
         "Arc, Circle, Rectangle, Close\n  - .extrude(), .revolve(), .fillet(), .chamfer()\n  - .xy, .xz, .yz (plane "
         "presets)\n  - .deg(), .rad() (angles)\n  - .clockwise, .counterclockwise (arc directions)",
         "Unknown identifier 'Circ'"},
        {E(E::InvalidSyntax{"Nesting too deep"}), "Syntax error: Nesting too deep", "Nesting too deep"},
        {E(E::InvalidPlanePreset{"xw", planes}),
         "Invalid plane preset '.xw'.\n\nValid plane presets are: .xy, .xz, .yz\n\nFor custom planes, use the tuple "
         "syntax:\n  plane: (origin: (0, 0, 10), normal: (0, 0, 1), xAxis: (1, 0, 0))",
         "Invalid plane preset '.xw'"},
        {E(E::InvalidArcDirection{"cw", {"clockwise", "counterclockwise"}}),
         "Invalid arc direction '.cw'.\n\nValid arc directions are: .clockwise, .counterclockwise\n\nExample:\n  "
         "Arc(to: (10, 0), radius: 5, direction: .clockwise)",
         "Invalid arc direction '.cw'"},
        {E(E::DuplicateFeatureName{"Base"}),
         "Duplicate feature name 'Base'.\n\nEach feature (Sketch, extrude, revolve) must have a unique name.\n\nTo "
         "fix: Rename one of the features with the duplicate name.",
         "Duplicate feature name 'Base'"},
        {E(E::InvalidNumber{"1.2.3", "height"}),
         "Invalid number '1.2.3' in height.\n\nNumbers must be valid decimal values (e.g., 5, -3.14, 0.5).",
         "Invalid number '1.2.3' in height"},
        {E(E::InvalidAngle{"too big"}),
         "Invalid angle: too big\n\nAngles can be specified as:\n  - .deg(90) for degrees\n  - .rad(1.57) for radians",
         "Invalid angle: too big"},
        {E(E::EmptyProfile{"Base"}),
         "Profile in sketch \"Base\" has no segments.\n\nA sketch must contain at least one path segment (Line, Arc, "
         "Circle, etc.).\n\nExample:\n  Sketch(\"Base\", plane: .xy) {\n      Point(x: 0, y: 0)\n      Line(to: (10, "
         "0))\n      Line(to: (10, 10))\n      Close()\n  }",
         "Profile in sketch \"Base\" has no segments"},
        {E(E::ProfileNotContinuous{"Base", 2, 0.5, {10, 0}, {10.5, 0}}),
         "Profile in sketch \"Base\" is not continuous.\nGap of 0.5000 at segment 2.\nSegment ends at (10, 0) but next "
         "segment starts at (10.5000, 0).\n\nTo fix: Ensure each segment starts where the previous segment ends.\nThe "
         "Line/Arc 'to' point should match the next segment's starting position.",
         "Profile in sketch \"Base\" is not continuous at segment 2"},
        {E(E::ProfileNotClosed{"Base", 1, {10, 1}, {10, 0}}),
         "Profile in sketch \"Base\" is not closed.\nGap of 1.0000 between last point (10, 1) and first point (10, "
         "0).\n\nTo fix: Use Close() to automatically close the profile, or add a Line segment:\n  Line(to: (10, 0))",
         "Profile in sketch \"Base\" is not closed"},
        {E(E::InvalidArcRadius{"Base", 2, 3, 5, 10}),
         "Invalid arc in sketch \"Base\" at segment 2.\nRadius 3 is too small for the chord length 10.\nMinimum radius "
         "required: 5.\n\nTo fix: Increase the radius to at least 5:\n  Arc(to: (...), radius: 5, direction: ...)",
         "Arc radius 3 too small in sketch \"Base\" at segment 2, minimum: 5"},
        {E(E::SketchNotFound{"abc"}),
         "Sketch with ID 'abc' not found.\n\nEnsure the sketch is defined before referencing it in an extrude or "
         "revolve operation.",
         "Sketch 'abc' not found"},
        {E(E::InvalidOperation{"x"}), "Invalid operation: x", "Invalid operation: x"},
        {E(E::BuildError{"x"}), "Build error: x", "Build error: x"},
    };
    // Stops the test on a mismatch, since the loop uses the row number as an index into caseNames.
    // It also makes a case without a row fail.
    ASSERT_EQ(cases.size(), E::caseNames.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TextCase& c = cases[i];
        // Ties the row to the declared order; without it a swapped pair of rows would be reported
        // under the wrong case name.
        EXPECT_EQ(c.error.caseIndex(), i);
        EXPECT_EQ(c.error.errorDescription(), c.longText) << E::caseNames[i];
        EXPECT_EQ(c.error.diagnosticMessage(), c.shortText) << E::caseNames[i];
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(c.error.what(), c.longText.c_str());
    }
}

// Three cases carry a line and a column, and these become the span of the diagnostic. The other
// two tried here carry no position and must leave the span empty rather than point at a made-up
// place.
TEST(DSLError, ToDiagnosticIsLocatedOnlyForLexicalCases) {
    // The errors hold a line and a column but no offset, so the offset is expected to be 0. The
    // span starts and ends at this one point.
    const SourceLocation at{4, 9, 0};
    EXPECT_EQ(E(E::UnexpectedToken{"')'", "'}'", 4, 9}).toDiagnostic(),
              (DSLDiagnostic{DSLDiagnostic::Severity::error, SourceSpan{at, at}, "Expected ')', found '}'", {}}));
    EXPECT_EQ(E(E::UnterminatedString{4, 9}).toDiagnostic().span, (SourceSpan{at, at}));
    EXPECT_EQ(E(E::UnexpectedCharacter{"#", 4, 9}).toDiagnostic().span, (SourceSpan{at, at}));
    // The whole diagnostic is compared: error severity, no span, the short text as message and an
    // empty last member.
    EXPECT_EQ(E(E::BuildError{"x"}).toDiagnostic(),
              (DSLDiagnostic{DSLDiagnostic::Severity::error, std::nullopt, "Build error: x", {}}));
    // Running out of input is found while parsing, yet this case stores just the expected text, so
    // there is no position to report.
    EXPECT_EQ(E(E::UnexpectedEndOfInput{"x"}).toDiagnostic().span, std::nullopt);
}

}  // namespace
}  // namespace zintrel
