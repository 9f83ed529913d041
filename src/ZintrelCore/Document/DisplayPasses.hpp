// The passes in which a window shows its part, or every part of its assembly, while they are made:
// the quality of a pass, the points at which a pass looks at its cancellation, and the detached task
// that runs every pass of every part concurrently on the worker pool. The window's part evaluation
// runs them (it evaluates each part once and tessellates it at each pass's quality); the document
// scene says where each finished pass goes. Needs nothing but the worker pool, so the runner is
// also tested alone under ThreadSanitizer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "ZintrelCore/Concurrency/WorkerPool.hpp"

namespace zintrel {

// Ordered by raw value; a display's three passes are preview, semiPreview and standard.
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

// Where a pass looks at its cancellation, in order. Tests hold a pass at any of them. The pass's
// maker calls the hook at the first four; whoever stores a finished pass, at beforeStore.
enum class RefreshCheckpoint { passStart, beforeEvaluate, afterEvaluate, afterTriangulate, beforeStore };
// Called on the pass's thread at each checkpoint, before the cancellation test there.
using CheckpointHook = std::function<void(TriangulationQuality, RefreshCheckpoint)>;

// Where the view tells a display which of its parts it shows (by their index in the display), so
// that the passes held until a part shows start only then: the coarse pass of a part shown from its
// stored geometry waits for its stored mesh to be on screen instead of taking the cores from the
// first picture. Safe from any thread; the view calls shown() on the main thread, which it never
// keeps waiting (a held pass is only handed to the pool there).
class ShownParts {
public:
    // Starts a held pass; nothing when its display was cancelled meanwhile.
    using Start = std::function<std::optional<DetachedTask>()>;

    // Part `part` shows: what was held for it starts, on the calling thread.
    void shown(std::size_t part) {
        const std::lock_guard lock(mutex_);
        if (closed_ || !shown_.insert(part).second) return;
        for (auto held = held_.begin(); held != held_.end();) {
            if (held->first != part) {
                ++held;
                continue;
            }
            if (std::optional<DetachedTask> task = held->second()) started_.push_back(std::move(*task));
            held = held_.erase(held);
        }
    }
    // Starts `start` once part `part` shows: at once if it has, else in shown(); never after close().
    // Under the lock, so that close() returns only once no start runs.
    void whenShown(std::size_t part, Start start) {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        if (!shown_.contains(part)) {
            held_.emplace_back(part, std::move(start));
        } else if (std::optional<DetachedTask> task = start()) {
            started_.push_back(std::move(*task));
        }
    }
    // Nothing held starts any more; the tasks started so far, for their owner to wait for.
    std::vector<DetachedTask> close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        held_.clear();
        return started_;
    }
    // Whether a pass it started has not ended yet.
    bool running() const {
        const std::lock_guard lock(mutex_);
        return std::any_of(started_.begin(), started_.end(), [](const DetachedTask& task) { return !task.isFinished(); });
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::set<std::size_t> shown_;
    std::vector<std::pair<std::size_t, Start>> held_;
    std::vector<DetachedTask> started_;
};

// How the runner starts one pass: at which priority, and whether it waits until its part shows.
struct PassSchedule {
    TaskPriority priority = TaskPriority::medium;
    bool untilShown = false;
};

// Starts the passes of `parts` parts: one detached task at medium priority whose group runs one
// child per part and pass, at `schedule(part, quality).priority`, and waits for all. The children
// start in order of priority, the higher first (else part by part, pass by pass), since the thread
// waiting for the group runs them in the order they started: on a pool of one worker, that order
// alone. A pass scheduled `untilShown` is left out of the group when `shown` is given: it starts
// as a detached task of its own, cancelled with the display's, once `shown` is told its part
// shows (never, once it is closed), and the display's task ends without it. A child calls the
// hook at passStart and ends there when cancelled; then `make(part, quality, token)` makes the pass
// (it may call the hook at its own checkpoints and throws CancellationError when cancelled), and
// the pass goes to `deliver(part, quality, made, token)`, or what `make` threw other than a
// cancellation to `fail(part, quality, error, token)`, unless the token was cancelled by then; a
// cancellation ends the child silently. The others carry on whatever one pass does.
template <class Make, class Deliver, class Fail, class Schedule>
DetachedTask startDisplayPasses(WorkerPool& pool, std::size_t parts, std::vector<TriangulationQuality> passes,
                                CheckpointHook hook, Make make, Deliver deliver, Fail fail, Schedule schedule,
                                const std::shared_ptr<ShownParts>& shown = nullptr) {
    struct Child {
        std::size_t part;
        TriangulationQuality quality;
        PassSchedule schedule;
    };
    std::vector<Child> children, held;
    children.reserve(parts * passes.size());
    for (std::size_t part = 0; part < parts; ++part) {
        for (const TriangulationQuality quality : passes) {
            const PassSchedule scheduled = schedule(part, quality);
            (scheduled.untilShown && shown ? held : children).push_back({part, quality, scheduled});
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.schedule.priority > b.schedule.priority; });
    const auto run = std::make_shared<std::function<bool(std::size_t, TriangulationQuality, const CancellationToken&)>>(
        [hook = std::move(hook), make = std::move(make), deliver = std::move(deliver), fail = std::move(fail)](
            std::size_t part, TriangulationQuality quality, const CancellationToken& passToken) {
            if (hook) hook(quality, RefreshCheckpoint::passStart);
            if (passToken.isCancelled()) return false;
            try {
                auto made = make(part, quality, passToken);
                if (passToken.isCancelled()) return false;
                deliver(part, quality, std::move(made), passToken);
                return true;
            } catch (const CancellationError&) {
                return false;
            } catch (...) {
                if (!passToken.isCancelled()) fail(part, quality, std::current_exception(), passToken);
                return false;
            }
        });
    DetachedTask display = pool.detach(
        [&pool, children = std::move(children), run](const CancellationToken& token) {
            TaskGroup<bool> group(token, pool);
            for (const Child& child : children) {
                group.add([run, part = child.part, quality = child.quality](
                              const CancellationToken& passToken) { return (*run)(part, quality, passToken); },
                          child.schedule.priority);
            }
            group.waitForAll();
        },
        TaskPriority::medium);
    for (const Child& child : held) {
        shown->whenShown(child.part, [&pool, run, child, token = display.token()]() -> std::optional<DetachedTask> {
            if (token.isCancelled()) return std::nullopt;
            return pool.detach([run, child](const CancellationToken& passToken) { (*run)(child.part, child.quality, passToken); },
                               child.schedule.priority, token);
        });
    }
    return display;
}

// The same, each pass at its quality's priority (passPriority).
template <class Make, class Deliver, class Fail>
DetachedTask startDisplayPasses(WorkerPool& pool, std::size_t parts, std::vector<TriangulationQuality> passes,
                                CheckpointHook hook, Make make, Deliver deliver, Fail fail) {
    return startDisplayPasses(pool, parts, std::move(passes), std::move(hook), std::move(make), std::move(deliver),
                              std::move(fail),
                              [](std::size_t, TriangulationQuality quality) { return PassSchedule{passPriority(quality)}; });
}

}  // namespace zintrel
