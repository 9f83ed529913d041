// Older-dialect syntax trees printed as text:
//
//   Sketch {
//     Group {
//       Line(to: Point(x: 10, y: 0))
//       ...
//     }
//   } holes: {
//     Hole {
//       ...
//     }
//   }.extrude(height: 10)
//
// Breaks, indentation and numbers follow the document dialect's formatter; a document-dialect
// node met inside the tree is printed by that formatter from level 0.
#pragma once

#include <cstdint>
#include <string>

#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/EncodingOptions.hpp"

namespace zintrel {

class DSLStringFormatter {
public:
    explicit DSLStringFormatter(EncodingOptions options) : options_(options) {}

    // The text of a node and everything below it; `isNested` does not change it. The indentation
    // level is the same after the call as before.
    std::string formatNode(const DSLNode& node, bool isNested);

    const EncodingOptions& options() const { return options_; }
    std::int64_t indentLevel() const { return indentLevel_; }

private:
    std::string formatSketch(const DSLNode::Sketch& sketch);
    std::string formatGroup(const DSLNode::Group& group);
    std::string formatHole(const DSLNode::Hole& hole);
    std::string formatBlock(const std::string& opening, const DSLNodeList& children);

    EncodingOptions options_;
    std::int64_t indentLevel_ = 0;
};

}  // namespace zintrel
