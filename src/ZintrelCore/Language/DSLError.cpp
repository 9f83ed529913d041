// Texts of the language's errors.
#include "ZintrelCore/Language/DSLError.hpp"

#include <cmath>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

// The gap distances print with four decimals always.
std::string fourDecimals(double value) { return formatFixed(value, 4); }

// Lists the allowed values with the leading dot the language writes: "xy" and "xz" become ".xy,
// .xz". The stored options must come without the dot, and an empty list gives an empty text.
std::string optionsText(const std::vector<std::string>& options) {
    std::string text;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) text += ", ";
        text += "." + options[i];
    }
    return text;
}

// Builds the full, multi-line text with advice on how to repair the input; diagnosticMessage gives
// the short form of the same errors. It is a free function on the bare value because the
// constructor needs the text before the DSLError object exists.
std::string longDescription(const DSLError::Value& value) {
    using E = DSLError;
    // Coordinates, radii and lengths go through DSLError::format, so whole values print without
    // decimals; gap distances use fourDecimals instead. A gap of 2 reads "2.0000" beside a
    // coordinate of "2".
    const auto F = [](double v) { return DSLError::format(v); };
    const auto I = [](std::int64_t v) { return std::to_string(v); };
    // std::visit requires a handler for each alternative of the variant and one common return
    // type. A new error kind therefore fails to compile until it has a text both here and in
    // diagnosticMessage.
    return std::visit(
        Overloaded{
            [&](const E::UnterminatedString& e) {
                // The line and column are printed as stored, without an offset, so whoever raises
                // the error decides whether counting starts at 0 or 1.
                return "Unterminated string literal at line " + I(e.line) + ", column " + I(e.column) +
                       ".\n\nString literals must be enclosed in double quotes:\n  Document(\"My Part\") { ... }\n\n"
                       "To fix: Add a closing quote to the string.";
            },
            [&](const E::UnexpectedCharacter& e) {
                // The character is held as a string and is appended as it stands, without
                // escaping, so a control character would reach the message unchanged.
                return "Unexpected character '" + e.character + "' at line " + I(e.line) + ", column " + I(e.column) +
                       ".\n\nValid characters include: letters, numbers, quotes, parentheses, braces, commas, colons, "
                       "and dots.";
            },
            [&](const E::UnexpectedToken& e) {
                // The expected and found texts are inserted without quotes, so each must already
                // read as a finished phrase, including any quotes around a symbol.
                return "Unexpected token at line " + I(e.line) + ", column " + I(e.column) + ".\nExpected " +
                       e.expected + ", but found " + e.found +
                       ".\n\nCheck the syntax and ensure all brackets, parentheses, and quotes are properly matched.";
            },
            [&](const E::UnexpectedEndOfInput& e) {
                // The expected text appears twice, after "Expected" and after "Add the missing",
                // so it has to be worded to fit both sentences.
                return "Unexpected end of input.\nExpected " + e.expected +
                       " to complete the expression.\n\nTo fix: Add the missing " + e.expected + " at the end.";
            },
            [&](const E::MissingArgument& e) {
                // The usage line is looked up by the function's name: a missing 'radius' for
                // Circle is followed by the complete Circle example. Functions without an entry
                // get a generic form.
                return "Missing required argument '" + e.argument + "' for " + e.function +
                       ".\n\nExample usage:\n  " + DSLError::exampleForFunction(e.function);
            },
            [&](const E::UnknownIdentifier& e) {
                // The list of identifiers is fixed text, not derived from the parser, so it has to
                // be kept in step by hand when the language gains a word.
                return "Unknown identifier '" + e.name +
                       "'.\n\nValid identifiers include:\n  - Document, Sketch, Group\n  - Point, Line, Arc, Circle, "
                       "Rectangle, Close\n  - .extrude(), .revolve(), .fillet(), .chamfer()\n  - .xy, .xz, .yz (plane "
                       "presets)\n  - .deg(), .rad() (angles)\n  - .clockwise, .counterclockwise (arc directions)";
            },
            [&](const E::InvalidSyntax& e) { return "Syntax error: " + e.message; },
            [&](const E::InvalidPlanePreset& e) {
                // The dot is put in front here, so the stored value must be the bare word: "xw"
                // prints as '.xw'. The valid options come with the error, whereas the tuple
                // example is fixed.
                return "Invalid plane preset '." + e.value + "'.\n\nValid plane presets are: " +
                       optionsText(e.validOptions) +
                       "\n\nFor custom planes, use the tuple syntax:\n  plane: (origin: (0, 0, 10), normal: (0, 0, 1), "
                       "xAxis: (1, 0, 0))";
            },
            [&](const E::InvalidArcDirection& e) {
                // Follows the same convention as the plane presets: value and options are stored
                // without their dot.
                return "Invalid arc direction '." + e.value + "'.\n\nValid arc directions are: " +
                       optionsText(e.validOptions) +
                       "\n\nExample:\n  Arc(to: (10, 0), radius: 5, direction: .clockwise)";
            },
            [&](const E::DuplicateFeatureName& e) {
                return "Duplicate feature name '" + e.name +
                       "'.\n\nEach feature (Sketch, extrude, revolve) must have a unique name.\n\nTo fix: Rename one "
                       "of the features with the duplicate name.";
            },
            [&](const E::InvalidNumber& e) {
                // The value is kept as text, since the input could not be read as a number. The
                // context completes the phrase after "in".
                return "Invalid number '" + e.value + "' in " + e.context +
                       ".\n\nNumbers must be valid decimal values (e.g., 5, -3.14, 0.5).";
            },
            [&](const E::InvalidAngle& e) {
                return "Invalid angle: " + e.message +
                       "\n\nAngles can be specified as:\n  - .deg(90) for degrees\n  - .rad(1.57) for radians";
            },
            [&](const E::EmptyProfile& e) {
                // The sketch's own name is repeated in the example, so the suggested code matches
                // the user's sketch and not a placeholder.
                return "Profile in sketch \"" + e.sketchName +
                       "\" has no segments.\n\nA sketch must contain at least one path segment (Line, Arc, Circle, "
                       "etc.).\n\nExample:\n  Sketch(\"" +
                       e.sketchName +
                       "\", plane: .xy) {\n      Point(x: 0, y: 0)\n      Line(to: (10, 0))\n      Line(to: (10, "
                       "10))\n      Close()\n  }";
            },
            [&](const E::ProfileNotContinuous& e) {
                // expectedStart is the end of the previous segment and actualStart the start of
                // the next. Ends at (10, 0) and (10, 0.5) with a gap of 0.5 print as "Gap of
                // 0.5000", "(10, 0)" and "(10, 0.5000)".
                return "Profile in sketch \"" + e.sketchName + "\" is not continuous.\nGap of " +
                       fourDecimals(e.gapDistance) + " at segment " + I(e.segmentIndex) + ".\nSegment ends at (" +
                       F(e.expectedStart.x) + ", " + F(e.expectedStart.y) + ") but next segment starts at (" +
                       F(e.actualStart.x) + ", " + F(e.actualStart.y) +
                       ").\n\nTo fix: Ensure each segment starts where the previous segment ends.\nThe Line/Arc 'to' "
                       "point should match the next segment's starting position.";
            },
            [&](const E::ProfileNotClosed& e) {
                // The first point is printed twice: once to describe the gap, and once as the
                // target of the Line that would close it.
                return "Profile in sketch \"" + e.sketchName + "\" is not closed.\nGap of " +
                       fourDecimals(e.gapDistance) + " between last point (" + F(e.lastPoint.x) + ", " +
                       F(e.lastPoint.y) + ") and first point (" + F(e.firstPoint.x) + ", " + F(e.firstPoint.y) +
                       ").\n\nTo fix: Use Close() to automatically close the profile, or add a Line segment:\n  "
                       "Line(to: (" +
                       F(e.firstPoint.x) + ", " + F(e.firstPoint.y) + "))";
            },
            [&](const E::InvalidArcRadius& e) {
                // The minimum radius is taken from the error and not worked out here, so the code
                // that raises it must supply a value that fits the chord. For an arc through two
                // points that is half the chord: a chord of 10 needs at least 5.
                return "Invalid arc in sketch \"" + e.sketchName + "\" at segment " + I(e.segmentIndex) +
                       ".\nRadius " + F(e.radius) + " is too small for the chord length " + F(e.chordLength) +
                       ".\nMinimum radius required: " + F(e.minRadius) +
                       ".\n\nTo fix: Increase the radius to at least " + F(e.minRadius) +
                       ":\n  Arc(to: (...), radius: " + F(e.minRadius) + ", direction: ...)";
            },
            [&](const E::SketchNotFound& e) {
                return "Sketch with ID '" + e.sketchId +
                       "' not found.\n\nEnsure the sketch is defined before referencing it in an extrude or revolve "
                       "operation.";
            },
            [&](const E::InvalidOperation& e) { return "Invalid operation: " + e.message; },
            [&](const E::BuildError& e) { return "Build error: " + e.message; },
        },
        value);
}

}  // namespace

