// Parts printed as text of the document dialect, the assistant's view "document.dsl" of a part.
//
// DSLPRepEncoderAST turns a part into a syntax tree, recognising what the language says briefly:
// preset planes (also moved along their normal), planes at a distance from the origin, rectangles
// in the shape Rectangle(...) builds, circles (one circle segment, or two half circles), and
// rounded or cut corners, which print as the sharp corner with .fillet(r) or .chamfer(d) on the
// statement that ends there. DSLPRepStringFormatter prints the tree. Text printed from a part that
// the builder made reads back through the parser and builder to the same profiles.
//
// What is printed: the part's name and, for each sketch in feature order, its name, its plane, and
// the profiles and hole profiles of the extrude or revolve that directly follows it, with that
// operation. Identifiers, sketch segments of their own, constraints, units and material are not.
#pragma once

#include <string>

#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/EncodingOptions.hpp"

namespace zintrel {

namespace DSLPRepEncoderAST {
// The dodiDocument tree of a part; never fails, and the same part always gives the same tree.
DSLNode documentToNode(const DOdi::PartV1_0& part);
}  // namespace DSLPRepEncoderAST

namespace DSLPRepEncoder {
// The part's text under the given layout; never fails, deterministic.
std::string encode(const DOdi::PartV1_0& part, const EncodingOptions& options = EncodingOptions::defaultOptions());
}  // namespace DSLPRepEncoder

}  // namespace zintrel
