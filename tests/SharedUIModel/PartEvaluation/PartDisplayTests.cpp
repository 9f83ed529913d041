// What the window's part evaluation shows: every pass of every part made from one evaluation of the
// part and handed to the display's deliver, tessellated at the pass's own settings, the standard
// pass's mesh the one published with the evaluation; a display superseded by the next stops and
// hands over nothing more, while the next is never cancelled; a part that cannot be made fails
// every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

TEST(PartDisplay, ADisplaySupersededByTheNextHandsOverNothingMore) {
    // The held display can keep a thread for each of its passes (one held in its evaluation, the
    // others waiting for that evaluation's answer) and one for its task waiting for them, however
    // its passes were taken; the next display must find a worker beside them, or it waits for the
    // release that only comes after it.
    WorkerPool pool(standardPasses().size() + 2);
    std::latch arrived(1);
    std::latch release(1);
    std::atomic<bool> held{false};
    PartEvaluationService service(PartEvaluationService::Settings{
        [&](PartEvaluationService::Work, const PartV1_0& part) {
            if (part.name != "Held" || held.exchange(true)) return;
            arrived.count_down();
            release.wait();
        },
        PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
    const auto part = [](const char* name, double height) {
        return std::vector<DisplayPart>{{UUID(), std::make_shared<const PartV1_0>(named(Primitives::cube(10), name, height))}};
    };
    Handed first;
    const DetachedTask superseded = service.show(first.request(part("Held", 20)));
    arrived.wait();
    Handed second;
    const DetachedTask next = service.show(second.request(part("Next", 30)));
    EXPECT_TRUE(superseded.isCancelled());
    next.wait();
    release.count_down();
    superseded.wait();
    EXPECT_TRUE(first.passes.empty());
    EXPECT_TRUE(first.failures.empty());
    EXPECT_FALSE(next.isCancelled());
    ASSERT_EQ(second.passes.size(), 3U);
    for (const Handed::Pass& pass : second.passes) EXPECT_FLOAT_EQ(heightOf(*pass.pass.mesh), 30);
    // Nothing of the superseded part was published: the latest is the part shown next.
    ASSERT_TRUE(service.latest() && service.latest()->snapshot);
    EXPECT_EQ(service.latest()->snapshot, second.passes.front().pass.snapshot);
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
