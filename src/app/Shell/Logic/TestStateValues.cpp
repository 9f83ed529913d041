#include "app/Shell/Logic/TestStateValues.hpp"

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/Regions.hpp"

namespace zintrel {
namespace {

// Never evaluates here, on the main thread: an evaluation not ready yet is asked for on the pool and
// its publication, read with tracking, brings the values up to date.
std::string evaluationStatus(PartEvaluationService& evaluations, const std::optional<DOdi::PartV1_0>& part) {
    if (!part) return "none";
    (void)evaluations.published().get();
    const std::shared_ptr<const PartEvaluation> evaluation = evaluations.readyOrLater(*part);
    if (!evaluation) return "pending";
    if (evaluation->error) return "error:" + evaluation->errorText();
    return "ok:" + std::to_string(evaluation->store->shapeCount());
}

std::string entryPositions(const std::optional<DOdi::Assembly>& assembly) {
    std::string text;
    if (!assembly) return text;
    for (const DOdi::AssemblyEntry& entry : assembly->entries) {
        if (!text.empty()) text += ";";
        const Vec3d& p = entry.transform.position;
        text += formatFixed(p.x, 1) + "," + formatFixed(p.y, 1) + "," + formatFixed(p.z, 1);
    }
    return text;
}

}  // namespace

std::array<TestStateValue, 9> testStateValues(const EditorHub& hub, bool isProcessing) {
    // The document version is read so that every document change re-evaluates the values.
    (void)hub.sceneSwitching().documentVersion();
    const std::optional<DOdi::Sketch> sketch = hub.currentlyViewingSketch();
    const std::optional<DOdi::PartV1_0> part = hub.currentPart();
    const std::optional<DOdi::Assembly> assembly = hub.currentAssembly();
    const std::size_t regions = sketch ? DOdi::RegionFinder(*sketch).findRegions().size() : 0;
    return {{
        {"test.segmentCount", "s:", std::to_string(sketch ? sketch->segments().size() : 0)},
        {"test.constraintCount", "c:", std::to_string(sketch ? sketch->constraints().size() : 0)},
        {"test.regionCount", "r:", std::to_string(regions)},
        {"test.featureCount", "f:", std::to_string(part ? part->features.size() : 0)},
        {"test.evaluationStatus", "e:", evaluationStatus(*hub.partEvaluations(), part)},
        {"test.assemblyEntryCount", "ae:", std::to_string(assembly ? assembly->entries.size() : 0)},
        {"test.mateCount", "mc:", std::to_string(assembly ? assembly->mates.size() : 0)},
        {"test.entryPositions", "ep:", entryPositions(assembly)},
        {"test.isProcessing", "p:", isProcessing ? "1" : "0"},
    }};
}

}  // namespace zintrel
