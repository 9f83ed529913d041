// The window's part evaluation on a plate cut by n holes one after another (each hole its own
// sketch and subtraction, as a user drills them): opening the part (a service that has evaluated
// nothing, the evaluation and the standard mesh), editing the last hole (its depth changed, the
// evaluation and then the mesh; the evaluation alone as a counter), editing the first hole, and
// dragging the last hole's depth: ticks that come faster than an evaluation, each request cancelled
// by the next tick as a slider's refresh is, with the latency of every published result from its
// tick and the time (and the request thread's CPU time) each superseded request took to end after
// it was cancelled; and the same drag as the window shows it (a display per tick). Also the plate's
// tessellation at the refresh's qualities, and the heap a kept checkpoint holds per record.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "DrilledPlate.hpp"
#include "Support/BenchmarkRun.hpp"
#include "Support/CPUTime.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

using benchmarks::depthAt;
using benchmarks::withExtrudeHeight;

DOdi::PartV1_0 holesPart(int holes) { return benchmarks::drilledPlate(holes); }

void BM_OpenHolesPart(benchmark::State& state) {
    const DOdi::PartV1_0 part = holesPart(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PartEvaluationService service;
        benchmark::DoNotOptimize(service.evaluateWithMesh(part));
    }
}
BENCHMARK(BM_OpenHolesPart)->ArgName("holes")->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// An edit of the extrude at `index` (the plate is 0) in a window that has evaluated the part.
void editExtrude(benchmark::State& state, std::size_t index) {
    const int holes = static_cast<int>(state.range(0));
    const DOdi::PartV1_0 part = holesPart(holes);
    PartEvaluationService service;
    service.evaluateWithMesh(part);
    double evaluating = 0;
    int64_t step = 0;
    for (auto _ : state) {
        const DOdi::PartV1_0 edited =
            withExtrudeHeight(part, index == 0 ? 0 : index, index == 0 ? 10 + depthAt(step) : -depthAt(step));
        ++step;
        const Clock::time_point start = Clock::now();
        const std::shared_ptr<const PartEvaluation> evaluation = service.evaluate(edited);
        evaluating += millisecondsBetween(start, Clock::now());
        benchmark::DoNotOptimize(service.withStandardMesh(evaluation));
    }
    state.counters["evaluate_ms"] = evaluating / static_cast<double>(std::max<int64_t>(step, 1));
}

