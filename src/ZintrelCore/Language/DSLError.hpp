// The typed error of the part-description language: nineteen cases, each with what locates and
// explains it, a long description with an example or advice ("To fix: ..."), and a short
// one-line message for reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"

namespace zintrel {

class DSLError : public ZintrelError {
public:
    struct UnterminatedString { std::int64_t line, column; };
    struct UnexpectedCharacter { std::string character; std::int64_t line, column; };  // one character
    struct UnexpectedToken { std::string expected, found; std::int64_t line, column; };
    struct UnexpectedEndOfInput { std::string expected; };
    struct MissingArgument { std::string function, argument; };
    struct UnknownIdentifier { std::string name; };
    struct InvalidSyntax { std::string message; };
    struct InvalidPlanePreset { std::string value; std::vector<std::string> validOptions; };
    struct InvalidArcDirection { std::string value; std::vector<std::string> validOptions; };
    struct DuplicateFeatureName { std::string name; };
    struct InvalidNumber { std::string value, context; };
    struct InvalidAngle { std::string message; };
    struct EmptyProfile { std::string sketchName; };
    struct ProfileNotContinuous {
        std::string sketchName;
        std::int64_t segmentIndex;
        double gapDistance;
        Vec2d expectedStart, actualStart;
    };
    struct ProfileNotClosed { std::string sketchName; double gapDistance; Vec2d lastPoint, firstPoint; };
    struct InvalidArcRadius {
        std::string sketchName;
        std::int64_t segmentIndex;
        double radius, minRadius, chordLength;
    };
    struct SketchNotFound { std::string sketchId; };
    struct InvalidOperation { std::string message; };
    struct BuildError { std::string message; };

    using Value = std::variant<UnterminatedString, UnexpectedCharacter, UnexpectedToken, UnexpectedEndOfInput,
                               MissingArgument, UnknownIdentifier, InvalidSyntax, InvalidPlanePreset,
                               InvalidArcDirection, DuplicateFeatureName, InvalidNumber, InvalidAngle, EmptyProfile,
                               ProfileNotContinuous, ProfileNotClosed, InvalidArcRadius, SketchNotFound,
                               InvalidOperation, BuildError>;
    static constexpr std::array<std::string_view, 19> caseNames{
        "unterminatedString",   "unexpectedCharacter", "unexpectedToken",      "unexpectedEndOfInput",
        "missingArgument",      "unknownIdentifier",   "invalidSyntax",        "invalidPlanePreset",
        "invalidArcDirection",  "duplicateFeatureName", "invalidNumber",       "invalidAngle",
        "emptyProfile",         "profileNotContinuous", "profileNotClosed",    "invalidArcRadius",
        "sketchNotFound",       "invalidOperation",     "buildError"};

    explicit DSLError(Value value);

    const Value& value() const { return value_; }
    std::size_t caseIndex() const { return value_.index(); }

    // The long text, with example or advice; also the error's description().
    const std::string& errorDescription() const { return description(); }
    // The short one-line text.
    std::string diagnosticMessage() const;
    // An error diagnostic with the short text; located (offset 0) only for the three lexical cases.
    DSLDiagnostic toDiagnostic() const;

    // Numbers in the texts: a value less than 1e-9 above a whole number prints as that whole number
    // (however large), any other with four decimals.
    static std::string format(double value);
    // A one-line usage example of a function of the language, by exact name.
    static std::string exampleForFunction(std::string_view name);

private:
    Value value_;
};

}  // namespace zintrel
