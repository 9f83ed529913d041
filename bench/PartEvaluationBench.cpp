// The window's part evaluation on a plate cut by n holes one after another (each hole its own
// sketch and subtraction, as a user drills them): opening the part (a service that has evaluated
// nothing, the evaluation and the standard mesh), editing the last hole (its depth changed, the
// evaluation and then the mesh; the evaluation alone as a counter), editing the first hole, and
// dragging the last hole's depth: ticks that come faster than an evaluation, each request cancelled
// by the next tick as a slider's refresh is, with the latency of every published result from its
// tick and the time each superseded request took to end after it was cancelled.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Support/BenchmarkRun.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A 10 mm plate cut by `holes` holes of radius 2 on a 10 mm grid, each drilled by its own sketch
// and subtraction, the last one `lastDepth` deep.
DOdi::PartV1_0 holesPart(int holes, double lastDepth = 10) {
    const int perRow = 10;
    const int rows = (holes + perRow - 1) / perRow;
    std::string text = "Document(\"Holes\") {\n  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (" +
                       formatDouble(5.0 * perRow) + ", " + formatDouble(5.0 * rows) + "), width: " +
                       formatDouble(10.0 * perRow) + ", height: " + formatDouble(10.0 * rows) +
                       ")\n  }\n  .extrude(\"Plate\", height: 10)\n";
    for (int i = 0; i < holes; ++i) {
        const std::string name = "Hole " + std::to_string(i + 1);
        const double depth = i + 1 == holes ? lastDepth : 10;
        text += "  Sketch(\"" + name + "\", plane: .xy.offset(by: 10)) {\n    Circle(center: (" +
                formatDouble(10.0 * (i % perRow) + 5) + ", " + formatDouble(10.0 * (i / perRow) + 5) +
                "), radius: 2)\n  }\n  .extrude(\"" + name + "\", height: " + formatDouble(-depth) +
                ", operation: .subtract)\n";
    }
    return DSLPRepParser::parseDocument(text + "}");
}

// The part with the height of its `index`-th extrude (counting from 0) set.
DOdi::PartV1_0 withExtrudeHeight(DOdi::PartV1_0 part, std::size_t index, double height) {
    std::size_t seen = 0;
    for (DOdi::Feature& feature : part.features) {
        if (DOdi::Extrude* extrude = feature.extrude(); extrude != nullptr && seen++ == index) {
            extrude->height = height;
            break;
        }
    }
    return part;
}

// A depth between 4 and 9 mm that differs at every step, so that nothing kept is served.
double depthAt(int64_t step) { return 4 + static_cast<double>(step % 5000) * 1e-3; }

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
            bool completed = false;
            std::thread thread;
        };
        std::vector<Request> requests(static_cast<std::size_t>(ticks));
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(interval);
                requests[i - 1].cancelled = Clock::now();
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
            });
        }
        for (Request& request : requests) request.thread.join();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Request& request = requests[i];
            if (i + 1 < requests.size() && request.ended > request.cancelled) {
                const double late = millisecondsBetween(request.cancelled, request.ended);
                worstSuperseded = std::max(worstSuperseded, late);
                totalSuperseded += late;
                ++superseded;
            } else if (request.completed) {
                worstPublished = std::max(worstPublished, millisecondsBetween(request.tick, request.ended));
                ++published;
            }
        }
    }
    state.counters["superseded_worst_ms"] = worstSuperseded;
    state.counters["superseded_mean_ms"] = superseded > 0 ? totalSuperseded / superseded : 0;
    state.counters["published_worst_ms"] = worstPublished;
    state.counters["published"] = published;
    state.counters["superseded"] = superseded;
}
BENCHMARK(BM_DragLastHoleDepth)
    ->ArgNames({"holes", "interval_ms"})
    ->Args({10, 5})
    ->Args({100, 5})
    ->Args({100, 30})
    ->Iterations(bench::iterations(3))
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
