// The report format and the mapping of feature names back to their lines.
#include "ZintrelCore/Language/Diagnostics.hpp"

#include <algorithm>

#include "ZintrelCore/Language/DSLLexer.hpp"

namespace zintrel {
namespace {

// Errors and warnings are collected in order, printed as one report against the source text, and
// evaluation errors are traced back to the call that wrote the feature. Formatting splits the
// source into lines once and builds one block per diagnostic from them. An evaluation error names
// a feature at most, so its place is found by searching the text for that name. The split lines
// are views into the source, which must outlive them.
std::string formatOne(const DSLDiagnostic& diagnostic, const std::vector<std::string_view>& lines) {
    const char* label = diagnostic.severity == DSLDiagnostic::Severity::error ? "error" : "warning";
    std::string text = label;
    if (!diagnostic.span) {
        text += ": ";
        text += diagnostic.message;
    } else {
        const std::int64_t line = diagnostic.span->start.line;
        const std::int64_t column = diagnostic.span->start.column;
        text += " [line " + std::to_string(line) + ", col " + std::to_string(column) + "]: ";
        text += diagnostic.message;
        text += '\n';
        // A line number outside the text, such as 0 or one past the last line, leaves out the
        // excerpt and caret but keeps the message.
        if (line >= 1 && line <= static_cast<std::int64_t>(lines.size())) {
            const std::string gutter = " " + std::to_string(line) + " | ";
            text += gutter;
            text += lines[static_cast<std::size_t>(line - 1)];
            text += '\n';
            // Columns far beyond the line are drawn as they are; a non-positive column sits at 1.
            const std::int64_t indent = std::max<std::int64_t>(column - 1, 0);
            text.append(gutter.size() + static_cast<std::size_t>(indent), ' ');
            text += '^';
        }
    }
    if (diagnostic.hint) {
        text += "\n  hint: ";
        text += *diagnostic.hint;
    }
    return text;
}

}  // namespace

void DiagnosticCollector::emitError(std::optional<SourceSpan> span, std::string message,
                                    std::optional<std::string> hint) {
    emit({DSLDiagnostic::Severity::error, span, std::move(message), std::move(hint)});
}

void DiagnosticCollector::emitWarning(std::optional<SourceSpan> span, std::string message,
                                      std::optional<std::string> hint) {
    emit({DSLDiagnostic::Severity::warning, span, std::move(message), std::move(hint)});
}

void DiagnosticCollector::emit(DSLDiagnostic diagnostic) {
    // Set before the size check: after 100 stored warnings an error is left out of the list, yet
    // hasErrors() turns true.
    if (diagnostic.severity == DSLDiagnostic::Severity::error) hasErrors_ = true;
    if (diagnostics_.size() < maximumDiagnostics) diagnostics_.push_back(std::move(diagnostic));
}

bool DiagnosticCollector::hasErrors() const {
    return hasErrors_;
}

std::vector<std::string_view> splitSourceLines(std::string_view source) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = source.find('\n', begin);
        // The rest after the last line feed is a line too, so the empty text gives one empty line.
        // A carriage return at the very end has no line feed after it and stays.
        if (end == std::string_view::npos) {
            lines.push_back(source.substr(begin));
            return lines;
        }
        std::string_view line = source.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        begin = end + 1;
    }
}

std::string DSLDiagnosticFormatter::format(const std::vector<DSLDiagnostic>& diagnostics, std::string_view source) {
    if (diagnostics.empty()) return {};
    const std::vector<std::string_view> lines = splitSourceLines(source);
    std::string text;
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (i > 0) text += "\n\n";
        text += formatOne(diagnostics[i], lines);
    }
    return text;
}

std::optional<SourceSpan> DSLSourceMapper::findFeature(std::string_view name, std::string_view source) {
    // The closing quote is part of the search text, so a feature named "Rib" does not match a call
    // that writes "Rib 2".
    const std::string quoted = escapedStringContent(name);
    const std::string extrude = ".extrude(\"" + quoted + "\"";
    const std::string revolve = ".revolve(\"" + quoted + "\"";
    const std::vector<std::string_view> lines = splitSourceLines(source);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t at = lines[i].find(extrude);
        if (at == std::string_view::npos) at = lines[i].find(revolve);
        if (at == std::string_view::npos) continue;
        const std::string prefix(lines[i].substr(0, at));
        // The match position is in bytes, while columns count characters: after a two-byte "é" the
        // "." is at byte 2 but in column 2, counted as one character plus 1.
        const SourceLocation location{static_cast<std::int64_t>(i) + 1, utf8CharacterCount(prefix, 0, prefix.size()) + 1, 0};
        return SourceSpan{location, location};
    }
    return std::nullopt;
}

DSLDiagnostic toDiagnostic(const DOdi::EvaluationError& error, std::string_view source) {
    using Kind = DOdi::EvaluationError::Kind;
    std::optional<SourceSpan> span;
    switch (error.kind()) {
        case Kind::profileConversionFailed:
        case Kind::extrudeFailed:
        case Kind::revolveFailed:
        case Kind::booleanFailed:
            // These kinds are placed by the feature name they carry; the kinds below leave the
            // span empty, and the report then prints the message without a source line.
            span = DSLSourceMapper::findFeature(error.featureName(), source);
            break;
        case Kind::sketchNotFound:
        case Kind::invalidSketch:
        case Kind::noBodyFeatures:
            break;
    }
    std::string message = error.description().empty() ? "Evaluation error" : error.description();
    return {DSLDiagnostic::Severity::error, span, std::move(message), std::nullopt};
}

// The base class is initialised before the member, so the report is formatted while the parameter
// still holds the diagnostics; only then are they moved away.
DSLDiagnosticError::DSLDiagnosticError(std::vector<DSLDiagnostic> diagnostics, std::string_view source)
    : ZintrelError(DSLDiagnosticFormatter::format(diagnostics, source)), diagnostics_(std::move(diagnostics)) {}

}  // namespace zintrel
