// The mesh and gizmo renderers' rules, read from the recorded commands: pass order, depth bias,
// pushed tints and materials, re-upload slots and their retirement, refused meshes, and the
// release of buffers when entities leave; the axis gizmo's arrows; edge extraction.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "RenderScenes.hpp"
#include "SceneTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/AxisGizmo.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using test::linesStartingWith;
using test::recordedFrame;
using test::SceneUnderTest;

Mesh quad(float z = 0) {
    Mesh mesh;
    mesh.vertices = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

TEST(ExtractEdges, EveryEdgeOnceInTheOrderFirstMet) {
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> edges;
    };
    const Case cases[] = {{"TwoTrianglesSharingAnEdge", {0, 1, 2, 2, 1, 3}, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2}},
                          {"SevenIndicesUseTwoTriangles", {0, 1, 2, 2, 1, 3, 9}, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2}},
                          {"Empty", {}, {}},
                          {"AFlatQuadKeepsItsDiagonal", {0, 1, 2, 0, 2, 3}, {0, 1, 1, 2, 2, 0, 2, 3, 3, 0}},
                          {"LargestIndices", {4294967295U, 0, 7}, {4294967295U, 0, 0, 7, 7, 4294967295U}},
                          // A triangle collapsed onto the largest index still has its one edge.
                          {"CollapsedOnTheLargestIndex", {4294967295U, 4294967295U, 4294967295U}, {4294967295U, 4294967295U}},
                          {"CollapsedOnZero", {0, 0, 0, 0, 0, 0}, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractEdges(c.indices), c.edges);
    }
}

