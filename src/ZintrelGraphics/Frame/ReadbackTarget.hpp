// The presenter without a window: each finished frame's intermediate image is copied into a
// host-visible buffer of its slot, and from there into a CPU image that is published as the newest
// frame. A view paints the newest image; tests and the render tool wait for a frame and read its
// pixels. Nothing here needs a display server.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Frame/SwapchainProvider.hpp"

namespace zintrel {

class VulkanBuffer;
class VulkanDevice;

// One finished frame as the CPU sees it: B8G8R8A8 pixels, rows top to bottom, tightly packed.
struct ReadbackFrame {
    int64_t serial = 0;  // the serial of the frame it shows
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;

    // The pixel at (x, y) as (r, g, b, a); callers pass coordinates inside the image.
    std::array<uint8_t, 4> rgba(uint32_t x, uint32_t y) const;
    // Every pixel as red, green, blue, alpha bytes, rows top to bottom.
    std::vector<uint8_t> rgbaPixels() const;
};

class ReadbackTarget final : public SwapchainProvider {
public:
    // Targets and read-back buffers for `framesInFlight` slots. Throws VulkanError: Custom
    // "Invalid target size: WxH" for a zero width or height, the device limit, or a failed creation.
    ReadbackTarget(std::shared_ptr<const VulkanDevice> device, int64_t framesInFlight, uint32_t width, uint32_t height,
                   MSAAQuality msaa);
    ~ReadbackTarget() override;

    int64_t imageCount() const override { return framesInFlight(); }
    VkSampleCountFlagBits sampleCount() const override { return sampleCount_; }
    // Waits for the device to go idle, then rebuilds targets and buffers; on failure the old ones
    // stay. Prints "[ReadbackTarget] Resized to WxH".
    void resize(uint32_t width, uint32_t height) override;

    // Render thread. Records the copy of the slot's intermediate image (left in the colour
    // attachment layout by the pass, and returned to it) into the slot's read-back buffer, made
    // visible to the host when the commands complete.
    void recordReadback(VkCommandBuffer commandBuffer, int64_t slot) const;
    // Render thread, once the slot's copy has completed: copies the buffer into a CPU image and
    // publishes it as the newest frame, then tells the observer.
    void publish(int64_t slot, int64_t serial);

    // The newest published frame, or null before the first.
    std::shared_ptr<const ReadbackFrame> newestFrame() const;
    // Waits until a frame of at least `serial` is published; null when the deadline passes first.
    std::shared_ptr<const ReadbackFrame> waitForFrame(int64_t serial, std::chrono::steady_clock::time_point deadline) const;
    // Called on the render thread with every published frame (none: nobody is told).
    void setFrameObserver(std::function<void(const ReadbackFrame&)> observer);
    int64_t publishedFrames() const;

protected:
    const FrameTargets& frameTargets() const override { return *targets_; }

private:
    void build(uint32_t width, uint32_t height);

    std::shared_ptr<const VulkanDevice> device_;
    int64_t framesInFlight_;
    VkSampleCountFlagBits sampleCount_;
    std::unique_ptr<FrameTargets> targets_;
    std::vector<std::shared_ptr<VulkanBuffer>> readbackBuffers_;

    // Images handed out stay valid while their holders keep them; the render thread reuses one only
    // when nobody else holds it.
    std::vector<std::shared_ptr<ReadbackFrame>> imagePool_;
    mutable std::mutex publishedLock_;
    mutable std::condition_variable published_;
    std::shared_ptr<const ReadbackFrame> newest_;
    int64_t publishedCount_ = 0;
    std::function<void(const ReadbackFrame&)> observer_;
};

}  // namespace zintrel
