// The refresh's background half under load: many displays started in quick succession, each
// cancelling the one before, their passes (run as the window's part evaluation runs them) finishing
// in any order and stored into the scene's slot while the main thread takes from it. The last
// refresh's finest result must always reach the main thread. Built a second time alone with
// ThreadSanitizer (ThreadSanitizer/): this file needs only the worker pool and the headers of the
// passes and the slot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ZintrelGraphics/DocumentScene/RefreshPasses.hpp"

namespace zintrel {
namespace {

struct FakeUpdate {
    int64_t generation;
    TriangulationQuality quality;
};

// The passes of one part, each made by `make`, stored into the boxes as the scene stores them.
template <class Make>
DetachedTask startDisplays(WorkerPool& pool, const RefreshBoxes<FakeUpdate>& boxes, Make make) {
    return startDisplayPasses(
        pool, 1, standardPasses(), {},
        [make](std::size_t, TriangulationQuality quality, const CancellationToken& token) { return make(quality, token); },
        [boxes](std::size_t, TriangulationQuality quality, FakeUpdate update, const CancellationToken& token) {
            storePendingUpdate(boxes, {}, quality, token, update);
        },
        [boxes](std::size_t, TriangulationQuality quality, std::exception_ptr error, const CancellationToken& token) {
            storePendingError(boxes, {}, quality, token, std::move(error));
        });
}

TEST(RefreshThreads, TheLastRefreshsFinestResultAlwaysArrives) {
    WorkerPool pool(4);
    RefreshBoxes<FakeUpdate> boxes;
    std::vector<DetachedTask> tasks;
    constexpr int refreshes = 60;
    std::atomic<int> offered{0};
    bool sawLastStandard = false;
    int64_t newestTaken = 0;
    const auto take = [&] {
        boxes.pendingUpdate->withLockIfAvailable([&](std::optional<FakeUpdate>& slot) {
            if (!slot) return;
            newestTaken = std::max(newestTaken, slot->generation);
            if (slot->generation == refreshes && slot->quality == TriangulationQuality::standard) sawLastStandard = true;
            slot.reset();
        });
    };
    for (int64_t generation = 1; generation <= refreshes; ++generation) {
        if (!tasks.empty()) tasks.back().cancel();
        // Passes take a varying while, so they finish in any order; later passes of a generation
        // are not always the slower ones.
        tasks.push_back(startDisplays(
            pool, boxes, [generation, &offered](TriangulationQuality quality, const CancellationToken& token) {
                std::mt19937 random(static_cast<unsigned>(generation * 7 + static_cast<int>(quality)));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
                token.throwIfCancelled();
                ++offered;
                return FakeUpdate{generation, quality};
            }));
        take();
        std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
    for (const DetachedTask& task : tasks) task.wait();
    take();
    EXPECT_TRUE(sawLastStandard);
    EXPECT_EQ(newestTaken, refreshes);
    EXPECT_GE(offered.load(), 3);
    for (const DetachedTask& task : tasks) EXPECT_FALSE(task.error());
}

TEST(RefreshThreads, ACancelledRefreshsTaskEndsWithItsPasses) {
    WorkerPool pool(2);
    RefreshBoxes<FakeUpdate> boxes;
    std::atomic<int> running{0};
    DetachedTask task = startDisplays(
        pool, boxes, [&](TriangulationQuality quality, const CancellationToken& token) {
            ++running;
            while (!token.isCancelled()) std::this_thread::sleep_for(std::chrono::microseconds(100));
            --running;
            token.throwIfCancelled();
            return FakeUpdate{1, quality};
        });
    while (running.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    task.cancel();
    task.wait();
    EXPECT_EQ(running.load(), 0);
    EXPECT_FALSE(boxes.pendingUpdate->withLock([](const std::optional<FakeUpdate>& slot) { return slot.has_value(); }));
    EXPECT_FALSE(boxes.pendingError->withLock([](const std::exception_ptr& error) { return error; }));
}

// A pass held until its part shows (as a stored part's coarse pass is) while displays supersede
// one another: the main thread shows a refresh's finer pass and then tells its ShownParts, whose
// held preview starts only after that, at most once per refresh, never once the refresh is
// superseded before it showed; the last refresh's always arrives.
TEST(RefreshThreads, APassHeldUntilItsPartShowsStartsOnlyAfterItShowsAndOnce) {
    WorkerPool pool(4);
    RefreshBoxes<FakeUpdate> boxes;
    std::mutex mutex;
    std::set<int64_t> shownGenerations;
    std::map<int64_t, int> previews;
    bool previewBeforeItsPartShowed = false;
    std::vector<DetachedTask> tasks;
    std::vector<std::shared_ptr<ShownParts>> shown;
    constexpr int64_t refreshes = 40;
    int64_t current = 0;
    const auto take = [&] {
        std::optional<FakeUpdate> taken;
        boxes.pendingUpdate->withLockIfAvailable([&](std::optional<FakeUpdate>& slot) { std::swap(taken, slot); });
        if (!taken || taken->generation != current || taken->quality == TriangulationQuality::preview) return;
        {
            const std::lock_guard lock(mutex);
            shownGenerations.insert(current);
        }
        shown.back()->shown(0);
    };
    for (int64_t generation = 1; generation <= refreshes; ++generation) {
        if (!tasks.empty()) {
            tasks.back().cancel();
            for (const DetachedTask& started : shown.back()->close()) tasks.push_back(started);
        }
        current = generation;
        shown.push_back(std::make_shared<ShownParts>());
        tasks.push_back(startDisplayPasses(
            pool, 1, standardPasses(), {},
            [generation](std::size_t, TriangulationQuality quality, const CancellationToken& token) {
                std::mt19937 random(static_cast<unsigned>(generation * 5 + static_cast<int>(quality)));
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                token.throwIfCancelled();
                return FakeUpdate{generation, quality};
            },
            [&](std::size_t, TriangulationQuality quality, FakeUpdate update, const CancellationToken& token) {
                if (quality == TriangulationQuality::preview) {
                    const std::lock_guard lock(mutex);
                    if (!shownGenerations.contains(update.generation)) previewBeforeItsPartShowed = true;
                    ++previews[update.generation];
                }
                storePendingUpdate(boxes, {}, quality, token, update);
            },
            [](std::size_t, TriangulationQuality, std::exception_ptr, const CancellationToken&) {},
            [](std::size_t, TriangulationQuality quality) {
                return PassSchedule{passPriority(quality), quality == TriangulationQuality::preview};
            },
            shown.back()));
        take();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        take();
        {
            const std::lock_guard lock(mutex);
            if (previews.contains(refreshes)) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const DetachedTask& started : shown.back()->close()) started.wait();
    for (const DetachedTask& task : tasks) task.wait();
    const std::lock_guard lock(mutex);
    EXPECT_FALSE(previewBeforeItsPartShowed);
    EXPECT_EQ(previews[refreshes], 1);
    for (const auto& [generation, count] : previews) EXPECT_EQ(count, 1) << generation;
}

}  // namespace
}  // namespace zintrel