void BM_EditLastHole(benchmark::State& state) { editExtrude(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_EditLastHole)->ArgName("holes")->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_EditFirstHole(benchmark::State& state) { editExtrude(state, 1); }
BENCHMARK(BM_EditFirstHole)->ArgName("holes")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A drag of the last hole's depth: `ticks` ticks `interval_ms` apart, each a request on a thread of
// its own that the next tick cancels (the last one is never cancelled). For every request: the
// milliseconds from its cancellation to its end (superseded), or from its tick to its result
// (published).
void BM_DragLastHoleDepth(benchmark::State& state) {
    const int holes = static_cast<int>(state.range(0));
    const auto interval = std::chrono::milliseconds(state.range(1));
    const int ticks = static_cast<int>(bench::workload<int64_t>(20, 3));
    const DOdi::PartV1_0 part = holesPart(holes);
    double worstSuperseded = 0;
    double totalSuperseded = 0;
    int superseded = 0;
    double worstSupersededCPU = 0;
    double worstPublished = 0;
    int published = 0;
    int64_t step = 0;
    for (auto _ : state) {
        PartEvaluationService service;
        service.evaluateWithMesh(part);
        struct Request {
            CancellationToken token;
            Clock::time_point tick;
            Clock::time_point cancelled;
            Clock::time_point ended;
            // The request thread's CPU time when it was cancelled and when it ended: what it spent
            // after the cancellation, whatever else held the cores.
            double cpuAtCancel = 0;
            double cpuAtEnd = 0;
            bool completed = false;
            std::thread thread;
        };
        const auto threadCPU = [](std::thread& thread) {
            clockid_t clock{};
            if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0.0;
            return bench::secondsOf(clock);
        };
        std::vector<Request> requests(static_cast<std::size_t>(ticks));
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(interval);
                requests[i - 1].cancelled = Clock::now();
                requests[i - 1].cpuAtCancel = threadCPU(requests[i - 1].thread);
                requests[i - 1].token.cancel();
            }
            Request& request = requests[i];
            request.tick = Clock::now();
            const DOdi::PartV1_0 edited = withExtrudeHeight(part, static_cast<std::size_t>(holes), -depthAt(step++));
            request.thread = std::thread([&service, &request, edited] {
                try {
                    service.withStandardMesh(service.evaluate(edited, request.token), request.token);
                    request.completed = true;
                } catch (const CancellationError&) {
                }
                request.ended = Clock::now();
                request.cpuAtEnd = bench::threadCPUSeconds();
            });
        }
        for (Request& request : requests) request.thread.join();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Request& request = requests[i];
            if (i + 1 < requests.size() && request.ended > request.cancelled) {
                const double late = millisecondsBetween(request.cancelled, request.ended);
                worstSuperseded = std::max(worstSuperseded, late);
                totalSuperseded += late;
                worstSupersededCPU = std::max(worstSupersededCPU, 1000 * (request.cpuAtEnd - request.cpuAtCancel));
                ++superseded;
            } else if (request.completed) {
                worstPublished = std::max(worstPublished, millisecondsBetween(request.tick, request.ended));
                ++published;
            }
        }
    }
    state.counters["superseded_worst_ms"] = worstSuperseded;
    state.counters["superseded_mean_ms"] = superseded > 0 ? totalSuperseded / superseded : 0;
    state.counters["superseded_worst_cpu_ms"] = worstSupersededCPU;
    state.counters["published_worst_ms"] = worstPublished;
    state.counters["published"] = published;
    state.counters["superseded"] = superseded;
}
// The same drag as the window shows it: each tick a display of the edited part (its preview,
// semi-preview and standard passes), which supersedes the tick's before. For every display: the
// milliseconds from its tick to its first pass handed over (the first frame it can show) and to its
// standard pass, or, superseded while it still ran, from the next tick to its end (its task waited
// for by a thread of its own); and any pass handed over by a display after it was superseded
// (there must be none).
void BM_ShowDragLastHoleDepth(benchmark::State& state) {
    const int holes = static_cast<int>(state.range(0));
    const auto interval = std::chrono::milliseconds(state.range(1));
    const int ticks = static_cast<int>(bench::workload<int64_t>(20, 3));
    const DOdi::PartV1_0 part = holesPart(holes);
    std::vector<double> firsts, standards, supersededEnds;
    std::atomic<int> lateHandovers{0};
    int64_t step = 0;
    for (auto _ : state) {
        PartEvaluationService service;
        service.evaluateWithMesh(part);
        struct Display {
            Clock::time_point tick;
            Clock::time_point superseded;
            std::atomic<int64_t> firstNs{-1};
            std::atomic<int64_t> standardNs{-1};
            std::atomic<bool> isSuperseded{false};
            Clock::time_point ended;
            std::thread waiter;
        };
        std::vector<Display> displays(static_cast<std::size_t>(ticks));
        for (std::size_t i = 0; i < displays.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(interval);
            Display& display = displays[i];
            DisplayRequest request;
            request.parts = {{UUID(), std::make_shared<const DOdi::PartV1_0>(
                                          withExtrudeHeight(part, static_cast<std::size_t>(holes), -depthAt(step++)))}};
            request.deliver = [&display, &lateHandovers](std::size_t, DisplayedPass pass, const CancellationToken&) {
                if (display.isSuperseded.load()) ++lateHandovers;
                const int64_t at = (Clock::now() - display.tick).count();
                int64_t none = -1;
                display.firstNs.compare_exchange_strong(none, at);
                if (pass.quality == TriangulationQuality::standard) display.standardNs.store(at);
            };
            const Clock::time_point now = Clock::now();
            if (i > 0) {
                displays[i - 1].superseded = now;
                displays[i - 1].isSuperseded.store(true);
            }
            display.tick = now;
            DetachedTask task = service.show(std::move(request));
            display.waiter = std::thread([&display, task] {
                task.wait();
                display.ended = Clock::now();
            });
        }
        for (std::size_t i = 0; i < displays.size(); ++i) {
            Display& display = displays[i];
            display.waiter.join();
            const auto ms = [](int64_t ns) { return static_cast<double>(ns) / 1e6; };
            if (display.firstNs.load() >= 0) firsts.push_back(ms(display.firstNs.load()));
            if (display.standardNs.load() >= 0) standards.push_back(ms(display.standardNs.load()));
            // Superseded while it still ran: what it took to end after the next tick.
            if (i + 1 < displays.size() && display.ended > display.superseded)
                supersededEnds.push_back(millisecondsBetween(display.superseded, display.ended));
        }
    }
    const auto worst = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double value : values) sum += value;
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    state.counters["first_pass_mean_ms"] = mean(firsts);
    state.counters["first_pass_worst_ms"] = worst(firsts);
    state.counters["standard_worst_ms"] = worst(standards);
    state.counters["superseded_end_mean_ms"] = mean(supersededEnds);
    state.counters["superseded_end_worst_ms"] = worst(supersededEnds);
    state.counters["with_a_pass"] = static_cast<double>(firsts.size());
    state.counters["superseded_running"] = static_cast<double>(supersededEnds.size());
    state.counters["late_handovers"] = lateHandovers.load();
}
BENCHMARK(BM_ShowDragLastHoleDepth)
    ->ArgNames({"holes", "interval_ms"})
    ->Args({100, 16})
    ->Args({100, 50})
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DragLastHoleDepth)
    ->ArgNames({"holes", "interval_ms"})
    ->Args({10, 5})
    ->Args({100, 5})
    ->Args({100, 30})
    ->Iterations(bench::iterations(3))
    ->Unit(benchmark::kMillisecond);

