// The document scene's test bench: a renderer scene on lavapipe, a recording data source handing
// out a part evaluation service as the hub does, a worker pool of the test's own, a clock the test
// moves, and gates that hold refresh passes at their checkpoints.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "Support/RecordingDataSource.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::test {

// Holds passes at chosen checkpoints until opened. Every arrival is noted, held or not.
class CheckpointGate {
public:
    using Point = std::pair<TriangulationQuality, RefreshCheckpoint>;

    // Passes of these qualities (all when empty) wait at `checkpoint` while the gate is closed.
    void hold(RefreshCheckpoint checkpoint, std::set<TriangulationQuality> qualities = {});
    void open();
    // Passes arriving from now on go through; those already held stay held until open().
    void stopHoldingNewArrivals();
    // Runs `fault` (which may throw) when a pass of that quality reaches that checkpoint.
    void failAt(TriangulationQuality quality, RefreshCheckpoint checkpoint, std::function<void()> fault);
    CheckpointHook hook();
    // Waits until `count` passes have arrived at the checkpoint; false after the timeout.
    bool waitForArrivals(RefreshCheckpoint checkpoint, int count, std::chrono::seconds timeout = std::chrono::seconds(60));
    int arrivals(RefreshCheckpoint checkpoint) const;
    int arrivals(RefreshCheckpoint checkpoint, TriangulationQuality quality) const;

private:
    void arrive(TriangulationQuality quality, RefreshCheckpoint checkpoint);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<RefreshCheckpoint> held_;
    std::set<TriangulationQuality> heldQualities_;
    bool open_ = true;
    std::vector<Point> arrivals_;
    std::optional<Point> faultAt_;
    std::function<void()> fault_;
};

// A wall clock the test moves; safe to read from the passes' threads.
class TestClock {
public:
    Clock clock() {
        return [this] { return Date(seconds_.load()); };
    }
    void advance(double seconds) { seconds_.store(seconds_.load() + seconds); }

private:
    std::atomic<double> seconds_{800'000'000};
};

// How often the window's part evaluation evaluated each part (by name), as its hook reports it.
// Safe from any thread.
class EvaluationLog {
public:
    PartEvaluationService::WorkHook hook();
    std::map<std::string, int> evaluated() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> evaluated_;
};

struct DocumentSceneBench {
    LogCapture log;
    EvaluationLog evaluationLog;
    std::shared_ptr<HeadlessRenderHelper> helper;
    std::shared_ptr<VulkanScene> renderer;
    std::shared_ptr<RecordingDataSource> source;
    // Room for a held refresh (its task and passes) and a second one beside it.
    WorkerPool pool{6};
    // The source's part evaluator, reporting to evaluationLog and running its displays on `pool`.
    std::shared_ptr<PartEvaluationService> evaluations = std::make_shared<PartEvaluationService>(
        PartEvaluationService::Settings{evaluationLog.hook(), PartEvaluationService::defaultCheckpointRecordBudget,
                                        nullptr, &pool});
    CheckpointGate gate;
    TestClock time;
    std::shared_ptr<VulkanDocumentScene> scene;
    // The scene's processing as a view following it is told of it.
    std::optional<ValueFollower<bool>> processing;

    explicit DocumentSceneBench(std::optional<DOdi::PartV1_0> part, std::vector<TriangulationQuality> passes = standardPasses());
    ~DocumentSceneBench();

    // Frames (the scene's update) until `done` holds; false after a minute.
    bool pumpUntil(const std::function<bool()>& done);
    // Frames until the refresh task and the passes it held until the part showed have finished and
    // their last result was taken.
    bool pumpUntilSettled();
    std::vector<std::string> linesStartingWith(std::string_view prefix) const;
};

// The mesh shown by the scene's part entity, or nothing.
std::optional<Mesh> shownMesh(const DocumentSceneBench& bench);

// Makes the source an assembly document holding `assembly`, flattened as the hub flattens it, and
// flattened again whenever an assembly is stored.
void holdAssembly(RecordingDataSource& source, DOdi::Assembly assembly);
// The built-in wheel-axle assembly (the axle first, the wheel 15 along x).
DOdi::Assembly wheelAxle();

// A named scene of the render tool drawn at 320 x 240 after the events (in its text form) were
// replayed; none, with a test failure, when it could not be drawn.
std::shared_ptr<const ReadbackFrame> drawDocumentScene(std::string_view name, std::string_view events,
                                                       const std::optional<std::string>& scope = std::nullopt);
// Whether a pixel differs from the document scene's background (0.15, 0.15, 0.18).
bool covered(const ReadbackFrame& frame, uint32_t x, uint32_t y);

// The summed area of the mesh's triangles, in double precision.
double meshArea(const Mesh& mesh);

// The entity of an assembly part by its key, as the renderer holds it.
std::optional<MeshEntityData> assemblyEntity(const DocumentSceneBench& bench, const UUID& key);

}  // namespace zintrel::test
