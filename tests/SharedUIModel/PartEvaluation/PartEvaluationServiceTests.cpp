// The window's part evaluation: one evaluation for as long as the features (and the profiles cached
// for them) stay the same, whoever asks and however many ask at once, the geometry a part stores
// for its features served without evaluating, failures published with their error, a cancelled
// request publishing nothing, a changed part never served the mesh of what it was before, and
// readers answered while a part is being made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MeshMeasures.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using DOdi::PartV1_0;
using DOdi::Primitives;
using test::heightOf;

PartV1_0 withHeight(PartV1_0 part, double height) {
    part.features[1].extrude()->height = height;
    return part;
}

TEST(PartEvaluationService, EvaluatesAgainOnlyWhenWhatTheEvaluationReadsChanges) {
    struct Case {
        const char* name;
        std::function<void(PartV1_0&)> change;
        bool reused;
    };
    const Case cases[] = {
        {"the same part", [](PartV1_0&) {}, true},
        // The name is no input of the evaluation.
        {"renamed", [](PartV1_0& part) { part.name = "Renamed"; }, true},
        {"a taller extrude", [](PartV1_0& part) { part = withHeight(part, 20); }, false},
        // The hash covers the features only; the profiles they are cut from count too.
        {"profiles dropped", [](PartV1_0& part) { part.cache.featureProfiles.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartEvaluationService service;
        PartV1_0 part = Primitives::cube(10);
        const std::shared_ptr<const PartEvaluation> first = service.evaluate(part);
        c.change(part);
        const std::shared_ptr<const PartEvaluation> second = service.evaluate(part);
        EXPECT_EQ(second == first, c.reused);
        EXPECT_EQ(service.latest(), second);
    }
}

TEST(PartEvaluationService, FeaturesWithoutAHashAreEvaluatedEveryTime) {
    PartEvaluationService service;
    const PartV1_0 part = withHeight(Primitives::cube(10), std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(part.computeFeatureHash());
    EXPECT_NE(service.evaluate(part), service.evaluate(part));
}

TEST(PartEvaluationService, PublishesTheErrorOfAFailingPart) {
    PartV1_0 noFeatures = Primitives::cube(10);
    noFeatures.features.clear();
    PartV1_0 noProfiles = Primitives::cube(10);
    noProfiles.cache.featureProfiles.clear();
    for (const PartV1_0& part : {noFeatures, noProfiles}) {
        PartEvaluationService service;
        const std::shared_ptr<const PartEvaluation> evaluation = service.evaluate(part);
        EXPECT_EQ(service.latest(), evaluation);
        EXPECT_FALSE(evaluation->store);
        EXPECT_FALSE(evaluation->snapshot);
        ASSERT_TRUE(evaluation->error);
        // The error as the evaluation threw it, and again to whoever asks for the mesh.
        try {
            std::rethrow_exception(evaluation->error);
        } catch (const DOdi::EvaluationError& error) {
            EXPECT_EQ(evaluation->errorText(), error.what());
        }
        EXPECT_THROW(service.evaluateWithMesh(part), DOdi::EvaluationError);
        // Mended, the part is served its solid, not the failure.
        const std::shared_ptr<const PartEvaluation> mended = service.evaluate(Primitives::cube(10));
        EXPECT_TRUE(mended->store && mended->snapshot && !mended->error);
        EXPECT_EQ(mended->errorText(), "");
    }
}

TEST(PartEvaluationService, AChangedPartIsNeverServedTheMeshOfWhatItWas) {
    PartEvaluationService service;
    const PartV1_0 low = Primitives::cube(10);
    const PartV1_0 high = withHeight(low, 20);
    const std::shared_ptr<const PartEvaluation> first = service.evaluateWithMesh(low);
    ASSERT_TRUE(first->mesh);
    EXPECT_FLOAT_EQ(heightOf(*first->mesh), 10);
    // Made once, and published: a plain read sees it.
    EXPECT_EQ(service.evaluateWithMesh(low)->mesh, first->mesh);
    EXPECT_EQ(service.evaluate(low), service.latest());
    EXPECT_EQ(service.latest()->mesh, first->mesh);
    struct Case {
        const char* name;
        const PartV1_0* part;
        float height;
        // Asked for before (and so kept with its mesh).
        bool kept;
    };
    const Case cases[] = {{"changed", &high, 20, false}, {"changed back", &low, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const PartEvaluation> plain = service.evaluate(*c.part);
        EXPECT_EQ(plain->mesh != nullptr, c.kept);
        if (c.kept) {
            EXPECT_EQ(plain->mesh, first->mesh);
        }
        const std::shared_ptr<const PartEvaluation> meshed = service.evaluateWithMesh(*c.part);
        EXPECT_EQ(meshed->snapshot, plain->snapshot);
        EXPECT_FLOAT_EQ(heightOf(*meshed->mesh), c.height);
    }
}

TEST(PartEvaluationService, KeepsTheEvaluationsOfThePartsLastAskedFor) {
    std::map<std::string, int> evaluated;
    PartEvaluationService service([&](PartEvaluationService::Work work, const PartV1_0& part) {
        if (work == PartEvaluationService::Work::evaluation) ++evaluated[part.name];
    });
    constexpr std::size_t kept = PartEvaluationService::keptEvaluations;
    std::vector<PartV1_0> parts;
    for (std::size_t index = 0; index <= kept; ++index) {
        parts.push_back(withHeight(Primitives::cube(10), 10 + static_cast<double>(index)));
        parts.back().name = std::to_string(index);
    }
    const auto part = [&](std::size_t index) -> const PartV1_0& { return parts[index]; };
    const auto total = [&] {
        int sum = 0;
        for (const auto& [name, count] : evaluated) sum += count;
        return sum;
    };
    for (std::size_t index = 0; index < kept; ++index) service.evaluate(part(index));
    EXPECT_EQ(total(), static_cast<int>(kept));
    // Asked again, last first: nothing is evaluated, and the one asked for is the latest.
    for (std::size_t index = kept; index-- > 0;) {
        const std::shared_ptr<const PartEvaluation> again = service.evaluate(part(index));
        EXPECT_EQ(service.latest(), again);
    }
    EXPECT_EQ(total(), static_cast<int>(kept));
    // One more part lets go of the one asked for longest ago, the last.
    service.evaluate(part(kept));
    for (std::size_t index = 0; index + 1 < kept; ++index) service.evaluate(part(index));
    EXPECT_EQ(total(), static_cast<int>(kept) + 1);
    service.evaluate(part(kept - 1));
    EXPECT_EQ(evaluated[std::to_string(kept - 1)], 2);
    EXPECT_EQ(total(), static_cast<int>(kept) + 2);
}

TEST(PartEvaluationService, CallersAskingAtOnceShareOneEvaluation) {
    constexpr int callers = 4;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        PartEvaluationService service;
        const PartV1_0 part = withHeight(Primitives::cube(10), 10 + round);
        std::vector<std::shared_ptr<const PartEvaluation>> answers(callers);
        std::barrier start(callers);
        {
            std::vector<std::jthread> threads;
            for (int caller = 0; caller < callers; ++caller) {
                threads.emplace_back([&, caller] {
                    start.arrive_and_wait();
                    answers[caller] = service.evaluate(part);
                });
            }
        }
        for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
        EXPECT_EQ(service.latest(), answers[0]);
    }
}

TEST(PartEvaluationService, StoredGeometryIsServedWithoutEvaluating) {
    const PartV1_0 cube = Primitives::cube(10);
    const std::shared_ptr<const PartEvaluation> made = PartEvaluationService().evaluateWithMesh(cube);
    struct Case {
        const char* name;
        std::optional<DOdi::FeatureHash> storedFor;
        bool withMesh;
        bool served;
    };
    const Case cases[] = {
        {"B-rep and mesh stored for these features", cube.computeFeatureHash(), true, true},
        {"the B-rep alone stored", cube.computeFeatureHash(), false, true},
        // What a file brings from before its features changed is no answer.
        {"stored for other features", withHeight(cube, 20).computeFeatureHash(), true, false},
        {"stored without a hash", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartV1_0 part = cube;
        part.cache.storeGeometry(made->snapshot, c.withMesh ? made->mesh : nullptr, c.storedFor);
        PartEvaluationService service;
        const std::shared_ptr<const PartEvaluation> evaluation = service.evaluate(part);
        EXPECT_EQ(evaluation->snapshot == made->snapshot, c.served);
        EXPECT_EQ(evaluation->mesh == made->mesh, c.served && c.withMesh);
        EXPECT_EQ(service.latest(), evaluation);
        // The overlay counts shapes in the store, the export tessellates it: both as from an
        // evaluation. A stored B-rep keeps its face ids, so its meshes are the stored one exactly;
        // an evaluation names its faces afresh, and its triangles come in another order.
        const auto sameMesh = [&](const Mesh& mesh) {
            if (c.served) {
                EXPECT_EQ(mesh.indices, made->mesh->indices);
            }
            EXPECT_EQ(mesh.indices.size(), made->mesh->indices.size());
        };
        ASSERT_TRUE(evaluation->store);
        EXPECT_EQ(evaluation->store->shapeCount(), made->store->shapeCount());
        sameMesh(Triangulation::triangulateForExport(*evaluation->store, Triangulation::Options::defaultOptions()));
        // The mesh a stored B-rep lacks is made over it, once.
        const std::shared_ptr<const PartEvaluation> meshed = service.evaluateWithMesh(part);
        EXPECT_EQ(meshed->snapshot, evaluation->snapshot);
        sameMesh(*meshed->mesh);
        EXPECT_EQ(service.evaluateWithMesh(part)->mesh, meshed->mesh);
    }
}

TEST(PartEvaluationService, ACancelledRequestLeavesTheLatestResultAsItWas) {
    const PartV1_0 low = Primitives::cube(10);
    const PartV1_0 high = withHeight(low, 20);
    CancellationToken cancelled;
    cancelled.cancel();
    struct Case {
        const char* name;
        // What was asked before, without cancellation: the part the latest result is of.
        const PartV1_0* published;
        std::function<void(PartEvaluationService&)> cancelledRequest;
    };
    const Case cases[] = {
        {"a changed part's evaluation", &low, [&](PartEvaluationService& service) { service.evaluate(high, cancelled); }},
        {"a changed part's mesh", &high,
         [&](PartEvaluationService& service) { service.withStandardMesh(service.latest(), cancelled); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartEvaluationService service;
        service.evaluateWithMesh(low);
        service.evaluate(*c.published);
        const std::shared_ptr<const PartEvaluation> before = service.latest();
        EXPECT_THROW(c.cancelledRequest(service), CancellationError);
        EXPECT_EQ(service.latest(), before);
        EXPECT_FALSE(before->error);
        EXPECT_EQ(service.evaluate(*c.published), before);
    }
}

// Holds the service's work on the part of one name where its hook reports it, until released.
class HeldWork {
public:
    explicit HeldWork(std::string name) : name_(std::move(name)) {}
    PartEvaluationService::WorkHook hook() {
        return [this](PartEvaluationService::Work, const PartV1_0& part) {
            if (part.name != name_ || arrived_.exchange(true)) return;
            arrival_.count_down();
            release_.wait();
        };
    }
    void waitForArrival() { arrival_.wait(); }
    void release() { release_.count_down(); }

private:
    const std::string name_;
    std::atomic<bool> arrived_{false};
    std::latch arrival_{1};
    std::latch release_{1};
};

TEST(PartEvaluationService, ReadersAreAnsweredWhileAPartIsMade) {
    PartV1_0 plain = withHeight(Primitives::cube(10), 20);
    plain.name = "Held";
    PartV1_0 stored = plain;
    const std::shared_ptr<const PartEvaluation> made = PartEvaluationService().evaluateWithMesh(plain);
    stored.cache.storeGeometry(made->snapshot, made->mesh, plain.computeFeatureHash());
    // Published before the held work begins, and asked for by a later request while it is held.
    const PartV1_0 shown = Primitives::cube(10);
    const PartV1_0 other = withHeight(shown, 30);
    enum class Meanwhile { nothing, heldRequestCancelled, laterRequestPublished };
    for (const PartV1_0* held : {&plain, &stored}) {
        for (const Meanwhile meanwhile :
             {Meanwhile::nothing, Meanwhile::heldRequestCancelled, Meanwhile::laterRequestPublished}) {
            SCOPED_TRACE(std::string(held == &plain ? "evaluated" : "stored geometry") + ", meanwhile " +
                         std::to_string(static_cast<int>(meanwhile)));
            HeldWork work("Held");
            PartEvaluationService service(work.hook());
            const std::shared_ptr<const PartEvaluation> before = service.evaluate(shown);
            CancellationToken token;
            auto making = std::async(std::launch::async, [&] { return service.evaluate(*held, token); });
            work.waitForArrival();
            // The main thread's reads go on while the part is made.
            auto reading = std::async(std::launch::async, [&]() -> std::shared_ptr<const PartEvaluation> {
                EXPECT_EQ(service.latest(), before);
                EXPECT_EQ(service.evaluate(shown), before);
                return meanwhile == Meanwhile::laterRequestPublished ? service.evaluate(other) : nullptr;
            });
            // A guard against a reader held for good, no measure: it is answered at once or never.
            EXPECT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            if (meanwhile == Meanwhile::heldRequestCancelled) token.cancel();
            work.release();
            const std::shared_ptr<const PartEvaluation> later = reading.get();
            if (meanwhile == Meanwhile::heldRequestCancelled) {
                EXPECT_THROW(making.get(), CancellationError);
                EXPECT_EQ(service.latest(), before);
                continue;
            }
            const std::shared_ptr<const PartEvaluation> result = making.get();
            EXPECT_TRUE(result->store);
            EXPECT_EQ(result->snapshot == made->snapshot, held == &stored);
            // Begun before the later request, it does not displace that one's result.
            EXPECT_EQ(service.latest(), meanwhile == Meanwhile::laterRequestPublished ? later : result);
        }
    }
}

// Every publication reaches published() on the main thread's turn, never before, in order: what
// the main thread follows ends as the latest result, the evaluation and then its mesh, whatever
// threads published them; a follower is told of each. Without an executor nothing is published.
TEST(PartEvaluationService, PublicationsReachTheMainThreadInOrder) {
    const auto main = std::make_shared<ManualExecutor>();
    PartEvaluationService service(
        PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget, main, nullptr});
    int told = 0;
    std::function<void()> follow = [&] {
        withTracking([&] { (void)service.published().get(); }, [&] {
            ++told;
            follow();
        });
    };
    follow();
    const PartV1_0 low = Primitives::cube(10);
    const std::shared_ptr<const PartEvaluation> evaluated = service.evaluate(low);
    EXPECT_FALSE(service.published().get());
    main->runReady();
    EXPECT_EQ(service.published().get(), evaluated);
    const std::shared_ptr<const PartEvaluation> meshed = service.withStandardMesh(evaluated);
    EXPECT_EQ(service.published().get(), evaluated);
    main->runReady();
    EXPECT_EQ(service.published().get(), meshed);
    EXPECT_EQ(told, 2);
    // Four parts published from four threads before the main thread's turn: it ends at the latest.
    {
        std::vector<std::jthread> threads;
        for (int k = 1; k <= 4; ++k)
            threads.emplace_back([&service, k] { service.evaluate(withHeight(Primitives::cube(10), 10 + k)); });
    }
    main->runReady();
    EXPECT_EQ(service.published().get(), service.latest());

    PartEvaluationService alone;
    alone.evaluateWithMesh(low);
    EXPECT_FALSE(alone.published().get());
}

// What the main thread asks when it must not wait (the test overlay): an evaluation not ready is
// asked for on the pool, once however often it is asked meanwhile, and the caller goes on while it
// is held there; its publication tells the main thread, and from then on it is ready. Nothing is
// evaluated on the asking thread, and features without a hash are never asked for.
TEST(PartEvaluationService, ReadyOrLaterAsksThePoolOnceAndNeverWaits) {
    PartV1_0 part = withHeight(Primitives::cube(10), 20);
    part.name = "Held";
    HeldWork work("Held");
    const PartEvaluationService::WorkHook held = work.hook();
    std::atomic<int> evaluations{0};
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    WorkerPool pool(2);
    const auto main = std::make_shared<ManualExecutor>();
    PartEvaluationService service(PartEvaluationService::Settings{
        [&](PartEvaluationService::Work kind, const PartV1_0& asked) {
            ++evaluations;
            if (std::this_thread::get_id() == caller) onCaller = true;
            held(kind, asked);
        },
        PartEvaluationService::defaultCheckpointRecordBudget, main, &pool});
    EXPECT_FALSE(service.readyOrLater(part));
    work.waitForArrival();
    EXPECT_FALSE(service.readyOrLater(part));
    EXPECT_FALSE(service.published().get());
    work.release();
    ASSERT_TRUE(main->runUntil([&] { return service.published().get() != nullptr; }, std::chrono::seconds(60)));
    const std::shared_ptr<const PartEvaluation> ready = service.readyOrLater(part);
    ASSERT_TRUE(ready && ready->store);
    EXPECT_EQ(ready, service.published().get());
    EXPECT_EQ(evaluations.load(), 1);
    EXPECT_FALSE(onCaller.load());

    PartV1_0 unhashable = part;
    unhashable.features[1].extrude()->height = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(service.readyOrLater(unhashable));
    EXPECT_FALSE(service.readyOrLater(unhashable));
    EXPECT_EQ(evaluations.load(), 1);
}

// The token reaches the evaluation itself: cancelled once the evaluation has begun, it stops at the
// next feature, before making any (so it leaves no checkpoint), instead of making the whole part
// for nobody.
TEST(PartEvaluationService, ACancelledEvaluationStopsBeforeItsNextFeature) {
    PartV1_0 part = Primitives::cube(10);
    part.name = "Held";
    HeldWork work("Held");
    PartEvaluationService service(work.hook());
    CancellationToken token;
    auto making = std::async(std::launch::async, [&] { return service.evaluate(part, token); });
    work.waitForArrival();
    token.cancel();
    work.release();
    EXPECT_THROW(making.get(), CancellationError);
    EXPECT_EQ(service.keptCheckpoints().count, 0U);
    EXPECT_FALSE(service.latest());
    // Asked again, it is made whole.
    EXPECT_TRUE(service.evaluate(part)->store);
    EXPECT_GT(service.keptCheckpoints().count, 0U);
}

// The caller making an evaluation is cancelled while another waits for the same features: the
// evaluation stops for the one that asked first, and the one still waiting is answered all the same
// (made again, and published), never told of a cancellation that was not its own.
TEST(PartEvaluationService, AWaiterOutlivesTheCancellationOfTheCallerItWaitedFor) {
    PartV1_0 part = withHeight(Primitives::cube(10), 20);
    part.name = "Held";
    std::atomic<int> evaluations{0};
    HeldWork work("Held");
    const PartEvaluationService::WorkHook held = work.hook();
    PartEvaluationService service([&](PartEvaluationService::Work kind, const PartV1_0& asked) {
        ++evaluations;
        held(kind, asked);
    });
    CancellationToken first;
    auto making = std::async(std::launch::async, [&] { return service.evaluate(part, first); });
    work.waitForArrival();
    auto waiting = std::async(std::launch::async, [&] { return service.evaluate(part); });
    // The waiter is on its way to the evaluation under way; it finds it there or, if it comes late,
    // after the cancelled one has gone, and makes its own either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first.cancel();
    work.release();
    EXPECT_THROW(making.get(), CancellationError);
    const std::shared_ptr<const PartEvaluation> answer = waiting.get();
    ASSERT_TRUE(answer->store);
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(service.latest(), answer);
    EXPECT_EQ(evaluations.load(), 2);
}

}  // namespace
}  // namespace zintrel
