#include "ZintrelGraphics/DocumentScene/AssemblyRefresh.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

bool AssemblyCollector::shouldPost(std::size_t partIndex, TriangulationQuality quality) {
    const std::lock_guard lock(mutex_);
    const auto found = postedQualities_.find(partIndex);
    if (found != postedQualities_.end() && found->second > quality) return false;
    postedQualities_[partIndex] = quality;
    return true;
}

Material partMaterial(const DOdi::PartV1_0& part) {
    return toMaterial(MaterialDatabase::material(part.properties.materialId).appearance(), part.properties.materialTint);
}

bool hasSolidFeature(const DOdi::PartV1_0& part) {
    return std::any_of(part.features.begin(), part.features.end(),
                       [](const DOdi::Feature& feature) { return !std::holds_alternative<DOdi::Sketch>(feature.value()); });
}

DetachedTask startAssemblyRefresh(WorkerPool& pool, std::shared_ptr<PartEvaluator> evaluator,
                                  std::vector<CADDocumentDataSource::PartWithTransform> parts,
                                  std::vector<TriangulationQuality> passes, bool debugUVPreview, int64_t generation,
                                  std::shared_ptr<PartUpdateBox> box, CheckpointHook hook) {
    // Shared by the children: each part once, not copied per pass, and its passes' one evaluation.
    std::vector<std::shared_ptr<const DOdi::PartV1_0>> shared;
    std::vector<std::shared_ptr<RefreshPartEvaluator>> evaluators;
    std::vector<UUID> keys;
    for (CADDocumentDataSource::PartWithTransform& entry : parts) {
        keys.push_back(entry.id);
        shared.push_back(std::make_shared<const DOdi::PartV1_0>(std::move(entry.part)));
        evaluators.push_back(std::make_shared<RefreshPartEvaluator>(evaluator));
    }
    auto collector = std::make_shared<AssemblyCollector>();
    return pool.detach(
        [&pool, shared = std::move(shared), evaluators = std::move(evaluators), keys = std::move(keys),
         passes = std::move(passes), debugUVPreview, generation, box = std::move(box), hook = std::move(hook),
         collector](const CancellationToken& token) {
            TaskGroup<bool> group(token, pool);
            for (std::size_t index = 0; index < shared.size(); ++index) {
                for (const TriangulationQuality quality : passes) {
                    group.add(
                        [&, index, quality](const CancellationToken& passToken) {
                            const DOdi::PartV1_0& part = *shared[index];
                            if (hook) hook(quality, RefreshCheckpoint::passStart);
                            if (passToken.isCancelled()) return false;
                            GeometryResult result;
                            try {
                                result = processDocument(*evaluators[index], part, debugUVPreview, quality,
                                                         passToken, hook);
                            } catch (const CancellationError&) {
                                return false;
                            } catch (const std::exception& error) {
                                if (!passToken.isCancelled()) {
                                    PlatformLog::console("⚠️ VulkanDocumentScene: Skipping part '" + part.name + "' (" +
                                                         std::string(qualityName(quality)) + "): " + error.what());
                                }
                                return false;
                            }
                            if (passToken.isCancelled()) return false;
                            if (!collector->shouldPost(index, quality)) return false;
                            if (hook) hook(quality, RefreshCheckpoint::beforeStore);
                            PerPartMeshUpdate update;
                            update.entryId = keys[index];
                            update.untransformedMesh = std::move(result.mesh);
                            update.gpuVertices = std::move(result.gpuVertices);
                            update.gpuIndices = std::move(result.gpuIndices);
                            update.wireframeEdgeIndices = std::move(result.wireframeEdgeIndices);
                            update.snapshot = std::move(result.snapshot);
                            update.quality = quality;
                            update.generation = generation;
                            update.material = partMaterial(part);
                            update.part = shared[index];
                            box->withLock([&](std::vector<PerPartMeshUpdate>& list) { list.push_back(std::move(update)); });
                            return true;
                        },
                        passPriority(quality));
                }
            }
            group.waitForAll();
        },
        TaskPriority::medium);
}

}  // namespace zintrel