TEST(MeshProblems, IndicesBeyondTheVerticesAreNamed) {
    EXPECT_FALSE(meshProblem(3, std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(meshProblem(3, std::vector<uint32_t>{0, 1, 3}),
              "Triangle index 3 at position 2 is outside the 3 vertices");
    EXPECT_EQ(meshProblem(3, std::vector<uint32_t>{0, 1, 2}, std::vector<uint32_t>{0, 5}),
              "Edge index 5 at position 1 is outside the 3 vertices");
    EXPECT_FALSE(hasTriangles(0, 3));
    EXPECT_FALSE(hasTriangles(3, 2));
    EXPECT_TRUE(hasTriangles(3, 3));
}

TEST(AxisArrow, HasTheExactShapeTurnedOntoItsAxis) {
    const Mesh up = axisArrowMesh({0, 1, 0});
    ASSERT_EQ(up.vertices.size(), 74U);
    ASSERT_EQ(up.normals.size(), 74U);
    ASSERT_EQ(up.indices.size(), 180U);
    EXPECT_EQ(up.vertices[1], (Vec3f{0.06F, 0.65F, 0}));
    EXPECT_EQ(up.vertices[36], (Vec3f{0, 1, 0}));
    const auto close = [](Vec3f a, Vec3f b) {
        return std::abs(a.x - b.x) < 1e-6F && std::abs(a.y - b.y) < 1e-6F && std::abs(a.z - b.z) < 1e-6F;
    };
    const Mesh x = axisArrowMesh({1, 0, 0});
    EXPECT_TRUE(close(x.vertices[1], {0.65F, -0.06F, 0}));
    EXPECT_TRUE(close(x.vertices[36], {1, 0, 0}));
    EXPECT_TRUE(close(x.normals[24], {0.3713907F, -0.9284767F, 0}));
    const Mesh z = axisArrowMesh({0, 0, 1});
    EXPECT_TRUE(close(z.vertices[1], {0.06F, 0, 0.65F}));
    // Pointing down: mirrored in y and z.
    const Mesh down = axisArrowMesh({0, -1, 0});
    for (std::size_t i = 0; i < up.vertices.size(); ++i) {
        EXPECT_EQ(down.vertices[i], (Vec3f{up.vertices[i].x, -up.vertices[i].y, -up.vertices[i].z}));
    }
    // Every triangle names a vertex of the arrow.
    for (uint32_t index : x.indices) EXPECT_LT(index, 74U);
}

TEST(AxisGizmo, AttachesArrowsAndLabelsAndRemovesThemOnce) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    AxisGizmo gizmo;
    gizmo.attachToScene(scene.scene);
    EXPECT_EQ(scene.scene->gizmoEntityCount(), 3U);
    EXPECT_EQ(scene.scene->textEntityCount(), 3U);
    const TextEntityData y = *scene.scene->textEntity(*gizmo.labelIds().y);
    EXPECT_EQ(y.state.position, (Vec3f{0, 1.3F, 0}));
    EXPECT_TRUE(y.isScreenSpace);
    EXPECT_EQ(y.text, "Y");
    EXPECT_FLOAT_EQ(y.fontSize, 0.35F);
    gizmo.removeFromScene();
    EXPECT_EQ(scene.scene->gizmoEntityCount(), 0U);
    EXPECT_EQ(scene.scene->textEntityCount(), 0U);
    EXPECT_FALSE(gizmo.gizmoIds().x);
    gizmo.removeFromScene();  // no scene any more: nothing happens
    // A gizmo whose scene is gone keeps its identifiers.
    AxisGizmo orphan;
    {
        SceneUnderTest gone(16, 16);
        orphan.attachToScene(gone.scene);
    }
    orphan.removeFromScene();
    EXPECT_TRUE(orphan.gizmoIds().x);
}

TEST(MeshRenderer, SelectionsDrawSecondWithTheBiasAndTheirTint) {
    const LogCapture quiet;
    SceneUnderTest scene(32, 32);
    VulkanScene& s = *scene.scene;
    const EntityId plain = s.createMeshEntity(quad(), false, false, Color(1, 0, 0, 0.2F), Material::fixedColor({0, 1, 0}));
    s.createMeshEntity(quad(), false, true, std::nullopt, Material::brushedAluminum);
    const EntityId ghost = s.createMeshEntity(quad(-1), false, false, std::nullopt, Material::brushedAluminum);
    s.setMeshEntityGhost(ghost, true);
    const std::vector<std::string> log = recordedFrame(s);
    const std::vector<std::string> mesh = [&] {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            if (line.find("mesh") != std::string::npos || line.starts_with("setDepthBias") || line.starts_with("clearDepth")) {
                out.push_back(line);
            }
        }
        return out;
    }();
    // The ghost pass (the ghost's material with ghostClipEnabled 1), the depth clear, then the
    // plain mesh (tint alpha replaced by 1, fixed colour marked by baseColorW 1), then the
    // selection with the bias and the selection tint; the bias back to zero.
    const std::vector<std::string> expected{
        "bindPipeline mesh", "setDepthBias 0 0", "push mesh 0: 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "push mesh 64: 0 0 0 0 0.91 0.92 0.92 0 1 0.35 1 0", "drawIndexed mesh indices=6 instances=1",
        "setDepthBias -2 -2", "setDepthBias 0 0", "clearDepth 1",
        "bindPipeline mesh", "setDepthBias 0 0", "push mesh 0: 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "push mesh 64: 1 0 0 1 0 1 0 1 0 0 0 0", "drawIndexed mesh indices=6 instances=1",
        "setDepthBias -2 -2", "push mesh 0: 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "push mesh 64: 0.3 0.6 1 1 0.3 0.6 1 1 0 0 0 0", "drawIndexed mesh indices=6 instances=1",
        "setDepthBias 0 0"};
    EXPECT_EQ(mesh, expected);
    (void)plain;
}

