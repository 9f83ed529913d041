// The allocator's policy for programs that build large solids: see WorkingMemory.hpp.
#include "ZintrelCore/Base/WorkingMemory.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "ZintrelCore/Base/LargeBlocks.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The sanitizers bring their own allocator, which keeps its own heap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define ZINTREL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZINTREL_SANITIZER_HEAP 1
#endif
#endif

namespace zintrel {

namespace {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(ZINTREL_SANITIZER_HEAP)
#define ZINTREL_RESERVES_HEAP 1
// The GNU allocator serves blocks up to its mmap threshold from the heap; 32 MiB is the largest
// threshold it accepts on 64-bit systems. Left to itself it starts at 128 KiB and maps larger blocks
// afresh (faulting them in page by page) until the first of them is freed.
constexpr std::size_t heapBlockLimit = std::size_t{32} << 20;
// Free memory at the top of a heap is handed back to the system only beyond this, so that what one
// build frees is there for the next.
constexpr std::size_t keptFreeMemory = std::size_t{128} << 20;
// The largest reservation, below the 64 MiB a thread's own heap can grow to.
constexpr std::size_t largestReservation = std::size_t{60} << 20;
// The allocator's own limit on blocks mapped at once, restored after a reservation.
constexpr int defaultMappedBlocks = 65536;
using detail::hugePageSize;
// The stretch of the heap set aside below the reservation's first huge page, only where it is worth
// the faults it spares. The program's main reserves once, so there is one at most; it stays held
// here, reachable, for the program's life.
constexpr std::size_t smallestSetAside = std::size_t{128} << 10;
void* setAside = nullptr;
// The last reservation's pages, for faultInHeapReservation: written before the program starts the
// thread that reads them (configureHeapForLargeBuilds runs before the program's threads).
std::uintptr_t reservationBegin = 0;
std::uintptr_t reservationEnd = 0;

// Whether no page of [begin, end) but the first, which holds the allocator's header, is in memory.
bool untouched(std::uintptr_t begin, std::uintptr_t end) {
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + pageSize) & ~(pageSize - 1);
    if (first >= end) return false;
    std::array<unsigned char, hugePageSize / 4096> resident{};
    const std::size_t pages = (end - first + pageSize - 1) / pageSize;
    if (pages > resident.size()) return false;
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return false;
    return std::none_of(resident.begin(), resident.begin() + static_cast<std::ptrdiff_t>(pages),
                        [](unsigned char page) { return (page & 1) != 0; });
}

// One block of `bytes` from this thread's heap, however large (the allocator may map no block while
// this runs). Where the heap holds no free block that large, the block grows its top; where it has
// one, the block is that memory, touched before and advised or not: nothing grows. The caller
// advises and frees it.
void* heapBlock(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    // The stretch below the block's first huge-page boundary shares its huge page with memory in use
    // and would be faulted in page by page, first of all (allocations are cut from the low end), up to
    // 512 faults. Where none of its pages is in memory yet (the block grew the heap), that stretch is
    // set aside for good, never touched, and the block taken again from the boundary on.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t boundary = (start + hugePageSize - 1) & ~(hugePageSize - 1);
    if (boundary - start >= smallestSetAside && setAside == nullptr && untouched(start, boundary)) {
        std::free(block);
        // The allocator's blocks follow each other 16 bytes apart, a header between them: a block
        // asked for 16 bytes short of the boundary ends where the next one's header starts.
        void* stretch = std::malloc(boundary - start - 2 * sizeof(std::size_t));
        block = stretch == block ? std::malloc(bytes) : nullptr;
        if (block != nullptr && reinterpret_cast<std::uintptr_t>(block) == boundary) {
            setAside = stretch;
        } else {
            std::free(block);
            std::free(stretch);
            block = std::malloc(bytes);
            if (block == nullptr) return nullptr;
        }
    }
    return block;
}
#endif
}  // namespace

void configureHeapForLargeBuilds(std::size_t reservedBytes) {
#if defined(ZINTREL_RESERVES_HEAP)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(heapBlockLimit));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(keptFreeMemory));
    const std::size_t bytes = std::min(reservedBytes, largestReservation);
    if (bytes == 0) return;
    // One block, so that no allocator header lies inside it: a page touched before the advice (the
    // header of a block or of the heap's top) keeps its whole huge page from being backed by one,
    // 512 faults instead of one. It is advised before anything but the headers at its ends has been
    // touched and freed at once; it falls back into the heap's top, from which later allocations are
    // cut. The allocator would map a block this large on its own: while it is taken it may not
    // (another thread's large allocation could fail meanwhile, hence before the program's threads).
    mallopt(M_MMAP_MAX, 0);
    void* block = heapBlock(bytes);
    mallopt(M_MMAP_MAX, defaultMappedBlocks);
    if (block == nullptr) return;  // no room: the heap stays as it is
    detail::adviseHugePages(block, bytes);
    // The whole pages inside the block: its first and last page hold allocator headers, in use.
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    reservationBegin = (start + pageSize - 1) & ~(pageSize - 1);
    reservationEnd = std::max(reservationBegin, (start + bytes) & ~(pageSize - 1));
    std::free(block);
#else
    (void)reservedBytes;
#endif
}

void faultInHeapReservation() {
#if defined(ZINTREL_RESERVES_HEAP) && defined(MADV_POPULATE_WRITE)
    // Faults in each page as a write would, without writing: a page never touched becomes the zeros
    // it read as, one in use stays as it is. The allocator may meanwhile use these pages (or, past its
    // trim threshold, hand some back: then the call stops there, harmlessly).
    if (reservationEnd > reservationBegin)
        madvise(reinterpret_cast<void*>(reservationBegin), reservationEnd - reservationBegin,
                MADV_POPULATE_WRITE);
#endif
}

}  // namespace zintrel
