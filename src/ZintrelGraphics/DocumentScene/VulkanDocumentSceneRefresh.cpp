// The document scene's refresh: having the document shown (main thread: the hub asks the window's
// part evaluation, whose passes hand their meshes to the slots set here), and per frame taking
// them from the hand-off slots, showing them, reporting failures and healing a view left empty. The
// scene reads no part and evaluates nothing, and writes nothing back: the evaluated geometry
// reaches the part's cache from the window's part evaluation, through the hub.
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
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
    const double t0 = now();
    // The generation the passes carry; the scene takes it only once the passes run.
    const int64_t generation = refreshGeneration_ + 1;
    DisplayRequest request;
    request.passes = settings_.passes;
    request.uvPreview = debugUVPreview_;
    shownUVPreview_ = debugUVPreview_;
    request.hook = settings_.checkpointHook;
    const std::shared_ptr<ShownParts> shown = std::make_shared<ShownParts>();
    request.shown = shown;
    const bool assembly = document->isAssemblyDocument();
    if (assembly) {
        routeAssemblyPasses(request, generation, pendingPartUpdates_, settings_.checkpointHook);
    } else {
        routePartPasses(request, generation, t0);
    }
    using Kind = CADDocumentDataSource::Display::Kind;
    CADDocumentDataSource::Display display = document->showDocument(std::move(request));
    shownKind_ = display.kind;
    switch (display.kind) {
        case Kind::part:
            clearAssemblyEntities();
            beginRefresh(generation, std::move(*display.task), shown);
            PlatformLog::console("🔵 VulkanDocumentScene: Starting progressive geometry refresh...");
            return;
        case Kind::partWithoutSolids:
            clearAssemblyEntities();
            PlatformLog::console("🔵 VulkanDocumentScene: No 3D features in document, showing empty scene");
            clearMesh();
            return;
        case Kind::noPart:
        case Kind::emptyAssembly: clearMesh(); return;
        case Kind::assembly:
        case Kind::assemblyWithoutSolids:
            assemblyComponentPathMap_ = std::move(display.componentPaths);
            showAssemblyParts(display, generation, shown);
            return;
        case Kind::noAssemblyParts: return;
    }
}

void VulkanDocumentScene::routePartPasses(DisplayRequest& request, int64_t generation, double t0) {
    const double t1 = now();
    const bool keepStandIn = !request.uvPreview;
    request.deliver = [boxes = boxes_, standIns = standInBox_, keepStandIn, hook = settings_.checkpointHook, generation,
                       t0, t1](std::size_t, DisplayedPass pass, const CancellationToken& token) {
        const TriangulationQuality quality = pass.quality;
        const double scheduling = pass.scheduling;
        PendingMeshUpdate update(geometryOf(std::move(pass)), generation, t1 - t0, scheduling, t0);
        const std::shared_ptr<const Mesh> mesh = update.mesh;
        storePendingUpdate(boxes, hook, quality, token, std::move(update));
        if (quality != TriangulationQuality::preview || !keepStandIn || !mesh || token.isCancelled()) return;
        standIns->withLock([&](std::optional<StandIn>& box) {
            if (!box || box->generation <= generation) box = StandIn{generation, mesh};
        });
    };
    request.fail = [boxes = boxes_, hook = settings_.checkpointHook](std::size_t, const DisplayPart&,
                                                                      TriangulationQuality quality,
                                                                      std::exception_ptr error,
                                                                      const CancellationToken& token) {
        storePendingError(boxes, hook, quality, token, std::move(error));
    };
}

void VulkanDocumentScene::beginRefresh(int64_t generation, DetachedTask task, std::shared_ptr<ShownParts> shown) {
    isProcessing_.set(true);
    lastError_ = nullptr;
    // Superseded by the window's part evaluation already; cancelled here too for a data source whose
    // evaluation does not.
    if (refreshTask_) refreshTask_->cancel();
    refreshGeneration_ = generation;
    currentDisplayedQuality_ = TriangulationQuality::preview;
    refreshTask_ = std::move(task);
    shownParts_ = std::move(shown);
}

void VulkanDocumentScene::update() {
    followDocumentLook();
    applyPendingMeshUpdate();
    takePendingStandIn();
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
        meshEntityId_ = createPartMeshEntity(*scene, Material::brushedAluminum);
    }
    cachedMesh_ = update->mesh;
    shownGeneration_ = update->generation;
    // The arrays go to the renderer as they are, and the entity shares the mesh: nothing is copied.
    scene->updateMeshEntityPrecomputed(*meshEntityId_, update->mesh, std::move(update->gpuVertices),
                                       std::move(update->gpuIndices), std::move(update->wireframeEdgeIndices));
    scene->updateMeshMaterial(*meshEntityId_, resolvedMaterial());
    scene->setMeshEntityClosed(*meshEntityId_, !shownUVPreview_);
    showStandIn(*scene);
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
    // The part is on screen: what its refresh held until then (its stored shape's coarse pass) may
    // take the cores now.
    if (shownParts_) shownParts_->shown(0);
}

void VulkanDocumentScene::takePendingStandIn() {
    std::optional<StandIn> taken;
    // One of a refresh whose passes ran ahead of the scene taking its generation waits.
    standInBox_->withLockIfAvailable([&](std::optional<StandIn>& box) {
        if (box && box->generation <= refreshGeneration_) std::swap(taken, box);
    });
    if (!taken || taken->generation != refreshGeneration_) return;
    standIn_ = std::move(taken);
    if (const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock()) showStandIn(*scene);
}

void VulkanDocumentScene::showStandIn(VulkanScene& scene) {
    if (!meshEntityId_ || !cachedMesh_ || !scene.hasMeshEntity(*meshEntityId_)) return;
    // Only the shown refresh's own coarse mesh, and only where it is coarser than what is shown.
    if (!standIn_ || standIn_->generation != shownGeneration_ ||
        standIn_->mesh->indices.size() >= cachedMesh_->indices.size()) {
        return;
    }
    scene.setMeshEntityStandIn(*meshEntityId_, standIn_->mesh, standInDeviation());
}

float VulkanDocumentScene::standInDeviation() {
    return static_cast<float>(displayPassOptions(TriangulationQuality::preview, false).maxError());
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
    // Geometry is expected where the last refresh's passes ran.
    using Kind = CADDocumentDataSource::Display::Kind;
    if (shownKind_ == Kind::assembly) {
        if (!assemblyEntityIds_.empty()) return;
    } else if (shownKind_ == Kind::part) {
        if (cachedMesh_) return;
    } else {
        return;
    }
    PlatformLog::console("⚠️ VulkanDocumentScene: Self-healing refresh (geometry expected but missing)");
    refresh();
}

}  // namespace zintrel
