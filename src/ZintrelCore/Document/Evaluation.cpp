/*
 * Builds the solid bodies of a part by running its extrudes and revolves in list order against one
 * B-rep store. For each of them the sketch's cached profiles become NURBS loops, each boundary
 * loop becomes a body, and the feature's operation either adds that body or subtracts it from
 * those made so far. A run can start from a checkpoint, which holds the store's records and the
 * body list after a number of solid features. The chained feature keys show how far two parts
 * agree from the start, which is what skipping leading features depends on.
 */
#include "ZintrelCore/Document/Evaluation.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"

namespace zintrel::DOdi {
namespace {

using Hints = std::optional<std::vector<CurveElementType>>;
using HoleHints = std::optional<std::vector<std::vector<CurveElementType>>>;

std::string reasonOf(const std::exception& error) { return error.what(); }

// The first point stored in the hole's first segment (a circle's centre), or the origin.
Vec2d holeTestPoint(const Profile& hole) {
    return hole.segments.empty() ? Vec2d{} : hole.segments.front().start();
}

// Even-odd test: the crossings of one ray from the point are summed over the whole outline. A ray
// that leaves a square crosses it once, which is odd, so the point is inside; a ray that passes
// through from outside crosses twice and the point is out. A boundary without segments holds
// nothing.
bool boundaryHolds(const Profile& boundary, Vec2d point) {
    if (boundary.segments.empty()) return false;
    int crossings = 0;
    for (const auto& segment : boundary.segments) crossings += Profile::countRayIntersections(point, segment);
    return crossings % 2 == 1;
}

std::size_t solidFeatureCount(const PartV1_0& part) {
    std::size_t count = 0;
    // Each feature adds 0 or 1. The test must stay the same as in run() and solidFeatureKeys,
    // because checkpoints, progress and keys all count by position among these features.
    for (const Feature& feature : part.features) count += feature.isExtrude() || feature.isRevolve();
    return count;
}

// A store holding the checkpoint's records under their identifiers, with its notes: what the store
// of the evaluation that made it held at that point, for everything a later feature reads.
std::shared_ptr<BRepDocument> storeOf(const EvaluationCheckpoint& checkpoint) {
    auto store = std::make_shared<BRepDocument>(*checkpoint.snapshot, evaluationTolerance);
    // The notes are kept beside the snapshot and not in it, so they have to be put back one by
    // one.
    for (const FaceID& face : checkpoint.orientedFaces) store->noteOrientedFace(face);
    return store;
}

// Carries one evaluation: the store and the list of current bodies pass from feature to feature,
// each building on what the earlier ones left. run() moves both into its result, so an instance
// serves a single run. The part and the options are held by reference and must outlive it. When
// resuming, the checkpoint is only read, so the same one can start further runs.
class Evaluator {
public:
    Evaluator(const PartV1_0& part, const EvaluationOptions& options)
        : part_(part),
          options_(options),
          store_(options.resumeFrom ? storeOf(*options.resumeFrom) : std::make_shared<BRepDocument>(evaluationTolerance)),
          bodies_(options.resumeFrom ? options.resumeFrom->bodies : std::vector<ShapeID>{}) {}

    EvaluatedPart run() {
        const std::size_t solidCount = solidFeatureCount(part_);
        const std::size_t skipped = options_.resumeFrom ? options_.resumeFrom->solidFeatures : 0;
        std::size_t solidIndex = 0;
        for (const auto& feature : part_.features) {
            if (!feature.isExtrude() && !feature.isRevolve()) continue;
            // Counts solid features only. With a checkpoint after two of them, indexes 0 and 1 are
            // passed over and the one at index 2 is the first to be built. They are skipped by
            // count alone, so the checkpoint must come from a part whose first solid features
            // match these.
            if (solidIndex++ < skipped) continue;
            options_.cancellation.throwIfCancelled();
            if (const auto* extrude = feature.extrude()) {
                evaluateFeature(*extrude, extrude->name, extrude->id(), [&](auto&&... args) {
                    buildExtrudes(*extrude, args...);
                });
            } else if (const auto* revolve = feature.revolve()) {
                evaluateFeature(*revolve, revolve->name, revolve->id(), [&](auto&&... args) {
                    buildRevolves(*revolve, args...);
                });
            }
            // solidIndex has already moved on, hence the minus one; skipped features are included
            // in the index and the total. The callback sees the live store, which later features
            // go on changing, so state meant to last has to be captured during the call.
            if (options_.afterSolidFeature) options_.afterSolidFeature(solidIndex - 1, solidCount, *store_, bodies_);
        }
        // Reached also when subtractions have removed every body, not only when the part has no
        // solid feature.
        if (bodies_.empty()) throw EvaluationError::noBodyFeatures();
        return {std::move(store_), std::move(bodies_)};
    }

private:
    // What the extrude and revolve builders share for one feature. The sketch and the cache entry
    // are references into the part; the loops are converted copies. boundaryHints is indexed like
    // loops.boundaries.
    struct Inputs {
        const Sketch& sketch;
        const DocCache::CachedFeatureProfile& entry;
        CurveLoops loops;
        Plane plane;
        std::vector<Hints> boundaryHints;
    };

