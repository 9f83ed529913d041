// The path-builder model printed as older-dialect text (Sketch { ... } holes: { ... }
// .extrude(height: 10)): DSLEncoderAST turns sketches, parts and paths into syntax trees, and the
// older dialect's formatter prints them.
//
// Each element prints as a Point where the path jumps (none where the previous element ended, nor
// at the origin at the start when points are minimised), then its Line, Arc or Circle; a corner is
// written once, as the end cap of the element before it, wrapped around that element; runs sharing
// a treatment become groups carrying it; a closed path ends in Close(). Start caps are never
// written.
#pragma once

#include <optional>
#include <string>

#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/EncodingOptions.hpp"
#include "ZintrelCore/Language/PathBuilder.hpp"

namespace zintrel {

namespace DSLEncoderAST {
DSLNode sketchToNode(const PathModel::Sketch& sketch, bool minimizePoints);
DSLNodeList pathToNodes(const PathModel::Path& path, bool minimizePoints);
}  // namespace DSLEncoderAST

namespace DSLEncoder {
std::string encode(const PathModel::Sketch& sketch, const EncodingOptions& options);
std::string encode(const PathModel::Part& part, const EncodingOptions& options);
// The path's statements joined by line feeds (spaces when compact); empty for an empty path.
std::string encode(const PathModel::Path& path, const EncodingOptions& options);
}  // namespace DSLEncoder

}  // namespace zintrel
