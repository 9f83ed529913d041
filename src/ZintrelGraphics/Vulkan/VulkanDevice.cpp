/*
 * Chooses a physical device, creates the logical device with its queues, and offers memory type
 * lookup and submission on it. The choices are made by free functions that work on plain data:
 * queue families and extensions are judged for each candidate, the best candidate is selected, and
 * a queue plan is drawn from its families. The constructor gathers that data from Vulkan, feeds it
 * through them in that order and carries out the result. Transfers get a queue of their own where
 * the hardware has one; otherwise the device runs in single-queue mode with no transfer queue.
 */
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"

#include <algorithm>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel {

namespace {

constexpr const char* swapchainExtension = "VK_KHR_swapchain";
constexpr const char* portabilitySubsetExtension = "VK_KHR_portability_subset";

std::string number(long long value) { return decimalText(value); }

// Asks for the count first, then for the data. The second call may write fewer entries than the
// first announced, so the vector is trimmed before its names are read. If the count query fails,
// the count stays 0 and the set is empty.
std::set<std::string> deviceExtensionNames(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> properties(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, properties.data());
    properties.resize(std::min<std::size_t>(count, properties.size()));
    std::set<std::string> names;
    for (const VkExtensionProperties& p : properties) names.emplace(p.extensionName);
    return names;
}

// An element's position is its queue family index, so the list must not be sorted or filtered.
std::vector<VkQueueFamilyProperties> queueFamilies(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    families.resize(std::min<std::size_t>(count, families.size()));
    return families;
}

}  // namespace

// Picks the graphics family with the most queues, then a transfer family, in order of preference:
// one without graphics, any other one with the transfer bit, the graphics family itself. With
// family 0 graphics and transfer (16 queues) and family 1 compute and transfer (8 queues),
// graphics is 0 and transfer is 1.
std::optional<QueueFamilyChoice> chooseQueueFamilies(std::span<const VkQueueFamilyProperties> families) {
    std::optional<uint32_t> graphics;
    uint32_t graphicsCount = 0;
    std::optional<uint32_t> dedicatedTransfer;
    std::vector<uint32_t> transferCapable;
    for (std::size_t i = 0; i < families.size(); ++i) {
        const auto index = static_cast<uint32_t>(i);
        const VkQueueFlags flags = families[i].queueFlags;
        const bool hasGraphics = (flags & VK_QUEUE_GRAPHICS_BIT) != 0;
        // The strict comparison keeps the lowest index when queue counts tie.
        if (hasGraphics && (!graphics || families[i].queueCount > graphicsCount)) {
            graphics = index;
            graphicsCount = families[i].queueCount;
        }
        if ((flags & VK_QUEUE_TRANSFER_BIT) != 0) {
            transferCapable.push_back(index);
            // Only the graphics bit rules a family out, so a compute family with the transfer bit
            // counts as dedicated.
            if (!hasGraphics && !dedicatedTransfer) dedicatedTransfer = index;
        }
    }
    if (!graphics) return std::nullopt;

    // Transfers start out on the graphics family; planQueues reads equal indices as a shared
    // family.
    QueueFamilyChoice choice{*graphics, *graphics, graphicsCount, {}};
    // Must follow the loop, since the graphics family can change until its end. With graphics
    // families 0 (1 queue) and 1 (4 queues), both with the transfer bit, graphics ends as 1 and
    // this finds 0.
    const auto separate = std::find_if(transferCapable.begin(), transferCapable.end(),
                                       [&](uint32_t index) { return index != *graphics; });
    if (dedicatedTransfer) {
        choice.transferFamily = *dedicatedTransfer;
        choice.consoleLine = "[VulkanDevice]   Found dedicated transfer family: " + number(*dedicatedTransfer);
    } else if (separate != transferCapable.end()) {
        choice.transferFamily = *separate;
        choice.consoleLine =
            "[VulkanDevice]   Using separate queue family " + number(*separate) + " for transfers (Apple GPU style)";
    } else {
        choice.consoleLine = "[VulkanDevice]   Using graphics family for transfers (needs 2+ queues)";
    }
    return choice;
}

// The swapchain extension is required only for presentation, so an offscreen device passes without
// it. The first missing extension ends the check, and its name goes into the console line.
DeviceExtensionCheck checkDeviceExtensions(const std::set<std::string>& offered, bool presentation) {
    DeviceExtensionCheck check;
    if (presentation) {
        if (!offered.contains(swapchainExtension)) {
            check.missing = swapchainExtension;
            return check;
        }
        check.enabled.emplace_back(swapchainExtension);
    }
    // Vulkan requires this extension to be enabled on a device that offers it.
    if (offered.contains(portabilitySubsetExtension)) check.enabled.emplace_back(portabilitySubsetExtension);
    check.supported = true;
    return check;
}