// A unit cube around the origin, each face its own four vertices, its triangles wound clockwise
// seen from outside as the tessellation winds a solid's.
Mesh cube() {
    Mesh mesh;
    const Vec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0F, 1.0F}) {
            const Vec3f n = axes[axis] * side, u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
            const auto first = static_cast<uint32_t>(mesh.vertices.size());
            for (const auto& [a, b] : {std::pair{-1.0F, -1.0F}, {1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}}) {
                mesh.vertices.push_back((n + u * a + v * b) * 0.5F);
                mesh.normals.push_back(n);
            }
            // The corners turn counter-clockwise about +axis: on the + side that is counter-clockwise
            // seen from outside, so its triangles take them the other way round.
            const bool plusSide = side > 0;
            for (const uint32_t k : plusSide ? std::array<uint32_t, 6>{0, 2, 1, 0, 3, 2} : std::array<uint32_t, 6>{0, 1, 2, 0, 2, 3}) {
                mesh.indices.push_back(first + k);
            }
        }
    }
    return mesh;
}

// Which pipeline a closed mesh draws with, by where the camera is: without the faces turned away
// only when the whole mesh lies beyond the near plane; a mesh not marked closed never.
TEST(MeshRenderer, AClosedMeshSeenFromOutsideLeavesOutItsBackFaces) {
    const LogCapture quiet;
    struct Case {
        const char* name;
        bool closed;
        Vec3f at;       // where the cube's centre is placed
        float scale;    // and its size
        const char* pipeline;
    };
    // The camera: 10 from the origin on +z, near plane 1 in front of it (z = 9).
    const Case cases[] = {
        {"InFrontOfTheCamera", true, {0, 0, 0}, 1, "bindPipeline mesh closed"},
        {"NotMarkedClosed", false, {0, 0, 0}, 1, "bindPipeline mesh"},
        {"AroundTheCamera", true, {0, 0, 10}, 4, "bindPipeline mesh"},
        {"CutByTheNearPlane", true, {0, 0, 8.8F}, 1, "bindPipeline mesh"},
        {"BehindTheCamera", true, {0, 0, 20}, 1, "bindPipeline mesh"},
        {"JustBeyondTheNearPlane", true, {0, 0, 8.4F}, 1, "bindPipeline mesh closed"},
    };
    const OrbitCamera camera({0, 0, 0}, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneUnderTest scene(32, 32);
        VulkanScene& s = *scene.scene;
        s.setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), camera.getPosition());
        const EntityId id = s.createMeshEntity(cube(), false, false, std::nullopt, Material::brushedAluminum);
        s.setMeshEntityClosed(id, c.closed);
        s.setMeshEntityTransform(id, Transform(c.at, Vec3f{c.scale, c.scale, c.scale}, Quatf::identity()));
        std::vector<std::string> pipelines;
        for (const std::string& line : recordedFrame(s)) {
            if (line.starts_with("bindPipeline mesh")) pipelines.push_back(line);
        }
        EXPECT_EQ(pipelines.back(), c.pipeline);
    }
}

