/*
 * Turns a kept evaluation error into text, and matches an evaluation to a part by feature hash and
 * chosen profiles.
 */
#include "ZintrelCore/Document/PartEvaluator.hpp"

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

bool PartEvaluation::isOf(const DOdi::PartV1_0& part) const {
    // The first test is needed because two absent hashes compare equal.
    return featureHash && featureHash == part.computeFeatureHash() && profiles == part.cache.featureProfiles;
}

}  // namespace zintrel
