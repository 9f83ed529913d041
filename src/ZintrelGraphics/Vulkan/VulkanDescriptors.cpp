/*
 * Builds the three parts needed to bind shader resources: layouts that list the binding slots,
 * pools that supply storage, and sets allocated from a pool against a layout. A caller makes a
 * layout and a pool, allocates a set from both, then points each slot at a buffer or at an image
 * view with its sampler. The slot number and descriptor type of an update must match the set's
 * layout. Updates store handles only, so the buffers, views and samplers must outlive the set's
 * use on the GPU.
 */
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// std::make_shared cannot deduce a type for a braced list; the typed vector parameter here lets
// the layout functions below pass their bindings inline.
std::shared_ptr<VulkanDescriptorSetLayout> makeLayout(std::shared_ptr<const VulkanDevice> device,
                                                      std::vector<VulkanDescriptorBinding> bindings) {
    return std::make_shared<VulkanDescriptorSetLayout>(std::move(device), std::move(bindings));
}

}  // namespace

VulkanDescriptorBinding VulkanDescriptorBinding::uniformBuffer(uint32_t binding) {
    return {binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT};
}

VulkanDescriptorBinding VulkanDescriptorBinding::storageBuffer(uint32_t binding,
                                                               std::optional<VkShaderStageFlags> stages) {
    // Only an absent value falls back to the vertex stage. Stages given as 0 stay 0, which leaves
    // the binding visible to no shader stage.
    return {binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages.value_or(VK_SHADER_STAGE_VERTEX_BIT)};
}

VulkanDescriptorBinding VulkanDescriptorBinding::imageSampler(uint32_t binding) {
    return {binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT};
}

