// What the window's part evaluation shows: every pass of every part made from one evaluation of the
// part and handed to the display's deliver, tessellated at the pass's own settings, the standard
// pass's mesh the one published with the evaluation; a display superseded by the next stops and
// hands over nothing more, while the next is never cancelled; a request or pass waiting for an
// evaluation held elsewhere gives up when cancelled, so the next display finds a worker; a part
// that cannot be made fails every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MeshMeasures.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace part_display_tests {

using DOdi::PartV1_0;
using DOdi::Primitives;
using test::areaOf;
using test::heightOf;
using Q = TriangulationQuality;

PartV1_0 named(PartV1_0 part, std::string name, double height) {
    part.name = std::move(name);
    part.features[1].extrude()->height = height;
    return part;
}

// What a display handed over, collected from the passes' threads.
struct Handed {
    struct Pass {
        std::size_t index;
        DisplayedPass pass;
    };
    struct Failure {
        std::size_t index;
        Q quality;
        std::exception_ptr error;
    };
    std::mutex mutex;
    std::vector<Pass> passes;
    std::vector<Failure> failures;

    DisplayRequest request(std::vector<DisplayPart> parts) {
        DisplayRequest made;
        made.parts = std::move(parts);
        made.deliver = [this](std::size_t index, DisplayedPass pass, const CancellationToken&) {
            const std::lock_guard lock(mutex);
            passes.push_back({index, std::move(pass)});
        };
        made.fail = [this](std::size_t index, const DisplayPart&, Q quality, std::exception_ptr error,
                           const CancellationToken&) {
            const std::lock_guard lock(mutex);
            failures.push_back({index, quality, std::move(error)});
        };
        return made;
    }
};

// How often the service evaluated each part, by name.
struct EvaluationCount {
    std::mutex mutex;
    std::map<std::string, int> byName;
    PartEvaluationService::WorkHook hook() {
        return [this](PartEvaluationService::Work work, const PartV1_0& part) {
            if (work != PartEvaluationService::Work::evaluation) return;
            const std::lock_guard lock(mutex);
            ++byName[part.name];
        };
    }
};

