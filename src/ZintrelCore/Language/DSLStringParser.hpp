// Older-dialect text read into the path-builder model: lexer, parser (no recovery) and runtime
// builder. Every failure is the first DSLParseError of the parser or the builder.
#pragma once

#include <string_view>

#include "ZintrelCore/Language/PathBuilder.hpp"

namespace zintrel {

namespace DSLStringParser {
PathModel::Sketch parseSketch(std::string_view source);
// A sketch with its trailing operation (Sketch { ... }.extrude(height: 10)), or the part form
// Part Sketch { ... }.extrude(height: 10).
PathModel::Part parsePart(std::string_view source);
// The statements of a path, read as the body of a group: an early "}" ends the path.
PathModel::Path parsePath(std::string_view source);
}  // namespace DSLStringParser

}  // namespace zintrel
