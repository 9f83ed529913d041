/*
 * Holds resources until the serial they were retired with is reported completed, or until
 * everything is released at once. Both releases move entries out under the lock and destroy them
 * after it.
 */
#include "ZintrelGraphics/Frame/DeferredDeletionQueue.hpp"

#include <algorithm>

namespace zintrel {

void DeferredDeletionQueue::retire(std::shared_ptr<const void> resource, int64_t serial) {
    entries_.withLock([&](std::vector<Entry>& entries) { entries.push_back({std::move(resource), serial}); });
}

void DeferredDeletionQueue::releaseCompleted(int64_t completedSerial) {
    int64_t known = completedSerial_.load(std::memory_order_relaxed);
    // Only ever raises the stored serial; a failed exchange reloads known and tests again.
    while (known < completedSerial &&
           !completedSerial_.compare_exchange_weak(known, completedSerial, std::memory_order_acq_rel)) {
    }
    std::vector<Entry> released = entries_.withLock([&](std::vector<Entry>& entries) {
        // Waiting entries move to the front: with 5 completed, serials 3, 7, 5 become 7, 3, 5, and
        // the last two are released.
        const auto done = std::stable_partition(entries.begin(), entries.end(),
                                                [&](const Entry& e) { return e.serial > completedSerial; });
        std::vector<Entry> out(std::make_move_iterator(done), std::make_move_iterator(entries.end()));
        entries.erase(done, entries.end());
        return out;
    });
    // `released` goes here, after the lock: releasing a resource may call into the driver.
}

void DeferredDeletionQueue::releaseAll() {
    std::vector<Entry> released = entries_.withLock([](std::vector<Entry>& entries) { return std::exchange(entries, {}); });
}

std::size_t DeferredDeletionQueue::size() const {
    return entries_.withLock([](const std::vector<Entry>& entries) { return entries.size(); });
}

}  // namespace zintrel
