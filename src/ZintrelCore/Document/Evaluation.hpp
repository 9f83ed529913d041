// A part's features turned into solids: each extrude and revolve builds one body per chosen outer
// profile from its cached profiles, and the feature's boolean operation combines it with the bodies
// made so far. The result is a fresh store at tolerance 1e-9 holding exactly the final bodies.
//
// An evaluation may go on from a checkpoint, where an earlier evaluation stood after one of its
// solid features (the store's snapshot, the bodies and the faces the store noted as oriented), and
// make only the features after it: what it makes is what an evaluation from the start makes, the
// same records in the same order, only under identifiers of its own. A checkpoint belongs to every
// part whose solid-feature key at its place is the key it was made under (solidFeatureKeys). The
// evaluation looks at its cancellation token between features and inside the extrusions,
// revolutions and booleans it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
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

// Where an evaluation stood after its first `solidFeatures` solid features (extrudes and revolves,
// in list order). Never changed once made; shared between threads.
struct EvaluationCheckpoint {
    std::size_t solidFeatures = 0;
    std::shared_ptr<const BRepSnapshot> snapshot;
    std::vector<ShapeID> bodies;
    // The faces the store had noted as oriented: a snapshot holds no note, and the next boolean
    // reads them.
    std::vector<FaceID> orientedFaces;

    // The checkpoint of the store as it stands. Taking it costs a few reference counts, but the
    // store's next write to each map then copies that map.
    static std::shared_ptr<const EvaluationCheckpoint> of(const BRepDocument& store, std::vector<ShapeID> bodies,
                                                          std::size_t solidFeatures);
    // Records of every kind in the snapshot: what keeping it costs, roughly.
    std::size_t recordCount() const;
};

// One key per solid feature, in order: the key at j changes with everything that evaluating the
// first j + 1 solid features reads (those features, each one's sketch as the part resolves it, and
// the profiles cached for it), and with nothing else: not a sketch no solid feature uses, not a
// later feature, not a stale flag. 64-bit FNV-1a over their JSON, chained. The list stops before
// the first solid feature that cannot be encoded (a number that is not finite).
std::vector<std::uint64_t> solidFeatureKeys(const PartV1_0& part);

struct EvaluationOptions {
    // Goes on from this checkpoint of the part (its key at solidFeatures - 1 the part's), evaluating
    // only the solid features after it.
    std::shared_ptr<const EvaluationCheckpoint> resumeFrom;
    // Called after each solid feature evaluated (its index among the solid features, how many the
    // part has), with the store and the bodies as they stand: where a caller takes checkpoints.
    std::function<void(std::size_t solidIndex, std::size_t solidCount, const BRepDocument& store,
                       const std::vector<ShapeID>& bodies)>
        afterSolidFeature;
    CancellationToken cancellation;
};

// Throws EvaluationError (the store is then dropped): an unknown sketch, a feature without cached
// profiles (a stale entry is used as it is), profiles that do not convert, a failed extrude, revolve
// or subtraction, or no body at all. Sketch features are not checked here. Throws CancellationError
// once the token is cancelled, at the next feature or inside the build under way.
EvaluatedPart evaluate(const PartV1_0& part);
EvaluatedPart evaluate(const PartV1_0& part, const EvaluationOptions& options);

}  // namespace zintrel::DOdi
