/*
 * Pairs a Vulkan buffer with a memory allocation of its own and releases both together.
 * Construction creates, allocates and binds, undoing the finished steps before it throws, so an
 * object that exists holds two valid handles. Writing maps the memory on first use and leaves it
 * mapped until unmap or destruction. The static factories go through the same constructor and
 * write path, with host-coherent memory. A process-wide counter follows how many buffers are
 * alive.
 */
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"

#include <atomic>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Relaxed order suffices because the number guards no other data; a reader may see a count that
// other threads are just changing.
std::atomic<int64_t> liveBuffers{0};

}  // namespace

int64_t VulkanBuffer::liveCount() noexcept { return liveBuffers.load(std::memory_order_relaxed); }

VkBufferUsageFlags vulkanUsageFlags(VulkanBufferUsage usage) {
    switch (usage) {
    case VulkanBufferUsage::vertex: return VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    case VulkanBufferUsage::index: return VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // Without the transfer-destination bit a uniform buffer cannot be the target of a copy
    // command, unless the constructor's extraUsage adds it.
    case VulkanBufferUsage::uniform: return VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    case VulkanBufferUsage::storage: return VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    case VulkanBufferUsage::staging: return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    }
    return 0;
}

VkMemoryPropertyFlags vulkanMemoryFlags(VulkanMemoryLocation location) {
    switch (location) {
    case VulkanMemoryLocation::deviceLocal: return VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    case VulkanMemoryLocation::hostVisible: return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    case VulkanMemoryLocation::hostCoherent:
        return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    return 0;
}

VulkanBuffer::VulkanBuffer(std::shared_ptr<const VulkanDevice> device, int64_t size, VulkanBufferUsage usage,
                           VulkanMemoryLocation memoryLocation, VkBufferUsageFlags extraUsage)
    : device_(std::move(device)), usage_(usage), location_(memoryLocation) {
    // Checked while still signed: -1 cast to uint64_t would ask for 2^64 - 1 bytes, and Vulkan
    // forbids a size of 0. The error carries result 0 because no Vulkan call has run yet.
    if (size <= 0) throw VulkanError(VulkanError::BufferCreationFailed{static_cast<VkResult>(0)});
    size_ = static_cast<uint64_t>(size);
    const VkDevice vkDevice = device_->device();

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size_;
    info.usage = vulkanUsageFlags(usage) | extraUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    const VkResult created = vkCreateBuffer(vkDevice, &info, nullptr, &buffer);
    if (created != VK_SUCCESS || buffer == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::BufferCreationFailed{created});
    }

    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vkDevice, buffer, &requirements);
    // Bit i of memoryTypeBits means that memory type i suits this buffer: 0b0110 allows types 1
    // and 2. The chosen type must also have the properties asked for.
    const std::optional<uint32_t> type =
        device_->findMemoryType(requirements.memoryTypeBits, vulkanMemoryFlags(memoryLocation));
    if (!type) {
        // A throwing constructor never runs its destructor, so each failure path from here on has
        // to release what exists so far.
        vkDestroyBuffer(vkDevice, buffer, nullptr);
        throw VulkanError(VulkanError::MemoryAllocationFailed{});
    }
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The required size can be larger than size_ because of alignment, so the allocation must use
    // this one.
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(vkDevice, &allocation, nullptr, &memory) != VK_SUCCESS || memory == VK_NULL_HANDLE) {
        vkDestroyBuffer(vkDevice, buffer, nullptr);
        throw VulkanError(VulkanError::MemoryAllocationFailed{});
    }
    const VkResult bound = vkBindBufferMemory(vkDevice, buffer, memory, 0);
    if (bound != VK_SUCCESS) {
        vkFreeMemory(vkDevice, memory, nullptr);
        vkDestroyBuffer(vkDevice, buffer, nullptr);
        throw VulkanError(VulkanError::Custom{"Failed to bind buffer memory: " + vkResultText(bound)});
    }
    buffer_ = buffer;
    memory_ = memory;
    memoryType_ = *type;
    // Counted last, when nothing more can throw, so that each increment is matched by the
    // destructor's decrement.
    liveBuffers.fetch_add(1, std::memory_order_relaxed);
}

