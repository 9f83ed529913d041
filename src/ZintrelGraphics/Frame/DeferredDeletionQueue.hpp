// GPU resources a renderer has replaced but a recorded frame may still read. Each is tagged with the
// serial of the newest frame recorded when it was retired: no frame recorded later can use it, so
// once every frame up to that serial has completed it may go. The render thread reports completed
// serials as it sees fences signalled; once it is stopped and the queue idle, everything may go.
//
// Entries are type-erased owners: dropping the last reference releases the resource (a VulkanBuffer
// destroys its buffer and memory), and that happens outside the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZintrelGraphics/Frame/Mutex.hpp"

namespace zintrel {

class DeferredDeletionQueue {
public:
    // Keeps `resource` until every frame up to `serial` has completed. Main thread.
    void retire(std::shared_ptr<const void> resource, int64_t serial);
    // Every frame up to `completedSerial` has completed: drops the entries tagged at most that.
    // Render thread.
    void releaseCompleted(int64_t completedSerial);
    // No frame is in flight any more: drops every entry.
    void releaseAll();

    // The highest serial reported completed so far (0 before any).
    int64_t completedSerial() const noexcept { return completedSerial_.load(std::memory_order_acquire); }
    std::size_t size() const;

private:
    struct Entry {
        std::shared_ptr<const void> resource;
        int64_t serial = 0;
    };
    Mutex<std::vector<Entry>> entries_;
    std::atomic<int64_t> completedSerial_{0};
};

}  // namespace zintrel
