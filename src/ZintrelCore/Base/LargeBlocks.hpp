// Large blocks of working memory. Touching fresh memory page by page costs a page fault every
// 4 KiB, which for buffers of megabytes can take longer than the work done in them (writing a large
// document's tree and payload, triangulating 10^5 points); large blocks therefore ask for huge pages
// where the system has them (advice only: it changes no content).
#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace zintrel::detail {

// The huge page size of x86-64 and most ARM64 systems.
inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Asks for huge pages for the part of a block, not yet touched, that whole huge pages cover.
void adviseHugePages(void* block, std::size_t size);
// A block of memory; from the huge page size up aligned to it, advised for huge pages, and taken from
// and given back to the system directly. Give it back with releaseBlock and the same size.
void* allocateBlock(std::size_t size);
void releaseBlock(void* block, std::size_t size) noexcept;

// std::allocator with its blocks from allocateBlock.
template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateBlock(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { releaseBlock(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const {
        return true;
    }
};

}  // namespace zintrel::detail
