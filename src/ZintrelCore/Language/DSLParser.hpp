// The recursive-descent parser of the part-description language. The document dialect:
//   Document("My Part") { Sketch("Base", plane: .xy) { ... } holes: { ... } .extrude(...) ... }
//
// With a diagnostic collector the parser does not stop at the first problem: a failing sketch
// feature, profile statement or statement of a path-form hole is reported as a located
// diagnostic (with a repair hint where one applies), the parser skips ahead to the next statement
// keyword or closing brace, and an errorPlaceholder node takes the item's place. Without a
// collector the first error is thrown.
//
// Groups nest at most 256 deep; a deeper group is skipped whole and reported as "Nesting too
// deep", so no text can exhaust the stack. Modifier chains are read in a loop.
//
// The same parser reads the older dialect (DSLParserOlderDialect.cpp), whose entries are parse(),
// parsePart(), parseSketch() and parseBlock().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"
#include "ZintrelCore/Language/Token.hpp"

namespace zintrel {

class DSLParseError : public ZintrelError {
public:
    enum class Kind : std::uint8_t {
        unexpectedToken,
        invalidNumber,
        unknownIdentifier,
        missingArgument,
        invalidSyntax,
        unexpectedEndOfInput
    };
    static constexpr std::array<std::string_view, 6> caseNames{"unexpectedToken", "invalidNumber",
                                                               "unknownIdentifier", "missingArgument",
                                                               "invalidSyntax",     "unexpectedEndOfInput"};

    static DSLParseError unexpectedToken(std::string expected, Token found);
    static DSLParseError invalidNumber(std::string text);
    static DSLParseError unknownIdentifier(std::string word);
    static DSLParseError missingArgument(std::string text);
    static DSLParseError invalidSyntax(std::string message);
    static DSLParseError unexpectedEndOfInput();

    Kind kind() const { return kind_; }
    // What the production expected, the number text, the word, the missing argument or the message.
    const std::string& text() const { return text_; }
    // The token met instead (unexpectedToken only).
    const Token& found() const { return found_; }

    friend bool operator==(const DSLParseError& a, const DSLParseError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.found_ == b.found_;
    }

private:
    DSLParseError(Kind kind, std::string text, Token found);

    Kind kind_;
    std::string text_;
    Token found_;
};

class DSLParser {
public:
    static constexpr int maximumGroupDepth = 256;
    static constexpr int maximumExpressionDepth = 256;

    explicit DSLParser(std::vector<Token> tokens);
    DSLParser(LocatedTokenList locatedTokens, std::shared_ptr<DiagnosticCollector> collector,
              std::optional<std::string> source);

    // One document; tokens after its closing brace are not read. Throws DSLParseError for a
    // failure in the document's header or closing brace, and for any failure without a collector.
    DSLNode parseDodiDocument();

    // The older dialect (Sketch { ... } holes: { ... } .extrude(height: 10)), read without
    // recovery: the first error is thrown whatever the collector. Calls and blocks nest at most
    // 256 deep ("Nesting too deep").
    //
    // A sketch, or the part form `Part Sketch { ... }.extrude(...)`: a part node whose sketch no
    // longer carries the operation.
    DSLNode parse();
    // A sketch that must carry an operation, as a part node whose sketch keeps it.
    DSLNode parsePart();
    DSLNode parseSketch();
    // "{" statements "}".
    DSLNodeList parseBlock();

    // Position of the current token; after a throw, where the failing check left it.
    std::size_t index() const { return index_; }
    // The span of the current token, when the parser has spans and stands within the tokens.
    std::optional<SourceSpan> currentSpan() const;

private:
    const Token& current() const;
    void advance();
    void consume(const Token& token);
    bool match(const Token& token);
    std::string parseIdentifier();
    double parseNumericValue();
    void skipNewlines();
    void label(std::string_view word, const char* missing);
    std::string stringArgument(const char* expected);
    DSLNodePtr parsePair();
    DSLNodePtr parseTriple();

    DSLNodePtr parseDodiSketch();
    DSLNodePtr parseSketchPlane();
    DSLNodeList parseDodiProfile();
    DSLNodePtr parseDodiProfileStatement();
    void parseProfileStatementInto(DSLNodeList& statements);
    DSLNodePtr parseDodiPoint();
    DSLNodePtr parseDodiLine();
    DSLNodePtr parseDodiArc();
    DSLNodePtr parseDodiGroup();
    DSLNodePtr parseDodiCircleShape();
    DSLNodePtr parseDodiRectangleShape();
    DSLNodeList parseDodiHole();
    DSLNodePtr parseDodiExtrudeModifier();
    DSLNodePtr parseDodiRevolveModifier();
    DOdi::BooleanOperation parseAngleAndOperation(std::string_view angleLabel, DSLNodePtr& angle);
    DSLNodePtr parseAngle();
    DOdi::BooleanOperation parseBooleanOperation();
    DSLNodePtr parseAxis();
    DSLNodePtr parseModifierChain(DSLNodePtr element);

    // Older dialect.
    DSLNodePtr parseOlderSketch();
    DSLNodeList parseStatementsUpToBrace();
    DSLNodePtr parseStatement();
    DSLNodePtr parseExpression();
    DSLNodePtr parseFunctionCall(const std::string& name);
    DSLNodePtr parseMethodCall(const std::string& name);

    // Recovery: report, skip ahead, and leave a placeholder; rethrows without a collector.
    void recover(const DSLParseError& error, std::size_t itemStart, bool forceProgress, DSLNodeList& items);
    void synchronize();
    void emitDiagnosticFromError(const DSLParseError& error);
    static std::optional<std::string> hintForUnexpectedToken(std::string_view expected, const Token& found);
    static std::optional<std::string> hintForUnknownIdentifier(std::string_view word);
    void skipGroupBody();

    // The tokens with their spans, kept as the lexer made them (a large text's list is not copied);
    // the spans mean nothing when the parser was made from plain tokens.
    LocatedTokenList tokens_;
    bool hasSpans_ = false;
    std::size_t index_ = 0;
    std::shared_ptr<DiagnosticCollector> collector_;
    std::optional<std::string> source_;
    int groupDepth_ = 0;
    int expressionDepth_ = 0;
};

}  // namespace zintrel
