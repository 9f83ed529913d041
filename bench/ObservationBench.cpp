// Telling observable state's readers of a change: one write heard by 100 observers, an equal write
// that nobody hears, and one write that fires 100 trackings which track again (views re-syncing).
#include <benchmark/benchmark.h>

#include <functional>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {
namespace {

constexpr int subscribers = 100;

// Argument 1: every write changes the value and is heard; 0: every write is equal and heard by none.
void BM_WriteToObservers(benchmark::State& state) {
    const long step = state.range(0);
    ObservableProperty<long> property(0);
    long heard = 0;
    for (int i = 0; i < subscribers; ++i) property.observe([&heard](const long& value) { heard += value; });
    long value = 0;
    for (auto _ : state) property.set(value += step);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_WriteToObservers)->Arg(1)->Arg(0);

void BM_ChangeToTrackings(benchmark::State& state) {
    ObservableProperty<long> property(0);
    long heard = 0;
    std::function<void()> track = [&] { heard += withTracking([&] { return property.get(); }, [&] { track(); }); };
    for (int i = 0; i < subscribers; ++i) track();
    long value = 0;
    for (auto _ : state) property.set(++value);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_ChangeToTrackings);

}  // namespace
}  // namespace zintrel
