/*
 * Plays the main thread's half of the frame hand-off with render passes that draw nothing. Each
 * update reserves a slot, records that slot's command buffer and posts it under a rising serial in
 * a mailbox for one frame, where the render thread picks it up. The framebuffers, mailbox, slot
 * accounting and retired resources are shared with that thread through the hand-off. Stopping
 * therefore empties the mailbox and ends the thread before slots and resources are given back, and
 * a resize of a running producer goes through the same stop.
 */
#include "FrameTestSupport.hpp"

// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"

namespace zintrel::test {

ClearFrameProducer::ClearFrameProducer(std::shared_ptr<const VulkanDevice> device,
                                       std::shared_ptr<PlatformRenderHelper> helper)
    : device_(std::move(device)), helper_(std::move(helper)) {
    renderPass_ = std::make_unique<VulkanRenderPass>(device_, helper_->format(), helper_->depthFormat(),
                                                     helper_->sampleCount());
    commandPool_ = std::make_unique<VulkanCommandPool>(device_);
    // One buffer per slot, indexed by slot number, so recording a frame never touches the buffer
    // of one still in flight.
    commandBuffers_ = commandPool_->allocateCommandBuffers(PlatformRenderHelper::maxFramesInFlight);
    handOff_.device = device_;
    handOff_.renderPass = renderPass_->renderPass();
    handOff_.framebuffers = std::make_shared<Mutex<std::vector<VkFramebuffer>>>();
    handOff_.pendingFrame = std::make_shared<Mutex<std::optional<PendingFrame>>>();
    handOff_.cameraUniforms = std::make_shared<Mutex<CameraUniforms>>();
    handOff_.clearColor = std::make_shared<Mutex<ClearColor>>();
    handOff_.frameSync = std::make_shared<FrameSync>(PlatformRenderHelper::maxFramesInFlight);
    handOff_.frameSignal = std::make_shared<FrameSignal>();
    handOff_.retiredResources = retired_;
    // Left null when the device does not run in single-queue mode.
    if (device_->singleQueueMode()) handOff_.transferBridge = std::make_shared<SingleQueueTransferBridge>();
    buildFramebuffers();
}

// The thread must end before the members go, as it submits command buffers and uses framebuffers
// owned here.
ClearFrameProducer::~ClearFrameProducer() { helper_->stopRenderThread(); }

void ClearFrameProducer::buildFramebuffers() {
    std::vector<VkImageView> targets, resolves, depths;
    for (int64_t slot = 0; slot < PlatformRenderHelper::maxFramesInFlight; ++slot) {
        targets.push_back(helper_->renderTargetImageView(slot));
        resolves.push_back(helper_->resolveImageView(slot));
        depths.push_back(*helper_->depthImageView(slot));
    }
    // With multisampling a framebuffer takes the multisampled target, the resolve image and depth.
    // Without it the pass renders straight into the resolve image, leaving two attachments.
    if (helper_->msaaEnabled()) {
        renderPass_->createFramebuffers(targets, resolves, depths, helper_->width(), helper_->height());
    } else {
        renderPass_->createFramebuffers(resolves, depths, helper_->width(), helper_->height());
    }
    std::vector<VkFramebuffer> framebuffers;
    for (std::size_t i = 0; i < renderPass_->framebufferCount(); ++i) framebuffers.push_back(renderPass_->framebuffer(i));
    // The list is gathered first and swapped in whole under the lock, so a reader never sees it
    // half filled.
    handOff_.framebuffers->withLock([&](std::vector<VkFramebuffer>& stored) { stored = framebuffers; });
}

bool ClearFrameProducer::update(const ClearColor& color) {
    // Checked before a slot is reserved, since a refusal afterwards would leave that slot taken
    // with no frame to release it. Only this class's thread posts, so an empty mailbox stays empty
    // until the post below.
    const bool pending =
        handOff_.pendingFrame->withLock([](const std::optional<PendingFrame>& frame) { return frame.has_value(); });
    if (pending) return false;
    const std::optional<int64_t> slot = handOff_.frameSync->tryReserveSlot();
    if (!slot) return false;
    const VkCommandBuffer commandBuffer = commandBuffers_[static_cast<std::size_t>(*slot)];
    vkResetCommandBuffer(commandBuffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commandBuffer, &begin);
    std::array<VkClearValue, 3> clears{};
    for (VkClearValue& clear : clears) std::copy(color.begin(), color.end(), clear.color.float32);
    const bool msaa = helper_->msaaEnabled();
    // A clear value is a union, so depth must be written after the colour loop. It is attachment 2
    // with multisampling and 1 without.
    clears[msaa ? 2 : 1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = renderPass_->renderPass();
    pass.framebuffer = renderPass_->framebuffer(static_cast<std::size_t>(*slot));
    pass.renderArea = {{0, 0}, {helper_->width(), helper_->height()}};
    pass.clearValueCount = msaa ? 3 : 2;
    pass.pClearValues = clears.data();
    vkCmdBeginRenderPass(commandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdEndRenderPass(commandBuffer);
    helper_->recordPostRenderCommands(commandBuffer, *slot);
    vkEndCommandBuffer(commandBuffer);
    // Counted only for frames that are posted, so serials run 1, 2, 3 without gaps however many
    // updates are refused.
    const int64_t serial = ++serial_;
    handOff_.pendingFrame->withLock(
        [&](std::optional<PendingFrame>& frame) { frame = PendingFrame{*slot, commandBuffer, serial}; });
    return true;
}

void ClearFrameProducer::startRenderThread() {
    // Returning here also keeps the reset below away from a signal that a running thread is using.
    if (helper_->isRenderThreadRunning()) return;
    handOff_.frameSignal->reset();
    helper_->startRenderThread(handOff_);
}

void ClearFrameProducer::stopRenderThread() {
    // Dropping the frame first leaves the thread nothing new to take. Its slot stays reserved
    // until the reset, which waits, like the release of retired resources, until the thread has
    // stopped.
    handOff_.pendingFrame->withLock([](std::optional<PendingFrame>& frame) { frame.reset(); });
    helper_->stopRenderThread();
    handOff_.frameSync->reset();
    retired_->releaseAll();
}

void ClearFrameProducer::resize(uint32_t width, uint32_t height) {
    const bool running = helper_->isRenderThreadRunning();
    if (running) stopRenderThread();
    // The old images and framebuffers may be replaced only once the GPU has finished with them.
    device_->waitIdle();
    helper_->resize(width, height);
    // The framebuffers refer to the helper's image views, so they are rebuilt after its resize and
    // before the thread restarts.
    buildFramebuffers();
    if (running) startRenderThread();
}

}  // namespace zintrel::test
