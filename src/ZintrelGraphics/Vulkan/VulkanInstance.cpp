/*
 * Creates and destroys the Vulkan instance, after settling which extensions it asks for. The
 * constructor passes the offered names and the caller's surface extensions to
 * instanceExtensionList, which throws before any Vulkan object exists if a required one is absent.
 * The resulting list is stored and handed to vkCreateInstance, and whether any surface extension
 * was asked for decides if presentation is reported.
 */
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

#include <algorithm>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

constexpr const char* surfaceExtension = "VK_KHR_surface";
constexpr const char* metalSurfaceExtension = "VK_EXT_metal_surface";
constexpr const char* properties2Extension = "VK_KHR_get_physical_device_properties2";
constexpr std::string_view logCategory = "VulkanInstance";

// The pointers borrow from the given strings, so the vector must stay alive and unchanged for as
// long as they are used.
std::vector<const char*> namePointers(const std::vector<std::string>& names) {
    std::vector<const char*> pointers;
    pointers.reserve(names.size());
    for (const std::string& name : names) pointers.push_back(name.c_str());
    return pointers;
}

}  // namespace

// Asks twice: first for the count alone, then for the entries.
std::set<std::string> offeredInstanceExtensions() {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> properties(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data());
    // The second call rewrites count with the number of entries it filled in. If that is lower
    // than first reported, the unused tail is cut off so no empty names get into the set.
    properties.resize(std::min<std::size_t>(count, properties.size()));
    std::set<std::string> names;
    for (const VkExtensionProperties& p : properties) names.emplace(p.extensionName);
    return names;
}

std::vector<std::string> instanceExtensionList(const std::set<std::string>& offered,
                                               const std::vector<std::string>& surfaceExtensions) {
    std::vector<std::string> required;
    if (!surfaceExtensions.empty()) {
        required.emplace_back(surfaceExtension);
        for (const std::string& name : surfaceExtensions) {
            // Skips names already listed, so a caller that passes VK_KHR_surface itself does not
            // get it twice.
            if (std::find(required.begin(), required.end(), name) == required.end()) required.push_back(name);
        }
    }
    required.emplace_back(properties2Extension);
    for (const std::string& name : required) {
        if (!offered.contains(name)) throw VulkanError(VulkanError::ExtensionNotSupported{name});
    }
    // Runs after the check above, so a missing Metal extension is no error unless the caller asked
    // for it. Position 1 exists because VK_KHR_surface was put first: given VK_KHR_xcb_surface,
    // the list becomes VK_KHR_surface, VK_EXT_metal_surface, VK_KHR_xcb_surface,
    // VK_KHR_get_physical_device_properties2.
    if (!surfaceExtensions.empty() && offered.contains(metalSurfaceExtension) &&
        std::find(required.begin(), required.end(), metalSurfaceExtension) == required.end()) {
        required.insert(required.begin() + 1, metalSurfaceExtension);
    }
    return required;
}

VulkanInstance::VulkanInstance(const std::vector<std::string>& surfaceExtensions) {
    PlatformLog::console("[VulkanInstance] Initializing Vulkan instance...");
    PlatformLog::console("[VulkanInstance] Platform: Linux (system Vulkan loader)");
    PlatformLog::console("[VulkanInstance] Validation layers: disabled");
    PlatformLog::console("[VulkanInstance] Checking extension support...");
    extensions_ = instanceExtensionList(offeredInstanceExtensions(), surfaceExtensions);
    presentation_ = !surfaceExtensions.empty();
    PlatformLog::console("[VulkanInstance] Extension support check passed");

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    application.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    application.apiVersion = VK_API_VERSION_1_2;

    // These pointers refer into extensions_, which must not change until vkCreateInstance returns.
    const std::vector<const char*> names = namePointers(extensions_);
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.data();

    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS || instance == VK_NULL_HANDLE) {
        const VulkanError error(VulkanError::InstanceCreationFailed{result});
        PlatformLog::log(logCategory, LogLevel::error,
                         "ERROR: Failed to create instance: " + error.description() +
                             ", vkCreateInstance returned: " + decimalText(result));
        // Leaving the constructor this way means the destructor does not run, so instance_ is set
        // only after success.
        throw error;
    }
    PlatformLog::log(logCategory, LogLevel::info, "vkCreateInstance succeeded");
    instance_ = instance;
}

// Vulkan requires everything made from the instance to be destroyed first, so such objects must
// keep it alive.
VulkanInstance::~VulkanInstance() { vkDestroyInstance(instance_, nullptr); }

}  // namespace zintrel
