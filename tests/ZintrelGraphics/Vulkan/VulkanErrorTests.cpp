// The error texts, the single-queue switch and the instance's extension list.
#include <gtest/gtest.h>

#include "ZintrelCore/Platform/ProcessArgs.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel {
namespace {

using E = VulkanError;

// Pins down three pieces of behaviour that need no Vulkan device: the text and index of each
// listed error case, the command-line switch for single-queue mode, and the choice of instance
// extensions. Most checks are tables of inputs and exact expected results, so a changed word,
// number or order shows up as a failure. The switch is read from process-wide arguments, which a
// fixture resets after its test. The extension list is computed from plain sets of names, so
// different platforms can be tried on one machine.
TEST(VulkanErrorTest, EveryCaseDescribesItselfWithItsText) {
    // Cases with a result code print it as a signed decimal number, even when it is 0, while
    // Custom gives its message with nothing added. The index column fixes the order of the
    // alternatives, so inserting a case in the middle would shift the numbers after it.
    const struct {
        E::Case value;
        std::size_t index;
        const char* text;
    } cases[] = {
        {E::InstanceCreationFailed{VK_ERROR_INCOMPATIBLE_DRIVER}, 0, "Vulkan instance creation failed (VkResult: -9)"},
        {E::ExtensionNotSupported{"VK_KHR_surface"}, 1, "Vulkan extension not supported: VK_KHR_surface"},
        {E::LayerNotSupported{"VK_LAYER_x"}, 2, "Vulkan layer not supported: VK_LAYER_x"},
        {E::DeviceCreationFailed{VK_ERROR_INITIALIZATION_FAILED}, 3, "Vulkan device creation failed (VkResult: -3)"},
        {E::ImageCreationFailed{VK_ERROR_OUT_OF_DEVICE_MEMORY}, 4, "Vulkan image creation failed (VkResult: -2)"},
        {E::CommandPoolCreationFailed{VK_ERROR_OUT_OF_HOST_MEMORY}, 5,
         "Vulkan command pool creation failed (VkResult: -1)"},
        {E::RenderPassCreationFailed{static_cast<VkResult>(0)}, 6, "Vulkan render pass creation failed (VkResult: 0)"},
        {E::FramebufferCreationFailed{VK_ERROR_OUT_OF_DEVICE_MEMORY}, 7,
         "Vulkan framebuffer creation failed (VkResult: -2)"},
        {E::PipelineCreationFailed{VK_ERROR_INVALID_SHADER_NV}, 8,
         "Vulkan pipeline creation failed (VkResult: -1000012000)"},
        {E::BufferCreationFailed{VK_ERROR_OUT_OF_DEVICE_MEMORY}, 9, "Vulkan buffer creation failed (VkResult: -2)"},
        {E::DescriptorPoolCreationFailed{VK_ERROR_FRAGMENTATION}, 10,
         "Vulkan descriptor pool creation failed (VkResult: -1000161000)"},
        {E::DescriptorSetLayoutCreationFailed{VK_ERROR_OUT_OF_HOST_MEMORY}, 11,
         "Vulkan descriptor set layout creation failed (VkResult: -1)"},
        {E::SwapchainCreationFailed{VK_ERROR_SURFACE_LOST_KHR}, 12,
         "Vulkan swapchain creation failed (VkResult: -1000000000)"},
        {E::SurfaceCreationFailed{VK_ERROR_NATIVE_WINDOW_IN_USE_KHR}, 13,
         "Vulkan surface creation failed (VkResult: -1000000001)"},
        {E::Custom{"x"}, 14, "x"},
        {E::NoSuitableDevice{}, 15, "No suitable Vulkan device found"},
        {E::MemoryAllocationFailed{}, 16, "Vulkan memory allocation failed"},
    };
    for (const auto& c : cases) {
        const VulkanError error(c.value);
        EXPECT_EQ(error.description(), c.text);
        // what() must give the same text as description(), for handlers that know only the
        // standard exception type.
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.index(), c.index) << c.text;
    }
}

// This helper writes "VkResult(rawValue: -5)", a different form from the "(VkResult: -9)" that the
// typed cases put at their end.
TEST(VulkanErrorTest, CustomMessagesEndInTheRawResult) {
    EXPECT_EQ(vkResultText(VK_ERROR_MEMORY_MAP_FAILED), "VkResult(rawValue: -5)");
    EXPECT_EQ(vkResultText(VK_SUCCESS), "VkResult(rawValue: 0)");
    EXPECT_EQ(vkResultText(VK_ERROR_OUT_OF_POOL_MEMORY), "VkResult(rawValue: -1000069000)");
    // 4294967295 is one less than 2 to the power of 32. Narrowed to a signed 32-bit number it
    // would print as -1, so this shows that the wide value is kept.
    EXPECT_EQ(decimalText(4294967295LL), "4294967295");
}