    // Gathers a feature's inputs before any geometry is made, so a missing sketch or profile
    // throws with the store untouched by this feature. Errors already of the evaluation's own type
    // pass through as they are; others from the conversion are wrapped with the feature's name.
    template <class F, class Build>
    void evaluateFeature(const F& feature, const std::string& name, const UUID& id, Build build) {
        const Sketch* sketch = part_.sketch(feature.sketchId);
        if (sketch == nullptr) throw EvaluationError::sketchNotFound(feature.sketchId);
        const auto* entry = part_.cache.profile(id);
        if (entry == nullptr) throw EvaluationError::invalidSketch(feature.sketchId, SketchError::noProfile());
        CurveLoops loops;
        try {
            loops = toNURBSCurves(*sketch, entry->boundaryProfiles, entry->holeProfiles);
        } catch (const EvaluationError&) {
            throw;
        } catch (const std::exception& error) {
            throw EvaluationError::profileConversionFailed(name, reasonOf(error));
        }
        Inputs inputs{*sketch, *entry, std::move(loops), Plane{sketch->plane.normal, sketch->plane.origin},
                      boundaryCurveHints(*sketch, entry->boundaryProfiles)};
        build(inputs, name, feature.booleanOperation);
    }

    void buildExtrudes(const Extrude& feature, const Inputs& in, const std::string& name, BooleanOperation operation) {
        const std::size_t boundaryCount = in.loops.boundaries.size();
        if (boundaryCount == 0) return;
        HoleHints holeHints;
        if (!in.entry.holeProfiles.empty()) holeHints = holeCurveHints(in.sketch, in.entry.holeProfiles);
        // Each hole belongs to the first boundary that holds its first point; one held by none is dropped.
        std::vector<std::vector<std::size_t>> holesOf(boundaryCount);
        // With one boundary there is nothing to choose, so it takes each hole untested. The other
        // branch counts hole profiles instead of converted loops, yet both indexes later pick from
        // in.loops.holes, so the conversion must keep one loop per profile, in order.
        if (boundaryCount == 1) {
            for (std::size_t i = 0; i < in.loops.holes.size(); ++i) holesOf[0].push_back(i);
        } else {
            for (std::size_t i = 0; i < in.entry.holeProfiles.size(); ++i) {
                const Vec2d point = holeTestPoint(in.entry.holeProfiles[i]);
                for (std::size_t k = 0; k < boundaryCount; ++k) {
                    if (boundaryHolds(in.entry.boundaryProfiles[k], point)) {
                        holesOf[k].push_back(i);
                        break;
                    }
                }
            }
        }
        // Each boundary becomes a body of its own. With two boundaries and three holes, holesOf
        // {1} and {0, 2} extrudes the first with hole 1 and the second with holes 0 and 2. The
        // hints are pushed beside the holes to keep both lists parallel.
        for (std::size_t k = 0; k < boundaryCount; ++k) {
            std::vector<std::vector<NURBSCurve>> holes;
            HoleHints hints;
            if (holeHints) hints.emplace();
            for (const std::size_t i : holesOf[k]) {
                holes.push_back(in.loops.holes[i]);
                if (holeHints) hints->push_back((*holeHints)[i]);
            }
            std::optional<ShapeID> body;
            try {
                body = extrude(*store_, in.loops.boundaries[k], holes, in.plane, feature.height, feature.draftAngle,
                               in.boundaryHints[k], hints, options_.cancellation);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                throw EvaluationError::extrudeFailed(name, reasonOf(error));
            }
            applyBooleanOperation(name, *body, operation);
        }
    }

    void buildRevolves(const Revolve& feature, const Inputs& in, const std::string& name, BooleanOperation operation) {
        for (std::size_t k = 0; k < in.loops.boundaries.size(); ++k) {
            // Only the first boundary takes the holes; no containment test is made for revolves.
            const std::vector<std::vector<NURBSCurve>> none;
            std::optional<ShapeID> body;
            try {
                body = revolve(*store_, in.loops.boundaries[k], k == 0 ? in.loops.holes : none, in.plane, feature.axis,
                               feature.angle, in.boundaryHints[k], std::nullopt, options_.cancellation);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                throw EvaluationError::revolveFailed(name, reasonOf(error));
            }
            applyBooleanOperation(name, *body, operation);
        }
    }

