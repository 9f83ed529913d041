// Where a progressive refresh's passes land, free of Vulkan and of what a pass computes: the boxes
// the passes write and the main thread takes, and the rule by which a finished pass takes the
// hand-off slot. The passes themselves (their qualities, checkpoints and runner) are the window's
// part evaluation's (ZintrelCore/Document/DisplayPasses.hpp).
//
// Slot rule: a result waits in the slot until the main thread takes it. A new result replaces the
// waiting one unless that one belongs to a newer refresh (a late pass of a cancelled refresh never
// displaces it) or to the same refresh at a higher quality.
//
// What stores into the boxes captures only values and the boxes, never the scene, so the scene may
// go while the passes run; no pass stores anything once its refresh is cancelled.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/DisplayPasses.hpp"
#include "ZintrelGraphics/Frame/Mutex.hpp"

namespace zintrel {

// What a refresh's passes write and the main thread takes. Shared between the scene and every pass.
template <class Update>
struct RefreshBoxes {
    std::shared_ptr<Mutex<std::optional<Update>>> pendingUpdate = std::make_shared<Mutex<std::optional<Update>>>();
    std::shared_ptr<Mutex<std::exception_ptr>> pendingError = std::make_shared<Mutex<std::exception_ptr>>();
};

// Whether a result of (generation, quality) takes the slot from a waiting one.
constexpr bool replacesPending(int64_t waitingGeneration, TriangulationQuality waitingQuality, int64_t generation,
                               TriangulationQuality quality) {
    if (waitingGeneration > generation) return false;
    return !(waitingGeneration == generation && waitingQuality > quality);
}

// Stores `update` (with `generation` and `quality` members) under the slot rule; whether it took the slot.
template <class Update>
bool offerPendingUpdate(Mutex<std::optional<Update>>& slot, Update update) {
    return slot.withLock([&](std::optional<Update>& waiting) {
        if (waiting && !replacesPending(waiting->generation, waiting->quality, update.generation, update.quality)) {
            return false;
        }
        waiting = std::move(update);
        return true;
    });
}

// Stores a finished pass's update under the slot rule, after the hook at beforeStore, unless the
// pass's token is cancelled by then; whether it took the slot.
template <class Update>
bool storePendingUpdate(const RefreshBoxes<Update>& boxes, const CheckpointHook& hook, TriangulationQuality quality,
                        const CancellationToken& token, Update update) {
    if (hook) hook(quality, RefreshCheckpoint::beforeStore);
    if (token.isCancelled()) return false;
    return offerPendingUpdate(*boxes.pendingUpdate, std::move(update));
}

// Stores a failed pass's error in the error box (the last one stored wins), after the hook at
// beforeStore, unless the pass's token is cancelled by then.
template <class Update>
void storePendingError(const RefreshBoxes<Update>& boxes, const CheckpointHook& hook, TriangulationQuality quality,
                       const CancellationToken& token, std::exception_ptr error) {
    if (hook) hook(quality, RefreshCheckpoint::beforeStore);
    if (token.isCancelled()) return;
    boxes.pendingError->withLock([&](std::exception_ptr& box) { box = std::move(error); });
}

}  // namespace zintrel
