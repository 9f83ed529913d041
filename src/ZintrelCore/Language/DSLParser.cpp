// Productions of the document dialect, its recovery points and its repair hints.
#include "ZintrelCore/Language/DSLParser.hpp"

#include <algorithm>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/internal/NestingGuard.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using Kind = Token::Kind;

// The words synchronize() stops at after an error. Anything left out, such as extrude or holes, is
// skipped during recovery, so a new statement word must be added here as well as in
// parseDodiProfileStatement().
constexpr std::array<std::string_view, 9> topLevelKeywords{"Sketch", "Document", "Point",  "Line", "Arc",
                                                           "Circle", "Rectangle", "Close", "Group"};
// The order matters: hintForUnknownIdentifier() returns the first entry that fits. For "Cl" the
// compared prefix is "c", so Circle is suggested because it stands before Close.
constexpr std::array<std::string_view, 13> suggestionWords{"Point",  "Line",     "Arc",    "Circle",  "Rectangle",
                                                           "Close",  "Group",    "Sketch", "Document", "fillet",
                                                           "chamfer", "extrude", "revolve"};

// Builds the text handed to the ZintrelError base. Only unexpectedToken uses the found token; the
// end-of-input case leaves the switch for the final return.
std::string parseErrorDescription(DSLParseError::Kind kind, const std::string& text, const Token& found) {
    switch (kind) {
        case DSLParseError::Kind::unexpectedToken:
            return "Expected " + text + ", but found " + found.description();
        case DSLParseError::Kind::invalidNumber:
            return "Invalid number: " + text;
        case DSLParseError::Kind::unknownIdentifier:
            return "Unknown identifier: " + text;
        case DSLParseError::Kind::missingArgument:
            return "Missing required argument: " + text;
        case DSLParseError::Kind::invalidSyntax:
            return "Invalid syntax: " + text;
        case DSLParseError::Kind::unexpectedEndOfInput:
            break;
    }
    return "Unexpected end of input";
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged and the text keeps its length.
std::string lowercased(std::string_view word) {
    std::string text(word);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The first `count` characters (code points) of a text.
std::string_view leadingCharacters(const std::string& text, std::int64_t count) {
    std::size_t i = 0;
    for (std::int64_t k = 0; k < count && i < text.size(); ++k) i += utf8CharacterLength(text, i);
    // The result is a view into the caller's string, which must outlive it. A count beyond the end
    // gives the whole text, and a count of zero or less gives an empty view.
    return std::string_view(text).substr(0, i);
}

// Counts in the same unit that leadingCharacters() takes, so "one less than the length" drops a
// whole character and not a single byte.
std::int64_t characterCount(const std::string& text) { return utf8CharacterCount(text, 0, text.size()); }

// The kind is tested first, so a string literal whose content is "Line" does not stop recovery.
// The comparison is case-sensitive: "line" is not a keyword here.
bool isKeyword(const Token& token) {
    return token.kind() == Kind::identifier &&
           std::find(topLevelKeywords.begin(), topLevelKeywords.end(), token.text()) != topLevelKeywords.end();
}

const Token& endOfInput() {
    // A static object, because current() returns a reference and needs a token that still exists
    // after the call when the position is past the end of the list.
    static const Token eof = Token::eof();
    return eof;
}

}  // namespace

// The base class is initialized before the members, so the description reads text and found before
// they are moved from. Building the message in the constructor body would read emptied values.
DSLParseError::DSLParseError(Kind kind, std::string text, Token found)
    : ZintrelError(parseErrorDescription(kind, text, found)),
      kind_(kind),
      text_(std::move(text)),
      found_(std::move(found)) {}

DSLParseError DSLParseError::unexpectedToken(std::string expected, Token found) {
    return DSLParseError(Kind::unexpectedToken, std::move(expected), std::move(found));
}
// This factory and those below have no offending token and store an end-of-input token as a
// filler. Two errors of the same kind and text therefore compare equal, since operator== also
// compares the found token.
DSLParseError DSLParseError::invalidNumber(std::string text) {
    return DSLParseError(Kind::invalidNumber, std::move(text), Token::eof());
}
DSLParseError DSLParseError::unknownIdentifier(std::string word) {
    return DSLParseError(Kind::unknownIdentifier, std::move(word), Token::eof());
}
DSLParseError DSLParseError::missingArgument(std::string text) {
    return DSLParseError(Kind::missingArgument, std::move(text), Token::eof());
}
DSLParseError DSLParseError::invalidSyntax(std::string message) {
    return DSLParseError(Kind::invalidSyntax, std::move(message), Token::eof());
}
DSLParseError DSLParseError::unexpectedEndOfInput() { return DSLParseError(Kind::unexpectedEndOfInput, {}, Token::eof()); }

// Gives each token an empty span and leaves hasSpans_ false, so currentSpan() reports nothing.
// There is no collector either, so the first error is thrown out of the parse.
DSLParser::DSLParser(std::vector<Token> tokens) {
    tokens_.reserve(tokens.size());
    for (Token& token : tokens) tokens_.push_back({std::move(token), {}});
}

// The collector may be null: spans are still available, but recover() then rethrows the first
// error instead of reporting it.
DSLParser::DSLParser(LocatedTokenList locatedTokens, std::shared_ptr<DiagnosticCollector> collector,
                     std::optional<std::string> source)
    : tokens_(std::move(locatedTokens)), hasSpans_(true), collector_(std::move(collector)), source_(std::move(source)) {}

std::optional<SourceSpan> DSLParser::currentSpan() const {
    // Past the last token there is no span, so a diagnostic raised there carries no position.
    if (hasSpans_ && index_ < tokens_.size()) return tokens_[index_].span;
    return std::nullopt;
}

// ---- cursor ----

const Token& DSLParser::current() const { return index_ < tokens_.size() ? tokens_[index_].token : endOfInput(); }

void DSLParser::advance() {
    // The position never goes beyond the size of the list. Once there, current() keeps answering
    // end of input, so productions can look ahead without checking bounds themselves.
    if (index_ < tokens_.size()) ++index_;
}

void DSLParser::consume(const Token& token) {
    // The whole token is compared. On a mismatch the position stays on the offending token, which
    // is where a diagnostic takes its span from.
    if (current() != token) throw DSLParseError::unexpectedToken(token.description(), current());
    advance();
}

// The optional counterpart of consume(): a mismatch is no error and leaves the position untouched,
// so the caller can try another form.
bool DSLParser::match(const Token& token) {
    if (current() != token) return false;
    advance();
    return true;
}

std::string DSLParser::parseIdentifier() {
    if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("identifier", current());
    // The word is copied before advancing, because after that current() refers to the next token.
    std::string word = current().text();
    advance();
    return word;
}

double DSLParser::parseNumericValue() {
    if (current().kind() != Kind::number) throw DSLParseError::unexpectedToken("number", current());
    const double value = current().numberValue();
    advance();
    return value;
}

void DSLParser::skipNewlines() {
    while (current().kind() == Kind::newline) advance();
}

// Arguments are read in a fixed order, and a label in the wrong place counts as missing.
// Circle(radius: 1, center: (0, 0)) fails at its first label with "Missing required argument:
// center for Circle".
void DSLParser::label(std::string_view word, const char* missing) {
    if (!current().isIdentifier(word)) throw DSLParseError::missingArgument(missing);
    advance();
    consume(Token::colon());
}

// The expected text goes into the error as it stands, as in "Expected sketch name string, but
// found ...". An empty string literal is accepted.
std::string DSLParser::stringArgument(const char* expected) {
    if (current().kind() != Kind::stringLiteral) throw DSLParseError::unexpectedToken(expected, current());
    std::string text = current().text();
    advance();
    return text;
}

DSLNodePtr DSLParser::parsePair() {
    consume(Token::leftParen());
    const double x = parseNumericValue();
    consume(Token::comma());
    const double y = parseNumericValue();
    consume(Token::rightParen());
    return N::make(N::Vec2D{x, y});
}

DSLNodePtr DSLParser::parseTriple() {
    consume(Token::leftParen());
    const double x = parseNumericValue();
    consume(Token::comma());
    const double y = parseNumericValue();
    consume(Token::comma());
    const double z = parseNumericValue();
    consume(Token::rightParen());
    return N::make(N::Vec3D{x, y, z});
}

// ---- document and sketch ----

DSLNode DSLParser::parseDodiDocument() {
    // Errors in the header, up to the opening brace, are raised outside the try below. They reach
    // the caller even when a collector is present.
    if (!current().isIdentifier("Document")) throw DSLParseError::unexpectedToken("Document", current());
    advance();
    consume(Token::leftParen());
    std::string name = stringArgument("document name string");
    consume(Token::rightParen());
    consume(Token::leftBrace());
    DSLNodeList features;
    for (;;) {
        skipNewlines();
        // End of input also leaves the loop, so a document without its closing brace is refused by
        // the consume() after the loop and does not spin here.
        if (current().kind() == Kind::rightBrace || current().kind() == Kind::eof) break;
        // Remembered so that recover() can tell whether the failed feature moved the position at
        // all.
        const std::size_t start = index_;
        try {
            features.push_back(parseDodiSketch());
        } catch (const DSLParseError& error) {
            // Progress is forced because recovery may stop on a keyword that cannot start a
            // feature. With a Line directly in the document, synchronize() stays on Line; without
            // the extra step the loop would fail on that same token forever.
            recover(error, start, true, features);
        }
    }
    consume(Token::rightBrace());
    return N::DodiDocument{std::move(name), std::move(features)};
}

DSLNodePtr DSLParser::parseDodiSketch() {
    if (!current().isIdentifier("Sketch")) throw DSLParseError::unexpectedToken("Sketch", current());
    advance();
    consume(Token::leftParen());
    std::string name = stringArgument("sketch name string");
    consume(Token::comma());
    label("plane", "plane for Sketch");
    DSLNodePtr plane = parseSketchPlane();
    consume(Token::rightParen());

    consume(Token::leftBrace());
    std::vector<DSLNodeList> profiles;
    // One profile is read unconditionally, so an empty body gives a list holding one empty
    // profile, not an empty list. Each separator adds one more: two separators make three
    // profiles.
    profiles.push_back(parseDodiProfile());
    while (current().kind() == Kind::separator) {
        advance();
        skipNewlines();
        profiles.push_back(parseDodiProfile());
    }
    consume(Token::rightBrace());

    std::vector<DSLNodeList> holes;
    // The hole block is optional; without it the list stays empty. The word is recognized only
    // directly after the profile's closing brace.
    if (current().isIdentifier("holes")) {
        advance();
        consume(Token::colon());
        consume(Token::leftBrace());
        for (;;) {
            skipNewlines();
            if (current().kind() == Kind::rightBrace || current().kind() == Kind::eof) break;
            // There is no try here. A broken Circle or Rectangle hole fails the whole sketch and
            // is handled in parseDodiDocument(), while statements of a path-form hole recover one
            // by one. A separator is accepted only after a hole, so a leading or doubled one is an
            // error.
            holes.push_back(parseDodiHole());
            skipNewlines();
            // A separator line between holes ends a path-form hole, so that two paths written one
            // after the other stay two holes.
            if (match(Token::separator())) skipNewlines();
        }
        consume(Token::rightBrace());
    }

    // Stays null when no dot follows, which is how a sketch without an operation is represented.
    DSLNodePtr operation;
    if (match(Token::dot())) {
        if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("extrude or revolve", current());
        const std::string word = current().text();
        advance();
        if (word == "extrude") {
            operation = parseDodiExtrudeModifier();
        } else if (word == "revolve") {
            operation = parseDodiRevolveModifier();
        } else {
            // The word is kept in the error so that a near miss gets a hint: ".extrud" is reported
            // with "Did you mean 'extrude'?".
            throw DSLParseError::unknownIdentifier(word);
        }
    }
    return N::make(N::DodiSketch{std::move(name), std::move(plane), std::move(profiles), std::move(holes),
                                 std::move(operation)});
}

DSLNodePtr DSLParser::parseSketchPlane() {
    // A leading dot selects a preset such as .xy, optionally shifted as in .xy.offset(by: 5).
    // Anything else must be a custom plane in parentheses.
    if (match(Token::dot())) {
        if (current().kind() != Kind::identifier) {
            throw DSLParseError::unexpectedToken("plane preset (xy, xz, yz)", current());
        }
        std::string preset = current().text();
        advance();
        // The preset is checked before it is stored, so both preset nodes made here hold one of
        // these three names.
        if (preset != "xy" && preset != "xz" && preset != "yz") {
            throw DSLParseError::invalidSyntax("Invalid plane preset '." + preset + "'. Valid options: .xy, .xz, .yz");
        }
        if (match(Token::dot())) {
            if (!current().isIdentifier("offset")) throw DSLParseError::unexpectedToken("offset", current());
            advance();
            consume(Token::leftParen());
            label("by", "by for offset");
            const double offset = parseNumericValue();
            consume(Token::rightParen());
            return N::make(N::SketchPlanePresetOffset{std::move(preset), offset});
        }
        return N::make(N::SketchPlanePreset{std::move(preset)});
    }
    consume(Token::leftParen());
    if (current().kind() != Kind::identifier) {
        throw DSLParseError::unexpectedToken("origin or normal for custom plane", current());
    }
    const std::string word = current().text();
    // The first label decides the custom form. Starting with normal, the plane is placed by a
    // distance, as in (normal: (0, 0, 1), xAxis: (1, 0, 0), distance: 5); starting with origin, it
    // is placed by a point.
    if (word == "normal") {
        advance();
        consume(Token::colon());
        DSLNodePtr normal = parseTriple();
        consume(Token::comma());
        label("xAxis", "xAxis for custom plane");
        DSLNodePtr xAxis = parseTriple();
        consume(Token::comma());
        label("distance", "distance for custom plane");
        const double distance = parseNumericValue();
        consume(Token::rightParen());
        return N::make(N::SketchPlaneCustomDistance{std::move(normal), std::move(xAxis), distance});
    }
    if (word == "origin") {
        advance();
        consume(Token::colon());
        DSLNodePtr origin = parseTriple();
        consume(Token::comma());
        label("normal", "normal for custom plane");
        DSLNodePtr normal = parseTriple();
        consume(Token::comma());
        label("xAxis", "xAxis for custom plane");
        DSLNodePtr xAxis = parseTriple();
        consume(Token::rightParen());
        return N::make(N::SketchPlaneCustom{std::move(origin), std::move(normal), std::move(xAxis)});
    }
    throw DSLParseError::invalidSyntax("Custom plane must start with 'origin:' or 'normal:'. Found '" + word + "'");
}

// ---- profiles and statements ----

DSLNodeList DSLParser::parseDodiProfile() {
    // Also reads the body of a group. The ending token is left for the caller, which decides
    // whether it fits: a sketch accepts a separator and starts another profile, while a group
    // demands "}" and so rejects one.
    DSLNodeList statements;
    for (;;) {
        const Kind kind = current().kind();
        if (kind == Kind::rightBrace || kind == Kind::separator || kind == Kind::eof) return statements;
        skipNewlines();
        if (current().kind() == Kind::rightBrace || current().kind() == Kind::separator) return statements;
        parseProfileStatementInto(statements);
    }
}

// One statement appended to a profile or path-form hole, or after a failure the recovery's
// placeholder; then the newlines that follow it.
void DSLParser::parseProfileStatementInto(DSLNodeList& statements) {
    const std::size_t start = index_;
    try {
        statements.push_back(parseDodiProfileStatement());
    } catch (const DSLParseError& error) {
        // No forced step is needed. A statement that fails has either consumed its word already or
        // stands on a token that is not an identifier, which synchronize() skips unless it is a
        // closing brace or the end of input, where the calling loops stop.
        recover(error, start, false, statements);
    }
    skipNewlines();
}

DSLNodePtr DSLParser::parseDodiProfileStatement() {
    if (current().kind() != Kind::identifier) {
        throw DSLParseError::unexpectedToken("profile element (Point, Line, Arc, Close, Group)", current());
    }
    const std::string word = current().text();
    // The word is consumed before the dispatch, so the shape productions start at their opening
    // parenthesis or brace. That lets parseDodiHole() share the Circle and Rectangle productions.
    advance();
    DSLNodePtr element;
    if (word == "Point") {
        element = parseDodiPoint();
    } else if (word == "Line") {
        element = parseDodiLine();
    } else if (word == "Arc") {
        element = parseDodiArc();
    } else if (word == "Close") {
        consume(Token::leftParen());
        consume(Token::rightParen());
        element = N::make(N::Close{});
    } else if (word == "Group") {
        element = parseDodiGroup();
    } else if (word == "Circle") {
        element = parseDodiCircleShape();
    } else if (word == "Rectangle") {
        element = parseDodiRectangleShape();
    } else {
        throw DSLParseError::unknownIdentifier(word);
    }
    // Modifiers are accepted after each kind of element, Close and Group included. If one of them
    // is malformed the whole statement is lost, and the placeholder takes the place of the element
    // too.
    return parseModifierChain(std::move(element));
}

DSLNodePtr DSLParser::parseDodiPoint() {
    consume(Token::leftParen());
    label("x", "x for Point");
    const double x = parseNumericValue();
    consume(Token::comma());
    label("y", "y for Point");
    const double y = parseNumericValue();
    consume(Token::rightParen());
    // A Point statement becomes the same Vec2D node that parsePair() makes for a coordinate pair.
    return N::make(N::Vec2D{x, y});
}

DSLNodePtr DSLParser::parseDodiLine() {
    consume(Token::leftParen());
    label("to", "to for Line");
    DSLNodePtr to = parsePair();
    consume(Token::rightParen());
    // The second field is passed as null. A fillet or chamfer written after the line ends up in
    // the ModifierChain that parseModifierChain() wraps around this node.
    return N::make(N::DodiLine{std::move(to), nullptr});
}

DSLNodePtr DSLParser::parseDodiArc() {
    consume(Token::leftParen());
    label("to", "to for Arc");
    DSLNodePtr to = parsePair();
    consume(Token::comma());
    label("radius", "radius for Arc");
    const double radius = parseNumericValue();
    consume(Token::comma());
    label("direction", "direction for Arc");
    consume(Token::dot());
    if (current().kind() != Kind::identifier) {
        throw DSLParseError::unexpectedToken("clockwise or counterclockwise", current());
    }
    std::string direction = current().text();
    advance();
    // The direction is stored as text, so this check guarantees that an arc node made here holds
    // one of the two spellings.
    if (direction != "clockwise" && direction != "counterclockwise") {
        throw DSLParseError::invalidSyntax("Invalid arc direction '." + direction +
                                           "'. Valid options: .clockwise, .counterclockwise");
    }
    consume(Token::rightParen());
    return N::make(N::DodiArc{std::move(to), radius, std::move(direction), nullptr});
}

DSLNodePtr DSLParser::parseDodiGroup() {
    // The count is of groups already open, so the 256th nested group is still read and the 257th
    // is refused. The limit bounds the recursion through parseDodiProfile().
    if (groupDepth_ >= maximumGroupDepth) {
        // The body is skipped before throwing. Otherwise recovery would resume at a keyword inside
        // the refused group, and that group's closing braces would be taken for those of the
        // groups around it.
        skipGroupBody();
        throw DSLParseError::invalidSyntax("Nesting too deep");
    }
    const detail::NestingGuard guard(groupDepth_);
    consume(Token::leftBrace());
    DSLNodeList children = parseDodiProfile();
    consume(Token::rightBrace());
    return N::make(N::Group{std::move(children), nullptr});
}

// Passes over a group's braces and everything between them (or to the end of the tokens), counting
// braces without recursion.
void DSLParser::skipGroupBody() {
    if (current().kind() != Kind::leftBrace) return;
    std::size_t open = 0;
    while (current().kind() != Kind::eof) {
        const Kind kind = current().kind();
        advance();
        if (kind == Kind::leftBrace) {
            ++open;
        } else if (kind == Kind::rightBrace && --open == 0) {
            return;
        }
    }
}

DSLNodePtr DSLParser::parseDodiCircleShape() {
    consume(Token::leftParen());
    label("center", "center for Circle");
    DSLNodePtr center = parsePair();
    consume(Token::comma());
    label("radius", "radius for Circle");
    // Only the form is checked here: any number token is accepted as a radius, whatever its value.
    const double radius = parseNumericValue();
    consume(Token::rightParen());
    return N::make(N::CircleShape{std::move(center), radius});
}

DSLNodePtr DSLParser::parseDodiRectangleShape() {
    consume(Token::leftParen());
    label("center", "center for Rectangle");
    DSLNodePtr center = parsePair();
    consume(Token::comma());
    label("width", "width for Rectangle");
    const double width = parseNumericValue();
    consume(Token::comma());
    label("height", "height for Rectangle");
    const double height = parseNumericValue();
    consume(Token::rightParen());
    return N::make(N::RectangleShape{std::move(center), width, height});
}

DSLNodeList DSLParser::parseDodiHole() {
    if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("Circle or Rectangle", current());
    if (current().text() == "Circle") {
        advance();
        // A shape hole is a list with exactly one element, so two circles in a row are two holes
        // even without a separator.
        return {parseModifierChain(parseDodiCircleShape())};
    }
    if (current().text() == "Rectangle") {
        advance();
        return {parseModifierChain(parseDodiRectangleShape())};
    }
    // A path-form hole: statements up to the closing brace, a separator, or the next shape hole.
    DSLNodeList statements;
    for (;;) {
        // Tested before and after skipping newlines, since the end may follow on a later line.
        // Circle and Rectangle end the path here, but inside a Group they belong to that group,
        // whose body parseDodiProfile() reads.
        const auto ends = [&] {
            const Token& t = current();
            return t.kind() == Kind::rightBrace || t.kind() == Kind::eof || t.kind() == Kind::separator ||
                   t.isIdentifier("Circle") || t.isIdentifier("Rectangle");
        };
        if (ends()) return statements;
        skipNewlines();
        if (ends()) return statements;
        parseProfileStatementInto(statements);
    }
}

DSLNodePtr DSLParser::parseModifierChain(DSLNodePtr element) {
    while (current().kind() == Kind::dot) {
        advance();
        if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("fillet or chamfer", current());
        const std::string word = current().text();
        advance();
        if (current().kind() != Kind::leftParen) throw DSLParseError::unexpectedToken("'('", current());
        advance();
        if (current().kind() != Kind::number) throw DSLParseError::unexpectedToken("number", current());
        const double value = current().numberValue();
        advance();
        // The tokens of the call are checked by hand so that the expected text is the quoted sign.
        // For ".fillet(2 }" that text contains ")" and the found token is "}", which gives the
        // hint to add a closing parenthesis.
        if (current().kind() != Kind::rightParen) throw DSLParseError::unexpectedToken("')'", current());
        advance();
        DSLNodePtr modifier;
        // The name is judged only after the complete call has been read, so an unknown modifier
        // leaves the position behind its closing parenthesis, and a malformed argument is reported
        // ahead of an unknown name.
        if (word == "fillet") {
            modifier = N::make(N::Fillet{value});
        } else if (word == "chamfer") {
            modifier = N::make(N::Chamfer{value});
        } else {
            throw DSLParseError::unknownIdentifier(word);
        }
        // Each modifier wraps what was built so far. For .fillet(2).chamfer(1) the outer node
        // holds the chamfer, and its base is the node with the fillet around the element, so the
        // last call written is outermost.
        element = N::make(N::ModifierChain{std::move(element), std::move(modifier)});
    }
    return element;
}

// ---- operations ----

DSLNodePtr DSLParser::parseDodiExtrudeModifier() {
    consume(Token::leftParen());
    std::string name = stringArgument("extrude name string");
    consume(Token::comma());
    label("height", "height for extrude");
    const double height = parseNumericValue();
    // Remains null unless the text gives a draft angle, so the node distinguishes an omitted angle
    // from one written as zero.
    DSLNodePtr draftAngle;
    const DOdi::BooleanOperation operation = parseAngleAndOperation("draftAngle", draftAngle);
    consume(Token::rightParen());
    return N::make(N::DodiExtrude{std::move(name), height, std::move(draftAngle), operation});
}

DSLNodePtr DSLParser::parseDodiRevolveModifier() {
    consume(Token::leftParen());
    std::string name = stringArgument("revolve name string");
    consume(Token::comma());
    label("axis", "axis for revolve");
    DSLNodePtr axis = parseAxis();
    // Null when no angle is written; no default is filled in at this point.
    DSLNodePtr angle;
    const DOdi::BooleanOperation operation = parseAngleAndOperation("angle", angle);
    consume(Token::rightParen());
    return N::make(N::DodiRevolve{std::move(name), std::move(axis), std::move(angle), operation});
}

// The optional tail an operation shares: `, <angleLabel>: <angle>` with or without a following
// `, operation: …`, or `, operation: …` alone. Sets `angle` only when the angle is written.
DOdi::BooleanOperation DSLParser::parseAngleAndOperation(std::string_view angleLabel, DSLNodePtr& angle) {
    // Without a comma the tail is absent and the operation is none, the same result as writing
    // "operation: .none".
    if (!match(Token::comma())) return DOdi::BooleanOperation::none;
    if (current().isIdentifier(angleLabel)) {
        advance();
        consume(Token::colon());
        angle = parseAngle();
        // A comma after the angle commits to an operation, so a trailing comma is an error. The
        // order is fixed as well: with the operation written first, the caller expects the closing
        // parenthesis and rejects a following angle.
        return match(Token::comma()) ? parseBooleanOperation() : DOdi::BooleanOperation::none;
    }
    if (current().isIdentifier("operation")) return parseBooleanOperation();
    throw DSLParseError::unexpectedToken(std::string(angleLabel) + " or operation", current());
}

DSLNodePtr DSLParser::parseAngle() {
    consume(Token::dot());
    if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("deg or rad", current());
    const std::string unit = current().text();
    advance();
    consume(Token::leftParen());
    const double value = parseNumericValue();
    consume(Token::rightParen());
    // The value is not converted; the unit survives in the type of the node. It is checked only
    // after the value has been read, so a malformed number is reported before an unknown unit.
    if (unit == "deg") return N::make(N::AngleDegrees{value});
    if (unit == "rad") return N::make(N::AngleRadians{value});
    throw DSLParseError::invalidSyntax("Invalid angle unit '." + unit + "'. Valid options: .deg, .rad");
}

DOdi::BooleanOperation DSLParser::parseBooleanOperation() {
    if (!current().isIdentifier("operation")) throw DSLParseError::unexpectedToken("operation", current());
    advance();
    consume(Token::colon());
    consume(Token::dot());
    if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("none or subtract", current());
    const std::string word = current().text();
    advance();
    // The words none and subtract are the only ones accepted, and the leading dot is required.
    if (word == "none") return DOdi::BooleanOperation::none;
    if (word == "subtract") return DOdi::BooleanOperation::subtract;
    throw DSLParseError::invalidSyntax("Invalid operation '." + word + "'. Valid options: .none, .subtract");
}

// Reads two triples inside an outer pair of parentheses, origin first: ((0, 0, 0), (0, 0, 1)) is
// an axis through the origin along z.
DSLNodePtr DSLParser::parseAxis() {
    consume(Token::leftParen());
    DSLNodePtr origin = parseTriple();
    consume(Token::comma());
    DSLNodePtr direction = parseTriple();
    consume(Token::rightParen());
    return N::make(N::Axis{std::move(origin), std::move(direction)});
}

// ---- recovery ----

void DSLParser::recover(const DSLParseError& error, std::size_t itemStart, bool forceProgress, DSLNodeList& items) {
    if (!collector_) throw error;
    // Reporting comes before skipping, because the diagnostic takes its span from the current
    // position, which synchronize() moves.
    emitDiagnosticFromError(error);
    synchronize();
    // A feature that fails at its first token would otherwise be met again and again.
    if (forceProgress && index_ == itemStart && index_ < tokens_.size()) ++index_;
    // The placeholder keeps the item's place in the list, so the items parsed before and after it
    // stay in their written order.
    items.push_back(N::make(N::ErrorPlaceholder{}));
}

void DSLParser::synchronize() {
    while (index_ < tokens_.size()) {
        const Token& token = tokens_[index_].token;
        // The stopping token is not consumed: a keyword starts the next statement and a closing
        // brace is left for the enclosing block. Newlines do not stop the search, so an unknown
        // word on a following line is skipped without a report of its own.
        if (token.kind() == Kind::eof || token.kind() == Kind::rightBrace || isKeyword(token)) return;
        ++index_;
    }
}

void DSLParser::emitDiagnosticFromError(const DSLParseError& error) {
    if (!collector_) return;
    std::string message;
    std::optional<std::string> hint;
    switch (error.kind()) {
        case DSLParseError::Kind::unexpectedToken:
            // The wording is separate from the exception's own message in parseErrorDescription(),
            // so changing one does not change the other.
            message = "Expected " + error.text() + " but found " + error.found().description();
            hint = hintForUnexpectedToken(error.text(), error.found());
            break;
        case DSLParseError::Kind::invalidNumber:
            message = "Invalid number: " + error.text();
            break;
        case DSLParseError::Kind::unknownIdentifier:
            message = "Unknown identifier '" + error.text() + "'";
            hint = hintForUnknownIdentifier(error.text());
            break;
        case DSLParseError::Kind::missingArgument:
            message = "Missing required argument: " + error.text();
            break;
        case DSLParseError::Kind::invalidSyntax:
            // The message is shown as it stands, without the "Invalid syntax: " prefix that the
            // exception text carries.
            message = error.text();
            break;
        case DSLParseError::Kind::unexpectedEndOfInput:
            message = "Unexpected end of input";
            break;
    }
    collector_->emitError(currentSpan(), std::move(message), std::move(hint));
}

std::optional<std::string> DSLParser::hintForUnexpectedToken(std::string_view expected, const Token& found) {
    // The bracket is searched for within the expected text, so it is found with or without quotes
    // around it. The hints cover only the two cases where one kind of closing bracket stands where
    // the other was expected.
    if (expected.find(')') != std::string_view::npos && found.kind() == Kind::rightBrace) {
        return "Add a closing ')' before the '}'.";
    }
    if (expected.find('}') != std::string_view::npos && found.kind() == Kind::rightParen) {
        return "Add a closing '}' before the ')'.";
    }
    return std::nullopt;
}

std::optional<std::string> DSLParser::hintForUnknownIdentifier(std::string_view word) {
    const std::string w = lowercased(word);
    const std::int64_t n = characterCount(w);
    for (std::string_view suggestion : suggestionWords) {
        const std::string s = lowercased(suggestion);
        const std::int64_t m = characterCount(s);
        // The last character is ignored so that a wrong or missing ending still matches. At least
        // one character is kept, since an empty prefix would match the first suggestion for every
        // one-letter word.
        const std::string_view wordPrefix = leadingCharacters(w, std::max<std::int64_t>(n - 1, 1));
        const std::string_view suggestionPrefix = leadingCharacters(s, std::max<std::int64_t>(m - 1, 1));
        // The two tests cover short and long words. "Rect" is cut to "rec", which "rectangle"
        // starts with; "Pointer" is longer than its target but starts with "poin", the cut form of
        // Point. A slip in the middle, as in "Cirlce", gets no hint.
        if (s.starts_with(wordPrefix) || w.starts_with(suggestionPrefix)) {
            return "Did you mean '" + std::string(suggestion) + "'?";
        }
    }
    return std::nullopt;
}

}  // namespace zintrel
