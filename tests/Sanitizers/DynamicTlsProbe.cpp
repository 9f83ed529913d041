// A library the leak-check test loads with dlopen, so that its thread-local block is dynamic TLS:
// glibc allocates it on a thread's first access, with malloc. Its size (32 bytes) is chosen so that
// the sanitizer's allocator places some of those blocks 16 bytes into a page.
#include <cstdint>
#include <cstdlib>

namespace {

struct Block {
    void* held = nullptr;
    char padding[24] = {};
};

thread_local Block block;

}  // namespace

// The calling thread's block, and whether it starts 16 bytes into a page. Such a block is given a
// heap allocation that only the block points to: the leak check must find it through the block.
extern "C" __attribute__((visibility("default"))) bool zintrelProbeDynamicTls(void** blockStart) {
    *blockStart = &block;
    const bool atSixteen = reinterpret_cast<std::uintptr_t>(&block) % 4096 == 16;
    if (atSixteen && block.held == nullptr) block.held = std::malloc(4096);
    return atSixteen;
}

// Frees what the calling thread's block holds.
extern "C" __attribute__((visibility("default"))) void zintrelReleaseDynamicTls() {
    std::free(block.held);
    block.held = nullptr;
}
