// Device selection, the logical device with its queues, and memory-type look-up.
// The choices are pure functions over property tables (queue families, device types, extension
// names), so every rule can be checked against made-up GPUs; VulkanDevice feeds them the tables the
// implementation reports and prints the console lines they return.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanInstance;

// The queue families one physical device would use.
struct QueueFamilyChoice {
    uint32_t graphicsFamily = 0;
    uint32_t transferFamily = 0;
    uint32_t graphicsQueueCount = 0;
    // The line saying how the transfer family was found.
    std::string consoleLine;
};

// Graphics family: the graphics-capable family with the most queues (the lower index on a tie).
// Transfer family: the first transfer family without graphics; else the first other family with the
// transfer bit; else the graphics family. Absent when no family offers graphics.
std::optional<QueueFamilyChoice> chooseQueueFamilies(std::span<const VkQueueFamilyProperties> families);

// The device extensions to enable: "VK_KHR_swapchain" when the instance presents to windows
// (required), then "VK_KHR_portability_subset" when the device offers it (an implementation that
// layers Vulkan over another API must have it enabled; others do not offer it).
struct DeviceExtensionCheck {
    bool supported = false;
    std::vector<std::string> enabled;
    std::string missing;  // the first required name the device lacks
};
DeviceExtensionCheck checkDeviceExtensions(const std::set<std::string>& offered, bool presentation);

// What device selection knows of one physical device.
struct PhysicalDeviceCandidate {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    std::set<std::string> extensions;
    std::vector<VkQueueFamilyProperties> queueFamilies;
};

struct DeviceSelection {
    std::optional<std::size_t> selected;  // index into the candidates
    QueueFamilyChoice families;
    std::vector<std::string> extensions;  // to enable on the selected device
    std::vector<std::string> consoleLines;
};

// Walks the candidates in order: the first that has the extensions and a graphics family is taken;
// a later discrete GPU replaces a non-discrete choice; the first discrete GPU ends the walk.
DeviceSelection selectPhysicalDevice(std::span<const PhysicalDeviceCandidate> candidates, bool presentation);

// The queues to create on the logical device and where the transfer queue comes from.
struct QueuePlan {
    enum class Transfer { separateFamily, none, secondGraphicsQueue };
    std::vector<std::pair<uint32_t, uint32_t>> queues;  // (family, count) per create info, in order
    Transfer transfer = Transfer::none;
    std::string consoleLine;
};
QueuePlan planQueues(uint32_t graphicsFamily, uint32_t transferFamily, uint32_t graphicsQueueCount);

// The first memory type allowed by `typeFilter` whose flags include all of `properties`.
std::optional<uint32_t> findMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                                       VkMemoryPropertyFlags properties);

class VulkanDevice {
public:
    // Picks a physical device of the instance and creates the logical device and its queues.
    // Throws VulkanError (NoSuitableDevice or DeviceCreationFailed). Holds the instance, so the
    // instance outlives every device made on it.
    explicit VulkanDevice(std::shared_ptr<const VulkanInstance> instance);
    ~VulkanDevice();
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    VkPhysicalDevice physicalDevice() const noexcept { return physicalDevice_; }
    VkDevice device() const noexcept { return device_; }
    VkQueue graphicsQueue() const noexcept { return graphicsQueue_; }
    uint32_t graphicsQueueFamily() const noexcept { return graphicsQueueFamily_; }
    std::optional<VkQueue> transferQueue() const noexcept { return transferQueue_; }
    uint32_t transferQueueFamily() const noexcept { return transferQueueFamily_; }
    bool singleQueueMode() const noexcept { return singleQueueMode_; }
    bool hasDedicatedTransferFamily() const noexcept { return transferQueueFamily_ != graphicsQueueFamily_; }
    const std::string& name() const noexcept { return name_; }
    const std::vector<std::string>& enabledExtensions() const noexcept { return extensions_; }
    const VkPhysicalDeviceMemoryProperties& memoryProperties() const noexcept { return memory_; }

    // vkDeviceWaitIdle; its result is ignored.
    void waitIdle() const;
    std::optional<uint32_t> findMemoryType(uint32_t typeFilter, VkMemoryPropertyFlags properties) const;
    // Submits one command buffer to the graphics queue, no semaphores; returns the result.
    VkResult submit(VkCommandBuffer commandBuffer, VkFence fence = VK_NULL_HANDLE) const;

private:
    std::shared_ptr<const VulkanInstance> instance_;
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue graphicsQueue_ = VK_NULL_HANDLE;
    uint32_t graphicsQueueFamily_ = 0;
    std::optional<VkQueue> transferQueue_;
    uint32_t transferQueueFamily_ = 0;
    bool singleQueueMode_ = true;
    std::string name_;
    std::vector<std::string> extensions_;
    VkPhysicalDeviceMemoryProperties memory_{};
};

}  // namespace zintrel