// The base class is initialised before value_, so the description is built from the intact value
// before it is moved from. Using value_ in the base initialiser would read a member that does not
// exist yet.
DSLError::DSLError(Value value) : ZintrelError(longDescription(value)), value_(std::move(value)) {}

// Whole numbers print without decimals and others with four: 10 gives "10", 2.5 gives "2.5000" and
// -2.5 gives "-2.5000".
std::string DSLError::format(double value) {
    const double whole = std::floor(value);
    // floor never exceeds the value, so the difference needs no absolute value: 5.0000000001
    // prints as "5". For NaN and the infinities the difference is NaN, the test fails, and they
    // skip the integer conversion.
    if (value - whole < 1e-9) {
        // Whole values past the 64-bit range print digit for digit instead of being converted.
        if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
            // The lower bound is inclusive because -2^63 fits the type, the upper one exclusive
            // because 2^63 does not; converting a double outside the range is undefined. Going
            // through an integer also turns -0.0 into "0".
            return std::to_string(static_cast<std::int64_t>(whole));
        }
        return formatFixed(whole, 0);
    }
    return formatFixed(value, 4);
}

// The match is exact and case-sensitive: the statements are capitalised, while extrude and revolve
// are written in lower case and without their dot, though their examples show it.
std::string DSLError::exampleForFunction(std::string_view name) {
    if (name == "Document") return "Document(\"My Part\") { ... }";
    if (name == "Sketch") return "Sketch(\"Base\", plane: .xy) { ... }";
    if (name == "Point") return "Point(x: 0, y: 0)";
    if (name == "Line") return "Line(to: (10, 0))";
    if (name == "Arc") return "Arc(to: (10, 0), radius: 5, direction: .clockwise)";
    if (name == "Circle") return "Circle(center: (0, 0), radius: 5)";
    if (name == "Rectangle") return "Rectangle(center: (0, 0), width: 10, height: 5)";
    if (name == "extrude") return ".extrude(\"Body\", height: 10)";
    if (name == "revolve") return ".revolve(\"Body\", axis: ((0, 0, 0), (0, 0, 1)))";
    // An unlisted name still gives a usable hint, for instance "Ellipse(...)".
    return std::string(name) + "(...)";
}

