// Shared fixtures of the Vulkan tests: the driver pinned to lavapipe, one instance and device for
// the whole program (each costs a driver start), and small helpers for submitting work and finding
// the shaders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel::test {

// Points VK_DRIVER_FILES at lavapipe and XDG_RUNTIME_DIR at a private folder unless the caller set
// them (CTest does); runs before any Vulkan call of the program.
void pinVulkanEnvironment();

// The program's shared device (and through it its instance), made on first use with its console
// lines captured; released after the last test.
std::shared_ptr<const VulkanDevice> sharedDevice();
void releaseSharedDevice();

// Submits one recorded command buffer to the graphics queue and waits until it has run.
void submitAndWait(const VulkanDevice& device, VkCommandBuffer commandBuffer);

// The folder of compiled shaders beside the test program.
std::filesystem::path spirvFolder();

}  // namespace zintrel::test
