// The one error type of every Vulkan wrapper, and the settings the renderer reads.
// VulkanError's cases carry the failing call's VkResult or a name; each describes itself with a
// fixed English text ("Vulkan device creation failed (VkResult: -3)"). Failed calls without a case
// of their own are `Custom` messages that end in the result written as "VkResult(rawValue: -4)".
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include <vulkan/vulkan.h>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class VulkanError : public ZintrelError {
public:
    struct InstanceCreationFailed { VkResult result; };
    struct ExtensionNotSupported { std::string name; };
    struct LayerNotSupported { std::string name; };
    struct DeviceCreationFailed { VkResult result; };
    struct ImageCreationFailed { VkResult result; };
    struct CommandPoolCreationFailed { VkResult result; };
    struct RenderPassCreationFailed { VkResult result; };
    struct FramebufferCreationFailed { VkResult result; };
    struct PipelineCreationFailed { VkResult result; };
    struct BufferCreationFailed { VkResult result; };
    struct DescriptorPoolCreationFailed { VkResult result; };
    struct DescriptorSetLayoutCreationFailed { VkResult result; };
    struct SwapchainCreationFailed { VkResult result; };
    struct SurfaceCreationFailed { VkResult result; };
    struct Custom { std::string message; };
    struct NoSuitableDevice {};
    struct MemoryAllocationFailed {};

    // In declaration order; index() numbers the cases 0 to 16.
    using Case = std::variant<InstanceCreationFailed, ExtensionNotSupported, LayerNotSupported,
                              DeviceCreationFailed, ImageCreationFailed, CommandPoolCreationFailed,
                              RenderPassCreationFailed, FramebufferCreationFailed, PipelineCreationFailed,
                              BufferCreationFailed, DescriptorPoolCreationFailed,
                              DescriptorSetLayoutCreationFailed, SwapchainCreationFailed,
                              SurfaceCreationFailed, Custom, NoSuitableDevice, MemoryAllocationFailed>;

    explicit VulkanError(Case value);

    const Case& value() const noexcept { return value_; }
    std::size_t index() const noexcept { return value_.index(); }

    static std::string describe(const Case& value);
    // The case name and its payload, as debug output shows an error: "custom(message: \"...\")",
    // "instanceCreationFailed(result: VkResult(rawValue: -9))", "noSuitableDevice".
    std::string debugDescription() const;

private:
    Case value_;
};

// A result as the Custom messages end in: "VkResult(rawValue: -4)".
std::string vkResultText(VkResult result);

// A signed or unsigned integer in decimal, independent of the process locale.
std::string decimalText(long long value);

// The renderer's static settings.
struct VulkanConfig {
    // No validation layer is ever enabled by the program; VK_INSTANCE_LAYERS can still load one.
    static constexpr bool enableValidation = false;
    static constexpr bool verboseValidation = false;
    // Frames that may be in flight at once, one per frame slot.
    static constexpr int framesInFlight = 2;
    static constexpr bool enableDebugPrint = false;

    // The command-line switch that keeps transfers on the graphics queue.
    static constexpr std::string_view forceSingleQueueArgument = "--force-single-queue";

    // True when some command-line argument is exactly "--force-single-queue"; read afresh each time.
    static bool forceSingleQueueMode();
};

}  // namespace zintrel