// Gives the short text for a diagnostic, without advice or examples. For the unterminated string,
// unexpected character and unexpected token it also leaves out the position, which toDiagnostic
// passes on separately as a span.
std::string DSLError::diagnosticMessage() const {
    using E = DSLError;
    const auto F = [](double v) { return DSLError::format(v); };
    const auto I = [](std::int64_t v) { return std::to_string(v); };
    // The first handler wraps its literal in std::string because a bare literal would return a
    // char pointer and break the common return type that std::visit needs.
    return std::visit(
        Overloaded{
            [&](const E::UnterminatedString&) { return std::string("Unterminated string literal"); },
            [&](const E::UnexpectedCharacter& e) { return "Unexpected character '" + e.character + "'"; },
            [&](const E::UnexpectedToken& e) { return "Expected " + e.expected + ", found " + e.found; },
            [&](const E::UnexpectedEndOfInput& e) { return "Unexpected end of input, expected " + e.expected; },
            [&](const E::MissingArgument& e) {
                return "Missing required argument '" + e.argument + "' for " + e.function;
            },
            [&](const E::UnknownIdentifier& e) { return "Unknown identifier '" + e.name + "'"; },
            [&](const E::InvalidSyntax& e) { return e.message; },
            [&](const E::InvalidPlanePreset& e) { return "Invalid plane preset '." + e.value + "'"; },
            [&](const E::InvalidArcDirection& e) { return "Invalid arc direction '." + e.value + "'"; },
            [&](const E::DuplicateFeatureName& e) { return "Duplicate feature name '" + e.name + "'"; },
            [&](const E::InvalidNumber& e) { return "Invalid number '" + e.value + "' in " + e.context; },
            [&](const E::InvalidAngle& e) { return "Invalid angle: " + e.message; },
            [&](const E::EmptyProfile& e) { return "Profile in sketch \"" + e.sketchName + "\" has no segments"; },
            [&](const E::ProfileNotContinuous& e) {
                // The segment index stays in the short text, as toDiagnostic sets no span for
                // profile errors and the index is then the one hint to the place.
                return "Profile in sketch \"" + e.sketchName + "\" is not continuous at segment " + I(e.segmentIndex);
            },
            [&](const E::ProfileNotClosed& e) { return "Profile in sketch \"" + e.sketchName + "\" is not closed"; },
            [&](const E::InvalidArcRadius& e) {
                // Both radii are kept in the short form, so the user can see how far off the value
                // is without the long description.
                return "Arc radius " + F(e.radius) + " too small in sketch \"" + e.sketchName + "\" at segment " +
                       I(e.segmentIndex) + ", minimum: " + F(e.minRadius);
            },
            [&](const E::SketchNotFound& e) { return "Sketch '" + e.sketchId + "' not found"; },
            [&](const E::InvalidOperation& e) { return "Invalid operation: " + e.message; },
            [&](const E::BuildError& e) { return "Build error: " + e.message; },
        },
        value_);
}

// The span stays empty for errors that carry no source position, so users of the diagnostic must
// handle its absence.
DSLDiagnostic DSLError::toDiagnostic() const {
    std::optional<SourceSpan> span;
    const auto at = [&](std::int64_t line, std::int64_t column) {
        const SourceLocation location{line, column, 0};
        // Start and end are the same location: the errors record one position and no length, so
        // the span marks a point.
        span = SourceSpan{location, location};
    };
    // The variant holds one alternative at a time, so at most one of these three tests succeeds
    // and their order does not matter. A new error kind with a line and column needs its own test
    // here to get a span.
    if (const auto* e = std::get_if<UnterminatedString>(&value_)) at(e->line, e->column);
    if (const auto* e = std::get_if<UnexpectedCharacter>(&value_)) at(e->line, e->column);
    if (const auto* e = std::get_if<UnexpectedToken>(&value_)) at(e->line, e->column);
    return {DSLDiagnostic::Severity::error, span, diagnosticMessage(), std::nullopt};
}

}  // namespace zintrel