// Which mesh a frame draws for an entity with a stand-in, in which pass, and whether it then owes a
// frame at rest: the stand-in only while the camera moves, and only where its deviation covers at
// most a pixel, the wireframe is off and the near plane does not cut it, in the single-sample pass;
// the frame at rest is due once the camera stayed put for the rest delay, and draws the mesh
// multisampled.
TEST(MeshRenderer, AMovingCameraDrawsTheStandInWhereItsDeviationCoversAPixelAtMost) {
    const LogCapture quiet;
    // The cube as the mesh (12 triangles), and as its stand-in a tetrahedron of four (wound alike).
    const Mesh mesh = cube();
    Mesh standIn;
    standIn.vertices = {{0.5F, 0.5F, 0.5F}, {0.5F, -0.5F, -0.5F}, {-0.5F, 0.5F, -0.5F}, {-0.5F, -0.5F, 0.5F}};
    standIn.normals = standIn.vertices;
    standIn.indices = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    struct Case {
        const char* name;
        float distance;   // of the camera from the cube's centre
        float deviation;  // of the stand-in
        bool wireframe;
        bool drawsStandIn;
    };
    // 32 pixels high, field of view pi/4: at depth d a unit covers 16 cot(pi/8) / d = 38.6 / d pixels.
    const Case cases[] = {
        {"FarEnough", 10, 0.2F, false, true},        // the nearest corner at 9.5: 0.81 pixels
        {"TooCoarseForTheView", 10, 0.3F, false, false},  // 1.22 pixels
        {"CloserIsCoarser", 5, 0.2F, false, false},  // at 4.5: 1.7 pixels
        {"WithItsWireframe", 10, 0.2F, true, false},
        {"CutByTheNearPlane", 1.2F, 0.001F, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneUnderTest scene(32, 32);
        VulkanScene& s = *scene.scene;
        double time = 100;
        s.setClock([&] { return time; });
        const OrbitCamera camera({0, 0, 0}, c.distance);
        s.setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), camera.getPosition());
        const EntityId id = s.createMeshEntity(mesh, c.wireframe, false, std::nullopt, Material::brushedAluminum);
        s.setMeshEntityClosed(id, true);
        s.setMeshEntityStandIn(id, std::make_shared<const Mesh>(standIn), c.deviation);
        // The mesh draw of a frame drawn to the end (a frame dropped unseen would be owed again).
        const auto drawn = [&] {
            std::vector<std::string> log;
            s.setRecordingLog(&log);
            EXPECT_TRUE(scene.drawFrame());
            s.setRecordingLog(nullptr);
            const std::vector<std::string> passes = linesStartingWith(log, "beginRenderPass");
            const std::vector<std::string> draws = linesStartingWith(log, "drawIndexed mesh");
            return (passes.empty() ? std::string() : passes.front()) + " / " +
                   (draws.empty() ? std::string() : draws.front());
        };
        // The mesh multisampled (three clear values: colour, resolve, depth), or the stand-in in the
        // single-sample pass.
        const auto whole = [](const std::string& frame) {
            return frame.starts_with("beginRenderPass clearValues=3 depth=1 / ") &&
                   frame.find(" indices=36 ") != std::string::npos;
        };
        const auto coarse = [](const std::string& frame) {
            return frame.starts_with("beginRenderPass clearValues=2 depth=1 single-sample / ") &&
                   frame.find(" indices=12 ") != std::string::npos;
        };
        const auto expected = [&](const std::string& frame) {
            return c.drawsStandIn ? coarse(frame) : whole(frame);
        };
        // The first frame draws the camera somewhere new: it moves.
        EXPECT_PRED1(expected, drawn());
        EXPECT_EQ(s.hasChangesToDraw(), c.drawsStandIn);
        EXPECT_FALSE(s.isFrameDue());
        time += VulkanScene::cameraRestDelay / 2;
        EXPECT_FALSE(s.isFrameDue());
        time += VulkanScene::cameraRestDelay / 2;
        EXPECT_EQ(s.isFrameDue(), c.drawsStandIn);
        // At rest, the mesh, and nothing more is owed.
        EXPECT_PRED1(whole, drawn());
        EXPECT_FALSE(s.hasChangesToDraw());
        EXPECT_FALSE(s.isFrameDue());
        // The camera moves again: the stand-in again where it fits.
        const OrbitCamera turned({0, 0, 0}, c.distance * 1.01F);
        s.setCamera(turned.getViewMatrix(), turned.getProjectionMatrix(), turned.getPosition());
        EXPECT_TRUE(s.isFrameDue());
        EXPECT_PRED1(expected, drawn());
        // A new mesh drops the stand-in.
        s.updateMeshEntity(id, mesh);
        EXPECT_FALSE(s.meshEntity(id)->standIn);
        const OrbitCamera again({0, 0, 0}, c.distance * 1.02F);
        s.setCamera(again.getViewMatrix(), again.getProjectionMatrix(), again.getPosition());
        EXPECT_PRED1(whole, drawn());
    }
}

