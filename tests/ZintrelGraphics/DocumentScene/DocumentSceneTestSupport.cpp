/*
 * Gives the document scene tests a bench that runs real refresh passes on worker threads while the
 * test decides when they proceed and when frames happen. Passes call the gate's hook at their
 * checkpoints, where they are recorded and may block or throw; the test thread meanwhile waits for
 * arrivals or pumps frames until a condition holds. The gate and the evaluation log are shared
 * between threads, each behind its own mutex. The free functions read back what the renderer
 * shows, set up assembly documents and draw named scenes for pixel checks.
 */
#include "DocumentSceneTestSupport.hpp"

#include <array>
#include <cstdlib>
#include <thread>

#include "RenderEvents.hpp"
#include "RenderScenes.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"

namespace zintrel::test {

// Replaces any earlier hold and closes the gate again. Recorded arrivals are kept, so counts run
// over the gate's whole life, not per hold.
void CheckpointGate::hold(RefreshCheckpoint checkpoint, std::set<TriangulationQuality> qualities) {
    const std::lock_guard lock(mutex_);
    held_ = checkpoint;
    heldQualities_ = std::move(qualities);
    open_ = false;
}

// Leaves the held checkpoint set: later arrivals there pass because the gate is open, until the
// next hold() closes it.
void CheckpointGate::open() {
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

// Works because a pass compares the held checkpoint once, on arriving, while a waiting pass looks
// only at whether the gate is open.
void CheckpointGate::stopHoldingNewArrivals() {
    const std::lock_guard lock(mutex_);
    held_.reset();
}

void CheckpointGate::failAt(TriangulationQuality quality, RefreshCheckpoint checkpoint, std::function<void()> fault) {
    const std::lock_guard lock(mutex_);
    faultAt_ = Point{quality, checkpoint};
    fault_ = std::move(fault);
}

// The hook keeps a bare pointer to the gate, so the gate must outlive the passes that call it.
CheckpointHook CheckpointGate::hook() {
    return [this](TriangulationQuality quality, RefreshCheckpoint checkpoint) { arrive(quality, checkpoint); };
}

void CheckpointGate::arrive(TriangulationQuality quality, RefreshCheckpoint checkpoint) {
    std::function<void()> fault;
    {
        std::unique_lock lock(mutex_);
        arrivals_.emplace_back(quality, checkpoint);
        // Notified before blocking, so that waitForArrivals also counts passes that are about to
        // be held.
        changed_.notify_all();
        const bool heldHere =
            held_ == checkpoint && (heldQualities_.empty() || heldQualities_.contains(quality));
        if (heldHere) changed_.wait(lock, [&] { return open_; });
        // Looked up after the wait, so a fault set while the pass was held still applies. It is
        // copied out and run without the mutex, so it may throw or call the gate itself.
        if (faultAt_ == Point{quality, checkpoint}) fault = fault_;
    }
    if (fault) fault();
}

bool CheckpointGate::waitForArrivals(RefreshCheckpoint checkpoint, int count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::count_if(arrivals_.begin(), arrivals_.end(), [&](const Point& p) { return p.second == checkpoint; }) >=
               count;
    });
}

int CheckpointGate::arrivals(RefreshCheckpoint checkpoint) const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(arrivals_.begin(), arrivals_.end(), [&](const Point& p) { return p.second == checkpoint; }));
}

int CheckpointGate::arrivals(RefreshCheckpoint checkpoint, TriangulationQuality quality) const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(arrivals_.begin(), arrivals_.end(), Point{quality, checkpoint}));
}

PartEvaluationService::WorkHook EvaluationLog::hook() {
    return [this](PartEvaluationService::Work work, const DOdi::PartV1_0& part) {
        // Other kinds of work are ignored. Counts go by name, so parts sharing a name share one
        // count.
        if (work != PartEvaluationService::Work::evaluation) return;
        const std::lock_guard lock(mutex_);
        ++evaluated_[part.name];
    };
}

std::map<std::string, int> EvaluationLog::evaluated() const {
    const std::lock_guard lock(mutex_);
    return evaluated_;
}

DocumentSceneBench::DocumentSceneBench(std::optional<DOdi::PartV1_0> part, std::vector<TriangulationQuality> passes)
    : helper(std::make_shared<HeadlessRenderHelper>(sharedDevice(), 64, 48, MSAAQuality::x4)),
      renderer(std::make_shared<VulkanScene>(sharedDevice(), helper)),
      source(std::make_shared<RecordingDataSource>(std::move(part))) {
    source->evaluator = evaluations;
    VulkanDocumentScene::Settings settings;
    settings.pool = &pool;
    settings.passes = std::move(passes);
    settings.checkpointHook = gate.hook();
    settings.clock = time.clock();
    scene = std::make_shared<VulkanDocumentScene>(source, std::move(settings));
    // Comes after the scene is made, because the follower's function reads through it.
    processing.emplace([this] { return scene->isProcessing(); });
}