// The buffer goes before the memory it is bound to. Nothing here waits for the device, and Vulkan
// requires that submitted work using the buffer has finished, so the last owner must hold on until
// then.
VulkanBuffer::~VulkanBuffer() {
    liveBuffers.fetch_sub(1, std::memory_order_relaxed);
    const VkDevice vkDevice = device_->device();
    if (mapped_ != nullptr) vkUnmapMemory(vkDevice, memory_);
    vkDestroyBuffer(vkDevice, buffer_, nullptr);
    vkFreeMemory(vkDevice, memory_, nullptr);
}

// Repeated calls return the same pointer, since Vulkan forbids mapping memory that is already
// mapped. The pointer is valid until unmap or destruction.
void* VulkanBuffer::map() {
    if (mapped_ != nullptr) return mapped_;
    // Mapping memory the host cannot see is not allowed at all; report it as the failed map it is.
    const VkMemoryPropertyFlags flags = device_->memoryProperties().memoryTypes[memoryType_].propertyFlags;
    // Looks at the type actually chosen, not the location requested, so a device-local buffer can
    // be mapped if its type happens to be host visible too.
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        throw VulkanError(VulkanError::Custom{"Failed to map buffer memory: " + vkResultText(VK_ERROR_MEMORY_MAP_FAILED)});
    }
    void* pointer = nullptr;
    const VkResult result = vkMapMemory(device_->device(), memory_, 0, size_, 0, &pointer);
    if (result != VK_SUCCESS || pointer == nullptr) {
        throw VulkanError(VulkanError::Custom{"Failed to map buffer memory: " + vkResultText(result)});
    }
    mapped_ = pointer;
    return mapped_;
}

void VulkanBuffer::unmap() noexcept {
    if (mapped_ == nullptr) return;
    vkUnmapMemory(device_->device(), memory_);
    mapped_ = nullptr;
}

// Makes host writes to non-coherent memory available to the device. The memory must be mapped, and
// Vulkan wants the offset to be a multiple of nonCoherentAtomSize.
void VulkanBuffer::flush(VkDeviceSize offset, VkDeviceSize size) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory_;
    range.offset = offset;
    range.size = size;
    const VkResult result = vkFlushMappedMemoryRanges(device_->device(), 1, &range);
    if (result != VK_SUCCESS) {
        throw VulkanError(VulkanError::Custom{"Failed to flush buffer memory: " + vkResultText(result)});
    }
}

// Copies to the start of the buffer; a shorter write leaves the bytes after it unchanged.
// Oversized input throws before anything is mapped or copied.
void VulkanBuffer::write(std::span<const std::byte> bytes) {
    if (bytes.size() > size_) {
        throw VulkanError(VulkanError::Custom{"Write of " + decimalText(static_cast<long long>(bytes.size())) +
                                              " bytes exceeds the buffer size of " +
                                              decimalText(static_cast<long long>(size_)) + " bytes"});
    }
    void* pointer = map();
    // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!bytes.empty()) std::memcpy(pointer, bytes.data(), bytes.size());
    // Decided by the requested location: hostVisible does not promise coherence, so it is flushed
    // even if the chosen type is coherent.
    if (location_ == VulkanMemoryLocation::hostVisible) flush(0, VK_WHOLE_SIZE);
}

std::shared_ptr<VulkanBuffer> VulkanBuffer::filled(std::shared_ptr<const VulkanDevice> device,
                                                   std::span<const std::byte> bytes, VulkanBufferUsage usage) {
    // The buffer is exactly as large as the data, so empty input reaches the constructor as size 0
    // and throws BufferCreationFailed.
    auto buffer = std::make_shared<VulkanBuffer>(std::move(device), static_cast<int64_t>(bytes.size()), usage,
                                                 VulkanMemoryLocation::hostCoherent);
    buffer->write(bytes);
    return buffer;
}

std::shared_ptr<VulkanBuffer> VulkanBuffer::createIndexBuffer(std::shared_ptr<const VulkanDevice> device,
                                                              const std::vector<uint32_t>& indices) {
    // Six indices become a view of 24 bytes. They are copied during the call, so the vector need
    // not outlive it.
    return filled(std::move(device), std::as_bytes(std::span<const uint32_t>(indices)), VulkanBufferUsage::index);
}

std::shared_ptr<VulkanBuffer> VulkanBuffer::createIndexBuffer32(std::shared_ptr<const VulkanDevice> device,
                                                                const std::vector<uint32_t>& indices) {
    return createIndexBuffer(std::move(device), indices);
}

}  // namespace zintrel