TEST(MeshRenderer, ReuploadsAlternateSlotsAndRetireWhatTheyReplace) {
    const LogCapture capture;
    SceneUnderTest scene(32, 32);
    VulkanScene& s = *scene.scene;
    const EntityId id = s.createMeshEntity(quad(), true, false, std::nullopt, Material::brushedAluminum);
    recordedFrame(s);  // first draw: slot 0
    const MeshRenderer& renderer = *s.meshRenderer();
    EXPECT_EQ(renderer.activeBufferIndex(id), 0);
    const std::size_t pending = s.pendingBufferDeletionCount();
    s.updateMeshEntity(id, quad(0.5F));
    EXPECT_EQ(renderer.activeBufferIndex(id), 1);
    EXPECT_EQ(s.pendingBufferDeletionCount(), pending);  // slot 1 held nothing yet
    s.updateMeshEntity(id, quad(0.25F));
    EXPECT_EQ(renderer.activeBufferIndex(id), 0);
    // Slot 0's vertex, index and edge buffers (the edges drawn for the wireframe) are retired.
    EXPECT_EQ(s.pendingBufferDeletionCount(), pending + 3);
    // Precomputed data without indices changes nothing and says nothing.
    s.updateMeshEntityPrecomputed(id, quad(), {MeshVertexGPU({0, 0, 0}, {0, 0, 1})}, {}, {});
    EXPECT_EQ(renderer.activeBufferIndex(id), 0);
    EXPECT_TRUE(capture.consoleLines().size() >= 1);
    for (const std::string& line : capture.consoleLines()) EXPECT_EQ(line.find("[MeshRenderer] Failed"), std::string::npos);
    // Precomputed data goes to the other slot, edges as given.
    const std::vector<MeshVertexGPU> vertices{MeshVertexGPU({0, 0, 0}, {0, 0, 1}), MeshVertexGPU({1, 0, 0}, {0, 0, 1}),
                                              MeshVertexGPU({0, 1, 0}, {0, 0, 1})};
    s.updateMeshEntityPrecomputed(id, quad(), vertices, {0, 1, 2}, {0, 1, 1, 2, 2, 0});
    EXPECT_EQ(renderer.activeBufferIndex(id), 1);
    const std::vector<std::string> drawn = linesStartingWith(recordedFrame(s), "drawIndexed");
    EXPECT_EQ(drawn, (std::vector<std::string>{"drawIndexed mesh indices=3 instances=1",
                                               "drawIndexed wireframe indices=6 instances=1"}));
}

