#include "ZintrelGraphics/DocumentScene/AssemblyRefresh.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

// The check and the record share one lock, so two passes of a part cannot both be judged against
// the same old entry. An equal quality is accepted again; only a lower one is refused.
bool AssemblyCollector::shouldPost(std::size_t partIndex, TriangulationQuality quality) {
    const std::lock_guard lock(mutex_);
    const auto found = postedQualities_.find(partIndex);
    if (found != postedQualities_.end() && found->second > quality) return false;
    postedQualities_[partIndex] = quality;
    return true;
}

Material propertiesMaterial(const DOdi::PartProperties& properties) {
    return toMaterial(MaterialDatabase::material(properties.materialId).appearance(), properties.materialTint);
}

Material partMaterial(const DOdi::PartV1_0& part) { return propertiesMaterial(part.properties); }

void routeAssemblyPasses(DisplayRequest& request, int64_t generation, std::shared_ptr<PartUpdateBox> box,
                         CheckpointHook hook) {
    const bool keepStandIns = !request.uvPreview;
    // The collector is made once per call and shared by copies of this callback, so qualities
    // recorded for an earlier request do not hold back this one.
    request.deliver = [generation, box, hook, keepStandIns, collector = std::make_shared<AssemblyCollector>()](
                          std::size_t index, DisplayedPass pass, const CancellationToken&) {
        if (!collector->shouldPost(index, pass.quality)) {
            // Too late to be shown, yet the coarse mesh the moving camera draws.
            if (pass.quality != TriangulationQuality::preview || !keepStandIns || !pass.mesh) return;
            PerPartMeshUpdate standIn;
            standIn.entryId = pass.key;
            standIn.partIndex = index;
            standIn.untransformedMesh = std::move(pass.mesh);
            standIn.quality = pass.quality;
            standIn.generation = generation;
            standIn.standInOnly = true;
            box->withLock([&](std::vector<PerPartMeshUpdate>& list) { list.push_back(std::move(standIn)); });
            return;
        }
        if (hook) hook(pass.quality, RefreshCheckpoint::beforeStore);
        // The part and key are taken out before pass is moved into geometryOf, because the update
        // needs them afterwards.
        const std::shared_ptr<const DOdi::PartV1_0> part = pass.part;
        const UUID key = pass.key;
        GeometryResult result = geometryOf(std::move(pass));
        PerPartMeshUpdate update;
        update.entryId = key;
        update.partIndex = index;
        update.untransformedMesh = std::move(result.mesh);
        update.gpuVertices = std::move(result.gpuVertices);
        update.gpuIndices = std::move(result.gpuIndices);
        update.wireframeEdgeIndices = std::move(result.wireframeEdgeIndices);
        update.snapshot = std::move(result.snapshot);
        update.quality = result.quality;
        update.generation = generation;
        update.material = partMaterial(*part);
        update.part = part;
        box->withLock([&](std::vector<PerPartMeshUpdate>& list) { list.push_back(std::move(update)); });
    };
    request.fail = [](std::size_t, const DisplayPart& part, TriangulationQuality quality, std::exception_ptr error,
                      const CancellationToken&) {
        try {
            // Rethrowing is how the message behind the exception_ptr is reached; the pointer must
            // not be null. The catch-all handles thrown values that do not derive from
            // std::exception.
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            PlatformLog::console("⚠️ VulkanDocumentScene: Skipping part '" + part.part->name + "' (" +
                                 std::string(qualityName(quality)) + "): " + failure.what());
        } catch (...) {
            PlatformLog::console("⚠️ VulkanDocumentScene: Skipping part '" + part.part->name + "' (" +
                                 std::string(qualityName(quality)) + "): unknown error");
        }
    };
}

}  // namespace zintrel
