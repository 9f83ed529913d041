// The document scene's refresh: starting the background passes (main thread), and per frame taking
// their results from the hand-off slots, showing them, reporting failures and healing a view left
// empty. The scene writes nothing back: the evaluated geometry reaches the part's cache from the
// window's part evaluation, through the hub.
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshReport.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

// The error's own description where it has one.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

void VulkanDocumentScene::refresh() {
    lastRefreshTime_ = now();
    cachedSnapshot_.reset();
    visibilityScope_ = AllParts{};
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    if (document->isAssemblyDocument()) {
        const std::vector<CADDocumentDataSource::PartWithTransform> parts = document->allAssemblyPartsWithTransforms();
        assemblyComponentPathMap_ = document->assemblyComponentPathMap();
        if (!parts.empty()) {
            refreshWithAssemblyParts(parts, document->partEvaluator());
            return;
        }
        const std::optional<DOdi::Assembly> assembly = document->currentAssembly();
        if (assembly && assembly->entries.empty()) clearMesh();
        return;
    }
    if (const std::optional<DOdi::PartV1_0> part = document->currentPart()) {
        clearAssemblyEntities();
        refreshWithDocument(*part);
    } else {
        clearMesh();
    }
}

void VulkanDocumentScene::refreshWithDocument(const DOdi::PartV1_0& part) {
    const double t0 = now();
    if (!hasSolidFeature(part)) {
        PlatformLog::console("🔵 VulkanDocumentScene: No 3D features in document, showing empty scene");
        clearMesh();
        return;
    }
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    isProcessing_.set(true);
    lastError_ = nullptr;
    PlatformLog::console("🔵 VulkanDocumentScene: Starting progressive geometry refresh...");
    const double t1 = now();
    const bool uvPreview = debugUVPreview_;
    if (refreshTask_) refreshTask_->cancel();
    const int64_t generation = ++refreshGeneration_;
    currentDisplayedQuality_ = TriangulationQuality::preview;
    refreshTask_ = startRefreshPasses<PendingMeshUpdate>(
        pool_, settings_.passes, boxes_, settings_.checkpointHook,
        [part, evaluator = std::make_shared<RefreshPartEvaluator>(document->partEvaluator()), uvPreview, generation,
         t0, t1, clock = settings_.clock,
         hook = settings_.checkpointHook](TriangulationQuality quality, const CancellationToken& token) {
            const double passStart = clock().timeIntervalSinceReferenceDate() + Date::referenceDateUnixTime;
            return PendingMeshUpdate(processDocument(*evaluator, part, uvPreview, quality, token, hook), generation,
                                     t1 - t0, passStart - t1, t0);
        });
}

void VulkanDocumentScene::update() {
    applyPendingMeshUpdate();
    answerPendingClick();
    applyPendingPartUpdates();
    applyPendingError();
    healIfNeeded();
    uploadCamera();
}

void VulkanDocumentScene::applyPendingMeshUpdate() {
    std::optional<PendingMeshUpdate> update;
    const bool taken = boxes_.pendingUpdate
                           ->withLockIfAvailable([&](std::optional<PendingMeshUpdate>& slot) {
                               update = std::move(slot);
                               slot.reset();
                           })
                           .has_value();
    if (!taken || !update || update->generation != refreshGeneration_) return;
    if (update->quality < currentDisplayedQuality_) {
        PlatformLog::console("⏭️ VulkanDocumentScene: Skipping " +
                             std::string(qualityName(update->quality)) + " quality (already showing " +
                             std::string(qualityName(currentDisplayedQuality_)) + ")");
        return;
    }
    currentDisplayedQuality_ = update->quality;
    cachedSnapshot_ = update->snapshot;
    const double u0 = now();
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    if (!meshEntityId_ || !scene->hasMeshEntity(*meshEntityId_)) {
        meshEntityId_ = scene->createMeshEntity(std::nullopt, showWireframe_, false, std::nullopt,
                                                Material::brushedAluminum);
    }
    cachedMesh_ = update->mesh;
    // The arrays go to the renderer as they are, and the entity shares the mesh: nothing is copied.
    scene->updateMeshEntityPrecomputed(*meshEntityId_, update->mesh, std::move(update->gpuVertices),
                                       std::move(update->gpuIndices), std::move(update->wireframeEdgeIndices));
    scene->updateMeshMaterial(*meshEntityId_, resolvedMaterial());
    const double u1 = now();
    RefreshTiming timing;
    timing.upload = u1 - u0;
    timing.totalLatency = now() - update->refreshStartTime;
    const double waited = now() - update->refreshStartTime - update->setupTime - update->detachedSchedulingLatency -
                          update->evalTime - update->triTime - timing.upload;
    timing.mainActorWait = waited > 0 ? waited : 0;
    for (const std::string& line : refreshReportLines(*update, timing)) PlatformLog::console(line);
    lastAppliedTiming_ = AppliedTiming{update->quality, update->setupTime, update->detachedSchedulingLatency,
                                       update->evalTime, update->triTime, timing};
    isProcessing_.set(false);
}

void VulkanDocumentScene::endRefreshWhileHidden() {
    applyPendingError();
    endProcessingOnceRefreshed();
}

void VulkanDocumentScene::endProcessingOnceRefreshed() {
    if (isProcessing_.untracked() && (!refreshTask_ || refreshTask_->isFinished())) isProcessing_.set(false);
}

void VulkanDocumentScene::applyPendingError() {
    std::exception_ptr error;
    boxes_.pendingError->withLockIfAvailable([&](std::exception_ptr& slot) { std::swap(error, slot); });
    if (!error) return;
    PlatformLog::console("❌ VulkanDocumentScene: Refresh failed: " + describe(error));
    lastError_ = error;
    if (onError) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            onError(failure);
        } catch (...) {
            onError(std::runtime_error("unknown error"));
        }
    }
    isProcessing_.set(false);
}

void VulkanDocumentScene::healIfNeeded() {
    if (!(lastRefreshTime_ > 0) || !(now() - lastRefreshTime_ > selfHealingDelay)) return;
    // A refresh of the current generation still working will deliver; refreshing again would only
    // cancel it, and a first refresh slower than the delay would never finish.
    if (refreshTask_ && !refreshTask_->isFinished()) return;
    // Nor while its last result waits for the next frame (or the slot is busy being filled).
    const std::optional<bool> waiting = boxes_.pendingUpdate->withLockIfAvailable(
        [&](const std::optional<PendingMeshUpdate>& slot) { return slot && slot->generation == refreshGeneration_; });
    if (!waiting || *waiting) return;
    const std::shared_ptr<CADDocumentDataSource> document = source();
    if (!document) return;
    if (document->isAssemblyDocument()) {
        if (!assemblyEntityIds_.empty() || document->allAssemblyPartsWithTransforms().empty()) return;
    } else {
        if (cachedMesh_) return;
        const std::optional<DOdi::PartV1_0> part = document->currentPart();
        if (!part || !hasSolidFeature(*part)) return;
    }
    PlatformLog::console("⚠️ VulkanDocumentScene: Self-healing refresh (geometry expected but missing)");
    refresh();
}

}  // namespace zintrel