TEST(MeshRenderer, HostileMeshesDrawNothingAndSayItOnce) {
    // Each bad mesh beside a good one: no crash, at most one line each over several frames, and
    // the good mesh still drawn. The validation run checks that nothing reads out of bounds.
    const LogCapture capture;
    SceneUnderTest scene(64, 64);
    VulkanScene& s = *scene.scene;
    s.setCamera(Mat4f::identity(), matrix_ortho_right_hand(-2, 2, 2, -2, -10, 10), {0, 0, 5});
    struct Case {
        const char* name;
        Mesh mesh;
        bool reported;
    };
    Mesh outOfRange = quad();
    outOfRange.indices = {0, 1, 9};
    Mesh noVertices;
    noVertices.indices = {0, 1, 2};
    Mesh noIndices = quad();
    noIndices.indices.clear();
    Mesh sevenIndices = quad();
    sevenIndices.indices = {0, 1, 2, 0, 2, 3, 1};
    Mesh fewNormals = quad();
    fewNormals.normals.resize(1);
    Mesh notFinite = quad();
    notFinite.vertices[2] = {std::nanf(""), INFINITY, 0};
    std::vector<Case> cases{{"OutOfRange", outOfRange, true},     {"NoVertices", noVertices, false},
                            {"NoIndices", noIndices, false},      {"SevenIndices", sevenIndices, false},
                            {"FewerNormals", fewNormals, false},  {"NotFinite", notFinite, false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.clearAllEntities();
        capture.consoleLines();
        const LogCapture lines;
        s.createMeshEntity(quad(-0.5F), false, false, std::nullopt, Material::fixedColor({1, 0, 1}));
        const EntityId bad = s.createMeshEntity(c.mesh, true, false, std::nullopt, Material::fixedColor({0, 1, 1}));
        s.setMeshEntityTransform(bad, Transform({0.5F, 0, 0}, {0.5F, 0.5F, 0.5F}, Quatf{}));
        std::shared_ptr<const ReadbackFrame> frame;
        for (int i = 0; i < 3; ++i) frame = scene.drawFrame();
        ASSERT_TRUE(frame);
        // The good mesh at world (-0.5, -0.5), away from the bad one.
        EXPECT_EQ(frame->rgba(24, 40), (test::Pixel{255, 0, 255, 255})) << test::describe(frame->rgba(24, 40));
        std::size_t failures = 0;
        for (const std::string& line : lines.consoleLines()) failures += line.starts_with("[MeshRenderer] Failed") ? 1 : 0;
        EXPECT_EQ(failures, c.reported ? 1U : 0U);
        // Re-uploading the same bad geometry reports it once more (a new upload), not per frame.
        s.updateMeshEntity(bad, c.mesh);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(scene.drawFrame());
    }
    s.stopRenderThread();
}

TEST(MeshRenderer, ReuploadsWhileFramesAreInFlightStayBounded) {
    // 300 frames; after each update(), while the frame still waits in the mailbox, the mesh it
    // draws is re-uploaded three times. The validation run reports any buffer freed while a frame
    // reads it; the pending list stays bounded.
    const LogCapture quiet;
    SceneUnderTest scene(32, 32);
    VulkanScene& s = *scene.scene;
    s.setCamera(Mat4f::identity(), matrix_ortho_right_hand(-2, 2, 2, -2, -10, 10), {0, 0, 5});
    const Mesh sphere = render::uvSphere(1, 24, 16);
    const EntityId id = s.createMeshEntity(sphere, true, false, std::nullopt, Material::brushedAluminum);
    s.startRenderThread();
    std::size_t mostPending = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (s.currentFrame() < 300 && std::chrono::steady_clock::now() < deadline) {
        if (s.update()) {
            for (int k = 0; k < 3; ++k) s.updateMeshEntity(id, sphere);
            mostPending = std::max(mostPending, s.pendingBufferDeletionCount());
        }
        s.signalFrame();
        std::this_thread::sleep_for(50us);
    }
    ASSERT_EQ(s.currentFrame(), 300);
    ASSERT_TRUE(scene.helper->waitForFrame(300, 10s));
    // Three frames' worth of re-uploads, each retiring three buffers.
    EXPECT_LE(mostPending, 27U);
    s.stopRenderThread();
    EXPECT_EQ(s.pendingBufferDeletionCount(), 0U);
}

TEST(MeshRenderer, SceneSwitchesReleaseEveryBuffer) {
    // A scene switch empties the tables and makes new entities under new identifiers; the buffers
    // of the old ones must go too, or a long session grows without bound.
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    AxisGizmo gizmo;
    const auto switchScenes = [&](int count) {
        for (int i = 0; i < count; ++i) {
            s.clearAllEntities();
            s.createMeshEntity(quad(), i % 2 == 0, false, std::nullopt, Material::brushedAluminum);
            if (i % 100 == 0) gizmo.attachToScene(scene.scene);
            if (i % 10 == 0) {
                ASSERT_TRUE(scene.drawFrame());
            }
        }
        s.clearAllEntities();
        ASSERT_TRUE(scene.drawFrame());
        s.stopRenderThread();
    };
    // Once round, so the renderers' per-slot buffers (text instances) exist before counting.
    switchScenes(40);
    const int64_t start = VulkanBuffer::liveCount();
    switchScenes(1000);
    EXPECT_EQ(s.meshRenderer()->bufferCount(), 0U);
    EXPECT_EQ(s.gizmoRenderer()->bufferCount(), 0U);
    EXPECT_EQ(VulkanBuffer::liveCount(), start);
}

TEST(GizmoRenderer, DrawsVisibleMeshesOnceUploadedAndNothingForAnEmptyTable) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "bindPipeline gizmo").size(), 0U);
    const EntityId tinted = s.createGizmoEntity(axisArrowMesh({1, 0, 0}), Color(1, 0, 0, 0.5F));
    const EntityId hidden = s.createGizmoEntity(axisArrowMesh({0, 1, 0}), Color(0, 1, 0, 1));
    s.createGizmoEntity(std::nullopt, Color(0, 0, 1, 1));
    s.setEntityVisible(hidden, false);
    const std::vector<std::string> log = recordedFrame(s);
    EXPECT_EQ(linesStartingWith(log, "push gizmo"), (std::vector<std::string>{"push gizmo 0: 1 0 0 1"}));
    EXPECT_EQ(linesStartingWith(log, "drawIndexed gizmo"), (std::vector<std::string>{"drawIndexed gizmo indices=180 instances=1"}));
    EXPECT_EQ(s.gizmoRenderer()->bufferCount(), 2U);
    recordedFrame(s);
    EXPECT_EQ(s.gizmoRenderer()->bufferCount(), 2U);
    s.removeGizmoEntity(tinted);
    EXPECT_EQ(s.gizmoRenderer()->bufferCount(), 0U);
}