// The drilled plate tessellated at the refresh's three qualities (0 preview, 1 semi-preview, 2
// standard), the part of a drag tick after its evaluation.
void BM_TessellateHolesPart(benchmark::State& state) {
    const DOdi::EvaluatedPart evaluated =
        DOdi::evaluate(holesPart(bench::workload(static_cast<int>(state.range(0)), 10)));
    const Triangulation::Options options = state.range(1) == 0   ? Triangulation::Options::preview()
                                           : state.range(1) == 1 ? Triangulation::Options::semiPreview()
                                                                 : Triangulation::Options::defaultOptions();
    const BRepSnapshot snapshot = evaluated.store->snapshot();
    for (auto _ : state) {
        const BRepDocument store(snapshot, DOdi::evaluationTolerance);
        benchmark::DoNotOptimize(Triangulation::triangulate(store, options));
    }
}
BENCHMARK(BM_TessellateHolesPart)
    ->ArgNames({"holes", "quality"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({100, 2})
    ->Unit(benchmark::kMillisecond);

// The heap a kept checkpoint holds per record of its store, roughly: the heap in use with the
// evaluated store held (its maps are what a checkpoint's first write copies) less before it, over
// its records.
void BM_CheckpointBytesPerRecord(benchmark::State& state) {
    const DOdi::PartV1_0 part = holesPart(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::size_t before = ::mallinfo2().uordblks;
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
        const std::size_t after = ::mallinfo2().uordblks;
        const std::size_t records = DOdi::EvaluationCheckpoint::of(*evaluated.store, evaluated.bodies, 1)->recordCount();
        state.counters["records"] = static_cast<double>(records);
        state.counters["bytes_per_record"] = static_cast<double>(after - before) / static_cast<double>(records);
    }
}
BENCHMARK(BM_CheckpointBytesPerRecord)->ArgName("holes")->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);


}  // namespace
}  // namespace zintrel
