// Shared fixtures of the Vulkan tests: the driver pinned to lavapipe, one instance and device for
// the whole program (each costs a driver start), and small helpers around raw Vulkan objects the
// device layer does not wrap (images for offscreen targets).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel {
class VulkanBuffer;
}

namespace zintrel::test {

// Points VK_DRIVER_FILES at lavapipe and XDG_RUNTIME_DIR at a private folder unless the caller set
// them (CTest does); runs before any Vulkan call of the program.
void pinVulkanEnvironment();

// The program's shared device (and through it its instance), made on first use with its console
// lines captured; released after the last test.
std::shared_ptr<const VulkanDevice> sharedDevice();
void releaseSharedDevice();

// An image with its own memory, colour or depth, any sample count; with a view when it is drawn
// into or sampled.
class TestImage {
public:
    TestImage(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height, VkFormat format,
              VkSampleCountFlagBits samples, VkImageUsageFlags usage, VkImageAspectFlags aspect);
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    VkImage image() const { return image_; }
    VkImageView view() const { return view_; }

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
};

// Records the copy of the top-left `width` × `height` of a colour image in TRANSFER_SRC_OPTIMAL into
// a host buffer, visible to the host once the work completes.
void recordReadback(VkCommandBuffer commandBuffer, VkImage image, const VulkanBuffer& readback, uint32_t width,
                    uint32_t height);

// Submits one recorded command buffer to the graphics queue and waits until it has run.
void submitAndWait(const VulkanDevice& device, VkCommandBuffer commandBuffer);

// The folder of compiled shaders beside the test program.
std::filesystem::path spirvFolder();

}  // namespace zintrel::test
