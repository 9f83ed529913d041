// The owning wrapper of the Vulkan instance, the root of every other Vulkan object.
// The extensions it enables are the platform's surface extensions when the program presents to a
// window (none for headless, offscreen use) plus VK_KHR_get_physical_device_properties2. Extensions
// that only some implementations offer (the Metal surface of the macOS layer) are enabled where
// offered and never required, so an implementation without them still qualifies.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

// The instance extensions to enable, in order: "VK_KHR_surface" and the given platform surface
// extensions when there are any, "VK_EXT_metal_surface" when surfaces are wanted and `offered` has
// it, then "VK_KHR_get_physical_device_properties2". Throws VulkanError::ExtensionNotSupported
// naming the first required one `offered` lacks.
std::vector<std::string> instanceExtensionList(const std::set<std::string>& offered,
                                               const std::vector<std::string>& surfaceExtensions);

class VulkanInstance {
public:
    // Creates the instance (API 1.2, no layers). `surfaceExtensions` are the platform's window
    // surface extensions ("VK_KHR_xcb_surface", ...); empty for offscreen rendering. Throws
    // VulkanError (ExtensionNotSupported or InstanceCreationFailed).
    explicit VulkanInstance(const std::vector<std::string>& surfaceExtensions = {});
    ~VulkanInstance();
    VulkanInstance(const VulkanInstance&) = delete;
    VulkanInstance& operator=(const VulkanInstance&) = delete;

    VkInstance instance() const noexcept { return instance_; }
    bool validationEnabled() const noexcept { return false; }
    // Whether window surfaces (and so swapchains on the device) can be made from this instance.
    bool presentationEnabled() const noexcept { return presentation_; }
    const std::vector<std::string>& enabledExtensions() const noexcept { return extensions_; }

private:
    VkInstance instance_ = VK_NULL_HANDLE;
    bool presentation_ = false;
    std::vector<std::string> extensions_;
};

// The names of every instance extension the implementation offers.
std::set<std::string> offeredInstanceExtensions();

}  // namespace zintrel
