// Productions of the older dialect: a sketch of nested statements with labelled arguments, blocks
// (Group { ... }, Hole { ... }) and modifiers after a dot. No recovery: the first error is thrown.
//
// The dialect has no number node of its own: a bare number is carried as point(x: value, y: 0),
// and an argument "is a number" when it is a point whose y is exactly 0.
#include <map>
#include <optional>

#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/internal/NestingGuard.hpp"

namespace zintrel {
namespace {

using N = DSLNode;
using Kind = Token::Kind;

// Turns the token stream into nodes by recursive descent. Sketches read their braces as
// statements, a statement is one expression plus the modifiers after it, and an expression is a
// call, a block, a number or a lone modifier. Calls and blocks lead back to expressions, so
// expressionDepth_ bounds that recursion. Each production starts at the current token and leaves
// the one after its construct current. Shape is only partly checked here: a line's target or an
// arc's center may be any expression, and DSLRuntimeBuilder decides whether it fits.
std::optional<double> numberValue(const DSLNodePtr& node) {
    const auto* p = node->as<N::Point>();
    if (p == nullptr || p->y != 0) return std::nullopt;
    return p->x;
}

// A required argument's number, or the message of the syntax error.
double numberArgument(const std::map<std::string, DSLNodePtr>& arguments, const std::string& label,
                      const std::string& message) {
    // at() throws std::out_of_range for an absent label, so callers test the label with has()
    // first and report it as a missing argument.
    const auto value = numberValue(arguments.at(label));
    if (!value) throw DSLParseError::invalidSyntax(message);
    return *value;
}

}  // namespace

// Accepts "Sketch {...}" or "Part Sketch {...}.extrude(...)". A first word other than Part goes to
// parseSketch, which rejects everything but Sketch.
DSLNode DSLParser::parse() {
    if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("Sketch or Part", current());
    if (current().text() != "Part") return parseSketch();
    // The part form: the word Part, then a sketch whose trailing operation becomes the part's.
    advance();
    const DSLNode sketch = parseSketch();
    // parseOlderSketch returns nothing but Sketch nodes, so the cast can't give null here.
    const auto& s = *sketch.as<N::Sketch>();
    if (!s.modifier) throw DSLParseError::missingArgument("Part requires an operation");
    // The operation moves from the sketch to the part. The sketch is rebuilt with a null modifier
    // because nodeToSketch rejects one that still carries a modifier.
    return N::Part{N::make(N::Sketch{s.boundary, s.holes, nullptr}), s.modifier};
}

// Starts at the word Sketch; the leading word Part is taken off in parse(), not here.
DSLNode DSLParser::parsePart() {
    DSLNodePtr sketch = parseOlderSketch();
    DSLNodePtr operation = sketch->as<N::Sketch>()->modifier;
    if (!operation) throw DSLParseError::missingArgument("Part requires an operation (e.g., .extrude)");
    return N::Part{std::move(sketch), std::move(operation)};
}

DSLNode DSLParser::parseSketch() { return *parseOlderSketch(); }

DSLNodePtr DSLParser::parseOlderSketch() {
    const std::string word = parseIdentifier();
    // The word is already consumed, so the error gets a token rebuilt from it instead of
    // current().
    if (word != "Sketch") throw DSLParseError::unexpectedToken("Sketch", Token::identifier(word));
    consume(Token::leftBrace());
    // The statements between the braces become the children of an implicit Group, so the boundary
    // is one node however many statements there are.
    DSLNodePtr boundary = N::make(N::Group{parseStatementsUpToBrace(), nullptr});
    // Stays null without a holes block, while "holes: {}" gives an empty Group. Both build to no
    // holes, but the formatter prints a holes block for the second.
    DSLNodePtr holes;
    if (current().isIdentifier("holes")) {
        advance();
        consume(Token::colon());
        consume(Token::leftBrace());
        // Entries aren't checked to be Hole nodes here; nodeToSketch does that.
        holes = N::make(N::Group{parseStatementsUpToBrace(), nullptr});
    }
    DSLNodePtr modifier;
    // One call is read at most, and chamfer or fillet parse as well as extrude. It is stored in
    // the sketch itself, not in a ModifierChain as parseStatement would do.
    if (match(Token::dot())) modifier = parseMethodCall(parseIdentifier());
    return N::make(N::Sketch{std::move(boundary), std::move(holes), std::move(modifier)});
}

// Statements up to "}" or the end, then the "}".
DSLNodeList DSLParser::parseStatementsUpToBrace() {
    DSLNodeList statements;
    while (current().kind() != Kind::rightBrace && current().kind() != Kind::eof) statements.push_back(parseStatement());
    consume(Token::rightBrace());
    return statements;
}

DSLNodeList DSLParser::parseBlock() {
    consume(Token::leftBrace());
    // Lets a block that holds nothing but line breaks end as an empty list; otherwise
    // parseExpression would meet the brace and throw.
    skipNewlines();
    DSLNodeList statements;
    // Stopping at the end of input too leaves an unclosed block to the consume of the brace below.
    while (current().kind() != Kind::rightBrace && current().kind() != Kind::eof) {
        skipNewlines();
        if (current().kind() == Kind::rightBrace) break;
        statements.push_back(parseStatement());
        skipNewlines();
    }
    consume(Token::rightBrace());
    return statements;
}

// Wraps the expression once per modifier, so the last call written is the outermost node:
// Line(...).fillet(1).chamfer(2) becomes a chain with chamfer 2 around a chain with fillet 1
// around the line. The modifier fields of Line and Group stay null; DSLRuntimeBuilder resolves the
// chain.
DSLNodePtr DSLParser::parseStatement() {
    skipNewlines();
    DSLNodePtr expression = parseExpression();
    while (current().kind() == Kind::dot) {
        advance();
        if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("identifier", current());
        const std::string word = current().text();
        advance();
        DSLNodePtr modifier = parseMethodCall(word);
        expression = N::make(N::ModifierChain{std::move(expression), std::move(modifier)});
    }
    skipNewlines();
    return expression;
}

DSLNodePtr DSLParser::parseExpression() {
    // Blocks, call arguments and labelled modifier arguments all recurse through this method, so
    // one counter covers every kind of nesting. Chained modifiers are read in parseStatement's
    // loop and add no depth.
    if (expressionDepth_ >= maximumExpressionDepth) throw DSLParseError::invalidSyntax("Nesting too deep");
    const detail::NestingGuard guard(expressionDepth_);
    const Token& token = current();
    if (token.kind() == Kind::identifier) {
        const std::string word = token.text();
        advance();
        if (current().kind() == Kind::leftParen) return parseFunctionCall(word);
        if (current().kind() != Kind::leftBrace) throw DSLParseError::invalidSyntax("Unexpected identifier: " + word);
        if (word == "Group") return N::make(N::Group{parseBlock(), nullptr});
        // The statements are wrapped in a Group because a Hole has a single path node.
        if (word == "Hole") return N::make(N::Hole{N::make(N::Group{parseBlock(), nullptr})});
        if (word == "Sketch") throw DSLParseError::invalidSyntax("Sketch should be parsed at top level");
        throw DSLParseError::invalidSyntax("Unknown block type: " + word);
    }
    if (token.kind() == Kind::number) {
        const double value = token.numberValue();
        advance();
        // 5 is stored as the point (5, 0), and numberValue later gets 5 back from it.
        return N::make(N::Point{value, 0});
    }
    if (token.kind() == Kind::leftBrace) {
        throw DSLParseError::invalidSyntax("Unexpected block - blocks must be associated with a type");
    }
    // A dot that opens an expression yields a bare modifier node with no base. It parses, but
    // DSLRuntimeBuilder rejects it as a statement.
    if (token.kind() == Kind::dot) {
        advance();
        return parseMethodCall(parseIdentifier());
    }
    throw DSLParseError::unexpectedToken("expression", token);
}

// Reads all labelled arguments into a map before looking at the name, so labels may come in any
// order and a malformed list is reported before an unknown name. Labels the chosen branch doesn't
// ask for are ignored.
DSLNodePtr DSLParser::parseFunctionCall(const std::string& name) {
    consume(Token::leftParen());
    std::map<std::string, DSLNodePtr> arguments;  // a repeated label keeps its last value
    if (current().kind() != Kind::rightParen) {
        for (;;) {
            if (current().kind() != Kind::identifier) throw DSLParseError::unexpectedToken("identifier", current());
            std::string label = current().text();
            advance();
            if (current().kind() != Kind::colon) throw DSLParseError::unexpectedToken("':'", current());
            advance();
            // An argument is an expression, not a statement, so it can't take a modifier: a dot
            // after it fails the check for a comma or a closing parenthesis.
            arguments.insert_or_assign(std::move(label), parseExpression());
            if (current().kind() == Kind::comma) {
                advance();
                // Going round again demands another label, so a trailing comma as in "x: 1,)" is
                // an error.
                continue;
            }
            if (current().kind() != Kind::rightParen) throw DSLParseError::unexpectedToken("',' or ')'", current());
            break;
        }
    }
    consume(Token::rightParen());

    // True when all the labels are present. Each branch calls it before at(), and its message
    // names the full set: Point(x: 1) reports "x and y for Point".
    const auto has = [&](std::initializer_list<const char*> labels) {
        for (const char* label : labels) {
            if (arguments.count(label) == 0) return false;
        }
        return true;
    };
    if (name == "Point") {
        if (!has({"x", "y"})) throw DSLParseError::missingArgument("x and y for Point");
        const double x = numberArgument(arguments, "x", "Point x must be a number");
        const double y = numberArgument(arguments, "y", "Point y must be a number");
        return N::make(N::Point{x, y});
    }
    if (name == "Line") {
        if (!has({"to"})) throw DSLParseError::missingArgument("to for Line");
        // The target is kept as parsed. A bare number is a point too, so "to: 5" means a line to
        // (5, 0).
        return N::make(N::Line{arguments.at("to"), nullptr});
    }
    if (name == "Arc") {
        if (!has({"center", "radius", "startAngle", "endAngle"})) {
            throw DSLParseError::missingArgument("center, radius, startAngle, endAngle for Arc");
        }
        const double radius = numberArgument(arguments, "radius", "Arc radius must be a number");
        const double startAngle = numberArgument(arguments, "startAngle", "Arc startAngle must be a number");
        const double endAngle = numberArgument(arguments, "endAngle", "Arc endAngle must be a number");
        return N::make(N::Arc{arguments.at("center"), radius, startAngle, endAngle});
    }
    if (name == "Circle") {
        if (!has({"radius"})) throw DSLParseError::missingArgument("radius for Circle");
        return N::make(N::Circle{numberArgument(arguments, "radius", "Circle radius must be a number")});
    }
    if (name == "Close") return N::make(N::Close{});
    // With parentheses these words get their own message instead of being called unknown.
    if (name == "Group" || name == "Sketch" || name == "Hole") {
        throw DSLParseError::invalidSyntax(name + " should be parsed as a block, not a function call");
    }
    throw DSLParseError::unknownIdentifier(name);
}

// Expects the name already consumed and reads "(value)" or "(label: value)". extrude(10) and
// extrude(height: 10) both give 10, but extrude takes no other label, while chamfer and fillet
// take any. The name is looked up last, so a bad argument is reported before an unknown modifier.
DSLNodePtr DSLParser::parseMethodCall(const std::string& name) {
    consume(Token::leftParen());
    double value = 0;
    if (current().kind() == Kind::identifier) {
        const std::string label = parseIdentifier();
        consume(Token::colon());
        const auto number = numberValue(parseExpression());
        if (!number) throw DSLParseError::invalidSyntax("Method argument must be a number");
        if (name == "extrude" && label != "height") throw DSLParseError::invalidSyntax("extrude requires 'height' argument");
        value = *number;
    } else {
        value = parseNumericValue();
    }
    consume(Token::rightParen());
    if (name == "chamfer") return N::make(N::Chamfer{value});
    if (name == "fillet") return N::make(N::Fillet{value});
    if (name == "extrude") return N::make(N::Extrude{value});
    throw DSLParseError::unknownIdentifier(name);
}

}  // namespace zintrel
