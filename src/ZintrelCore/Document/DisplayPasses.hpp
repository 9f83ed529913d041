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
#include <optional>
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

// Starts the passes of `parts` parts: one detached task at medium priority whose group runs one
// child per part and pass, at `priority(part, quality)`, and waits for all. The children start in
// order of priority, the higher first (else part by part, pass by pass), since the thread waiting
// for the group runs them in the order they started: on a pool of one worker, that order alone. A
// child calls the hook at passStart and ends there when cancelled; then `make(part, quality,
// token)` makes the pass (it may call the hook at its own checkpoints and throws CancellationError
// when cancelled), and the pass goes to `deliver(part, quality, made, token)`, or what `make` threw
// other than a cancellation to `fail(part, quality, error, token)`, unless the token was cancelled
// by then; a cancellation ends the child silently. The others carry on whatever one pass does.
template <class Make, class Deliver, class Fail, class Priority>
DetachedTask startDisplayPasses(WorkerPool& pool, std::size_t parts, std::vector<TriangulationQuality> passes,
                                CheckpointHook hook, Make make, Deliver deliver, Fail fail, Priority priority) {
    struct Child {
        std::size_t part;
        TriangulationQuality quality;
        TaskPriority priority;
    };
    std::vector<Child> children;
    children.reserve(parts * passes.size());
    for (std::size_t part = 0; part < parts; ++part) {
        for (const TriangulationQuality quality : passes) children.push_back({part, quality, priority(part, quality)});
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.priority > b.priority; });
    return pool.detach(
        [&pool, children = std::move(children), hook = std::move(hook), make = std::move(make),
         deliver = std::move(deliver), fail = std::move(fail)](const CancellationToken& token) {
            TaskGroup<bool> group(token, pool);
            for (const Child& child : children) {
                group.add(
                    [&, part = child.part, quality = child.quality](const CancellationToken& passToken) {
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
                    },
                    child.priority);
            }
            group.waitForAll();
        },
        TaskPriority::medium);
}

// The same, each pass at its quality's priority (passPriority).
template <class Make, class Deliver, class Fail>
DetachedTask startDisplayPasses(WorkerPool& pool, std::size_t parts, std::vector<TriangulationQuality> passes,
                                CheckpointHook hook, Make make, Deliver deliver, Fail fail) {
    return startDisplayPasses(pool, parts, std::move(passes), std::move(hook), std::move(make), std::move(deliver),
                              std::move(fail), [](std::size_t, TriangulationQuality quality) { return passPriority(quality); });
}

}  // namespace zintrel
