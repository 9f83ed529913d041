// Located problem reports of part-description text and the compiler-style report made of them.
//
// A report block reads
//   error [line L, col C]: message
//    L | the source line
//        ^
//     hint: ...
// with one empty line between blocks. Lines are split at line feeds; a carriage return before a
// line feed belongs to the line end and is not printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Language/Token.hpp"

namespace zintrel {

struct DSLDiagnostic {
    enum class Severity : std::uint8_t { error, warning };

    Severity severity = Severity::error;
    std::optional<SourceSpan> span;  // absent when the problem has no place in the text
    std::string message;
    std::optional<std::string> hint;  // a repair suggestion

    bool operator==(const DSLDiagnostic&) const = default;
};

// Shared by the parser and the builder of one text; diagnostics keep their emission order.
// Only the first `maximumDiagnostics` are kept: each block of the report repeats its source line,
// so a long one-line text with an error at every word would otherwise give a report growing with
// the square of its length. Errors past the limit still count for `hasErrors`.
class DiagnosticCollector {
public:
    static constexpr std::size_t maximumDiagnostics = 100;

    void emitError(std::optional<SourceSpan> span, std::string message, std::optional<std::string> hint = {});
    void emitWarning(std::optional<SourceSpan> span, std::string message, std::optional<std::string> hint = {});
    bool hasErrors() const;
    const std::vector<DSLDiagnostic>& allDiagnostics() const { return diagnostics_; }

private:
    void emit(DSLDiagnostic diagnostic);

    std::vector<DSLDiagnostic> diagnostics_;
    bool hasErrors_ = false;
};

namespace DSLDiagnosticFormatter {
// The report of the diagnostics against the text they were found in; no line feed after the last
// block, the empty text for no diagnostics.
std::string format(const std::vector<DSLDiagnostic>& diagnostics, std::string_view source);
}  // namespace DSLDiagnosticFormatter

namespace DSLSourceMapper {
// Where `.extrude("name"` or else `.revolve("name"` is first written, the name spelled as the
// printer escapes it; the span starts and ends at the "." (offset 0). Absent without a match.
std::optional<SourceSpan> findFeature(std::string_view name, std::string_view source);
}  // namespace DSLSourceMapper

// Thrown when a text fails; carries every diagnostic and their report, which is its description.
class DSLDiagnosticError : public ZintrelError {
public:
    DSLDiagnosticError(std::vector<DSLDiagnostic> diagnostics, std::string_view source);

    const std::vector<DSLDiagnostic>& diagnostics() const { return diagnostics_; }
    const std::string& formattedMessage() const { return description(); }

private:
    std::vector<DSLDiagnostic> diagnostics_;
};

// The diagnostic of a part that built from a text but did not evaluate: an error with the
// evaluation error's description, placed at the `.extrude("name"` or `.revolve("name"` call of the
// feature it names (no place when it names none, or the call is not found).
DSLDiagnostic toDiagnostic(const DOdi::EvaluationError& error, std::string_view source);

// The lines of a text as reports number them: split at every line feed, empty lines kept (a text
// ending in a line feed has an empty last line), a carriage return before the line feed dropped.
std::vector<std::string_view> splitSourceLines(std::string_view source);

}  // namespace zintrel
