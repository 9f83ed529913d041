// What the scenes see of a window's part evaluation: one part made into a B-rep (with its snapshot)
// and tessellated at the view's standard settings, kept while the features that made it stay the
// same, and the latest result published with what went wrong when the part could not be made; and
// the display of the window's part or assembly, whose passes it makes (each part evaluated once,
// tessellated at each pass's quality) and hands, pass by pass, to where the scene keeps them. The
// view models own the one implementation per window: the hub asks it to show the document, and face
// picking, the export and the test overlay ask it too, instead of evaluating on their own.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Document/DisplayPasses.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel {

// One part evaluated: exactly one of `store` (with its snapshot) and `error` is set; `mesh` once it
// was asked for. Never changed once published (a mesh made later publishes a new value), so readers
// on any thread share it. The store is for one thread at a time (its searches build indexes): work
// that runs beside other readers makes a store of its own from the snapshot.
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
    // How many of the part's solid features it took from a checkpoint of an earlier evaluation
    // instead of evaluating them: 0 for an evaluation from the start and for stored geometry.
    std::size_t solidFeaturesReused = 0;
    // The profiles chosen for the features it was made from: the feature hash leaves them out.
    std::map<UUID, DOdi::DocCache::CachedFeatureProfile> profiles;

    // The error's text, or empty when the evaluation succeeded.
    std::string errorText() const;
    // Whether it was made from what the part would be evaluated from (its features, by their hash,
    // and the profiles chosen for them); never for features without a hash.
    bool isOf(const DOdi::PartV1_0& part) const;
};

// A part to show, under the key its display knows it by (an assembly part's entry key; nil for the
// part of a part document).
struct DisplayPart {
    UUID key;
    std::shared_ptr<const DOdi::PartV1_0> part;
};

// One pass of a shown part: its mesh at the pass's quality and the B-rep it was made from.
struct DisplayedPass {
    // The part as it was shown, and its key (its index in the request is handed beside the pass).
    std::shared_ptr<const DOdi::PartV1_0> part;
    UUID key;
    TriangulationQuality quality = TriangulationQuality::preview;
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<const BRepSnapshot> snapshot;
    // Seconds from the request to the pass's start, getting the evaluation (evaluating, or waiting
    // for another caller's), and tessellating; both 0 when the part's stored geometry was used.
    double scheduling = 0;
    double evalTime = 0;
    double triTime = 0;
    int64_t faceCount = 0;
};

// What a display shows and where its passes go.
struct DisplayRequest {
    std::vector<DisplayPart> parts;
    std::vector<TriangulationQuality> passes = standardPasses();
    // Every pass in the UV debug layout, none of them the part's standard mesh.
    bool uvPreview = false;
    // Called at passStart, beforeEvaluate, afterEvaluate and afterTriangulate.
    CheckpointHook hook;
    // Where the view tells which parts it shows, when it does: passes that wait for a part to show
    // (the coarse pass of a part shown from its stored geometry) start only then. Without it they
    // run in the display after the others.
    std::shared_ptr<ShownParts> shown;
    // On the pass's thread: a pass made (its part's index in `parts`), unless cancelled by then; the
    // token is the pass's, for the store to look at once more.
    std::function<void(std::size_t, DisplayedPass, const CancellationToken&)> deliver;
    // On the pass's thread: what evaluating or tessellating the part (its index, itself) threw,
    // unless cancelled by then.
    std::function<void(std::size_t, const DisplayPart&, TriangulationQuality, std::exception_ptr,
                       const CancellationToken&)>
        fail;
};

// Safe from any thread.
class PartEvaluator {
public:
    virtual ~PartEvaluator() = default;

    // The part evaluated, once for as long as its features and the profiles cached for them stay the
    // same, whoever asks first; a failing evaluation is answered with its error, never thrown.
    // Throws CancellationError, publishing nothing, when the token is cancelled before the answer is
    // ready.
    virtual std::shared_ptr<const PartEvaluation> evaluate(const DOdi::PartV1_0& part,
                                                           const CancellationToken& cancellation = CancellationToken()) = 0;
    // The evaluation with its mesh at the view's standard settings, made once per evaluation.
    // Throws the evaluation's error, the tessellation's, or CancellationError (publishing nothing).
    virtual std::shared_ptr<const PartEvaluation> withStandardMesh(
        const std::shared_ptr<const PartEvaluation>& evaluation,
        const CancellationToken& cancellation = CancellationToken()) = 0;
    // The latest published evaluation; null before the first.
    virtual std::shared_ptr<const PartEvaluation> latest() const = 0;
    // The evaluation of the part when one is ready (kept for its features and profiles), published
    // as the latest as evaluate would; null otherwise. Never evaluates and never waits: the main
    // thread asks it where it must not wait for a worker.
    virtual std::shared_ptr<const PartEvaluation> ready(const DOdi::PartV1_0& part) = 0;
    // The latest published result as the main thread follows it: each publication (an evaluation,
    // its failure, the mesh made for it) reaches this observable value on the main thread, in
    // order, a later one never overtaken by an earlier. Main thread only; read with tracking to
    // follow it. Null before the first publication has reached the main thread.
    virtual const ObservableProperty<std::shared_ptr<const PartEvaluation>>& published() const = 0;
    // Shows the parts: every pass of every part at once on the worker pool (the passes of one part
    // sharing one evaluation, asked for as evaluate asks), each handed to the request's deliver or
    // fail as it ends. The standard pass's mesh is the evaluation's own (published with it, but not
    // in the UV preview); the other passes tessellate a store of their own. The display shown
    // before is superseded: its passes are cancelled and stop at their next checkpoint, handing
    // over nothing more. The task ends when every pass has (but those held until their part shows,
    // which start on their own once the request's `shown` hears of it); cancelling it cancels them.
    virtual DetachedTask show(DisplayRequest request) = 0;
};

}  // namespace zintrel
