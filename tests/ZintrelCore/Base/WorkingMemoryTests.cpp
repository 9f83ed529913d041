#include "ZintrelCore/Base/WorkingMemory.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace zintrel {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Blocks from 16 bytes to beyond both the size the heap serves and the 64 MiB a thread's own heap can
// hold: each is served, and holds what is written to its ends.
bool everySizeServed() {
    for (const std::size_t size : {std::size_t{16}, std::size_t{4096}, MiB, 31 * MiB, 33 * MiB, 96 * MiB}) {
        auto* block = static_cast<unsigned char*>(std::malloc(size));
        if (block == nullptr) return false;
        block[0] = 0x5a;
        block[size - 1] = 0xa5;
        const bool kept = block[0] == 0x5a && block[size - 1] == 0xa5;
        std::free(block);
        if (!kept) return false;
    }
    return true;
}

// The policy and its reservation are advice on the heap's growth: whatever the reservation's size,
// the allocator afterwards serves every size, on the thread that reserved and on threads started
// after it (which may reserve in their own heaps too).
TEST(WorkingMemory, EverySizeIsServedAfterAReservation) {
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1024}, 4 * MiB, 40 * MiB, 1024 * MiB}) {
        SCOPED_TRACE(bytes);
        configureHeapForLargeBuilds(bytes);
        EXPECT_TRUE(everySizeServed());
        bool servedOnThread = false;
        std::thread worker([&] {
            configureHeapForLargeBuilds(bytes);
            servedOnThread = everySizeServed();
        });
        worker.join();
        EXPECT_TRUE(servedOnThread);
    }
}

// Faulting the reservation in writes nothing: blocks cut from it keep what was written to them,
// whether before the fault-in or while it runs on another thread, and every size is served after it.
TEST(WorkingMemory, FaultingInTheReservationKeepsEveryByte) {
    configureHeapForLargeBuilds(40 * MiB);
    const auto filled = [](std::size_t k) {
        return std::vector<unsigned char>(64 * 1024 + k, static_cast<unsigned char>(k));
    };
    const auto intact = [](const std::vector<std::vector<unsigned char>>& blocks) {
        for (std::size_t k = 0; k < blocks.size(); ++k)
            for (const unsigned char byte : blocks[k])
                if (byte != static_cast<unsigned char>(k)) return false;
        return true;
    };
    std::vector<std::vector<unsigned char>> before;
    for (std::size_t k = 0; k < 64; ++k) before.push_back(filled(k));
    std::vector<std::vector<unsigned char>> during;
    std::thread faultIn(faultInHeapReservation);
    for (std::size_t k = 0; k < 256; ++k) during.push_back(filled(k));
    faultIn.join();
    EXPECT_TRUE(intact(before));
    EXPECT_TRUE(intact(during));
    EXPECT_TRUE(everySizeServed());
}

}  // namespace
}  // namespace zintrel