TEST(PartDisplay, EveryPassOfEveryPartIsMadeFromOneEvaluationAtItsOwnSettings) {
    WorkerPool pool(4);
    EvaluationCount count;
    PartEvaluationService service(PartEvaluationService::Settings{
        count.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
    const std::vector<DisplayPart> parts{
        {UUID::random(), std::make_shared<const PartV1_0>(named(Primitives::cube(10), "Low", 10))},
        {UUID::random(), std::make_shared<const PartV1_0>(named(Primitives::cube(10), "High", 25))},
    };
    const double heights[] = {10, 25};
    Handed handed;
    const DetachedTask task = service.show(handed.request(parts));
    task.wait();
    EXPECT_FALSE(task.error());
    EXPECT_TRUE(handed.failures.empty());
    ASSERT_EQ(handed.passes.size(), 6U);
    EXPECT_EQ(count.byName, (std::map<std::string, int>{{"Low", 1}, {"High", 1}}));
    for (const Handed::Pass& handedPass : handed.passes) {
        const DisplayedPass& pass = handedPass.pass;
        const DisplayPart& part = parts.at(handedPass.index);
        SCOPED_TRACE(part.part->name + " " + std::string(qualityName(pass.quality)));
        EXPECT_EQ(pass.key, part.key);
        EXPECT_EQ(pass.part, part.part);
        ASSERT_TRUE(pass.mesh && pass.snapshot);
        EXPECT_FLOAT_EQ(heightOf(*pass.mesh), static_cast<float>(heights[handedPass.index]));
        // The box's surface, 2 x 10 x 10 + 4 x 10 x height, covered once.
        EXPECT_NEAR(areaOf(*pass.mesh), 200 + 40 * heights[handedPass.index], 1e-6);
        // At the pass's own settings: its B-rep tessellated apart from the service the same way.
        const Mesh expected = Triangulation::triangulate(BRepDocument(*pass.snapshot, DOdi::evaluationTolerance),
                                                         displayPassOptions(pass.quality, false));
        EXPECT_TRUE(*pass.mesh == expected) << pass.mesh->indices.size() / 3 << " triangles against "
                                            << expected.indices.size() / 3;
        EXPECT_EQ(pass.faceCount, 6);
        if (pass.quality == Q::standard) {
            // The mesh the export, the sketch's ghost and the part's cache read: published once.
            EXPECT_EQ(service.evaluate(*part.part)->mesh, pass.mesh);
        }
    }
}

// Three cylinders storing their geometry, as a saved file brings them.
std::vector<DisplayPart> storedCylinders() {
    WorkerPool storing(2);
    PartEvaluationService maker(
        PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &storing});
    std::vector<DisplayPart> parts;
    for (const double radius : {5.0, 6.0, 7.0}) {
        PartV1_0 part = Primitives::cylinder(radius, 10);
        const std::shared_ptr<const PartEvaluation> made = maker.withStandardMesh(maker.evaluate(part));
        part.cache.storeGeometry(made->snapshot, made->mesh, made->featureHash);
        parts.push_back({UUID::random(), std::make_shared<const PartV1_0>(std::move(part))});
    }
    return parts;
}

// Parts shown from the geometry they store, as a reopened file brings them: nothing is evaluated,
// the finer passes hand over the stored mesh and the preview pass the stored shape tessellated at
// its own settings. The stored meshes show at once: on a pool of one worker, where the display's
// own thread runs the passes in the order they were started, every stored mesh is handed over
// before any part's preview is tessellated.
TEST(PartDisplay, StoredPartsHandOverTheirStoredMeshesBeforeAnyCoarsePass) {
    const std::vector<DisplayPart> parts = storedCylinders();
    WorkerPool pool(1);
    EvaluationCount count;
    PartEvaluationService service(PartEvaluationService::Settings{
        count.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
    Handed handed;
    const DetachedTask task = service.show(handed.request(parts));
    task.wait();
    EXPECT_FALSE(task.error());
    EXPECT_TRUE(handed.failures.empty());
    EXPECT_TRUE(count.byName.empty());
    ASSERT_EQ(handed.passes.size(), 9U);
    std::size_t previews = 0;
    for (const Handed::Pass& handedPass : handed.passes) {
        const DisplayedPass& pass = handedPass.pass;
        const DOdi::DocCache& stored = parts.at(handedPass.index).part->cache;
        SCOPED_TRACE(std::to_string(handedPass.index) + " " + std::string(qualityName(pass.quality)));
        ASSERT_TRUE(pass.mesh);
        EXPECT_EQ(pass.snapshot, stored.cachedBRep);
        if (pass.quality != Q::preview) {
            EXPECT_EQ(previews, 0U) << "a stored mesh waited for a coarse pass";
            EXPECT_EQ(pass.mesh, stored.cachedMesh);
            continue;
        }
        ++previews;
        const Mesh expected = Triangulation::triangulate(BRepDocument(*stored.cachedBRep, DOdi::evaluationTolerance),
                                                         displayPassOptions(Q::preview, false));
        EXPECT_TRUE(*pass.mesh == expected);
        EXPECT_LT(pass.mesh->indices.size(), stored.cachedMesh->indices.size());
    }
    EXPECT_EQ(previews, 3U);
}

// Where the view tells which parts show, a stored part's coarse pass waits for that: the display's
// task ends with the stored meshes alone handed over, and a part's coarse pass starts when the view
// says the part shows (once, whatever it says after). A display superseded, or cancelled, never
// starts the coarse passes it still held, and the service waits for those it started.
TEST(PartDisplay, AStoredPartsCoarsePassWaitsUntilTheViewShowsThePart) {
    const std::vector<DisplayPart> parts = storedCylinders();
    const auto waitWhileRunning = [](const ShownParts& shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (shown.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !shown.running();
    };
    const auto previews = [](Handed& handed) {
        const std::lock_guard lock(handed.mutex);
        std::vector<std::size_t> found;
        for (const Handed::Pass& pass : handed.passes) {
            if (pass.pass.quality == Q::preview) found.push_back(pass.index);
        }
        return found;
    };
    for (const bool superseded : {false, true}) {
        SCOPED_TRACE(superseded ? "superseded" : "cancelled");
        WorkerPool pool(2);
        EvaluationCount count;
        PartEvaluationService service(PartEvaluationService::Settings{
            count.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
        Handed handed;
        DisplayRequest request = handed.request(parts);
        const auto shown = std::make_shared<ShownParts>();
        request.shown = shown;
        const DetachedTask task = service.show(std::move(request));
        task.wait();
        EXPECT_FALSE(task.error());
        EXPECT_TRUE(handed.failures.empty());
        EXPECT_TRUE(count.byName.empty());
        EXPECT_EQ(handed.passes.size(), 6U);
        EXPECT_TRUE(previews(handed).empty()) << "a coarse pass ran before its part showed";
        EXPECT_FALSE(shown->running());

        shown->shown(1);
        shown->shown(1);
        ASSERT_TRUE(waitWhileRunning(*shown));
        ASSERT_EQ(previews(handed), std::vector<std::size_t>{1});
        const DisplayedPass& coarse = handed.passes.back().pass;
        const DOdi::DocCache& stored = parts[1].part->cache;
        ASSERT_TRUE(coarse.mesh);
        EXPECT_TRUE(*coarse.mesh == Triangulation::triangulate(BRepDocument(*stored.cachedBRep, DOdi::evaluationTolerance),
                                                               displayPassOptions(Q::preview, false)));
        EXPECT_LT(coarse.mesh->indices.size(), stored.cachedMesh->indices.size());

        if (superseded) {
            Handed next;
            service.show(next.request({parts[0]})).wait();
        } else {
            task.cancel();
        }
        shown->shown(0);
        shown->shown(2);
        EXPECT_TRUE(waitWhileRunning(*shown));
        EXPECT_EQ(previews(handed), std::vector<std::size_t>{1});
        EXPECT_TRUE(count.byName.empty());
    }
}

// Holds the service's first evaluation of the part named "Held" in the service's hook until
// released, so that every other request for those features waits for it; released at the latest
// by `Releasing`, so that a case whose waiter never gives up fails instead of hanging.
struct HeldEvaluation {
    std::latch arrived{1};
    std::latch released{1};
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::atomic<int> evaluations{0};

    PartEvaluationService::WorkHook hook() {
        return [this](PartEvaluationService::Work, const PartV1_0& part) {
            if (part.name != "Held") return;
            ++evaluations;
            if (held.exchange(true)) return;
            arrived.count_down();
            released.wait();
        };
    }
    void release() {
        if (!done.exchange(true)) released.count_down();
    }
};
struct Releasing {
    HeldEvaluation& held;
    ~Releasing() { held.release(); }
};

std::vector<DisplayPart> cube(const char* name, double height) {
    return {{UUID(), std::make_shared<const PartV1_0>(named(Primitives::cube(10), name, height))}};
}

// A bound only so that a waiter that never gives up fails the test instead of hanging it: far
// beyond what any of these waits takes, sanitizers and a loaded machine included.
constexpr auto hangBound = std::chrono::seconds(30);

bool endsInTime(const DetachedTask& task) {
    const auto deadline = std::chrono::steady_clock::now() + hangBound;
    while (!task.isFinished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Nothing tells from outside that a request has gone on from its last checkpoint into its wait:
// this leaves it the time to. A request cancelled before would pass these cases without waiting.
void letItWait() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A display's pass waiting for an evaluation another request holds gives up when the display is
// superseded, so that the next display has the worker at once, on a pool of one worker too.
TEST(PartDisplay, ASupersededDisplayStopsWaitingForAnotherRequestsEvaluation) {
    for (const std::size_t workers : {1U, 2U, 4U}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerPool pool(workers);
        HeldEvaluation held;
        Handed first;
        Handed second;
        std::latch asked(1);
        std::atomic<bool> asking{false};
        const std::vector<DisplayPart> heldPart = cube("Held", 20);
        PartEvaluationService service(PartEvaluationService::Settings{
            held.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
        std::future<std::shared_ptr<const PartEvaluation>> holder =
            std::async(std::launch::async, [&] { return service.evaluate(*heldPart.front().part); });
        const Releasing releasing{held};
        held.arrived.wait();
        DisplayRequest request = first.request(heldPart);
        request.hook = [&](Q, RefreshCheckpoint point) {
            if (point == RefreshCheckpoint::beforeEvaluate && !asking.exchange(true)) asked.count_down();
        };
        const DetachedTask superseded = service.show(std::move(request));
        asked.wait();
        letItWait();
        const DetachedTask next = service.show(second.request(cube("Next", 30)));
        EXPECT_TRUE(endsInTime(superseded));
        EXPECT_TRUE(endsInTime(next));
        held.release();
        ASSERT_TRUE(holder.get()->snapshot);
        EXPECT_TRUE(first.passes.empty());
        EXPECT_TRUE(first.failures.empty());
        ASSERT_EQ(second.passes.size(), 3U);
        for (const Handed::Pass& pass : second.passes) EXPECT_FLOAT_EQ(heightOf(*pass.pass.mesh), 30);
        // The held evaluation, begun before the next display's, never displaces it.
        ASSERT_TRUE(service.latest() && service.latest()->snapshot);
        EXPECT_EQ(service.latest()->snapshot, second.passes.front().pass.snapshot);
    }
}

// A request waiting for the evaluation a display's pass holds ends with CancellationError when its
// token is cancelled, publishing nothing; the display, not cancelled, still shows the part from
// that one evaluation, its other passes having waited for it.
TEST(PartDisplay, ARequestWaitingForADisplaysEvaluationEndsWhenCancelled) {
    for (const std::size_t workers : {1U, 2U, 4U}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerPool pool(workers);
        HeldEvaluation held;
        Handed shown;
        const std::vector<DisplayPart> heldPart = cube("Held", 20);
        const CancellationToken token;
        PartEvaluationService service(PartEvaluationService::Settings{
            held.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
        const DetachedTask display = service.show(shown.request(heldPart));
        held.arrived.wait();
        std::future<std::shared_ptr<const PartEvaluation>> waiter =
            std::async(std::launch::async, [&] { return service.evaluate(*heldPart.front().part, token); });
        const Releasing releasing{held};
        letItWait();
        token.cancel();
        ASSERT_EQ(waiter.wait_for(hangBound), std::future_status::ready);
        EXPECT_THROW(waiter.get(), CancellationError);
        held.release();
        EXPECT_TRUE(endsInTime(display));
        EXPECT_TRUE(shown.failures.empty());
        ASSERT_EQ(shown.passes.size(), 3U);
        for (const Handed::Pass& pass : shown.passes) {
            EXPECT_FLOAT_EQ(heightOf(*pass.pass.mesh), 20);
            EXPECT_EQ(pass.pass.snapshot, shown.passes.front().pass.snapshot);
        }
        EXPECT_EQ(held.evaluations, 1);
        ASSERT_TRUE(service.latest());
        EXPECT_EQ(service.latest()->snapshot, shown.passes.front().pass.snapshot);
    }
}

TEST(PartDisplay, ADisplaySupersededByTheNextHandsOverNothingMore) {
    // The held display keeps two threads at the most once superseded, the held pass and its task
    // waiting for it, since its passes waiting for that evaluation's answer give up when cancelled:
    // a pool of three leaves the next display a worker however the passes were taken, as a
    // four-core machine's pool does.
    for (const std::size_t workers : {3U, 4U}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerPool pool(workers);
        HeldEvaluation held;
        Handed first;
        Handed second;
        PartEvaluationService service(PartEvaluationService::Settings{
            held.hook(), PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
        const DetachedTask superseded = service.show(first.request(cube("Held", 20)));
        const Releasing releasing{held};
        held.arrived.wait();
        letItWait();
        const DetachedTask next = service.show(second.request(cube("Next", 30)));
        EXPECT_TRUE(superseded.isCancelled());
        EXPECT_TRUE(endsInTime(next));
        held.release();
        EXPECT_TRUE(endsInTime(superseded));
        EXPECT_TRUE(first.passes.empty());
        EXPECT_TRUE(first.failures.empty());
        EXPECT_FALSE(next.isCancelled());
        ASSERT_EQ(second.passes.size(), 3U);
        for (const Handed::Pass& pass : second.passes) EXPECT_FLOAT_EQ(heightOf(*pass.pass.mesh), 30);
        // Nothing of the superseded part was published: the latest is the part shown next.
        ASSERT_TRUE(service.latest() && service.latest()->snapshot);
        EXPECT_EQ(service.latest()->snapshot, second.passes.front().pass.snapshot);
    }
}

TEST(PartDisplay, APartThatCannotBeMadeFailsEveryPass) {
    WorkerPool pool(2);
    PartEvaluationService service(
        PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
    PartV1_0 noProfiles = Primitives::cube(10);
    noProfiles.cache.featureProfiles.clear();
    Handed handed;
    service.show(handed.request({{UUID(), std::make_shared<const PartV1_0>(noProfiles)}})).wait();
    EXPECT_TRUE(handed.passes.empty());
    ASSERT_EQ(handed.failures.size(), 3U);
    for (const Handed::Failure& failure : handed.failures) {
        EXPECT_EQ(failure.index, 0U);
        EXPECT_THROW(std::rethrow_exception(failure.error), DOdi::EvaluationError);
    }
    // Published with its error, as any request for the part is answered.
    EXPECT_TRUE(service.latest() && service.latest()->error);
}

}  // namespace part_display_tests
}  // namespace zintrel
