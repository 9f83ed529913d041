// Speed of the sketch editor on the shared 200-segment sketch of 50 slots (solved first), in a
// view of 1000 × 500 showing 100 units of height (hit threshold 3, snap threshold 3), driven
// through its input as the sketch view drives it.
//
// - dragStep: one pointer drag event on a slot corner's handle: the move and the live solve (at
//   most 15 iterations, tolerance 1e-5). Goal: under 6 ms.
// - hitTestMiss / hitTestLastSlot: what lies under a point away from everything (every handle and
//   segment tested, then the origin) and under a point on the last slot's far line. Goal: under 50 µs.
// - findSnapTarget: the nearest of the 400 end points and the origin. Goal: under 50 µs.
// - lineToolClick: a line-tool click snapping onto a slot corner: the line, its coincidence and the
//   grading of all 201 segments. Goal: under 10 ms.
// - lineToolPointerMove: the line tool's pointer move with snapping and preview. Goal: under 0.2 ms.
// - paste100: 25 slots (100 segments, 200 constraints) pasted with their constraints. Goal: under 5 ms.
// - chainDragStep/<hold>: one pointer drag event on the far end of the 200-side chain of
//   BenchmarkSketches.hpp, held by its joints alone, loosely, half or fully, by equal sides, or made
//   of lines and tangent arcs (0-5). Goal: under 4 ms however it is held.
// - handlePress, firstDragStep: the press on the slot corner's handle, and the drag's first pointer
//   event after it (past the drag threshold), each on a fresh copy of the solved editor; the same on
//   the chain's far end (chainHandlePress/<hold>, chainFirstDragStep/<hold>). Goal for the first
//   step, as for every other: under 4 ms.
// - chainRelease/<hold>: the release that ends a drag of the chain's far end (two steps): the full
//   solve and the grading of every segment.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "BenchmarkSketches.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace {

using namespace zintrel;

// The sketch view's camera; the pointer positions below are always the view's centre, with the
// camera centred on the sketch point wanted.
class BenchScene : public SketchEditorSceneProvider {
public:
    Vec2f position{0, 0};
    Vec2f cameraPosition() const override { return position; }
    float cameraZoom() const override { return 100; }
    float cameraAspectRatio() const override { return 2; }
};

struct Setup {
    std::shared_ptr<BenchScene> scene = std::make_shared<BenchScene>();
    SketchEditor editor;

    explicit Setup(DOdi::Sketch sketch = benchmarks::slotsSketch()) : editor(std::move(sketch), scene) {
        editor.setViewSize(1000, 500);
        editor.hitThreshold = 3;
        editor.handleRadius = 1.5;
        editor.snapThreshold = 3;
        editor.constraintBridge.emplace(ConstraintSolver());
        editor.solveConstraints();
    }
    EditorAction pointAt(Vec2d p) {
        scene->position = {static_cast<float>(p.x), static_cast<float>(p.y)};
        return editor.handleInput(InputEvent::PointerMove{500, 250});
    }
    EditorAction pressAt(Vec2d p) {
        scene->position = {static_cast<float>(p.x), static_cast<float>(p.y)};
        return editor.handleInput(InputEvent::PointerDown{500, 250, PointerButton::left, KeyModifiers::none, 1});
    }
};

// The corner of slot 24 (mid-sketch) where its first line starts.
constexpr std::size_t draggedSegment = 96;

// Pointer drag events back and forth on the handle at `handle`, past the drag threshold first.
void dragHandle(benchmark::State& state, Setup& s, Vec2d handle) {
    s.pressAt(handle);
    s.editor.handleInput(InputEvent::PointerDrag{10, 0, PointerButton::left});  // past the drag threshold
    float direction = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.editor.handleInput(InputEvent::PointerDrag{5 * direction, 2.5f * direction, PointerButton::left}));
        direction = -direction;
    }
    s.editor.handleInput(InputEvent::PointerUp{500, 250, PointerButton::left});
}

void dragStep(benchmark::State& state) {
    Setup s;
    dragHandle(state, s, s.editor.sketch.segments()[draggedSegment].start());
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond);

void hitTestMiss(benchmark::State& state) {
    const Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(s.editor.hitTest({-40, -40}));
}
BENCHMARK(hitTestMiss)->Unit(benchmark::kMicrosecond);

void hitTestLastSlot(benchmark::State& state) {
    Setup s;
    const DOdi::ProfileSegment& line = s.editor.sketch.segments()[198];
    const Vec2d onLine = (line.start() + line.end()) / 2.0;
    for (auto _ : state) benchmark::DoNotOptimize(s.editor.hitTest(onLine));
}
BENCHMARK(hitTestLastSlot)->Unit(benchmark::kMicrosecond);

void findSnapTarget(benchmark::State& state) {
    const Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(s.editor.findSnapTarget({271, 81}));
}
BENCHMARK(findSnapTarget)->Unit(benchmark::kMicrosecond);