// The first suitable device is held as a fallback and only a discrete GPU replaces it, which also
// ends the search. For integrated, integrated, discrete, discrete the selection goes from 0 to 2,
// and device 3 is never checked. Console text is collected rather than printed, which keeps the
// function free of output.
DeviceSelection selectPhysicalDevice(std::span<const PhysicalDeviceCandidate> candidates, bool presentation) {
    DeviceSelection selection;
    auto& lines = selection.consoleLines;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const PhysicalDeviceCandidate& candidate = candidates[i];
        lines.push_back("[VulkanDevice] Checking device " + number(static_cast<long long>(i)) + "...");
        lines.push_back("[VulkanDevice]   Name: " + candidate.name);
        lines.emplace_back("[VulkanDevice]   Checking extensions...");
        DeviceExtensionCheck extensions = checkDeviceExtensions(candidate.extensions, presentation);
        if (!extensions.supported) {
            lines.push_back("[VulkanDevice] Missing extension: " + extensions.missing);
            lines.emplace_back("[VulkanDevice]   Extensions not supported, skipping");
            continue;
        }
        lines.emplace_back("[VulkanDevice]   Extensions OK");
        lines.emplace_back("[VulkanDevice]   Finding queue families...");
        std::optional<QueueFamilyChoice> families = chooseQueueFamilies(candidate.queueFamilies);
        // Without a graphics family the device is dropped, and no line gives the reason.
        if (!families) continue;
        lines.push_back(families->consoleLine);
        const bool discrete = candidate.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        if (selection.selected && !discrete) continue;
        // This is an index into `candidates`, which the constructor also applies to its list of
        // handles.
        selection.selected = i;
        selection.families = *families;
        selection.extensions = std::move(extensions.enabled);
        lines.push_back("[VulkanDevice]   Graphics family: " + number(families->graphicsFamily) +
                        ", Transfer family: " + number(families->transferFamily));
        if (discrete) {
            lines.emplace_back("[VulkanDevice]   Discrete GPU, using this one");
            break;
        }
    }
    return selection;
}

// Turns the chosen families into queue requests and a transfer mode. Graphics 0, transfer 0 with
// 16 queues asks for two queues of family 0; with 1 queue it asks for one and has no transfer
// queue; graphics 0, transfer 2 asks for one queue of each.
QueuePlan planQueues(uint32_t graphicsFamily, uint32_t transferFamily, uint32_t graphicsQueueCount) {
    QueuePlan plan;
    const bool sameFamily = transferFamily == graphicsFamily;
    // Vulkan wants each family listed once at device creation, so a second graphics queue is a
    // count of 2, not a second entry.
    plan.queues.emplace_back(graphicsFamily, sameFamily && graphicsQueueCount >= 2 ? 2U : 1U);
    if (!sameFamily) plan.queues.emplace_back(transferFamily, 1U);
    if (!sameFamily) {
        plan.transfer = QueuePlan::Transfer::separateFamily;
        plan.consoleLine = "[VulkanDevice] Using dedicated transfer queue family " + number(transferFamily);
    } else if (graphicsQueueCount < 2) {
        plan.transfer = QueuePlan::Transfer::none;
        plan.consoleLine = "[VulkanDevice] Single-queue mode - transfers will route through render thread";
    } else {
        plan.transfer = QueuePlan::Transfer::secondGraphicsQueue;
        plan.consoleLine = "[VulkanDevice] Using second queue from graphics family for transfers";
    }
    return plan;
}

// Bit i of `typeFilter` allows memory type i, as in the memoryTypeBits of a requirements query. A
// type matches if it has at least the wanted flags; extra ones do no harm. With filter 0b110, type
// 0 is passed over even if its flags fit, and types 1 and 2 are tried in turn. No match gives
// nullopt.
std::optional<uint32_t> findMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                                       VkMemoryPropertyFlags properties) {
    // The cap keeps the index inside the fixed array and the shift below within 32 bits.
    const uint32_t count = std::min<uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t i = 0; i < count; ++i) {
        if ((typeFilter & (1U << i)) != 0 && (memory.memoryTypes[i].propertyFlags & properties) == properties) {
            return i;
        }
    }
    return std::nullopt;
}

