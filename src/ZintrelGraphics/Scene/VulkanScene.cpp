/*
 * Records frames on the main thread and hands them to a render thread through shared, locked
 * state. update reserves a frame slot, writes that slot's camera buffer, records its command
 * buffer and stores the result as the pending frame; the render thread gets the same hand-off
 * object when it starts. Counters and a copy of the last drawn camera tell whether a new frame is
 * needed. Resizing stops the thread, rebuilds the targets, framebuffers and renderers, and starts
 * it again if it was running. Cleanup stops the thread before it frees what frames use.
 */
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// The depth every frame starts from and the ghost pass clears back to.
constexpr float clearDepthValue = 1.0F;

}  // namespace

// The order matters: the hand-off takes its raw pass handle after the render pass exists,
// framebuffers need the passes, and renderers are built last because they take the pass handles
// and sample count.
VulkanScene::VulkanScene(std::shared_ptr<const VulkanDevice> device, std::shared_ptr<PlatformRenderHelper> platformHelper,
                         LightingLoader loadLighting)
    : camera(Mat4f::identity(), Mat4f::identity(), {0, 0, 0}), device_(std::move(device)),
      platformHelper_(std::move(platformHelper)), maxFramesInFlight_(PlatformRenderHelper::maxFramesInFlight),
      loadLighting_(std::move(loadLighting)) {
    handOff_.device = device_;
    // These objects are shared pointers, so the copy of the hand-off given to the render thread
    // refers to the same locked values as the scene.
    handOff_.framebuffers = std::make_shared<Mutex<std::vector<VkFramebuffer>>>();
    handOff_.pendingFrame = std::make_shared<Mutex<std::optional<PendingFrame>>>();
    handOff_.cameraUniforms = std::make_shared<Mutex<CameraUniforms>>(camera);
    handOff_.clearColor = std::make_shared<Mutex<ClearColor>>(clearColor_);
    handOff_.frameSync = std::make_shared<FrameSync>(maxFramesInFlight_);
    frameSignal_ = std::make_shared<FrameSignal>();
    handOff_.frameSignal = frameSignal_;
    handOff_.retiredResources = retired_;
    handOff_.droppedFrames = std::make_shared<std::atomic<int64_t>>(0);
    if (device_->singleQueueMode()) {
        handOff_.transferBridge = std::make_shared<SingleQueueTransferBridge>();
        PlatformLog::console("[VulkanScene] Created transfer bridge for single-queue mode");
    }
    renderPass_ = std::make_unique<VulkanRenderPass>(device_, platformHelper_->format(), platformHelper_->depthFormat(),
                                                     platformHelper_->sampleCount());
    if (platformHelper_->msaaEnabled()) {
        singleSamplePass_ = std::make_unique<VulkanRenderPass>(
            device_, platformHelper_->format(), platformHelper_->depthFormat(), VK_SAMPLE_COUNT_1_BIT);
    }
    handOff_.renderPass = renderPass_->renderPass();
    commandPool_ = std::make_unique<VulkanCommandPool>(device_, device_->graphicsQueueFamily());
    commandBuffers_ = commandPool_->allocateCommandBuffers(static_cast<uint32_t>(maxFramesInFlight_));
    createFramebuffers();
    // Each slot has its own uniform buffers, so writing the camera for a new frame leaves alone
    // what a frame in another slot is still reading.
    for (int64_t slot = 0; slot < maxFramesInFlight_; ++slot) {
        cameraBuffers_.push_back(std::make_shared<VulkanBuffer>(device_, static_cast<int64_t>(sizeof(CameraUniforms)),
                                                                VulkanBufferUsage::uniform,
                                                                VulkanMemoryLocation::hostCoherent));
        viewportBuffers_.push_back(std::make_shared<VulkanBuffer>(
            device_, static_cast<int64_t>(sizeof(ViewportUniforms)), VulkanBufferUsage::uniform,
            VulkanMemoryLocation::hostCoherent));
    }
    updateViewportUniforms();
    createEntityRenderers();
}

VulkanScene::~VulkanScene() {
    // The render thread submits this scene's command buffers: it must stop before they go.
    if (!isCleanedUp_) cleanup();
}

// Ends the process instead of throwing, since the scene's plain members have no lock and use from
// a second thread would race.
void VulkanScene::checkMainThread() const {
    if (std::this_thread::get_id() != mainThread_) {
        std::fprintf(stderr, "Fatal error: VulkanScene used off the thread that made it\n");
        std::abort();
    }
}

