#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {

std::string PartEvaluation::errorText() const {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return {};
}

bool PartEvaluationService::serves(const Entry& entry, const std::optional<DOdi::FeatureHash>& hash,
                                   const DOdi::PartV1_0& part) {
    // Features that cannot be encoded have no hash: nothing tells whether they changed.
    return entry.evaluation && hash && entry.evaluation->featureHash == hash &&
           entry.profiles == part.cache.featureProfiles;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluate(const DOdi::PartV1_0& part) {
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    {
        const std::lock_guard lock(mutex_);
        if (serves(latest_, hash, part)) return latest_.evaluation;
    }
    // Evaluated outside the lock: a long evaluation on a worker must not hold up the main thread's
    // reads of what is already published.
    auto evaluation = std::make_shared<PartEvaluation>();
    evaluation->featureHash = hash;
    try {
        DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
        evaluation->snapshot = std::make_shared<const BRepSnapshot>(evaluated.store->snapshot());
        evaluation->store = std::move(evaluated.store);
    } catch (...) {
        evaluation->error = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    latest_ = Entry{evaluation, part.cache.featureProfiles};
    return evaluation;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluateWithMesh(const DOdi::PartV1_0& part) {
    const std::shared_ptr<const PartEvaluation> evaluation = evaluate(part);
    if (evaluation->error) std::rethrow_exception(evaluation->error);
    if (evaluation->mesh) return evaluation;
    auto meshed = std::make_shared<PartEvaluation>(*evaluation);
    meshed->mesh = std::make_shared<const Mesh>(
        Triangulation::triangulate(*evaluation->store, Triangulation::Options::defaultOptions()));
    const std::lock_guard lock(mutex_);
    // Published only over the evaluation it was made from: a newer one stays.
    if (latest_.evaluation == evaluation) latest_.evaluation = meshed;
    return meshed;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::latest() const {
    const std::lock_guard lock(mutex_);
    return latest_.evaluation;
}

}  // namespace zintrel