TEST(TextRenderer, LaysOutStaleTextAndGrowsPerSlot) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "bindPipeline").size(), 0U);
    // Ten glyphs of world text; a hidden stale record is laid out all the same.
    const EntityId world = s.createTextEntity("ABCDEFGHIJ", 1, Color(1, 1, 1, 1), TextAnchor::center);
    const EntityId hidden = s.createTextEntity("hidden", 1, Color(1, 1, 1, 1), TextAnchor::center);
    s.setEntityVisible(hidden, false);
    std::vector<std::string> draws = linesStartingWith(recordedFrame(s), "draw");
    EXPECT_EQ(draws, (std::vector<std::string>{"draw text vertices=6 instances=10"}));
    EXPECT_FALSE(s.textEntity(hidden)->needsLayout);
    EXPECT_EQ(s.textRenderer()->instanceBufferCapacity(0), 64);
    EXPECT_EQ(s.textRenderer()->instanceBufferCapacity(1), 0);
    s.updateTextEntity(world, std::string(70, 'x'), std::nullopt, std::nullopt, std::nullopt);
    recordedFrame(s);
    EXPECT_EQ(s.textRenderer()->instanceBufferCapacity(0), 140);
    // A colour change recolours the laid-out glyphs without a new layout.
    s.updateTextEntity(world, std::nullopt, std::nullopt, Color(1, 0, 0, 1), std::nullopt);
    EXPECT_FALSE(s.textEntity(world)->needsLayout);
    EXPECT_EQ(s.textEntity(world)->glyphQuads.front().colorG, 0.0F);
    // The same text and size change nothing; a new anchor needs a layout.
    s.updateTextEntity(world, std::string(70, 'x'), 1.0F, std::nullopt, std::nullopt);
    EXPECT_FALSE(s.textEntity(world)->needsLayout);
    s.updateTextEntity(world, std::nullopt, std::nullopt, std::nullopt, TextAnchor::topLeft);
    EXPECT_TRUE(s.textEntity(world)->needsLayout);
    // Only screen-space text: the world pass is skipped.
    s.clearAllEntities();
    s.createScreenSpaceTextEntity("X", 0.35F, Color(1, 0, 0, 1), TextAnchor::center);
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "draw"), (std::vector<std::string>{"draw screenText vertices=6 instances=1"}));
}

}  // namespace
}  // namespace zintrel