class ProcessArgsRestore : public ::testing::Test {
protected:
    // Runs even when an assertion has failed, so the replaced arguments do not leak into later
    // tests in the same process.
    ~ProcessArgsRestore() override { ProcessArgs::reset(); }
};

TEST_F(ProcessArgsRestore, SingleQueueModeNeedsTheExactArgumentAnywhere) {
    // The argument has to match as a whole string, including case: a value after "=", a missing
    // letter or a leading space leaves the mode off. Its position is free, and the last row shows
    // that even the first entry, usually the program's name, is looked at.
    const struct {
        std::vector<std::string> arguments;
        bool forced;
    } cases[] = {
        {{"zintrel"}, false},
        {{"zintrel", "--force-single-queue"}, true},
        {{"zintrel", "--other", "--force-single-queue", "file.zintrel"}, true},
        {{"zintrel", "--force-single-queue=1"}, false},
        {{"zintrel", "--force-single-queu"}, false},
        {{"zintrel", " --force-single-queue"}, false},
        {{"zintrel", "--FORCE-SINGLE-QUEUE"}, false},
        {{"--force-single-queue"}, true},
    };
    for (const auto& c : cases) {
        // The rows switch between off and on, so the mode must be worked out from the current
        // arguments at each call and not remembered from the first.
        ProcessArgs::set(c.arguments);
        EXPECT_EQ(VulkanConfig::forceSingleQueueMode(), c.forced) << c.arguments.back();
    }
}

TEST(VulkanConfigTest, StaticSettings) {
    EXPECT_FALSE(VulkanConfig::enableValidation);
    EXPECT_FALSE(VulkanConfig::verboseValidation);
    EXPECT_FALSE(VulkanConfig::enableDebugPrint);
    EXPECT_EQ(VulkanConfig::framesInFlight, 2);
}

// Returns the text of the error thrown for a missing extension. Index 1 is that of
// ExtensionNotSupported, so an error of another kind fails here even if its text happened to
// match.
std::string missingExtension(const std::set<std::string>& offered, const std::vector<std::string>& surfaces) {
    try {
        instanceExtensionList(offered, surfaces);
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.index(), 1U);
        return error.description();
    }
    return "";
}

TEST(InstanceExtensionsTest, HeadlessNeedsNoSurfaceAndOptionalOnesAreNeverRequired) {
    const std::set<std::string> linux = {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface",
                                         "VK_KHR_get_physical_device_properties2"};
    // With no surface requested, VK_KHR_surface is left out although it is offered. In the next
    // check the Wayland name is likewise left out, because only the xcb one was asked for.
    EXPECT_EQ(instanceExtensionList(linux, {}), (std::vector<std::string>{"VK_KHR_get_physical_device_properties2"}));
    EXPECT_EQ(instanceExtensionList(linux, {"VK_KHR_xcb_surface"}),
              (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xcb_surface",
                                        "VK_KHR_get_physical_device_properties2"}));
    // The Metal surface is taken where an implementation offers it, next to the generic surface.
    const std::set<std::string> mac = {"VK_KHR_surface", "VK_EXT_metal_surface",
                                       "VK_KHR_get_physical_device_properties2"};
    EXPECT_EQ(instanceExtensionList(mac, {"VK_EXT_metal_surface"}),
              (std::vector<std::string>{"VK_KHR_surface", "VK_EXT_metal_surface",
                                        "VK_KHR_get_physical_device_properties2"}));
    EXPECT_EQ(instanceExtensionList(mac, {}), (std::vector<std::string>{"VK_KHR_get_physical_device_properties2"}));
}

// The names are checked in the order they are listed: the generic surface, the requested platform
// surface, then the device properties extension. With nothing offered and xcb requested,
// VK_KHR_surface is therefore the one named. Without a surface request the properties extension is
// still required, as the last check shows.
TEST(InstanceExtensionsTest, TheFirstMissingRequiredNameIsReported) {
    EXPECT_EQ(missingExtension({"VK_KHR_surface", "VK_EXT_metal_surface"}, {"VK_EXT_metal_surface"}),
              "Vulkan extension not supported: VK_KHR_get_physical_device_properties2");
    EXPECT_EQ(missingExtension({}, {"VK_KHR_xcb_surface"}), "Vulkan extension not supported: VK_KHR_surface");
    EXPECT_EQ(missingExtension({"VK_KHR_surface"}, {"VK_KHR_xcb_surface"}),
              "Vulkan extension not supported: VK_KHR_xcb_surface");
    EXPECT_EQ(missingExtension({}, {}), "Vulkan extension not supported: VK_KHR_get_physical_device_properties2");
}

}  // namespace
}  // namespace zintrel
