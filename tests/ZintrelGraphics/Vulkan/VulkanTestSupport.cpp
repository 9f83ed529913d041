/*
 * Keeps one Vulkan device for the whole test program in a function-local slot and ties its life to
 * GoogleTest's run. A global environment, registered before any test starts, sets the variables
 * ahead of the first test and empties the slot after the last. sharedDevice() fills the slot on
 * first use, so a run that asks for no device creates none. The other helpers submit a command
 * buffer under a fence of its own and locate the compiled shaders.
 */
#include "VulkanTestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Support/VulkanDriverHold.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"

namespace zintrel::test {

namespace {

std::shared_ptr<const VulkanDevice>& deviceSlot() {
    static std::shared_ptr<const VulkanDevice> device;
    return device;
}

class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override { pinVulkanEnvironment(); }
    void TearDown() override { releaseSharedDevice(); }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new VulkanEnvironment);

}  // namespace

void pinVulkanEnvironment() {
    // The final 0 keeps a value that is already set.
    setenv("VK_DRIVER_FILES", ZINTREL_LAVAPIPE_ICD, 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        // mkdtemp writes the generated name over the six X's, so it needs this writable string.
        std::string folder = (std::filesystem::temp_directory_path() / "zintrel-xdg-XXXXXX").string();
        if (mkdtemp(folder.data()) != nullptr) setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
    }
    holdVulkanDriversLoaded();
}

std::shared_ptr<const VulkanDevice> sharedDevice() {
    auto& device = deviceSlot();
    if (!device) {
        const LogCapture quiet;
        device = std::make_shared<VulkanDevice>(std::make_shared<VulkanInstance>());
    }
    return device;
}

void releaseSharedDevice() { deviceSlot().reset(); }

void submitAndWait(const VulkanDevice& device, VkCommandBuffer commandBuffer) {
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateFence(device.device(), &fenceInfo, nullptr, &fence), VK_SUCCESS);
    EXPECT_EQ(device.submit(commandBuffer, fence), VK_SUCCESS);
    EXPECT_EQ(vkWaitForFences(device.device(), 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);
    vkDestroyFence(device.device(), fence, nullptr);
}

std::filesystem::path spirvFolder() {
    return ResourceLocator::executableFolder().value() / std::string(ResourceLocator::resourceFolderName) / "Shaders" /
           "spirv";
}

}  // namespace zintrel::test
