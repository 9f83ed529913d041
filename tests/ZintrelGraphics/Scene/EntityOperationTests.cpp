// The renderer scene's entity operations and the deferred release of retired buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SceneTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using test::SceneUnderTest;

class SceneEntities : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const LogCapture quiet;
        shared_ = new SceneUnderTest(16, 16);
    }
    static void TearDownTestSuite() {
        const LogCapture quiet;
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override { scene().clearAllEntities(); }
    static VulkanScene& scene() { return *shared_->scene; }

    static SceneUnderTest* shared_;
};
SceneUnderTest* SceneEntities::shared_ = nullptr;

TEST_F(SceneEntities, UnknownIdentifiersChangeNothingQuietly) {
    const LogCapture capture;
    const EntityId unknown;
    scene().updateLineEntity(unknown, {VulkanLineSegment({0, 0}, {1, 1}, 0, 1, Color(1, 1, 1, 1))});
    scene().updateCircleEntity(unknown, {});
    scene().setEntityVisible(unknown, false);
    scene().setMeshWireframe(unknown, true);
    scene().updateTextEntity(unknown, "x", 2.0F, std::nullopt, TextAnchor::center);
    scene().removeGizmoEntity(unknown);
    EXPECT_FALSE(scene().lineEntity(unknown));
    EXPECT_FALSE(scene().hasMeshEntity(unknown));
    EXPECT_FALSE(scene().textEntity(unknown));
    EXPECT_TRUE(capture.consoleLines().empty());
}

TEST_F(SceneEntities, TheTwoMeshUpdatesReportAMissingEntity) {
    const LogCapture capture;
    const EntityId mesh = scene().createMeshEntity(std::nullopt, false, false, std::nullopt, Material::brushedAluminum);
    scene().removeMeshEntity(mesh);
    scene().updateMeshEntity(mesh, Mesh());
    scene().updateMeshEntityPrecomputed(mesh, Mesh(), {}, {}, {});
    EXPECT_EQ(capture.consoleLines(),
              (std::vector<std::string>{
                  "⚠️ VulkanScene.updateMeshEntity: Entity " + mesh.description() + " not found - update ignored",
                  "⚠️ VulkanScene.updateMeshEntityPrecomputed: Entity " + mesh.description() +
                      " not found - update ignored"}));
}