    void applyBooleanOperation(const std::string& name, const ShapeID& tool, BooleanOperation operation) {
        // A subtract with no body to cut falls in here as well, so its tool becomes a body.
        if (operation != BooleanOperation::subtract || bodies_.empty()) {
            // A join keeps the bodies as separate shapes, exactly as no operation does.
            bodies_.push_back(tool);
            return;
        }
        // Collects the new list apart, because the loop holds references into bodies_. If the tool
        // leaves A as it is, cuts B into B2 and consumes C, the list becomes A, B2, and the
        // records of B and C leave the store.
        std::vector<ShapeID> remaining;
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            const ShapeID& body = bodies_[i];
            BooleanResult result;
            try {
                result = performBooleanOperation(BooleanOp::subtraction, body, tool, *store_, options_.cancellation);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                throw EvaluationError::booleanFailed(
                    name, "Subtract failed for shape " + std::to_string(i) + ": " + reasonOf(error));
            }
            // The same identifier back means the body was not changed; removing it here would
            // delete a shape the part still uses.
            if (result.shape && *result.shape == body) {
                remaining.push_back(body);
                continue;
            }
            // A subtraction that leaves nothing of the body removes it from the part, never keeps
            // the uncut body as if nothing happened.
            store_->removeShape(body);
            if (result.shape) remaining.push_back(*result.shape);
        }
        bodies_ = std::move(remaining);
        // Removing the tool takes a drilled plate's store a millisecond or two; a cancelled
        // evaluation's store is dropped whole.
        options_.cancellation.throwIfCancelled();
        // Removed only after the loop, since each subtraction reads the tool from the store.
        store_->removeShape(tool);
    }

    const PartV1_0& part_;
    const EvaluationOptions& options_;
    std::shared_ptr<BRepDocument> store_;
    std::vector<ShapeID> bodies_;
};

// Appends the value's JSON with sorted keys, as the feature hash writes it, and a separator no JSON
// text holds, so that two values never run into each other.
template <class T>
void appendJSON(std::string& text, const T& value) {
    JSONEncoder encoder;
    encoder.options.sortedKeys = true;
    text += encoder.encode(value);
    text += '\x1f';
}

}  // namespace

std::shared_ptr<const EvaluationCheckpoint> EvaluationCheckpoint::of(const BRepDocument& store,
                                                                     std::vector<ShapeID> bodies,
                                                                     std::size_t solidFeatures) {
    auto checkpoint = std::make_shared<EvaluationCheckpoint>();
    checkpoint->solidFeatures = solidFeatures;
    checkpoint->snapshot = std::make_shared<const BRepSnapshot>(store.snapshot());
    checkpoint->bodies = std::move(bodies);
    // Walks the snapshot's faces, so each noted face is one that a store rebuilt from it will
    // have.
    for (const auto& [id, face] : checkpoint->snapshot->faces())
        if (store.isOrientedFace(id)) checkpoint->orientedFaces.push_back(id);
    return checkpoint;
}

std::size_t EvaluationCheckpoint::recordCount() const {
    const BRepSnapshot& s = *snapshot;
    return s.vertices().size() + s.edges().size() + s.coedges().size() + s.loops().size() + s.faces().size() +
           s.shells().size() + s.shapes().size() + s.surfaces().size() + s.curves().size() + s.pcurves().size();
}

// Gives one key per solid feature, each hashed over the key before it as well as its own inputs.
// Changing the second of four such features therefore keeps key 0 and, hash collisions aside,
// changes keys 1 to 3. Sketch features get no key themselves: a sketch counts through the features
// built on it.
std::vector<std::uint64_t> solidFeatureKeys(const PartV1_0& part) {
    std::vector<std::uint64_t> keys;
    std::uint64_t key = fnv1a64({});
    for (const Feature& feature : part.features) {
        if (!feature.isExtrude() && !feature.isRevolve()) continue;
        const UUID& sketchId = feature.extrude() ? feature.extrude()->sketchId : feature.revolve()->sketchId;
        std::string text;
        // Writes the previous key lowest byte first, whatever the machine's byte order: 0x0102
        // becomes the bytes 02, 01 and six zeros.
        for (int byte = 0; byte < 8; ++byte) text += static_cast<char>(key >> (8 * byte));
        try {
            appendJSON(text, feature);
            // What the evaluation reads of the part besides the feature: the sketch the id resolves
            // to (the first with it, wherever it stands), and the profiles chosen for the feature.
            if (const Sketch* sketch = part.sketch(sketchId)) appendJSON(text, *sketch);
            // Written even when the sketch or the profiles are missing, so that a feature lacking
            // one never yields the same text as a feature lacking the other.
            text += '\x1e';
            if (const DocCache::CachedFeatureProfile* entry = part.cache.profile(feature.id())) {
                appendJSON(text, entry->boundaryProfiles);
                appendJSON(text, entry->holeProfiles);
            }
        } catch (const EncodingError&) {
            // Stops instead of skipping, because later keys would have to build on this one. The
            // result is then a shorter list whose keys still line up with the first solid
            // features.
            break;
        }
        key = fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        keys.push_back(key);
    }
    return keys;
}

EvaluatedPart evaluate(const PartV1_0& part) { return evaluate(part, EvaluationOptions{}); }

// The evaluator lives only for this call, which keeps its references to part and options valid
// throughout.
EvaluatedPart evaluate(const PartV1_0& part, const EvaluationOptions& options) {
    return Evaluator(part, options).run();
}

}  // namespace zintrel::DOdi
