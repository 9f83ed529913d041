// Older-dialect syntax trees built into the path-builder model. Every failure is a
// DSLParseError::invalidSyntax naming what is wrong; nothing partial is returned.
#pragma once

#include "ZintrelCore/Language/DSLNode.hpp"
#include "ZintrelCore/Language/PathBuilder.hpp"

namespace zintrel {

namespace DSLRuntimeBuilder {
// Groups nest at most this deep in a tree given to the builder.
constexpr int maximumDepth = 256;

// A hole's path, a group's children (its own modifier unused), or any other node alone, assembled.
PathModel::Path nodeToPath(const DSLNode& node);
// A sketch node without modifier, whose holes (if any) are a group of hole nodes.
PathModel::Sketch nodeToSketch(const DSLNode& node);
// A part node whose operation is an extrude.
PathModel::Part nodeToPart(const DSLNode& node);
// A sketch node whose modifier is an extrude.
PathModel::Part sketchWithModifierToPart(const DSLNode& node);
}  // namespace DSLRuntimeBuilder

}  // namespace zintrel
