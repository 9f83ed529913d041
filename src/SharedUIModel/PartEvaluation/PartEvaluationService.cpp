#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"

#include <algorithm>
#include <utility>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {

namespace {

// Whether the part stores a B-rep for its features as they are (never for features without a hash,
// which nothing can match).
bool storesGeometry(const DOdi::PartV1_0& part, const std::optional<DOdi::FeatureHash>& hash) {
    return part.cache.holdsGeometryFor(hash) && part.cache.cachedBRep;
}

// The geometry the part stores for its features, as an evaluation; when storesGeometry holds.
std::shared_ptr<const PartEvaluation> storedGeometry(const DOdi::PartV1_0& part,
                                                     const std::optional<DOdi::FeatureHash>& hash) {
    const DOdi::DocCache& cache = part.cache;
    auto stored = std::make_shared<PartEvaluation>();
    stored->featureHash = hash;
    stored->snapshot = cache.cachedBRep;
    stored->store = std::make_shared<const BRepDocument>(*cache.cachedBRep, DOdi::evaluationTolerance);
    stored->mesh = cache.cachedMesh;
    return stored;
}

std::shared_ptr<const PartEvaluation> evaluateNow(const DOdi::PartV1_0& part, const std::optional<DOdi::FeatureHash>& hash) {
    auto evaluation = std::make_shared<PartEvaluation>();
    evaluation->featureHash = hash;
    try {
        DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
        evaluation->snapshot = std::make_shared<const BRepSnapshot>(evaluated.store->snapshot());
        evaluation->store = std::move(evaluated.store);
    } catch (...) {
        evaluation->error = std::current_exception();
    }
    return evaluation;
}

}  // namespace

bool PartEvaluationService::serves(const Entry& entry, const std::optional<DOdi::FeatureHash>& hash,
                                   const DOdi::PartV1_0& part) {
    // Features that cannot be encoded have no hash: nothing tells whether they changed.
    return hash && entry.evaluation->featureHash == hash && entry.profiles == part.cache.featureProfiles;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::kept(const std::optional<DOdi::FeatureHash>& hash,
                                                                  const DOdi::PartV1_0& part) {
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Entry& entry) { return serves(entry, hash, part); });
    if (found == kept_.end()) return nullptr;
    kept_.splice(kept_.begin(), kept_, found);
    // Asked for now: the latest from here on, as an evaluation begun now would be.
    if (latest_ != found->evaluation) {
        latest_ = found->evaluation;
        latestOrder_ = ++evaluationsBegun_;
    }
    return found->evaluation;
}

