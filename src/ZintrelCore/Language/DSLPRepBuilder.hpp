// From text of the document dialect to a part: DSLPRepParser::parseDocument runs the lexer, the
// recovering parser and the builder with one diagnostic collector; DSLPRepBuilder builds a part
// from a syntax tree.
//
// Each sketch statement becomes a sketch feature followed by its extrude or revolve, with the
// sketch's profiles stored in the part's cache under the operation. Every build draws fresh
// identifiers and makes a part in millimetres of aluminium 6061. Corner treatments are cut into
// the profiles: a modifier on a group reaches its corners, one on a rectangle its four corners,
// and one on a top-level Line, Arc or Close the corner at that statement's end (to the next
// segment, or the closing corner for the last one), so that corners printed from a part read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Language/DSLError.hpp"
#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"

namespace zintrel {

namespace DSLPRepParser {
// The part a text describes. Throws DSLDiagnosticError with every problem found (parse errors
// located, build errors of whole sketches without a place), or DSLError when the tree is no
// document.
DOdi::PartV1_0 parseDocument(std::string_view source);
}  // namespace DSLPRepParser

class DSLPRepBuilder {
public:
    // Groups nest at most this deep in a tree given to the builder.
    static constexpr int maximumGroupDepth = 256;

    // Stops at the first error (DSLError).
    DOdi::PartV1_0 buildDocument(const DSLNode& root) const { return buildDocument(root, nullptr); }
    // With a collector, a failing sketch statement is recorded as a diagnostic without span (its
    // long description) and left out with its operation; the others are still built.
    DOdi::PartV1_0 buildDocument(const DSLNode& root, DiagnosticCollector* collector) const;
};

}  // namespace zintrel
