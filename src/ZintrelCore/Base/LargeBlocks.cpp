// Large blocks straight from the system, aligned to and advised for huge pages.
#include "ZintrelCore/Base/LargeBlocks.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zintrel {

void detail::adviseHugePages(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (address + hugePageSize - 1) & ~(hugePageSize - 1);
    const std::uintptr_t end = (address + size) & ~(hugePageSize - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

void* detail::allocateBlock(std::size_t size) {
    if (size < hugePageSize) return ::operator new(size);
#if defined(__linux__)
    // Straight from the system: aligned to a huge page, and back to the system whole when released
    // (the allocator would keep blocks this large, scattered, in its heap).
    const std::size_t mapped = size + hugePageSize;
    void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t block = (start + hugePageSize - 1) & ~(hugePageSize - 1);
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t blockEnd = (block + size + pageSize - 1) & ~(pageSize - 1);
    if (block > start) munmap(region, block - start);
    if (start + mapped > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), start + mapped - blockEnd);
    adviseHugePages(reinterpret_cast<void*>(block), size);
    return reinterpret_cast<void*>(block);
#else
    return ::operator new (size, std::align_val_t{hugePageSize});
#endif
}

void detail::releaseBlock(void* block, std::size_t size) noexcept {
    if (size < hugePageSize) {
        ::operator delete(block);  // unsized: clang enables sized deallocation only on request
        return;
    }
#if defined(__linux__)
    munmap(block, size);
#else
    ::operator delete (block, size, std::align_val_t{hugePageSize});
#endif
}

}  // namespace zintrel