// Builds one framebuffer per slot from the helper's current views, so it has to run again after
// each resize of the helper.
void VulkanScene::createFramebuffers() {
    framebufferStorage_.clear();
    std::vector<VkImageView> msaaViews, resolveViews, depthViews;
    for (int64_t slot = 0; slot < maxFramesInFlight_; ++slot) {
        const std::optional<VkImageView> depth = platformHelper_->depthImageView(slot);
        if (!depth) {
            throw VulkanError(VulkanError::Custom{"Depth buffer not available for frame " + decimalText(slot)});
        }
        depthViews.push_back(*depth);
        if (const std::optional<VkImageView> msaa = platformHelper_->msaaImageView(slot)) msaaViews.push_back(*msaa);
        resolveViews.push_back(platformHelper_->resolveImageView(slot));
    }
    const uint32_t width = platformHelper_->width(), height = platformHelper_->height();
    if (platformHelper_->msaaEnabled()) {
        renderPass_->createFramebuffers(msaaViews, resolveViews, depthViews, width, height);
    } else {
        renderPass_->createFramebuffers(resolveViews, depthViews, width, height);
    }
    // Attachments of one pass need matching sample counts, so the multisampled depth cannot serve
    // here. The pass gets its own depth images and draws colour straight into the resolve views.
    if (singleSamplePass_) {
        singleSampleDepth_.clear();
        std::vector<VkImageView> singleDepthViews;
        for (int64_t slot = 0; slot < maxFramesInFlight_; ++slot) {
            singleSampleDepth_.push_back(std::make_unique<RenderTargetImage>(
                device_, width, height, platformHelper_->depthFormat(), VK_SAMPLE_COUNT_1_BIT,
                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT));
            singleDepthViews.push_back(singleSampleDepth_.back()->view());
        }
        singleSamplePass_->createFramebuffers(resolveViews, singleDepthViews, width, height);
    }
    for (int64_t slot = 0; slot < maxFramesInFlight_ && static_cast<std::size_t>(slot) < renderPass_->framebufferCount();
         ++slot) {
        framebufferStorage_.push_back(renderPass_->framebuffer(static_cast<std::size_t>(slot)));
    }
    // Hands the new list over under the lock, replacing handles the render thread could otherwise
    // still find there.
    handOff_.framebuffers->withLock([&](std::vector<VkFramebuffer>& stored) { stored = framebufferStorage_; });
}

void VulkanScene::updateViewportUniforms() {
    const ViewportUniforms uniforms(static_cast<float>(platformHelper_->width()),
                                    static_cast<float>(platformHelper_->height()));
    for (const std::shared_ptr<VulkanBuffer>& buffer : viewportBuffers_) {
        try {
            buffer->write(uniforms);
        } catch (const VulkanError&) {
            // A buffer that cannot be mapped keeps what it held; the frame still draws.
        }
    }
}

// Run at construction and on each resize. It reads the sample count and pass handles afresh, so
// the passes must exist beforehand; the single-sample handle is set only if that pass does.
void VulkanScene::createEntityRenderers() {
    RendererContext context;
    context.device = device_;
    context.renderPass = renderPass_->renderPass();
    context.sampleCount = platformHelper_->sampleCount();
    if (singleSamplePass_) context.singleSampleRenderPass = singleSamplePass_->renderPass();
    context.maxFramesInFlight = maxFramesInFlight_;
    // The renderers live inside the scene, so the scene outlives every call.
    context.retireBuffer = [this](std::shared_ptr<VulkanBuffer> buffer) { queueBufferDeletion(std::move(buffer)); };
    // Each replaces its predecessor as soon as it is built; the first failure stops the sequence.
    lineRenderer_ = std::make_unique<LineRenderer>(context);
    circleRenderer_ = std::make_unique<CircleRenderer>(context);
    polygonRenderer_ = std::make_unique<PolygonRenderer>(context);
    meshRenderer_ = std::make_unique<MeshRenderer>(context, loadLighting_);
    gizmoRenderer_ = std::make_unique<GizmoRenderer>(context);
    textRenderer_ = std::make_unique<TextRenderer>(context);
}

// Needs no change count: the next check compares these values with the camera last drawn, so
// setting the same camera again asks for no frame.
void VulkanScene::setCamera(const Mat4f& view, const Mat4f& projection, Vec3f position) {
    camera.view = view;
    camera.projection = projection;
    camera.cameraPosition = position;
}

