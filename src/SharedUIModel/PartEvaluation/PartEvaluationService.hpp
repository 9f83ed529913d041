// The one owner of "evaluate the part" in a window: the part's features made into a B-rep, and that
// B-rep tessellated at the view's standard settings, kept while the features that made them stay
// the same, and the latest result published with what went wrong when it could not be made. The
// overlay, the export and face picking read it instead of evaluating on their own.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel {

// One part evaluated: exactly one of `store` (with its snapshot) and `error` is set; `mesh` once it
// was asked for. Never changed once published (a mesh made later publishes a new value), so readers
// on any thread share it.
struct PartEvaluation {
    // The hash of the features it was made from; nothing for features that cannot be encoded, whose
    // result is never reused.
    std::optional<DOdi::FeatureHash> featureHash;
    std::shared_ptr<const BRepDocument> store;
    std::shared_ptr<const BRepSnapshot> snapshot;
    // The store tessellated at the view's standard settings.
    std::shared_ptr<const Mesh> mesh;
    // What the evaluation threw (EvaluationError and the like), to rethrow as it was.
    std::exception_ptr error;

    // The error's text, or empty when the evaluation succeeded.
    std::string errorText() const;
};

class PartEvaluationService {
public:
    // The part evaluated: the latest result while the part's features (by their hash) and the
    // profiles cached for them are those it was made from, else the part evaluated now and
    // published as the latest. A failing evaluation is published too, with its error; nothing here
    // throws what the evaluation throws. Safe from any thread; two threads asking for a part not
    // yet evaluated may both evaluate it, and the later result is kept.
    std::shared_ptr<const PartEvaluation> evaluate(const DOdi::PartV1_0& part);
    // The part evaluated as above, with its mesh at the view's standard settings, made once per
    // evaluation and published with it. Throws the evaluation's error, or the tessellation's.
    std::shared_ptr<const PartEvaluation> evaluateWithMesh(const DOdi::PartV1_0& part);
    // The latest published evaluation; null before the first.
    std::shared_ptr<const PartEvaluation> latest() const;

private:
    struct Entry {
        std::shared_ptr<const PartEvaluation> evaluation;
        // The profiles the evaluation read: the feature hash leaves them out.
        std::map<UUID, DOdi::DocCache::CachedFeatureProfile> profiles;
    };
    // Whether `entry` was made from what `part` would be evaluated from.
    static bool serves(const Entry& entry, const std::optional<DOdi::FeatureHash>& hash, const DOdi::PartV1_0& part);

    mutable std::mutex mutex_;
    Entry latest_;
};

}  // namespace zintrel
