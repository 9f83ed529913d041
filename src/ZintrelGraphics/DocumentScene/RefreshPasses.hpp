// The background half of a progressive refresh, free of Vulkan and of what a pass computes: the
// quality of a pass, the points at which a pass looks at its cancellation, the rule by which a
// finished pass takes the hand-off slot, and the detached task that runs a refresh's passes
// concurrently on the worker pool.
//
// Slot rule: a result waits in the slot until the main thread takes it. A new result replaces the
// waiting one unless that one belongs to a newer refresh (a late pass of a cancelled refresh never
// displaces it) or to the same refresh at a higher quality.
//
// The passes capture only values and the shared boxes they write, never the scene, so the scene may
// go while they run; cancelling the refresh's task stops each pass at its next checkpoint, and no
// pass stores anything once its refresh is cancelled.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelGraphics/Frame/Mutex.hpp"

namespace zintrel {

// Ordered by raw value; the refresh's three passes are preview, semiPreview and standard.
enum class TriangulationQuality : int { preview = 0, semiPreview = 1, standard = 2, high = 3 };

constexpr std::string_view qualityName(TriangulationQuality quality) {
    switch (quality) {
        case TriangulationQuality::preview: return "preview";
        case TriangulationQuality::semiPreview: return "semiPreview";
        case TriangulationQuality::standard: return "standard";
        case TriangulationQuality::high: return "high";
    }
    return "unknown";
}
// Nothing for a raw value other than 0 to 3.
constexpr std::optional<TriangulationQuality> triangulationQuality(int rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<TriangulationQuality>(rawValue);
}
// The first pass runs at medium priority so that a first mesh shows early; the finer ones beside it
// at low priority.
constexpr TaskPriority passPriority(TriangulationQuality quality) {
    return quality == TriangulationQuality::preview ? TaskPriority::medium : TaskPriority::low;
}
inline const std::vector<TriangulationQuality>& standardPasses() {
    static const std::vector<TriangulationQuality> passes{TriangulationQuality::preview,
                                                          TriangulationQuality::semiPreview,
                                                          TriangulationQuality::standard};
    return passes;
}

// Where a pass looks at its cancellation, in order. Tests hold a pass at any of them.
enum class RefreshCheckpoint { passStart, beforeEvaluate, afterEvaluate, afterTriangulate, beforeStore };
// Called on the pass's thread at each checkpoint, before the cancellation test there.
using CheckpointHook = std::function<void(TriangulationQuality, RefreshCheckpoint)>;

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

// Starts a refresh: one detached task at medium priority whose group runs one child per pass at
// the pass's priority and waits for all. `process(quality, token)` makes a pass's update (it may
// call the hook at its own checkpoints and throws CancellationError when cancelled). A pass whose
// refresh is cancelled drops its result or error; any other error lands in the error box, the last
// one stored winning; the other passes carry on.
template <class Update, class Process>
DetachedTask startRefreshPasses(WorkerPool& pool, std::vector<TriangulationQuality> passes, RefreshBoxes<Update> boxes,
                                CheckpointHook hook, Process process) {
    return pool.detach(
        [&pool, passes = std::move(passes), boxes = std::move(boxes), hook = std::move(hook),
         process = std::move(process)](const CancellationToken& token) {
            const auto checkpoint = [&hook](TriangulationQuality quality, RefreshCheckpoint point) {
                if (hook) hook(quality, point);
            };
            TaskGroup<bool> group(token, pool);
            for (const TriangulationQuality quality : passes) {
                group.add(
                    [&, quality](const CancellationToken& passToken) {
                        checkpoint(quality, RefreshCheckpoint::passStart);
                        if (passToken.isCancelled()) return false;
                        try {
                            Update update = process(quality, passToken);
                            checkpoint(quality, RefreshCheckpoint::beforeStore);
                            if (passToken.isCancelled()) return false;
                            return offerPendingUpdate(*boxes.pendingUpdate, std::move(update));
                        } catch (const CancellationError&) {
                            return false;
                        } catch (...) {
                            const std::exception_ptr error = std::current_exception();
                            checkpoint(quality, RefreshCheckpoint::beforeStore);
                            if (passToken.isCancelled()) return false;
                            boxes.pendingError->withLock([&](std::exception_ptr& box) { box = error; });
                            return false;
                        }
                    },
                    passPriority(quality));
            }
            group.waitForAll();
        },
        TaskPriority::medium);
}

}  // namespace zintrel