void VulkanScene::setClearColor(const ClearColor& color) {
    // An equal colour returns early so that repeated calls do not keep frames coming.
    if (color == clearColor_) return;
    noteChange();
    clearColor_ = color;
    handOff_.clearColor->withLock([&](ClearColor& shared) { shared = color; });
}

// Also true while a sharp frame is still owed after movement, even if its time has not come;
// isFrameDue is the one that waits for the delay.
bool VulkanScene::hasChangesToDraw() const { return restingFrameOwed_ || differsFromDrawn(); }

// Real differences are due at once. An owed resting frame waits until the camera has been still
// for the delay: with a delay of d and the last move at time t, it becomes due at t + d.
bool VulkanScene::isFrameDue() const {
    return differsFromDrawn() || (restingFrameOwed_ && !(now() - lastCameraMove_ < cameraRestDelay));
}

// Compares counters instead of keeping a flag, so a change made after the last frame was noted is
// not lost. A rise in the shared dropped-frame count also asks for a redraw.
bool VulkanScene::differsFromDrawn() const {
    return changeCount_ != drawnChangeCount_ || cameraMovedSinceDrawn() ||
           handOff_.droppedFrames->load(std::memory_order_acquire) != drawnDroppedFrames_;
}

bool VulkanScene::cameraMovedSinceDrawn() const {
    const CameraUniforms& drawn = drawnCamera_;
    return camera.view != drawn.view || camera.projection != drawn.projection ||
           camera.cameraPosition != drawn.cameraPosition;
}

// A clock set on the scene takes precedence; otherwise seconds come from the steady clock, which
// does not jump when the system time is adjusted.
double VulkanScene::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns true if a frame was recorded and handed over, false if the scene cannot draw now, a
// frame is still waiting or no slot is free. Whether a frame is needed is not checked here.
bool VulkanScene::update() {
    checkMainThread();
    if (isCleanedUp_ || !targetsValid_ || commandBuffers_.empty()) return false;
    const bool pending =
        handOff_.pendingFrame->withLock([](const std::optional<PendingFrame>& frame) { return frame.has_value(); });
    // Checked before a slot is reserved, because returning after the reservation would hold a slot
    // for a frame that does not exist.
    if (pending) return false;
    const std::optional<int64_t> slot = handOff_.frameSync->tryReserveSlot();
    if (!slot) return false;
    lastReservedFrameIndex_ = *slot;
    const VkCommandBuffer commandBuffer = commandBuffers_[static_cast<std::size_t>(*slot)];
    try {
        cameraBuffers_[static_cast<std::size_t>(*slot)]->write(camera);
    } catch (const VulkanError&) {
        // The frame is recorded with whatever the buffer held.
    }
    handOff_.cameraUniforms->withLock([&](CameraUniforms& shared) { shared = camera; });
    // A frame that draws the camera somewhere new, or soon after it did, draws it moving.
    const double time = now();
    // Has to come before the drawn camera is overwritten below, after which the two would compare
    // equal and the move would go unnoticed.
    if (cameraMovedSinceDrawn()) lastCameraMove_ = time;
    const bool moving = time - lastCameraMove_ < cameraRestDelay;
    drawnChangeCount_ = changeCount_;
    drawnCamera_ = camera;
    // Read before recording, so a drop counted from here on still differs from this value and
    // brings another frame.
    drawnDroppedFrames_ = handOff_.droppedFrames->load(std::memory_order_acquire);
    // Retirements from here on are tagged with this frame, which may read what they replace.
    ++currentFrame_;
    // True when a simplified mesh was drawn; a full-quality frame is then owed once the camera
    // rests.
    restingFrameOwed_ = recordFrame(commandBuffer, *slot, moving);
    const int64_t serial = currentFrame_;
    // Comes last, when the command buffer is fully recorded, because the render thread may take
    // the frame as soon as the lock opens.
    handOff_.pendingFrame->withLock(
        [&](std::optional<PendingFrame>& frame) { frame = PendingFrame{*slot, commandBuffer, serial}; });
    return true;
}

