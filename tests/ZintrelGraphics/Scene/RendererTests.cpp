// The flat renderers' buffer rules and the polygon renderer's triangulation and rebuilds.
#include <gtest/gtest.h>

#include "SceneTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using test::SceneUnderTest;

// One frame recorded into slot 0 (no render thread takes it; stopping frees the slot again).
void recordIntoSlotZero(VulkanScene& scene) {
    ASSERT_TRUE(scene.update());
    ASSERT_EQ(scene.lastReservedFrameIndex(), 0);
    scene.stopRenderThread();
}

std::vector<VulkanLineSegment> segments(int count) {
    return std::vector<VulkanLineSegment>(static_cast<std::size_t>(count),
                                          VulkanLineSegment({0, 0}, {1, 1}, 0, 1, Color(1, 1, 1, 1)));
}

std::vector<VulkanCircle> circles(int count) {
    return std::vector<VulkanCircle>(static_cast<std::size_t>(count),
                                     VulkanCircle({0, 0}, 0, 2, Color(1, 1, 1, 1), Color(0, 0, 0, 1), 1));
}

TEST(InstancedQuadRenderer, InstanceBuffersGrowToTwiceTheDemandPerSlot) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    const EntityId lines = s.createLineEntity(segments(10));
    const EntityId discs = s.createCircleEntity(circles(10));
    recordIntoSlotZero(s);
    EXPECT_EQ(s.lineRenderer()->instanceBufferCapacity(0), 64);
    EXPECT_EQ(s.lineRenderer()->instanceBufferSize(0), 3072U);
    EXPECT_EQ(s.circleRenderer()->instanceBufferSize(0), 4096U);
    EXPECT_EQ(s.lineRenderer()->instanceBufferCapacity(1), 0);  // slot 1 has drawn nothing yet
    s.updateLineEntity(lines, segments(40));
    recordIntoSlotZero(s);
    EXPECT_EQ(s.lineRenderer()->instanceBufferCapacity(0), 64);
    s.updateLineEntity(lines, segments(65));
    s.updateCircleEntity(discs, circles(65));
    recordIntoSlotZero(s);
    EXPECT_EQ(s.lineRenderer()->instanceBufferCapacity(0), 130);
    EXPECT_EQ(s.circleRenderer()->instanceBufferCapacity(0), 130);
    // Fewer again: buffers never shrink.
    s.updateLineEntity(lines, segments(3));
    recordIntoSlotZero(s);
    EXPECT_EQ(s.lineRenderer()->instanceBufferCapacity(0), 130);
}

VulkanPolygon square(float x, float y, float size = 1) {
    return VulkanPolygon({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, {}, 0, Color(0, 1, 0, 1));
}

TEST(PolygonRenderer, RebuildsOnlyWhenMarkedAndWritesTheOtherPair) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    std::vector<VulkanPolygon> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back(square(2.0F * static_cast<float>(i), 0));
    const EntityId entity = s.createPolygonEntity(seventeen);
    const PolygonRenderer& renderer = *s.polygonRenderer();
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.rebuildCount(), 1);
    EXPECT_EQ(renderer.lastVertexCount(), 102);
    EXPECT_EQ(renderer.activeBufferIndex(), 1);
    EXPECT_EQ(renderer.vertexBufferCapacity(1), 204);
    // An unchanged table: drawn from the cached pair, nothing triangulated.
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.rebuildCount(), 1);
    std::vector<VulkanPolygon> twentyFive;
    for (int i = 0; i < 25; ++i) twentyFive.push_back(square(2.0F * static_cast<float>(i), 0));
    s.updatePolygonEntity(entity, twentyFive);
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.activeBufferIndex(), 0);
    EXPECT_EQ(renderer.vertexBufferCapacity(0), 300);
    EXPECT_EQ(renderer.vertexBufferCapacity(1), 204);
    // Hiding the only entity draws nothing; showing it triangulates anew.
    s.setEntityVisible(entity, false);
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.lastVertexCount(), 0);
    s.setEntityVisible(entity, true);
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.lastVertexCount(), 150);
    EXPECT_EQ(renderer.rebuildCount(), 4);
    // Removing an identifier nobody knows still marks the polygons stale.
    s.removePolygonEntity(EntityId());
    recordIntoSlotZero(s);
    EXPECT_EQ(renderer.rebuildCount(), 5);
}

TEST(PolygonTriangulation, ClosingPointsOrientationAndShortLoops) {
    const LogCapture capture;
    const Color green(0, 1, 0, 1);
    // A unit square closed by repeating its first point: four points, two triangles.
    const auto closed = triangulatePolygon(VulkanPolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}, 0, green));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->points.size(), 4U);
    EXPECT_EQ(closed->indices.size(), 6U);
    // Listed clockwise: the same two triangles' worth.
    const auto clockwise = triangulatePolygon(VulkanPolygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {}, 0, green));
    ASSERT_TRUE(clockwise);
    EXPECT_EQ(clockwise->indices.size(), 6U);
    // Two points, or three whose last repeats the first: nothing, and silently.
    EXPECT_FALSE(triangulatePolygon(VulkanPolygon({{0, 0}, {1, 0}}, {}, 0, green)));
    EXPECT_FALSE(triangulatePolygon(VulkanPolygon({{0, 0}, {1, 0}, {0, 0}}, {}, 0, green)));
    // A hole of three points whose last repeats the first is left out: the square stays whole.
    const auto withDegenerateHole =
        triangulatePolygon(VulkanPolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {2, 2}, {1, 1}}}, 0, green));
    ASSERT_TRUE(withDegenerateHole);
    EXPECT_EQ(withDegenerateHole->indices.size(), 6U);
    // A hole in either orientation cuts the same area: 8 triangles around it.
    for (const std::vector<Vec2f>& hole :
         {std::vector<Vec2f>{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, std::vector<Vec2f>{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}) {
        const auto ring = triangulatePolygon(VulkanPolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {hole}, 0, green));
        ASSERT_TRUE(ring);
        EXPECT_EQ(ring->indices.size(), 24U);
    }
    EXPECT_TRUE(capture.consoleLines().empty());
    EXPECT_EQ(removeClosingPointIfNeeded({{0, 0}, {1, 0}, {0, 0.00001F}}).size(), 2U);
    EXPECT_EQ(removeClosingPointIfNeeded({{0, 0}, {1, 0}, {0, 0.001F}}).size(), 3U);
    EXPECT_EQ(removeClosingPointIfNeeded({{0, 0}, {0, 0}}).size(), 2U);
}

}  // namespace
}  // namespace zintrel
