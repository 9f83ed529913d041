#include "VulkanTestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <dlfcn.h>

#include <gtest/gtest.h>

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

// The driver library an ICD manifest names ("library_path"), as the loader would resolve it.
std::string driverLibrary(const std::filesystem::path& manifest) {
    std::ifstream file(manifest);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t key = text.find("\"library_path\"");
    if (key == std::string::npos) return {};
    const std::size_t open = text.find('"', text.find(':', key));
    const std::size_t close = text.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return {};
    const std::filesystem::path library = text.substr(open + 1, close - open - 1);
    if (library.is_relative() && library.has_parent_path()) return (manifest.parent_path() / library).string();
    return library.string();
}

}  // namespace

void pinVulkanEnvironment() {
    setenv("VK_DRIVER_FILES", ZINTREL_LAVAPIPE_ICD, 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        std::string folder = (std::filesystem::temp_directory_path() / "zintrel-xdg-XXXXXX").string();
        if (mkdtemp(folder.data()) != nullptr) setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
    }
    // The loader unloads the driver when the last instance goes. The driver keeps caches of its
    // shader compiler reachable only from its own globals; once unloaded, the leak checker no longer
    // sees those roots and reports the caches as leaked. Holding the driver loaded for the life of the
    // program keeps them visible, without hiding any real leak behind a suppression.
    const std::string drivers = std::getenv("VK_DRIVER_FILES");
    std::size_t start = 0;
    while (start <= drivers.size()) {
        std::size_t end = drivers.find(':', start);
        if (end == std::string::npos) end = drivers.size();
        const std::string library = driverLibrary(drivers.substr(start, end - start));
        if (!library.empty()) dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE);
        start = end + 1;
    }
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