bool VulkanScene::recordFrame(VkCommandBuffer commandBuffer, int64_t slot, bool cameraMoving) {
    const uint32_t width = platformHelper_->width(), height = platformHelper_->height();
    const auto index = static_cast<std::size_t>(slot);
    vkResetCommandBuffer(commandBuffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commandBuffer, &begin);

    // Ghost meshes first (drawn before the depth they wrote is cleared), then the others.
    std::vector<std::pair<EntityId, const MeshEntityData*>> ghosts, meshes;
    // Splits the meshes by kind and keeps pointers into the entity store, so the store must not
    // change until recording ends. Hidden ghosts are left out here so that they cause no depth
    // clear; hidden ordinary meshes are passed on.
    meshEntities_.forEach([&](const EntityId& id, const MeshEntityData& mesh) {
        if (!mesh.isGhostMesh) {
            meshes.emplace_back(id, &mesh);
        } else if (mesh.state.isVisible) {
            ghosts.emplace_back(id, &mesh);
        }
    });
    // While the camera moves, a stand-in is drawn where its deviation covers at most a pixel: the
    // pixels a unit of length covers at depth 1 decide. A frame that draws one is drawn single-sampled.
    std::optional<float> movingPixelScale;
    if (cameraMoving) {
        // Clip space is two units wide, hence the half: a projection entry of 0.1 at 1280 pixels
        // gives 64 pixels per unit. The larger of the two axes is taken, the stricter choice for a
        // deviation.
        movingPixelScale = 0.5F * std::max(std::abs(camera.projection(0, 0)) * static_cast<float>(width),
                                           std::abs(camera.projection(1, 1)) * static_cast<float>(height));
    }
    const bool singleSample =
        movingPixelScale && singleSamplePass_ && meshRenderer_ &&
        meshRenderer_->drawsAStandIn(meshes, camera.projection * camera.view, *movingPixelScale);
    const VulkanRenderPass& renderPass = singleSample ? *singleSamplePass_ : *renderPass_;

    // With MSAA the multisampled colour, its resolve target and depth; else colour and depth.
    const bool msaa = renderPass.msaaEnabled();
    VkClearValue clears[3]{};
    // The clear values follow attachment order: with MSAA, entries 0 and 1 are colour and 2 is
    // depth, three in all; otherwise 0 is colour and 1 is depth.
    const int colorClears = msaa ? 2 : 1;
    for (int i = 0; i < colorClears; ++i) std::memcpy(clears[i].color.float32, clearColor_.data(), sizeof(ClearColor));
    clears[colorClears].depthStencil = {clearDepthValue, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = renderPass.renderPass();
    pass.framebuffer = renderPass.framebuffer(index);
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = static_cast<uint32_t>(colorClears + 1);
    pass.pClearValues = clears;

    FrameRecorder recorder(commandBuffer, recordingLog_);
    // The renderers draw through this recorder, so it has to know the sample mode of the chosen
    // pass before they run.
    recorder.setSingleSample(singleSample);
    recorder.beginRenderPass(pass);
    recorder.setViewportAndScissor(width, height);
    const VulkanBuffer& cameraBuffer = *cameraBuffers_[index];
    const VulkanBuffer& viewportBuffer = *viewportBuffers_[index];

    // Precedes both mesh draws below, the ghosts and the ordinary ones, which take no camera
    // buffer of their own.
    if (meshRenderer_) meshRenderer_->prepareFrame(slot, cameraBuffer);

    // Ghost meshes first, then the depth they wrote is cleared: they show through nothing and hide
    // nothing drawn after them.
    if (!ghosts.empty()) {
        if (meshRenderer_) meshRenderer_->render(recorder, slot, ghosts, camera.projection * camera.view);
        recorder.clearDepth(width, height, clearDepthValue);
    }

    if (polygonRenderer_) polygonRenderer_->render(recorder, slot, polygonEntities_, cameraBuffer);
    if (lineRenderer_) lineRenderer_->render(recorder, slot, lineEntities_, cameraBuffer, viewportBuffer);
    if (circleRenderer_)
        circleRenderer_->render(recorder, slot, circleEntities_, cameraBuffer, viewportBuffer);
    bool drewStandIn = false;
    if (meshRenderer_ && !meshes.empty()) {
        drewStandIn = meshRenderer_->render(recorder, slot, meshes, camera.projection * camera.view, movingPixelScale);
    }
    if (gizmoRenderer_) gizmoRenderer_->render(recorder, slot, gizmoEntities_, cameraBuffer);
    if (textRenderer_) textRenderer_->layoutAndRender(recorder, slot, textEntities_, cameraBuffer);

    recorder.endRenderPass();
    // Recorded after the pass has ended and before the buffer is closed, so these commands run on
    // the finished image.
    platformHelper_->recordPostRenderCommands(commandBuffer, slot);
    vkEndCommandBuffer(commandBuffer);
    return drewStandIn;
}

// A zero size, as a minimised window may report, is ignored and the old targets stay. If a step
// throws, the thread stays stopped and update refuses to record until a later resize succeeds.
void VulkanScene::resize(uint32_t width, uint32_t height) {
    checkMainThread();
    if (width == 0 || height == 0 || isCleanedUp_) return;
    // Remembered before the stop, so a thread that was not running is not started by a resize.
    const bool running = platformHelper_->isRenderThreadRunning();
    if (running) {
        // This also drops the waiting frame and resets the slots, which the other branch has to do
        // by itself.
        stopRenderThread();
    } else {
        // A frame recorded while the thread was stopped names the framebuffers about to go; no
        // thread may take it after the rebuild.
        dropPendingFrame();
        handOff_.frameSync->reset();
    }
    noteChange();
    // Until every step below has succeeded the targets, framebuffers and renderers may not match:
    // no frame is recorded in between (a failed resize leaves it so until one succeeds).
    targetsValid_ = false;
    // Submitted work may still use the old images and framebuffers, so the device must finish
    // before they are replaced. The helper then resizes first, since the framebuffers and viewport
    // values are read from it.
    device_->waitIdle();
    platformHelper_->resize(width, height);
    createFramebuffers();
    updateViewportUniforms();
    createEntityRenderers();
    targetsValid_ = true;
    if (running) startRenderThread();
}

void VulkanScene::startRenderThread() {
    checkMainThread();
    if (platformHelper_->isRenderThreadRunning()) {
        PlatformLog::console("[VulkanScene] Render thread already running");
        return;
    }
    // Cleared before the thread starts, so the new thread does not meet a signal left from an
    // earlier run.
    frameSignal_->reset();
    platformHelper_->startRenderThread(handOff_);
    PlatformLog::console("[VulkanScene] Render thread started");
}

// The waiting frame is withdrawn first so the thread cannot pick it up while stopping. Slots are
// reset after the thread has stopped, when it can no longer be using them.
void VulkanScene::stopRenderThread() {
    dropPendingFrame();
    platformHelper_->stopRenderThread();
    handOff_.frameSync->reset();
    // The queue is idle now: nothing recorded so far can still read a retired buffer.
    retired_->releaseAll();
    PlatformLog::console("[VulkanScene] Render thread stopped");
}

void VulkanScene::cleanup() {
    if (isCleanedUp_) {
        PlatformLog::console("[VulkanScene] Already cleaned up, skipping");
        return;
    }
    // Set before the work begins, so update and resize refuse from here on and a second call
    // returns above.
    isCleanedUp_ = true;
    PlatformLog::console("[VulkanScene] Starting cleanup...");
    stopRenderThread();
    // The render thread has stopped, but other work on the device may not have finished; the
    // renderers and buffers below are destroyed once it has.
    device_->waitIdle();
    retired_->releaseAll();
    lineRenderer_.reset();
    circleRenderer_.reset();
    polygonRenderer_.reset();
    meshRenderer_.reset();
    gizmoRenderer_.reset();
    textRenderer_.reset();
    clearAllEntities();
    cameraBuffers_.clear();
    viewportBuffers_.clear();
    framebufferStorage_.clear();
    singleSampleDepth_.clear();
    // The shared list is emptied too, so the hand-off keeps no framebuffer handles.
    handOff_.framebuffers->withLock([](std::vector<VkFramebuffer>& stored) { stored.clear(); });
    commandBuffers_.clear();
    PlatformLog::console("[VulkanScene] Cleanup complete");
}

// Takes the frame back under the lock, so either the render thread has it or this call does. It
// does not free the reserved slot: both callers reset the frame sync afterwards.
void VulkanScene::dropPendingFrame() {
    const bool dropped = handOff_.pendingFrame->withLock([](std::optional<PendingFrame>& frame) {
        const bool waiting = frame.has_value();
        frame.reset();
        return waiting;
    });
    // What it drew never reached the screen: the next frame draws it.
    if (dropped) noteChange();
}

void VulkanScene::queueBufferDeletion(std::shared_ptr<VulkanBuffer> buffer) {
    // Tagged with the newest frame, which may still read the buffer. While frame 7 is being
    // recorded the counter is already 7, so a buffer replaced by a renderer then is tagged 7 as
    // well.
    retired_->retire(std::move(buffer), currentFrame_);
}

}  // namespace zintrel