// The bindings are kept as a member as well, so that bindings() can still report them after the
// Vulkan object is made.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(std::shared_ptr<const VulkanDevice> device,
                                                     std::vector<VulkanDescriptorBinding> bindings)
    : device_(std::move(device)), bindings_(std::move(bindings)) {
    std::vector<VkDescriptorSetLayoutBinding> vkBindings;
    for (const VulkanDescriptorBinding& b : bindings_) {
        // The last field is for immutable samplers. With null there, the sampler comes from each
        // descriptor write, as updateSampledImage does.
        vkBindings.push_back({b.binding, b.descriptorType, b.descriptorCount, b.stageFlags, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(vkBindings.size());
    // An empty list is valid and yields a layout without bindings.
    info.pBindings = vkBindings.empty() ? nullptr : vkBindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorSetLayout(device_->device(), &info, nullptr, &layout);
    // `layout_` is set only after this check; the destructor does not run for an object whose
    // constructor threw.
    if (result != VK_SUCCESS || layout == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::DescriptorSetLayoutCreationFailed{result});
    }
    layout_ = layout;
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    vkDestroyDescriptorSetLayout(device_->device(), layout_, nullptr);
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::lineLayout(
    std::shared_ptr<const VulkanDevice> device) {
    using B = VulkanDescriptorBinding;
    // The numbers are the slots the shaders declare and the ones later passed to the update calls.
    // The storage buffer at 2 names no stages, so only the vertex stage can read it.
    return makeLayout(std::move(device), {B::uniformBuffer(0), B::uniformBuffer(1), B::storageBuffer(2)});
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::circleLayout(
    std::shared_ptr<const VulkanDevice> device) {
    // Circles use the same slots as lines, but each call still creates a separate layout object.
    // Vulkan treats identically defined layouts as compatible.
    return lineLayout(std::move(device));
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::polygonLayout(
    std::shared_ptr<const VulkanDevice> device) {
    using B = VulkanDescriptorBinding;
    // The storage buffer sits at slot 1 here, not 2 as for lines, so code that fills a set cannot
    // be shared between the two without changing the slot.
    return makeLayout(std::move(device), {B::uniformBuffer(0), B::storageBuffer(1)});
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::cameraOnlyLayout(
    std::shared_ptr<const VulkanDevice> device) {
    return makeLayout(std::move(device), {VulkanDescriptorBinding::uniformBuffer(0)});
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::meshPBRLayout(
    std::shared_ptr<const VulkanDevice> device) {
    using B = VulkanDescriptorBinding;
    // The uniform buffer is visible to both the vertex and fragment stages, the three samplers to
    // the fragment stage only.
    return makeLayout(std::move(device),
                      {B::uniformBuffer(0), B::imageSampler(1), B::imageSampler(2), B::imageSampler(3)});
}

std::shared_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::textLayout(
    std::shared_ptr<const VulkanDevice> device) {
    using B = VulkanDescriptorBinding;
    return makeLayout(std::move(device), {B::uniformBuffer(0), B::imageSampler(1)});
}

// `maxSets` limits the number of sets, while `poolSizes` counts descriptors summed over all of
// them. Ten sets of the line layout need maxSets 10, 20 uniform buffers and 10 storage buffers.
VulkanDescriptorPool::VulkanDescriptorPool(std::shared_ptr<const VulkanDevice> device, uint32_t maxSets,
                                           const std::vector<std::pair<VkDescriptorType, uint32_t>>& poolSizes)
    : device_(std::move(device)) {
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& [type, count] : poolSizes) sizes.push_back({type, count});
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = maxSets;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorPool(device_->device(), &info, nullptr, &pool);
    if (result != VK_SUCCESS || pool == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::DescriptorPoolCreationFailed{result});
    }
    pool_ = pool;
}

VulkanDescriptorPool::~VulkanDescriptorPool() { vkDestroyDescriptorPool(device_->device(), pool_, nullptr); }

// None of the pool's sets may still be in use by pending GPU work when this is called.
void VulkanDescriptorPool::reset() { vkResetDescriptorPool(device_->device(), pool_, 0); }

// Members are initialised in the order the class declares them: `device_` first, while `pool` is
// still full, then `pool_`, which moves it away. Declaring `pool_` before `device_` would make the
// first initialiser read a moved-from pointer.
VulkanDescriptorSet::VulkanDescriptorSet(std::shared_ptr<VulkanDescriptorPool> pool,
                                         std::shared_ptr<VulkanDescriptorSetLayout> layout)
    : device_(pool->device()), pool_(std::move(pool)), layout_(std::move(layout)) {
    // The allocate info takes the address of a layout handle, so the handle needs a named local
    // that lives until the call.
    const VkDescriptorSetLayout vkLayout = layout_->layout();
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool_->pool();
    info.descriptorSetCount = 1;
    info.pSetLayouts = &vkLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = vkAllocateDescriptorSets(device_->device(), &info, &set);
    if (result != VK_SUCCESS || set == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::Custom{"Failed to allocate descriptor set: " + vkResultText(result)});
    }
    set_ = set;
}

// Callers pass one info pointer and leave the other null; `type` tells Vulkan which one to read.
// The write takes effect at once, so the set must not be in use by pending GPU work.
void VulkanDescriptorSet::writeOne(uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo* bufferInfo,
                                   const VkDescriptorImageInfo* imageInfo) {
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set_;
    write.dstBinding = binding;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    vkUpdateDescriptorSets(device_->device(), 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::updateBuffer(uint32_t binding, const VulkanBuffer& buffer, VkDescriptorType type) {
    // A local is enough, because vkUpdateDescriptorSets reads the struct before it returns.
    const VkDescriptorBufferInfo bufferInfo = buffer.descriptorInfo();
    writeOne(binding, type, &bufferInfo, nullptr);
}

void VulkanDescriptorSet::updateUniformBuffer(uint32_t binding, const VulkanBuffer& buffer) {
    updateBuffer(binding, buffer, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
}

void VulkanDescriptorSet::updateStorageBuffer(uint32_t binding, const VulkanBuffer& buffer) {
    updateBuffer(binding, buffer, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
}

// Shared path of the two sampler updates, which differ only in the line printed when a handle is
// absent. Nothing here checks that the view's kind, flat or cube, fits the shader.
void VulkanDescriptorSet::updateSampledImage(uint32_t binding, std::optional<VkImageView> view,
                                             std::optional<VkSampler> sampler, std::string_view missingLine) {
    if (!view || !sampler) {
        PlatformLog::console(missingLine);
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = *sampler;
    imageInfo.imageView = *view;
    // No transition happens here: the image must be in this layout by the time a shader samples
    // it.
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    writeOne(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, nullptr, &imageInfo);
}

void VulkanDescriptorSet::updateImageSampler(uint32_t binding, std::optional<VkImageView> view,
                                             std::optional<VkSampler> sampler) {
    updateSampledImage(binding, view, sampler,
                       "[VulkanDescriptorSet] Warning: Texture view or sampler is nil");
}

void VulkanDescriptorSet::updateCubemapSampler(uint32_t binding, std::optional<VkImageView> view,
                                               std::optional<VkSampler> sampler) {
    updateSampledImage(binding, view, sampler,
                       "[VulkanDescriptorSet] Warning: Cubemap view or sampler is nil");
}

}  // namespace zintrel
