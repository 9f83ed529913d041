#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {
namespace {

// Counts what a property tells: observers before and after, trackings fired, change-observer runs.
template <class T>
struct Counted {
    ObservableProperty<T> property;
    int before = 0;
    int after = 0;
    int observerRuns = 0;
    int trackingFires = 0;

    Counted(T initial, NotifyPolicy policy) : property(std::move(initial), policy, [this] { ++observerRuns; }) {
        property.observeWillChange([this](const T&) { ++before; });
        property.observe([this](const T&) { ++after; });
        track();
    }
    void track() {
        withTracking([this] { return property.get(); }, [this] { ++trackingFires; });
    }
};

struct Tally {
    int notified;  // before and after each counted once per write
    int observerRuns;
    int trackingFires;
};

template <class T>
Tally tallyOf(T initial, NotifyPolicy policy, const std::function<void(ObservableProperty<T>&)>& write) {
    Counted<T> counted(std::move(initial), policy);
    write(counted.property);
    EXPECT_EQ(counted.before, counted.after) << "every notification has a before and an after";
    return {counted.after, counted.observerRuns, counted.trackingFires};
}

void expectTally(const Tally& actual, const Tally& expected, const std::string& what) {
    EXPECT_EQ(actual.notified, expected.notified) << what;
    EXPECT_EQ(actual.observerRuns, expected.observerRuns) << what;
    EXPECT_EQ(actual.trackingFires, expected.trackingFires) << what;
}

// The kinds of state a view model holds: flags, counters and texts notify only on change;
// references, callbacks and maps on every write; every in-place change notifies; the change
// observer runs after every write.
TEST(ObservationRule, PropertyKindsTimesEqualNewAndInPlaceWrites) {
    using Map = std::map<int, std::string>;
    using Callback = std::function<void()>;
    const auto shared = std::make_shared<int>(1);

    // Equal value.
    expectTally(tallyOf<bool>(true, NotifyPolicy::onChange, [](auto& p) { p.set(true); }), {0, 1, 0}, "flag equal");
    expectTally(tallyOf<long>(7, NotifyPolicy::onChange, [](auto& p) { p.set(7); }), {0, 1, 0}, "counter equal");
    expectTally(tallyOf<std::string>("a", NotifyPolicy::onChange, [](auto& p) { p.set("a"); }), {0, 1, 0},
                "text equal");
    expectTally(tallyOf<std::shared_ptr<int>>(shared, NotifyPolicy::onEveryWrite, [&](auto& p) { p.set(shared); }),
                {1, 1, 1}, "reference equal");
    expectTally(tallyOf<Map>({{1, "x"}}, NotifyPolicy::onEveryWrite, [](auto& p) { p.set(Map{{1, "x"}}); }),
                {1, 1, 1}, "map equal");
    // Callbacks have no ==: they notify whatever the policy.
    expectTally(tallyOf<Callback>(nullptr, NotifyPolicy::onChange, [](auto& p) { p.set(nullptr); }), {1, 1, 1},
                "callback");

    // New value.
    expectTally(tallyOf<bool>(true, NotifyPolicy::onChange, [](auto& p) { p.set(false); }), {1, 1, 1}, "flag new");
    expectTally(tallyOf<std::string>("a", NotifyPolicy::onChange, [](auto& p) { p.set("b"); }), {1, 1, 1}, "text new");
    expectTally(tallyOf<Map>({}, NotifyPolicy::onEveryWrite, [](auto& p) { p.set(Map{{2, "y"}}); }), {1, 1, 1},
                "map new");

    // In place, even when nothing changes.
    expectTally(tallyOf<long>(7, NotifyPolicy::onChange, [](auto& p) { p.modify([](long&) {}); }), {1, 1, 1},
                "counter in place, unchanged");
    expectTally(tallyOf<Map>({}, NotifyPolicy::onEveryWrite, [](auto& p) { p.modify([](Map& m) { m[3] = "z"; }); }),
                {1, 1, 1}, "map insertion");

    // Three writes: the tracking fires once, at the first notifying one.
    expectTally(tallyOf<long>(0, NotifyPolicy::onChange,
                              [](auto& p) {
                                  p.set(0);
                                  p.set(1);
                                  p.modify([](long& v) { ++v; });
                              }),
                {2, 3, 1}, "three writes");
}

TEST(ObservationRule, ObserversHearTheOldValueBeforeAndTheNewAfterTheChangeObserverLast) {
    std::vector<std::string> log;
    ObservableProperty<int> property(1, NotifyPolicy::onChange, nullptr);
    property.setChangeObserver([&] { log.push_back("changed:" + std::to_string(property.untracked())); });
    property.observeWillChange([&](const int& v) { log.push_back("will:" + std::to_string(v)); });
    property.observe([&](const int& v) { log.push_back("did:" + std::to_string(v)); });
    withTracking([&] { property.get(); }, [&] { log.push_back("tracked:" + std::to_string(property.untracked())); });
    property.set(2);
    property.set(2);
    EXPECT_EQ(log, (std::vector<std::string>{"will:1", "did:2", "tracked:2", "changed:2", "changed:2"}));
}

// A derived value (a getter over several properties) is tracked through its parts; the tracking
// fires once whichever part changes first, and reads after a nested tracking count for both.
TEST(WithTracking, FollowsReadsThroughGettersAndNestedTrackingsOnce) {
    ObservableProperty<bool> readOnly(false);
    ObservableProperty<bool> dirty(false);
    ObservableProperty<int> unrelated(0);
    const auto status = [&] { return readOnly.get() ? "readOnly" : dirty.get() ? "notSaved" : "saved"; };

    int outerFires = 0;
    int innerFires = 0;
    const std::string shown = withTracking(
        [&] {
            std::string text = status();
            withTracking([&] { return unrelated.get(); }, [&] { ++innerFires; });
            return text;
        },
        [&] { ++outerFires; });
    EXPECT_EQ(shown, "saved");
    dirty.set(true);
    readOnly.set(true);
    unrelated.set(5);
    EXPECT_EQ(outerFires, 1);
    EXPECT_EQ(innerFires, 1);

    // Outside any tracking, reads register nothing.
    status();
    dirty.set(false);
    EXPECT_EQ(outerFires, 1);

    // A read that throws registers nothing.
    EXPECT_THROW(withTracking([&]() -> int { dirty.get(); throw std::runtime_error("x"); }, [&] { ++outerFires; }),
                 std::runtime_error);
    dirty.set(true);
    EXPECT_EQ(outerFires, 1);
}

// A view re-runs its read inside onChange; every change reaches it exactly once, and a property
// destroyed while tracked takes its registration with it.
TEST(WithTracking, ReTrackingFromOnChangeFollowsEveryChangeAndSurvivesDestroyedProperties) {
    ObservableProperty<int> value(0);
    std::vector<int> seen;
    std::function<void()> sync = [&] { seen.push_back(withTracking([&] { return value.get(); }, [&] { sync(); })); };
    sync();
    for (int i = 1; i <= 3; ++i) value.set(i);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));

    int fires = 0;
    auto doomed = std::make_unique<ObservableProperty<int>>(0);
    withTracking([&] { return doomed->get() + value.get(); }, [&] { ++fires; });
    doomed.reset();
    value.set(10);
    EXPECT_EQ(fires, 1);
}

// Observers and change observers may re-enter: write the property, subscribe, unsubscribe.
TEST(ObservationRule, ReentrantObserversSeeACopiedListAndTheLatestValue) {
    ObservableProperty<int> property(0);
    std::vector<std::string> log;
    ObservableProperty<int>::ObserverId victim = 0;
    property.observe([&](const int& v) {
        log.push_back("a" + std::to_string(v));
        property.removeObserver(victim);
        property.observe([&](const int& w) { log.push_back("late" + std::to_string(w)); });
    });
    victim = property.observe([&](const int& v) { log.push_back("victim" + std::to_string(v)); });
    property.setChangeObserver([&] {
        if (property.untracked() < 2) property.set(property.untracked() + 1);
    });
    property.set(1);
    // set(1): a1, change observer writes 2: a2 and late2 (added during the first notification).
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "late2"}));
    EXPECT_EQ(property.untracked(), 2);
}

}  // namespace
}  // namespace zintrel
