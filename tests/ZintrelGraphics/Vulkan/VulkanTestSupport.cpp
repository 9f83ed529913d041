#include "VulkanTestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"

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

TestImage::TestImage(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height, VkFormat format,
                     VkSampleCountFlagBits samples, VkImageUsageFlags usage, VkImageAspectFlags aspect)
    : device_(std::move(device)) {
    const VkDevice vkDevice = device_->device();
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(vkDevice, &info, nullptr, &image_) != VK_SUCCESS) throw std::runtime_error("vkCreateImage");
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, image_, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex =
        device_->findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT).value();
    if (vkAllocateMemory(vkDevice, &allocation, nullptr, &memory_) != VK_SUCCESS) {
        vkDestroyImage(vkDevice, image_, nullptr);
        throw std::runtime_error("vkAllocateMemory");
    }
    vkBindImageMemory(vkDevice, image_, memory_, 0);
    // Only images that are drawn into or sampled get a view; a plain transfer image may not have one.
    constexpr VkImageUsageFlags viewUses = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if ((usage & viewUses) == 0) return;
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image_;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vkCreateImageView(vkDevice, &viewInfo, nullptr, &view_) != VK_SUCCESS) {
        vkFreeMemory(vkDevice, memory_, nullptr);
        vkDestroyImage(vkDevice, image_, nullptr);
        throw std::runtime_error("vkCreateImageView");
    }
}

TestImage::~TestImage() {
    const VkDevice vkDevice = device_->device();
    if (view_ != VK_NULL_HANDLE) vkDestroyImageView(vkDevice, view_, nullptr);
    vkDestroyImage(vkDevice, image_, nullptr);
    vkFreeMemory(vkDevice, memory_, nullptr);
}

void recordReadback(VkCommandBuffer commandBuffer, VkImage image, const VulkanBuffer& readback, uint32_t width,
                    uint32_t height) {
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer(), 1, &region);
    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readback.buffer();
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &toHost, 0, nullptr);
}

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