void PartEvaluationService::publish(Entry entry) {
    // A late evaluation of what the part was (its refresh cancelled by a newer one) never displaces
    // the evaluation of what it is.
    if (entry.order > latestOrder_) {
        latest_ = entry.evaluation;
        latestOrder_ = entry.order;
    }
    if (!entry.evaluation->featureHash) return;
    const auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& kept) {
        return kept.evaluation->featureHash == entry.evaluation->featureHash && kept.profiles == entry.profiles;
    });
    if (same != kept_.end()) {
        // A waiter publishing what it was handed keeps the form with the mesh made meanwhile.
        const bool sameResult = same->evaluation->snapshot == entry.evaluation->snapshot &&
                                same->evaluation->error == entry.evaluation->error;
        if (!sameResult) same->evaluation = std::move(entry.evaluation);
        kept_.splice(kept_.begin(), kept_, same);
        return;
    }
    kept_.push_front(std::move(entry));
    if (kept_.size() > keptEvaluations) kept_.pop_back();
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::make(const DOdi::PartV1_0& part,
                                                                  const std::optional<DOdi::FeatureHash>& hash) const {
    if (storesGeometry(part, hash)) {
        if (hook_) hook_(Work::storedGeometry, part);
        return storedGeometry(part, hash);
    }
    if (hook_) hook_(Work::evaluation, part);
    return evaluateNow(part, hash);
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluate(const DOdi::PartV1_0& part,
                                                                      const CancellationToken& cancellation) {
    cancellation.throwIfCancelled();
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    std::shared_ptr<const Underway> awaited;
    std::optional<std::promise<std::shared_ptr<const PartEvaluation>>> promised;
    {
        const std::lock_guard lock(mutex_);
        if (std::shared_ptr<const PartEvaluation> found = kept(hash, part)) return found;
        if (hash) {
            const auto found = std::find_if(underway_.begin(), underway_.end(), [&](const auto& underway) {
                return underway->hash == *hash && underway->profiles == part.cache.featureProfiles;
            });
            if (found != underway_.end()) awaited = *found;
        }
        if (!awaited) {
            promised.emplace();
            awaited = std::make_shared<const Underway>(
                Underway{hash.value_or(DOdi::FeatureHash{}), part.cache.featureProfiles, ++evaluationsBegun_,
                         promised->get_future().share()});
            // Features without a hash are nobody else's to wait for.
            if (hash) underway_.push_back(awaited);
        }
    }
    if (promised) {
        // Made outside the lock, the stored geometry's store as much as an evaluation: a long
        // evaluation on a worker, or the store of a large stored B-rep, must not hold up the main
        // thread's reads of what is already published.
        std::shared_ptr<const PartEvaluation> evaluation;
        try {
            evaluation = make(part, hash);
        } catch (...) {
            // Out of memory before the evaluation could even hold its error: whoever waits hears it.
            const std::lock_guard lock(mutex_);
            std::erase(underway_, awaited);
            promised->set_exception(std::current_exception());
            throw;
        }
        {
            const std::lock_guard lock(mutex_);
            std::erase(underway_, awaited);
            if (!cancellation.isCancelled()) publish(Entry{evaluation, awaited->profiles, awaited->order});
        }
        promised->set_value(evaluation);
    }
    const std::shared_ptr<const PartEvaluation> evaluation = awaited->result.get();
    cancellation.throwIfCancelled();
    const std::lock_guard lock(mutex_);
    // The caller that evaluated may have been cancelled: then its waiters publish what they got.
    publish(Entry{evaluation, awaited->profiles, awaited->order});
    return evaluation;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::withStandardMesh(
    const std::shared_ptr<const PartEvaluation>& evaluation, const CancellationToken& cancellation) {
    if (evaluation->error) std::rethrow_exception(evaluation->error);
    if (evaluation->mesh) return evaluation;
    const auto meshedForm = [&]() -> std::shared_ptr<const PartEvaluation> {
        // That evaluation with the mesh another caller made for it, latest or kept.
        const auto meshedOf = [&](const std::shared_ptr<const PartEvaluation>& published) {
            return published && published->snapshot == evaluation->snapshot && published->mesh;
        };
        if (meshedOf(latest_)) return latest_;
        const auto found =
            std::find_if(kept_.begin(), kept_.end(), [&](const Entry& entry) { return meshedOf(entry.evaluation); });
        return found != kept_.end() ? found->evaluation : nullptr;
    };
    {
        const std::lock_guard lock(mutex_);
        if (std::shared_ptr<const PartEvaluation> meshed = meshedForm()) return meshed;
    }
    // A store of its own: the evaluation's may be read by another thread meanwhile.
    const BRepDocument store(*evaluation->snapshot, evaluation->store->tolerance());
    auto meshed = std::make_shared<PartEvaluation>(*evaluation);
    meshed->mesh = std::make_shared<const Mesh>(
        Triangulation::triangulate(store, Triangulation::Options::defaultOptions(), cancellation));
    const std::lock_guard lock(mutex_);
    if (std::shared_ptr<const PartEvaluation> earlier = meshedForm()) return earlier;
    // Published only over the evaluation it was made from: a newer one stays.
    if (latest_ == evaluation) latest_ = meshed;
    for (Entry& entry : kept_) {
        if (entry.evaluation == evaluation) entry.evaluation = meshed;
    }
    return meshed;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluateWithMesh(const DOdi::PartV1_0& part) {
    return withStandardMesh(evaluate(part));
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::latest() const {
    const std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace zintrel
