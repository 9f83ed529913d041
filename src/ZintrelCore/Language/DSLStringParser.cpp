// Older-dialect text to sketches, parts and paths.
#include "ZintrelCore/Language/DSLStringParser.hpp"

#include <string>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/DSLRuntimeBuilder.hpp"

namespace zintrel {
namespace {

// Text is lexed into tokens, parsed into a DSLNode tree and handed to the runtime builder function
// that fits the node. Sketches and parts go through one helper that parses the whole text as a
// single node. A path has no keyword of its own, so its statements are wrapped in a group's braces
// and parsed as a block.
DSLNode parsed(std::string_view source) { return DSLParser(DSLLexer(std::string(source)).tokenize()).parse(); }

}  // namespace

PathModel::Sketch DSLStringParser::parseSketch(std::string_view source) {
    return DSLRuntimeBuilder::nodeToSketch(parsed(source));
}

PathModel::Part DSLStringParser::parsePart(std::string_view source) {
    const DSLNode node = parsed(source);
    if (node.is<DSLNode::Part>()) return DSLRuntimeBuilder::nodeToPart(node);
    if (const auto* sketch = node.as<DSLNode::Sketch>()) {
        // A bare sketch parses without error but gives no height to extrude by, so it gets its own
        // message instead of the general one below.
        if (sketch->modifier) return DSLRuntimeBuilder::sketchWithModifierToPart(node);
        throw DSLParseError::invalidSyntax("Part requires an operation (e.g., .extrude(height: 1))");
    }
    throw DSLParseError::invalidSyntax("Expected Part or Sketch with operation");
}

PathModel::Path DSLStringParser::parsePath(std::string_view source) {
    std::vector<Token> tokens = DSLLexer("Group { " + std::string(source) + " }").tokenize();
    tokens.erase(tokens.begin());  // the parser starts after the word Group
    DSLNodeList statements = DSLParser(std::move(tokens)).parseBlock();
    return DSLRuntimeBuilder::nodeToPath(DSLNode(DSLNode::Group{std::move(statements), nullptr}));
}

}  // namespace zintrel