VulkanDevice::VulkanDevice(std::shared_ptr<const VulkanInstance> instance) : instance_(std::move(instance)) {
    PlatformLog::console("[VulkanDevice] Starting device enumeration (Linux)...");
    const VkInstance vkInstance = instance_->instance();
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(vkInstance, &count, nullptr);
    PlatformLog::console("[VulkanDevice] Found " + number(count) + " physical device(s)");
    if (count == 0) throw VulkanError(VulkanError::NoSuitableDevice{});
    std::vector<VkPhysicalDevice> handles(count);
    vkEnumeratePhysicalDevices(vkInstance, &count, handles.data());
    handles.resize(std::min<std::size_t>(count, handles.size()));
    // Trimming and erasing must be done before the candidates are built: both lists are read with
    // the same selected index, so they have to line up.
    std::erase(handles, VK_NULL_HANDLE);
    if (handles.empty()) throw VulkanError(VulkanError::NoSuitableDevice{});

    std::vector<PhysicalDeviceCandidate> candidates;
    for (VkPhysicalDevice handle : handles) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(handle, &properties);
        candidates.push_back({properties.deviceName, properties.deviceType, deviceExtensionNames(handle),
                              queueFamilies(handle)});
    }
    const DeviceSelection selection = selectPhysicalDevice(candidates, instance_->presentationEnabled());
    for (const std::string& line : selection.consoleLines) PlatformLog::console(line);
    if (!selection.selected) throw VulkanError(VulkanError::NoSuitableDevice{});
    PlatformLog::console("[VulkanDevice] Selected device");

    physicalDevice_ = handles[*selection.selected];
    name_ = candidates[*selection.selected].name;
    extensions_ = selection.extensions;
    graphicsQueueFamily_ = selection.families.graphicsFamily;
    transferQueueFamily_ = selection.families.transferFamily;
    // Cached once, so that later memory type lookups need no further query.
    vkGetPhysicalDeviceMemoryProperties(physicalDevice_, &memory_);

    const QueuePlan plan = planQueues(graphicsQueueFamily_, transferQueueFamily_, selection.families.graphicsQueueCount);
    // Two entries are enough because planQueues asks for at most two queues of a family. The array
    // must stay valid until vkCreateDevice has read it.
    static const float priorities[2] = {1.0F, 1.0F};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (const auto& [family, queueCount] : plan.queues) {
        VkDeviceQueueCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueFamilyIndex = family;
        info.queueCount = queueCount;
        info.pQueuePriorities = priorities;
        queueInfos.push_back(info);
    }
    std::vector<const char*> names;
    // The pointers borrow from the strings in `extensions_`, so the loop must go by reference; a
    // copy would leave them dangling.
    for (const std::string& name : extensions_) names.push_back(name.c_str());
    // All optional features stay off, so pipelines and shaders on this device may not rely on any.
    const VkPhysicalDeviceFeatures features{};
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    info.pQueueCreateInfos = queueInfos.data();
    info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.empty() ? nullptr : names.data();
    info.pEnabledFeatures = &features;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult result = vkCreateDevice(physicalDevice_, &info, nullptr, &device);
    if (result != VK_SUCCESS || device == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::DeviceCreationFailed{result});
    }
    device_ = device;

    vkGetDeviceQueue(device_, graphicsQueueFamily_, 0, &graphicsQueue_);
    switch (plan.transfer) {
    case QueuePlan::Transfer::separateFamily: {
        // `transferQueue_` is an optional value, so Vulkan writes to a plain handle first.
        VkQueue queue = VK_NULL_HANDLE;
        vkGetDeviceQueue(device_, transferQueueFamily_, 0, &queue);
        transferQueue_ = queue;
        singleQueueMode_ = false;
        break;
    }
    case QueuePlan::Transfer::secondGraphicsQueue: {
        VkQueue queue = VK_NULL_HANDLE;
        // Index 1 exists only because the plan requested two queues from this family.
        vkGetDeviceQueue(device_, graphicsQueueFamily_, 1, &queue);
        transferQueue_ = queue;
        singleQueueMode_ = false;
        break;
    }
    // `transferQueue_` stays empty here, which goes together with single-queue mode.
    case QueuePlan::Transfer::none:
        singleQueueMode_ = true;
        break;
    }
    PlatformLog::console(plan.consoleLine);

    // Applied after the queues are fetched: the extra queue has still been created with the
    // device, but it is no longer handed out. Without a transfer queue the mode is already on, so
    // nothing is printed.
    if (VulkanConfig::forceSingleQueueMode() && transferQueue_) {
        PlatformLog::console("[VulkanDevice] Forcing single-queue mode via --force-single-queue CLI flag");
        singleQueueMode_ = true;
        transferQueue_.reset();
    }
}

// `instance_` is released after this body, so the instance outlives the device. Everything created
// from the device must be gone by now, which the wrappers ensure by sharing ownership of it.
VulkanDevice::~VulkanDevice() { vkDestroyDevice(device_, nullptr); }

void VulkanDevice::waitIdle() const { vkDeviceWaitIdle(device_); }

std::optional<uint32_t> VulkanDevice::findMemoryType(uint32_t typeFilter, VkMemoryPropertyFlags properties) const {
    // The qualified name reaches the free function; unqualified, the member would hide it.
    return zintrel::findMemoryType(memory_, typeFilter, properties);
}

// Submits to the graphics queue without semaphores, so ordering against other queues is up to the
// caller. `fence` may be VK_NULL_HANDLE. Vulkan requires that calls on one queue do not overlap,
// and no lock is taken here, so callers must serialise them. The result is returned, not thrown.
VkResult VulkanDevice::submit(VkCommandBuffer commandBuffer, VkFence fence) const {
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commandBuffer;
    return vkQueueSubmit(graphicsQueue_, 1, &info, fence);
}

}  // namespace zintrel
