/*
 * Turns Vulkan failures into text and answers the one setting read from the command line. A
 * VulkanError takes a case value, builds its user-facing message at once through describe, and
 * keeps the case, so debugDescription can later write a second form naming the case and its
 * payload. Both forms are made by visiting the variant with one handler per case. Result codes are
 * shown as plain numbers through decimalText, never as symbolic names.
 */
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

#include <charconv>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"

namespace zintrel {

namespace {

// Shared wording for the "creation failed" cases. With "command pool" and -1 it gives "Vulkan
// command pool creation failed (VkResult: -1)".
std::string failed(std::string_view what, VkResult result) {
    std::string text = "Vulkan ";
    text += what;
    text += " creation failed (VkResult: ";
    text += decimalText(static_cast<long long>(result));
    text += ")";
    return text;
}

}  // namespace

// The longest value, -9223372036854775808, takes 20 characters, so 24 bytes always suffice and the
// conversion's error code need not be read. to_chars writes no terminator, hence the string is
// built from the range that ends at the returned pointer.
std::string decimalText(long long value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string vkResultText(VkResult result) {
    return "VkResult(rawValue: " + decimalText(static_cast<long long>(result)) + ")";
}

// The base class is initialised before value_, so describe reads the case while it is still whole;
// only then is it moved into the member.
VulkanError::VulkanError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

// No handler is generic, so a case added to the variant without a handler here stops the build.
// The handlers must all return the same type, which is why the bare literals are wrapped in
// std::string.
std::string VulkanError::describe(const Case& value) {
    return std::visit(
        Overloaded{
            [](const InstanceCreationFailed& e) { return failed("instance", e.result); },
            [](const ExtensionNotSupported& e) { return "Vulkan extension not supported: " + e.name; },
            [](const LayerNotSupported& e) { return "Vulkan layer not supported: " + e.name; },
            [](const DeviceCreationFailed& e) { return failed("device", e.result); },
            [](const ImageCreationFailed& e) { return failed("image", e.result); },
            [](const CommandPoolCreationFailed& e) { return failed("command pool", e.result); },
            [](const RenderPassCreationFailed& e) { return failed("render pass", e.result); },
            [](const FramebufferCreationFailed& e) { return failed("framebuffer", e.result); },
            [](const PipelineCreationFailed& e) { return failed("pipeline", e.result); },
            [](const BufferCreationFailed& e) { return failed("buffer", e.result); },
            [](const DescriptorPoolCreationFailed& e) { return failed("descriptor pool", e.result); },
            [](const DescriptorSetLayoutCreationFailed& e) { return failed("descriptor set layout", e.result); },
            [](const SwapchainCreationFailed& e) { return failed("swapchain", e.result); },
            [](const SurfaceCreationFailed& e) { return failed("surface", e.result); },
            [](const Custom& e) { return e.message; },
            [](const NoSuitableDevice&) { return std::string("No suitable Vulkan device found"); },
            [](const MemoryAllocationFailed&) { return std::string("Vulkan memory allocation failed"); },
        },
        value);
}

// Visits the stored case, not the finished message, and has the same build-time check for
// unhandled cases as describe.
std::string VulkanError::debugDescription() const {
    const auto result = [](const char* name, VkResult code) {
        return std::string(name) + "(result: " + vkResultText(code) + ")";
    };
    // Adds only the parentheses; the callers pass the label and the quotes as part of the text, as
    // in extensionNotSupported(name: "VK_KHR_surface").
    const auto named = [](const char* name, const std::string& text) {
        return std::string(name) + "(" + text + ")";
    };
    return std::visit(
        Overloaded{
            [&](const InstanceCreationFailed& e) { return result("instanceCreationFailed", e.result); },
            [&](const ExtensionNotSupported& e) { return named("extensionNotSupported", "name: \"" + e.name + "\""); },
            [&](const LayerNotSupported& e) { return named("layerNotSupported", "name: \"" + e.name + "\""); },
            [&](const DeviceCreationFailed& e) { return result("deviceCreationFailed", e.result); },
            [&](const ImageCreationFailed& e) { return result("imageCreationFailed", e.result); },
            [&](const CommandPoolCreationFailed& e) { return result("commandPoolCreationFailed", e.result); },
            [&](const RenderPassCreationFailed& e) { return result("renderPassCreationFailed", e.result); },
            [&](const FramebufferCreationFailed& e) { return result("framebufferCreationFailed", e.result); },
            [&](const PipelineCreationFailed& e) { return result("pipelineCreationFailed", e.result); },
            [&](const BufferCreationFailed& e) { return result("bufferCreationFailed", e.result); },
            [&](const DescriptorPoolCreationFailed& e) { return result("descriptorPoolCreationFailed", e.result); },
            [&](const DescriptorSetLayoutCreationFailed& e) {
                return result("descriptorSetLayoutCreationFailed", e.result);
            },
            [&](const SwapchainCreationFailed& e) { return result("swapchainCreationFailed", e.result); },
            [&](const SurfaceCreationFailed& e) { return result("surfaceCreationFailed", e.result); },
            [&](const Custom& e) { return named("custom", "message: \"" + e.message + "\""); },
            [](const NoSuitableDevice&) { return std::string("noSuitableDevice"); },
            [](const MemoryAllocationFailed&) { return std::string("memoryAllocationFailed"); },
        },
        value_);
}

bool VulkanConfig::forceSingleQueueMode() { return ProcessArgs::contains(forceSingleQueueArgument); }

}  // namespace zintrel
