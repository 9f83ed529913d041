// The solid booleans: union, subtraction and intersection of two closed shapes of one store, built
// face by face (pairing faces by their boxes, intersecting their surfaces, trimming and filing the
// curves, splitting, classifying, selecting) into one new shape. The operands are never changed or
// removed; a failure leaves the store as it was.
#pragma once

#include <optional>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"

namespace zintrel {

// What an operation gives: the resulting shape (the new one, or an operand that is the result as it
// stands: shape A where the tool changes nothing, shape B for a union whose body lies within the
// tool), or no shape at all when a subtraction leaves nothing of the body. The timing holds the
// stages' times of a run that reached the build.
struct BooleanResult {
    std::optional<ShapeID> shape;
    std::optional<BooleanTimingInfo> timing;
};

// A op B; for a subtraction A is the body and B the tool. Throws the store's DocumentError for an
// unknown shape or shell, BooleanError emptyShape ("Shape A has no faces", "Shape B has no faces"),
// operationFailed ("No intersection: shapes are disjoint" for an intersection or union of solids
// that do not meet, "No intersection: tool contributes no faces" for an intersection with nothing
// in common) or reconstructionFailure ("Failed to build result solid: " and the builder's error);
// ssiFailure, splittingFailure or classificationFailure, the message naming the face ("Face 3 of
// shape A: …"), where a face is missing from the store or read with a gap, or cannot be cut or
// classified exactly. Union and subtraction return shape A when the tool changes nothing; a union
// returns shape B when the body lies within the tool. A result that is not a closed solid (an edge
// used by other than two coedges of opposite sense, a loop that does not close, a coedge without its
// (u, v) curve or with one that runs elsewhere, a curve the build left out) fails with
// reconstructionFailure ("The result is not a closed solid: " and the first fault), never a shape.
// The token is looked at between the stages and between the face pairs intersected, the faces split
// and the operands classified: a cancelled one throws CancellationError, the store as it was.
BooleanResult performBooleanOperation(BooleanOp operation, const ShapeID& shapeA, const ShapeID& shapeB,
                                      BRepDocument& store, const CancellationToken& cancellation = CancellationToken());

// The operation on the store, as performBooleanOperation with A = shape and B = tool; a subtraction
// that leaves nothing throws operationFailed "Subtraction leaves nothing of the body".
ShapeID boolean(BRepDocument& store, BooleanOp operation, const ShapeID& shape, const ShapeID& tool);
// from − tool.
ShapeID subtract(BRepDocument& store, const ShapeID& tool, const ShapeID& from);
// `union_`: `union` is a reserved word.
ShapeID union_(BRepDocument& store, const ShapeID& a, const ShapeID& b);
ShapeID intersect(BRepDocument& store, const ShapeID& a, const ShapeID& b);

}  // namespace zintrel
