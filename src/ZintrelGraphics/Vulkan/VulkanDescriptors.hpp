// Descriptor set layouts, pools and sets. A set keeps its pool and layout alive; releasing a set
// never frees it back to Vulkan: its storage returns when the pool is reset or destroyed. Updates
// are written at once, one descriptor per call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;
class VulkanBuffer;

struct VulkanDescriptorBinding {
    uint32_t binding = 0;
    VkDescriptorType descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    uint32_t descriptorCount = 1;
    VkShaderStageFlags stageFlags = 0;

    bool operator==(const VulkanDescriptorBinding&) const = default;

    // Count 1; uniform buffers are seen by the vertex and fragment stages, storage buffers by the
    // given stages (the vertex stage when none are given), samplers by the fragment stage.
    static VulkanDescriptorBinding uniformBuffer(uint32_t binding);
    static VulkanDescriptorBinding storageBuffer(uint32_t binding,
                                                 std::optional<VkShaderStageFlags> stages = std::nullopt);
    static VulkanDescriptorBinding imageSampler(uint32_t binding);
};

class VulkanDescriptorSetLayout {
public:
    // One layout binding per element, in order. Throws DescriptorSetLayoutCreationFailed.
    VulkanDescriptorSetLayout(std::shared_ptr<const VulkanDevice> device, std::vector<VulkanDescriptorBinding> bindings);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;

    VkDescriptorSetLayout layout() const noexcept { return layout_; }
    const std::vector<VulkanDescriptorBinding>& bindings() const noexcept { return bindings_; }
    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }

    // The renderers' layouts: uniform/uniform/storage (lines, circles), uniform/storage (polygons),
    // one uniform (camera only), uniform + three samplers (PBR meshes), uniform + sampler (text).
    static std::shared_ptr<VulkanDescriptorSetLayout> lineLayout(std::shared_ptr<const VulkanDevice> device);
    static std::shared_ptr<VulkanDescriptorSetLayout> circleLayout(std::shared_ptr<const VulkanDevice> device);
    static std::shared_ptr<VulkanDescriptorSetLayout> polygonLayout(std::shared_ptr<const VulkanDevice> device);
    static std::shared_ptr<VulkanDescriptorSetLayout> cameraOnlyLayout(std::shared_ptr<const VulkanDevice> device);
    static std::shared_ptr<VulkanDescriptorSetLayout> meshPBRLayout(std::shared_ptr<const VulkanDevice> device);
    static std::shared_ptr<VulkanDescriptorSetLayout> textLayout(std::shared_ptr<const VulkanDevice> device);

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
    std::vector<VulkanDescriptorBinding> bindings_;
};

class VulkanDescriptorPool {
public:
    // A pool whose sets may be freed singly. Throws DescriptorPoolCreationFailed.
    VulkanDescriptorPool(std::shared_ptr<const VulkanDevice> device, uint32_t maxSets,
                         const std::vector<std::pair<VkDescriptorType, uint32_t>>& poolSizes);
    ~VulkanDescriptorPool();
    VulkanDescriptorPool(const VulkanDescriptorPool&) = delete;
    VulkanDescriptorPool& operator=(const VulkanDescriptorPool&) = delete;

    VkDescriptorPool pool() const noexcept { return pool_; }
    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }
    // Every set allocated so far becomes invalid; their objects must not be used afterwards.
    void reset();

private:
    std::shared_ptr<const VulkanDevice> device_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
};

class VulkanDescriptorSet {
public:
    // Allocates one set. Throws Custom "Failed to allocate descriptor set: VkResult(rawValue: N)"
    // (an exhausted pool shows up here).
    VulkanDescriptorSet(std::shared_ptr<VulkanDescriptorPool> pool, std::shared_ptr<VulkanDescriptorSetLayout> layout);
    VulkanDescriptorSet(const VulkanDescriptorSet&) = delete;
    VulkanDescriptorSet& operator=(const VulkanDescriptorSet&) = delete;

    VkDescriptorSet set() const noexcept { return set_; }
    const std::shared_ptr<VulkanDescriptorPool>& pool() const noexcept { return pool_; }
    const std::shared_ptr<VulkanDescriptorSetLayout>& layout() const noexcept { return layout_; }

    // Points one binding at the whole buffer (offset 0, range = its size).
    void updateBuffer(uint32_t binding, const VulkanBuffer& buffer, VkDescriptorType type);
    void updateUniformBuffer(uint32_t binding, const VulkanBuffer& buffer);
    void updateStorageBuffer(uint32_t binding, const VulkanBuffer& buffer);
    // Points one combined-image-sampler binding at a texture's (or cube map's) view and sampler in
    // the shader-read layout. Without a view or sampler nothing is written and the binding keeps
    // what it held; the line "[VulkanDescriptorSet] Warning: Texture view or sampler is nil" (or
    // "Cubemap ...") is printed instead. The images themselves are resources built on this layer,
    // so the set takes their handles rather than the images.
    void updateImageSampler(uint32_t binding, std::optional<VkImageView> view, std::optional<VkSampler> sampler);
    void updateCubemapSampler(uint32_t binding, std::optional<VkImageView> view, std::optional<VkSampler> sampler);

private:
    // One descriptor at array element 0, one vkUpdateDescriptorSets call without copies.
    void writeOne(uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo* bufferInfo,
                  const VkDescriptorImageInfo* imageInfo);
    void updateSampledImage(uint32_t binding, std::optional<VkImageView> view, std::optional<VkSampler> sampler,
                            std::string_view missingLine);

    std::shared_ptr<const VulkanDevice> device_;
    std::shared_ptr<VulkanDescriptorPool> pool_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
};

}  // namespace zintrel
