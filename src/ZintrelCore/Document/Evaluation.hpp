// A part's features turned into solids: each extrude and revolve builds one body per chosen outer
// profile from its cached profiles, and the feature's boolean operation combines it with the bodies
// made so far. The result is a fresh store at tolerance 1e-9 holding exactly the final bodies.
#pragma once

#include <memory>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Document/Part.hpp"

namespace zintrel::DOdi {

// The tolerance of the store a part evaluates into (loop closure, revolve axis length).
constexpr double evaluationTolerance = 1e-9;

struct EvaluatedPart {
    std::shared_ptr<BRepDocument> store;
    // The bodies in the order they were made.
    std::vector<ShapeID> bodies;
};

// Throws EvaluationError (the store is then dropped): an unknown sketch, a feature without cached
// profiles (a stale entry is used as it is), profiles that do not convert, a failed extrude, revolve
// or subtraction, or no body at all. Sketch features are not checked here.
EvaluatedPart evaluate(const PartV1_0& part);

}  // namespace zintrel::DOdi
