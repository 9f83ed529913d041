// Syntax trees of the document dialect printed as text, in the exact layout the assistant reads as
// "document.dsl":
//
//   Document("My Part") {
//     Sketch("Base", plane: .xy) {
//       Rectangle(center: (0, 0), width: 10, height: 5)
//     } holes: {
//       Circle(center: (2, 1), radius: 1)
//     }
//     .extrude("Body", height: 10)
//   }
//
// Features are separated by a blank line, profiles and hole profiles by a "---" line between blank
// lines (so that two path-form holes read back as two), and there is no line break after the last
// "}". Names are escaped as the lexer reads them, so any name prints and reads back as itself.
// The same tree and options always give the same text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/EncodingOptions.hpp"

namespace zintrel {

class DSLPRepStringFormatter {
public:
    explicit DSLPRepStringFormatter(EncodingOptions options) : options_(options) {}

    // The text of a node and everything below it. A block raises the indentation level while its
    // contents are written and lowers it before its closing line, so the level is the same after
    // the call as before.
    std::string formatNode(const DSLNode& node);

    // A value less than 1e-9 above a whole number prints as that whole number, digit for digit
    // however large ("-" before negatives, no decimal point); any other in fixed notation with ten
    // decimals, trimmed of zeros at both ends, with a trailing "." dropped and a "0" before a leading
    // "." (0.5, -0.5, 0.3333333333, -0). Never an exponent; a NaN prints nan and an infinity
    // inf or -inf, which the lexer does not read as numbers.
    static std::string formatNumber(double value);

    const EncodingOptions& options() const { return options_; }
    std::int64_t indentLevel() const { return indentLevel_; }

private:
    std::string formatDocument(const DSLNode::DodiDocument& document);
    std::string formatSketch(const DSLNode::DodiSketch& sketch);
    std::string formatGroup(const DSLNode::Group& group);
    std::string formatOperation(const DSLNode& operation);

    std::string lineBreak() const;
    std::string indentation(std::int64_t level) const;

    EncodingOptions options_;
    std::int64_t indentLevel_ = 0;
};

// The layout pieces both dialects' printers share: the break (a line feed, or one space when
// compact), the indentation of a level (none when compact), a name between double quotes, and a
// modifier's call ("fillet(2)", "chamfer(1)", "extrude(height: 10)"; empty for any other node).
namespace DSLTextLayout {
std::string lineBreak(const EncodingOptions& options);
std::string indentation(const EncodingOptions& options, std::int64_t level);
std::string quoted(const std::string& name);
std::string modifierCall(const DSLNode& modifier);
// A chain of modifier calls of any length: its innermost base, and the calls from the innermost out.
std::pair<const DSLNode*, std::string> splitModifierChain(const DSLNode& chain);
}  // namespace DSLTextLayout

}  // namespace zintrel
