// GPU buffers, each with its own memory allocation, mapped persistently once written.
// The usage picks the Vulkan usage flags and the memory location the property flags the memory type
// must have. Writes copy to offset 0 of the mapping and flush only memory that is host-visible but
// not coherent. A write larger than the buffer is refused: it would run past the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;

enum class VulkanBufferUsage { vertex, index, uniform, storage, staging };
enum class VulkanMemoryLocation { deviceLocal, hostVisible, hostCoherent };

VkBufferUsageFlags vulkanUsageFlags(VulkanBufferUsage usage);
VkMemoryPropertyFlags vulkanMemoryFlags(VulkanMemoryLocation location);

class VulkanBuffer {
public:
    // Creates the buffer and its memory, bound at offset 0. Throws VulkanError:
    // BufferCreationFailed (also for a size that is not positive: Vulkan has no empty buffers),
    // MemoryAllocationFailed, or Custom "Failed to bind buffer memory: VkResult(rawValue: N)".
    // `extraUsage` adds Vulkan usage flags to those of `usage` (a uniform buffer filled by a copy
    // needs the transfer destination flag its usage lacks).
    VulkanBuffer(std::shared_ptr<const VulkanDevice> device, int64_t size, VulkanBufferUsage usage,
                 VulkanMemoryLocation memoryLocation, VkBufferUsageFlags extraUsage = 0);
    ~VulkanBuffer();
    VulkanBuffer(const VulkanBuffer&) = delete;
    VulkanBuffer& operator=(const VulkanBuffer&) = delete;

    // Buffers alive in the process, for finding what a renderer forgot to release.
    static int64_t liveCount() noexcept;

    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }
    VkBuffer buffer() const noexcept { return buffer_; }
    VkDeviceMemory memory() const noexcept { return memory_; }
    uint64_t size() const noexcept { return size_; }
    VulkanBufferUsage usage() const noexcept { return usage_; }
    VulkanMemoryLocation memoryLocation() const noexcept { return location_; }
    void* mappedPointer() const noexcept { return mapped_; }
    VkDescriptorBufferInfo descriptorInfo() const noexcept { return {buffer_, 0, size_}; }

    // The mapping, made on first use. Throws Custom "Failed to map buffer memory: ..." when
    // vkMapMemory fails or the memory cannot be seen by the host.
    void* map();
    void unmap() noexcept;
    void flush(VkDeviceSize offset, VkDeviceSize size);

    // Copies the bytes to the start of the buffer. Throws Custom when they exceed its size.
    void write(std::span<const std::byte> bytes);
    // One value's bytes. Byte spans of any extent go to the overload above, never here: a span is
    // itself trivially copyable, and writing it would store its pointer instead of its bytes.
    template <class T>
        requires(!std::is_convertible_v<const T&, std::span<const std::byte>>)
    void write(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        write(std::span<const std::byte>(std::as_bytes(std::span<const T, 1>(&value, 1))));
    }
    template <class T>
    void write(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        write(std::span<const std::byte>(std::as_bytes(std::span<const T>(values))));
    }

    // Host-coherent buffers sized exactly for their input and filled with it.
    template <class T>
    static std::shared_ptr<VulkanBuffer> createVertexBuffer(std::shared_ptr<const VulkanDevice> device,
                                                            const std::vector<T>& data) {
        return filled(std::move(device), std::as_bytes(std::span<const T>(data)), VulkanBufferUsage::vertex);
    }
    template <class T>
    static std::shared_ptr<VulkanBuffer> createStorageBuffer(std::shared_ptr<const VulkanDevice> device,
                                                             const std::vector<T>& data) {
        return filled(std::move(device), std::as_bytes(std::span<const T>(data)), VulkanBufferUsage::storage);
    }
    static std::shared_ptr<VulkanBuffer> createIndexBuffer(std::shared_ptr<const VulkanDevice> device,
                                                           const std::vector<uint32_t>& indices);
    static std::shared_ptr<VulkanBuffer> createIndexBuffer32(std::shared_ptr<const VulkanDevice> device,
                                                             const std::vector<uint32_t>& indices);
    // sizeof(T): one value's bytes.
    template <class T>
    static std::shared_ptr<VulkanBuffer> createUniformBuffer(std::shared_ptr<const VulkanDevice> device,
                                                             const T& data) {
        static_assert(std::is_trivially_copyable_v<T>);
        return filled(std::move(device), std::span<const std::byte>(std::as_bytes(std::span<const T, 1>(&data, 1))),
                      VulkanBufferUsage::uniform);
    }

private:
    static std::shared_ptr<VulkanBuffer> filled(std::shared_ptr<const VulkanDevice> device,
                                                std::span<const std::byte> bytes, VulkanBufferUsage usage);

    std::shared_ptr<const VulkanDevice> device_;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    uint64_t size_ = 0;
    VulkanBufferUsage usage_;
    VulkanMemoryLocation location_;
    uint32_t memoryType_ = 0;
    void* mapped_ = nullptr;
};

}  // namespace zintrel
