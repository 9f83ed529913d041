// Runs any bytes (invalid UTF-8 too) through the part-description language: the lexer, the parser
// recovering and not recovering, and validateDSL. The lexer must end every token list with one eof
// and its spans must run through the text in order; the recovering parse may throw only a parse error of the
// document's header or closing brace, every diagnostic must point into the text, and the parse
// without a collector must agree (the same tree when nothing was reported, an error when something
// was). validateDSL must succeed exactly when it reports no error, hold a part whenever it succeeds,
// and its report must be the formatter's report of its diagnostics.
// Run with the seeds and the word list: DSLParserFuzzer -dict=fuzz/DSLParserFuzzer.dict fuzz/corpus/DSLParserFuzzer
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"
#include "ZintrelCore/Language/Validation.hpp"

namespace zintrel {
namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkTokens(const std::string& text) {
    const auto plain = DSLLexer(text).tokenize();
    const auto located = DSLLexer(text).tokenizeLocated();
    require(located.source == text);
    require(plain.size() == located.tokens.size());
    SourceLocation previous{1, 1, 0};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const Token::Kind kind = plain[i].kind();
        require(kind != Token::Kind::newline && kind != Token::Kind::whitespace);
        require((kind == Token::Kind::eof) == (i + 1 == plain.size()));
        require(plain[i] == located.tokens[i].token);
        const SourceSpan& span = located.tokens[i].span;
        require(span.start.offset >= previous.offset && span.start.line >= previous.line);
        require(span.end.offset >= span.start.offset && span.end.line >= span.start.line);
        previous = span.end;
    }
    require(previous.offset == utf8CharacterCount(text, 0, text.size()));
}

struct Outcome {
    std::optional<DSLNode> document;
    std::vector<DSLDiagnostic> diagnostics;
    bool threw = false;
};

Outcome parse(const std::string& text, bool recovering) {
    auto located = DSLLexer(text).tokenizeLocated();
    auto collector = recovering ? std::make_shared<DiagnosticCollector>() : nullptr;
    DSLParser parser(std::move(located.tokens), collector, text);
    Outcome outcome;
    try {
        outcome.document = parser.parseDodiDocument();
    } catch (const DSLParseError&) {
        outcome.threw = true;
    }
    if (collector) outcome.diagnostics = collector->allDiagnostics();
    return outcome;
}

void check(const std::string& text) {
    checkTokens(text);
    const Outcome recovering = parse(text, true);
    require(recovering.document.has_value() != recovering.threw);
    const auto lines = static_cast<std::int64_t>(splitSourceLines(text).size());
    for (const DSLDiagnostic& d : recovering.diagnostics) {
        require(d.severity == DSLDiagnostic::Severity::error && d.span.has_value());
        require(d.span->start.line >= 1 && d.span->start.line <= lines && d.span->start.column >= 1);
    }
    const std::string report = DSLDiagnosticFormatter::format(recovering.diagnostics, text);
    require(report.empty() == recovering.diagnostics.empty());
    if (recovering.document) require(*recovering.document == *recovering.document);

    const Outcome strict = parse(text, false);
    if (recovering.document && recovering.diagnostics.empty()) {
        require(strict.document.has_value() && *strict.document == *recovering.document);
    } else {
        require(strict.threw);
    }

    const ValidationResult result = validateDSL(text);
    bool anyError = false;
    for (const DSLDiagnostic& d : result.diagnostics) anyError = anyError || d.severity == DSLDiagnostic::Severity::error;
    require(result.success == !anyError);
    require(!result.success || result.document.has_value());
    require(result.formattedOutput == DSLDiagnosticFormatter::format(result.diagnostics, text));
    if (!recovering.diagnostics.empty() || recovering.threw) require(!result.success);
}

}  // namespace
}  // namespace zintrel

// The deepest texts are checked once at start, larger than a fuzz input is allowed to be.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string chain = "Document(\"D\") { Sketch(\"S\", plane: .xy) { Line(to: (1, 0))";
    for (int i = 0; i < 100'000; ++i) chain += ".fillet(1)";
    zintrel::check(chain + " } }");
    std::string groups = "Document(\"D\") { Sketch(\"S\", plane: .xy) {\n";
    for (int i = 0; i < 10'000; ++i) groups += "Group {\n";
    zintrel::check(groups);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zintrel::check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