DocumentSceneBench::~DocumentSceneBench() {
    // The order matters: a pass still held would keep the wait below from ending. The task is
    // fetched before the scene goes, and waited for while the gate and pool its passes use still
    // exist. A test may have dropped the scene already.
    gate.open();
    const std::optional<DetachedTask> task = scene ? scene->refreshTask() : std::nullopt;
    scene.reset();
    if (task) task->wait();
    renderer->cleanup();
}

bool DocumentSceneBench::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // A frame runs before each check, so the condition is tested at least once, after an
        // update.
        scene->update();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool DocumentSceneBench::pumpUntilSettled() {
    return pumpUntil([&] {
        // The slot is looked at last: a running pass could still fill it after it was seen empty.
        // With no refresh task, only the other two conditions count.
        if (scene->refreshTask() && !scene->refreshTask()->isFinished()) return false;
        if (scene->heldPassesRunning()) return false;
        return !scene->boxes().pendingUpdate->withLock([](const std::optional<PendingMeshUpdate>& slot) {
            return slot.has_value();
        });
    });
}

std::vector<std::string> DocumentSceneBench::linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log.consoleLines()) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

std::optional<Mesh> shownMesh(const DocumentSceneBench& bench) {
    if (!bench.scene->meshEntityId()) return std::nullopt;
    const std::optional<MeshEntityData> entity = bench.renderer->meshEntity(*bench.scene->meshEntityId());
    if (!entity || !entity->mesh) return std::nullopt;
    return *entity->mesh;
}

void holdAssembly(RecordingDataSource& source, DOdi::Assembly assembly) {
    source.part.reset();
    source.assembly = std::move(assembly);
    RecordingDataSource* held = &source;
    // Stored inside the source it points to. It is called once below because the assembly was
    // assigned directly here.
    source.onAssemblyStored = [held] {
        render::FlattenedAssembly flattened = render::flattenAssembly(*held->assembly);
        held->assemblyParts = std::move(flattened.parts);
        held->componentPaths = std::move(flattened.componentPaths);
    };
    source.onAssemblyStored();
}

std::shared_ptr<const ReadbackFrame> drawDocumentScene(std::string_view name, std::string_view events,
                                                       const std::optional<std::string>& scope) {
    const LogCapture quiet;
    auto parsed = render::parseEvents(events);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << *message;
        return nullptr;
    }
    const auto helper = std::make_shared<HeadlessRenderHelper>(sharedDevice(), 320, 240, MSAAQuality::x4);
    auto drawn = render::renderNamedScene(sharedDevice(), helper, name, 320, 240,
                                          std::get<std::vector<InputEvent>>(parsed), 3, scope);
    if (const auto* message = std::get_if<std::string>(&drawn)) {
        ADD_FAILURE() << *message;
        return nullptr;
    }
    return std::get<std::shared_ptr<const ReadbackFrame>>(drawn);
}

bool covered(const ReadbackFrame& frame, uint32_t x, uint32_t y) {
    // The clear colour in bytes: 0.15 * 255 = 38.25 gives 38, and 0.18 * 255 = 45.9 gives 46.
    // Differences up to 2 still count as background, so a red of 40 does and 41 does not. Alpha is
    // ignored.
    constexpr std::array<int, 3> background{38, 38, 46};
    const std::array<uint8_t, 4> pixel = frame.rgba(x, y);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(pixel[static_cast<std::size_t>(c)] - background[static_cast<std::size_t>(c)]) > 2) return true;
    }
    return false;
}

double meshArea(const Mesh& mesh) {
    const auto at = [&](std::size_t i) {
        const Vec3f v = mesh.vertices[mesh.indices[i]];
        return Vec3d{v.x, v.y, v.z};
    };
    double area = 0;
    // Half the cross product's length is a triangle's area: legs of 3 and 4 at a right angle give
    // 12 / 2 = 6. Adding to i, rather than subtracting from the unsigned size, keeps an empty mesh
    // from wrapping round.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        area += length(cross(at(i + 1) - at(i), at(i + 2) - at(i))) / 2;
    return area;
}

DOdi::Assembly wheelAxle() { return std::get<DOdi::Assembly>(DOdi::wheelAxleAssemblyDocument().content); }

// Empty when the scene has no entity for the key.
std::optional<MeshEntityData> assemblyEntity(const DocumentSceneBench& bench, const UUID& key) {
    const auto entity = bench.scene->assemblyEntityIds().find(key);
    if (entity == bench.scene->assemblyEntityIds().end()) return std::nullopt;
    return bench.renderer->meshEntity(entity->second);
}

}  // namespace zintrel::test