void lineToolClick(benchmark::State& state) {
    Setup base;
    base.editor.setMode(SketchEditorMode::drawLine());
    base.pressAt({-40, -40});  // the first point, on empty space
    const Vec2d corner = base.editor.sketch.segments()[draggedSegment].start();
    base.scene->position = {static_cast<float>(corner.x), static_cast<float>(corner.y)};
    for (auto _ : state) {
        state.PauseTiming();
        SketchEditor editor = base.editor;  // shares base's camera
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            editor.handleInput(InputEvent::PointerDown{500, 250, PointerButton::left, KeyModifiers::none, 1}));
    }
}
BENCHMARK(lineToolClick)->Unit(benchmark::kMillisecond);

void lineToolPointerMove(benchmark::State& state) {
    Setup s;
    s.editor.setMode(SketchEditorMode::drawLine());
    s.pressAt({-40, -40});
    const Vec2d corners[2] = {s.editor.sketch.segments()[draggedSegment].start() + Vec2d{0.5, 0.5},
                              s.editor.sketch.segments()[draggedSegment + 1].start() + Vec2d{0.5, 0.5}};
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.pointAt(corners[k]));
        k = 1 - k;
    }
}
BENCHMARK(lineToolPointerMove)->Unit(benchmark::kMicrosecond);

void paste100(benchmark::State& state) {
    Setup base;
    for (std::int64_t i = 0; i < 100; ++i) base.editor.selection.insert(SketchSelection::segment(i));
    base.editor.copySelection();
    base.pointAt({150, -60});
    for (auto _ : state) {
        state.PauseTiming();
        SketchEditor editor = base.editor;
        state.ResumeTiming();
        benchmark::DoNotOptimize(editor.pasteClipboard());
    }
}
BENCHMARK(paste100)->Unit(benchmark::kMillisecond);

void chainDragStep(benchmark::State& state) {
    Setup s(benchmarks::chainSketch(static_cast<benchmarks::ChainHold>(state.range(0))));
    dragHandle(state, s, s.editor.sketch.segments().back().end());
}
BENCHMARK(chainDragStep)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Copies of `base` pressed on `handle` (and, for firstStep, dragged past the drag threshold), the
// press or the first drag event timed.
void timeDragStart(benchmark::State& state, const Setup& base, Vec2d handle, bool firstStep) {
    base.scene->position = {static_cast<float>(handle.x), static_cast<float>(handle.y)};
    const InputEvent::PointerDown press{500, 250, PointerButton::left, KeyModifiers::none, 1};
    const InputEvent::PointerDrag step{10, 5, PointerButton::left};
    std::optional<SketchEditor> editor;  // the last copy is let go of before the next is timed
    for (auto _ : state) {
        state.PauseTiming();
        editor.reset();
        editor.emplace(base.editor);  // shares base's camera
        if (firstStep) {
            editor->handleInput(press);
            state.ResumeTiming();
            benchmark::DoNotOptimize(editor->handleInput(step));
        } else {
            state.ResumeTiming();
            benchmark::DoNotOptimize(editor->handleInput(press));
        }
    }
}

void handlePress(benchmark::State& state) {
    const Setup s;
    timeDragStart(state, s, s.editor.sketch.segments()[draggedSegment].start(), false);
}
BENCHMARK(handlePress)->Unit(benchmark::kMillisecond);

void firstDragStep(benchmark::State& state) {
    const Setup s;
    timeDragStart(state, s, s.editor.sketch.segments()[draggedSegment].start(), true);
}
BENCHMARK(firstDragStep)->Unit(benchmark::kMillisecond);

void chainHandlePress(benchmark::State& state) {
    const Setup s(benchmarks::chainSketch(static_cast<benchmarks::ChainHold>(state.range(0))));
    timeDragStart(state, s, s.editor.sketch.segments().back().end(), false);
}
BENCHMARK(chainHandlePress)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void chainFirstDragStep(benchmark::State& state) {
    const Setup s(benchmarks::chainSketch(static_cast<benchmarks::ChainHold>(state.range(0))));
    timeDragStart(state, s, s.editor.sketch.segments().back().end(), true);
}
BENCHMARK(chainFirstDragStep)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void chainRelease(benchmark::State& state) {
    const Setup base(benchmarks::chainSketch(static_cast<benchmarks::ChainHold>(state.range(0))));
    const Vec2d handle = base.editor.sketch.segments().back().end();
    base.scene->position = {static_cast<float>(handle.x), static_cast<float>(handle.y)};
    std::optional<SketchEditor> editor;
    for (auto _ : state) {
        state.PauseTiming();
        editor.reset();
        editor.emplace(base.editor);
        editor->handleInput(InputEvent::PointerDown{500, 250, PointerButton::left, KeyModifiers::none, 1});
        editor->handleInput(InputEvent::PointerDrag{10, 5, PointerButton::left});
        editor->handleInput(InputEvent::PointerDrag{10, 5, PointerButton::left});
        state.ResumeTiming();
        benchmark::DoNotOptimize(editor->handleInput(InputEvent::PointerUp{520, 260, PointerButton::left}));
    }
}
BENCHMARK(chainRelease)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