TEST_F(SceneEntities, NewMeshesTakeTheirDefaultsAndSelectionsTheirColour) {
    const EntityId plain = scene().createMeshEntity(std::nullopt, true, false, Color(1, 0, 0, 1), Material::brushedAluminum);
    const EntityId selection =
        scene().createMeshEntity(std::nullopt, false, true, std::nullopt, Material::pbr({0.2F, 0.2F, 0.2F}, 1, 0.5F));
    const MeshEntityData a = *scene().meshEntity(plain);
    EXPECT_EQ(a.wireframeColor, (Vec3f{0.5F, 0.7F, 1.0F}));
    EXPECT_FALSE(a.modelMatrixOverride);
    EXPECT_FALSE(a.isGhostMesh);
    EXPECT_TRUE(a.showWireframe);
    EXPECT_EQ(a.tintColor, Color(1, 0, 0, 1));
    EXPECT_EQ(scene().meshEntity(selection)->material, Material::fixedColor({0.3F, 0.6F, 1.0F}));
    // The property setters, each on its field.
    scene().setMeshEntityModelMatrix(plain, Mat4f::fromRows({2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
    scene().setMeshTintColor(plain, std::nullopt);
    scene().setMeshEntityGhost(plain, true);
    scene().updateMeshMaterial(plain, Material::fixedColor({1, 1, 1}));
    const MeshEntityData b = *scene().meshEntity(plain);
    EXPECT_TRUE(b.modelMatrixOverride);
    EXPECT_FALSE(b.tintColor);
    EXPECT_TRUE(b.isGhostMesh);
    EXPECT_EQ(b.material, Material::fixedColor({1, 1, 1}));
}

TEST_F(SceneEntities, VisibilityFindsTheEntityInAnyTable) {
    const EntityId polygon = scene().createPolygonEntity({});
    const EntityId text = scene().createTextEntity("label", 12, Color(1, 1, 1, 1), TextAnchor::center);
    const EntityId gizmo = scene().createGizmoEntity(std::nullopt, Color(1, 0, 0, 1));
    scene().setEntityVisible(polygon, false);
    scene().setEntityVisible(text, false);
    scene().setEntityVisible(gizmo, false);
    EXPECT_FALSE(scene().polygonEntity(polygon)->state.isVisible);
    EXPECT_FALSE(scene().textEntity(text)->state.isVisible);
    EXPECT_TRUE(scene().polygonRenderer()->needsRebuild);
    scene().clearAllEntities();
    EXPECT_FALSE(scene().polygonEntity(polygon));
    EXPECT_FALSE(scene().textEntity(text));
}

TEST_F(SceneEntities, TextEditsLayOutOnlyWhatChanged) {
    const EntityId world = scene().createTextEntity("A", 10, Color(1, 1, 1, 1), TextAnchor::bottomLeft);
    const EntityId screen = scene().createScreenSpaceTextEntity("B", 14, Color(1, 1, 1, 1), TextAnchor::topRight);
    const TextEntityData made = *scene().textEntity(world);
    EXPECT_FALSE(made.isScreenSpace);
    EXPECT_TRUE(scene().textEntity(screen)->isScreenSpace);
    EXPECT_EQ(made.fontId, FontId::defaultFont());
    EXPECT_FLOAT_EQ(made.lineSpacing, 1.2F);
    EXPECT_TRUE(made.needsLayout);
    scene().setTextPosition(world, {1, 2, 3});
    scene().updateTextEntity(world, std::nullopt, std::nullopt, Color(0, 1, 0, 1), std::nullopt);
    const TextEntityData recoloured = *scene().textEntity(world);
    EXPECT_EQ(recoloured.color, Color(0, 1, 0, 1));
    EXPECT_EQ(recoloured.state.position, (Vec3f{1, 2, 3}));
    scene().updateTextEntity(world, "AB", std::nullopt, std::nullopt, TextAnchor::center);
    EXPECT_EQ(scene().textEntity(world)->text, "AB");
    EXPECT_EQ(scene().textEntity(world)->anchor, TextAnchor::center);
}

TEST_F(SceneEntities, StaleIdentifiersAfterClearingFindNothing) {
    const EntityId line = scene().createLineEntity({});
    const EntityId mesh = scene().createMeshEntity(std::nullopt, false, false, std::nullopt, Material::brushedAluminum);
    scene().clearAllEntities();
    EXPECT_FALSE(scene().hasMeshEntity(mesh));
    EXPECT_FALSE(scene().lineEntity(line));
    // A fresh entity gets a fresh identifier; the stale one stays stale.
    const EntityId again = scene().createLineEntity({});
    EXPECT_NE(again, line);
    EXPECT_FALSE(scene().lineEntity(line));
}

// A buffer that notes, when it is released, whether every frame up to its tag had completed.
class ProbeBuffer : public VulkanBuffer {
public:
    // The thread is read through `watched`, which the test clears before the thread stops: a probe
    // still queued then (the test has already failed) must not read a thread that is gone.
    ProbeBuffer(int64_t tag, const std::atomic<const RenderThreadBase*>* watched, std::atomic<int>* early,
                std::atomic<int>* released)
        : VulkanBuffer(test::sharedDevice(), 16, VulkanBufferUsage::vertex, VulkanMemoryLocation::hostCoherent),
          tag_(tag), watched_(watched), early_(early), released_(released) {}
    ~ProbeBuffer() {
        const RenderThreadBase* thread = watched_ != nullptr ? watched_->load() : nullptr;
        if (thread != nullptr && thread->completedSerial() < tag_) early_->fetch_add(1);
        released_->fetch_add(1);
    }

private:
    int64_t tag_;
    const std::atomic<const RenderThreadBase*>* watched_;
    std::atomic<int>* early_;
    std::atomic<int>* released_;
};

TEST(DeferredDeletion, RetiredBuffersOutliveTheFramesRecordedBeforeTheirRetirement) {
    // 300 frames; right after each update(), while the frame still waits in the mailbox, three
    // buffers are retired. Each must outlive every frame recorded before its retirement, and the
    // list must stay bounded (only frames not yet seen complete hold entries).
    const LogCapture quiet;
    // The probes' counters outlive the scene, and the probes stop reading the thread before it
    // stops, however the test ends: the scene releases what is still queued only after its thread.
    std::atomic<const RenderThreadBase*> thread{nullptr};
    std::atomic<int> early{0}, released{0};
    SceneUnderTest scene(32, 32);
    const struct ForgetTheThread {
        std::atomic<const RenderThreadBase*>& watched;
        ~ForgetTheThread() { watched = nullptr; }
    } forget{thread};
    VulkanScene& s = *scene.scene;
    s.createLineEntity({VulkanLineSegment({0, 0}, {1, 1}, 0, 1, Color(1, 1, 1, 1))});
    s.startRenderThread();
    thread = scene.helper->renderThread();
    std::size_t mostPending = 0;
    int retired = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (s.currentFrame() < 300 && std::chrono::steady_clock::now() < deadline) {
        if (s.update()) {
            for (int k = 0; k < 3; ++k) {
                s.queueBufferDeletion(std::make_shared<ProbeBuffer>(s.currentFrame(), &thread, &early, &released));
                ++retired;
            }
            mostPending = std::max(mostPending, s.pendingBufferDeletionCount());
        }
        s.signalFrame();
        std::this_thread::sleep_for(50us);
    }
    ASSERT_EQ(s.currentFrame(), 300);
    ASSERT_TRUE(scene.helper->waitForFrame(300, 10s));
    // Once the last frame is seen complete, the last entries go too. This wait has a deadline of its
    // own: under the validation layer on a loaded machine the 300 frames can take most of theirs.
    const auto drainDeadline = std::chrono::steady_clock::now() + 30s;
    while (s.pendingBufferDeletionCount() > 0 && std::chrono::steady_clock::now() < drainDeadline) {
        s.signalFrame();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(s.pendingBufferDeletionCount(), 0U);
    thread = nullptr;
    EXPECT_EQ(released, retired);
    EXPECT_EQ(early, 0);
    EXPECT_LE(mostPending, 9U);
    // Retired while stopped: released at the next stop, when the queue is idle again.
    s.stopRenderThread();
    s.queueBufferDeletion(std::make_shared<ProbeBuffer>(s.currentFrame(), nullptr, &early, &released));
    EXPECT_EQ(s.pendingBufferDeletionCount(), 1U);
    s.startRenderThread();
    s.stopRenderThread();
    EXPECT_EQ(s.pendingBufferDeletionCount(), 0U);
}

}  // namespace
}  // namespace zintrel
