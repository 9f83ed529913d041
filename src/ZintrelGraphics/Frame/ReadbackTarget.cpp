/*
 * Brings finished frames from the GPU to CPU readers. build() gives each slot its targets and one
 * mapped buffer, recordReadback() records the copy from image to buffer, and publish() moves the
 * bytes into a pooled ReadbackFrame once that copy has completed. publishedLock_ guards the newest
 * frame, the count and the observer, while imagePool_ is used by publish() alone and has no lock.
 */
#include "ZintrelGraphics/Frame/ReadbackTarget.hpp"

#include <atomic>
#include <cstring>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

std::array<uint8_t, 4> ReadbackFrame::rgba(uint32_t x, uint32_t y) const {
    // The offset is computed in size_t, so a large image doesn't overflow 32 bits. With width 4,
    // pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36, and bytes 36 to 39 hold blue, green, red
    // and alpha.
    const uint8_t* p = bgra.data() + (std::size_t{y} * width + x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

std::vector<uint8_t> ReadbackFrame::rgbaPixels() const {
    std::vector<uint8_t> pixels(bgra.size());
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        pixels[i] = bgra[i + 2];
        pixels[i + 1] = bgra[i + 1];
        pixels[i + 2] = bgra[i];
        pixels[i + 3] = bgra[i + 3];
    }
    return pixels;
}

ReadbackTarget::ReadbackTarget(std::shared_ptr<const VulkanDevice> device, int64_t framesInFlight, uint32_t width,
                               uint32_t height, MSAAQuality msaa)
    : device_(std::move(device)), framesInFlight_(framesInFlight), sampleCount_(sampleCountOf(msaa)) {
    if (width == 0 || height == 0) {
        throw VulkanError(
            VulkanError::Custom{"Invalid target size: " + decimalText(width) + "x" + decimalText(height)});
    }
    build(width, height);
    PlatformLog::console("[ReadbackTarget] Created " + decimalText(framesInFlight_) + " targets at " +
                         decimalText(width) + "x" + decimalText(height) +
                         ", MSAA: " + (sampleCount_ == VK_SAMPLE_COUNT_1_BIT ? "off" : "4x"));
}

ReadbackTarget::~ReadbackTarget() { device_->waitIdle(); }

void ReadbackTarget::build(uint32_t width, uint32_t height) {
    auto targets = std::make_unique<FrameTargets>(device_, framesInFlight_, width, height, format(), depthFormat(),
                                                  sampleCount_);
    std::vector<std::shared_ptr<VulkanBuffer>> buffers;
    const int64_t bytes = int64_t{width} * height * 4;
    for (int64_t slot = 0; slot < framesInFlight_; ++slot) {
        // Storage usage is the buffer kind that takes transfers in.
        auto buffer = std::make_shared<VulkanBuffer>(device_, bytes, VulkanBufferUsage::storage,
                                                     VulkanMemoryLocation::hostCoherent);
        // Mapped once, here: publish() reads through this mapping for every frame, and
        // host-coherent memory needs no invalidate before the read.
        buffer->map();
        buffers.push_back(std::move(buffer));
    }
    // The steps that can throw are done by now, so a failed build leaves the old set in place.
    // Assigning destroys the old images and buffers, hence the idle wait in resize().
    targets_ = std::move(targets);
    readbackBuffers_ = std::move(buffers);
}

void ReadbackTarget::resize(uint32_t width, uint32_t height) {
    // A zero size is ignored here and keeps the current targets, where the constructor throws.
    if (width == 0 || height == 0) return;
    device_->waitIdle();
    build(width, height);
    PlatformLog::console("[ReadbackTarget] Resized to " + decimalText(width) + "x" + decimalText(height));
}

void ReadbackTarget::recordReadback(VkCommandBuffer commandBuffer, int64_t slot) const {
    const VulkanCommandRecorder recorder{commandBuffer};
    const VkImage image = intermediateImage(slot);
    // The source stage and access make the copy wait for the pass's colour writes; without them it
    // could read unfinished pixels.
    recorder.transitionImageLayout(image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    recorder.copyImageToHostBuffer(image, readbackBuffers_.at(static_cast<std::size_t>(slot))->buffer(), width(),
                                   height());
    recorder.transitionImageLayout(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
}

void ReadbackTarget::publish(int64_t slot, int64_t serial) {
    std::shared_ptr<ReadbackFrame> image;
    for (const std::shared_ptr<ReadbackFrame>& candidate : imagePool_) {
        // A count of one means only the pool holds the image. The newest frame counts at least two
        // because newest_ holds it, so pixels never change under a reader. With no outside
        // holders, the first publish creates A, the second creates B since A is still newest, and
        // the third reuses A.
        if (candidate.use_count() == 1) {
            // The holder that let go last may have read the pixels just before: pair with its release.
            std::atomic_thread_fence(std::memory_order_acquire);
            image = candidate;
            break;
        }
    }
    if (!image) {
        image = std::make_shared<ReadbackFrame>();
        imagePool_.push_back(image);
    }
    const uint32_t w = width(), h = height();
    const std::size_t bytes = std::size_t{w} * h * 4;
    image->serial = serial;
    image->width = w;
    image->height = h;
    image->bgra.resize(bytes);
    std::memcpy(image->bgra.data(), readbackBuffers_.at(static_cast<std::size_t>(slot))->mappedPointer(), bytes);

    std::function<void(const ReadbackFrame&)> observer;
    {
        std::lock_guard guard(publishedLock_);
        newest_ = image;
        ++publishedCount_;
        // Copied under the lock but called after its release, so the observer can call
        // newestFrame() or setFrameObserver() without deadlock. An observer replaced in between
        // may still get this frame.
        observer = observer_;
    }
    published_.notify_all();
    if (observer) observer(*image);
}

std::shared_ptr<const ReadbackFrame> ReadbackTarget::newestFrame() const {
    std::lock_guard guard(publishedLock_);
    return newest_;
}

std::shared_ptr<const ReadbackFrame> ReadbackTarget::waitForFrame(int64_t serial,
                                                                  std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(publishedLock_);
    // The condition is tested before sleeping, so a frame already published returns at once. A
    // newer one counts too: when waiting for 5, serial 4 sleeps on and 6 is returned.
    published_.wait_until(guard, deadline, [&] { return newest_ && newest_->serial >= serial; });
    if (newest_ && newest_->serial >= serial) return newest_;
    return nullptr;
}

void ReadbackTarget::setFrameObserver(std::function<void(const ReadbackFrame&)> observer) {
    std::lock_guard guard(publishedLock_);
    observer_ = std::move(observer);
}

int64_t ReadbackTarget::publishedFrames() const {
    std::lock_guard guard(publishedLock_);
    return publishedCount_;
}

}  // namespace zintrel
