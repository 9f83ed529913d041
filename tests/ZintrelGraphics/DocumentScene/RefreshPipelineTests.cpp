// The pieces of the refresh pipeline that need no device: the GPU arrays of a mesh, the slot rule,
// the report's number formats (also under a German locale), qualities, the torus's segments.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"
#include "ZintrelGraphics/DocumentScene/RefreshReport.hpp"
#include "ZintrelGraphics/DocumentScene/TorusTestScene.hpp"

namespace zintrel {
namespace {

using Q = TriangulationQuality;

// Each triangle a, b, c offers ab, bc and ca, and an edge already listed in either direction is
// dropped, keeping the direction it was first seen in. For 0 1 2, 2 1 3 the second triangle's 2-1
// repeats 1-2, so it adds only 1-3 and 3-2.
TEST(RefreshPipeline, EdgesAreEveryTriangleEdgeOnceInOrderOfFirstAppearance) {
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> edges;
    };
    const Case cases[] = {
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2}},
        {"seven indices: the seventh is no triangle", {0, 1, 2, 2, 1, 3, 9}, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2}},
        {"the same triangle twice, reversed", {0, 1, 2, 2, 1, 0}, {0, 1, 1, 2, 2, 0}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractEdges(c.indices), c.edges);
    }
}

TEST(RefreshPipeline, GPUVerticesTakeEachVertexsNormalOrUp) {
    Mesh mesh;
    mesh.vertices = {{1, 2, 3}, {4, 5, 6}};
    // One normal for two vertices: the second vertex has none, so it must fall back to +y instead
    // of reading past the list.
    mesh.normals = {{0, 0, 1}};
    const std::vector<MeshVertexGPU> vertices = makeGPUVertices(mesh);
    ASSERT_EQ(vertices.size(), 2U);
    EXPECT_EQ(vertices[0].posX, 1.0F);
    EXPECT_EQ(vertices[0].normZ, 1.0F);
    EXPECT_EQ(vertices[1].posZ, 6.0F);
    EXPECT_EQ(vertices[1].normY, 1.0F);
}

// The generation decides first: a newer one wins at any quality and an older one loses at any
// quality. Only within one generation does quality count, and there an equal result still replaces
// the waiting one.
TEST(RefreshPipeline, TheSlotKeepsANewerRefreshAndAFinerResultOfTheSameOne) {
    struct Case {
        const char* name;
        int64_t waitingGeneration;
        Q waitingQuality;
        int64_t generation;
        Q quality;
        bool replaces;
    };
    const Case cases[] = {
        {"finer, same refresh", 1, Q::preview, 1, Q::standard, true},
        {"coarser, same refresh", 1, Q::standard, 1, Q::preview, false},
        {"equal, same refresh", 1, Q::semiPreview, 1, Q::semiPreview, true},
        {"any result of a newer refresh", 1, Q::standard, 2, Q::preview, true},
        {"a late result of an older refresh", 2, Q::preview, 1, Q::standard, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacesPending(c.waitingGeneration, c.waitingQuality, c.generation, c.quality), c.replaces);
        struct Update {
            int64_t generation;
            Q quality;
        };
        // The same rule again through the locked slot, whose return value must say whether the
        // offer was stored.
        Mutex<std::optional<Update>> slot(Update{c.waitingGeneration, c.waitingQuality});
        EXPECT_EQ(offerPendingUpdate(slot, Update{c.generation, c.quality}), c.replaces);
        // Where both generations are 1 this holds either way, so it tells the outcomes apart only
        // in the last two cases, 1 against 2 and 2 against 1.
        const int64_t kept = slot.withLock([](const std::optional<Update>& u) { return u->generation; });
        EXPECT_EQ(kept, c.replaces ? c.generation : c.waitingGeneration);
    }
}

TEST(RefreshReport, DurationsPrintInMicrosecondsMillisecondsOrSecondsWhateverTheLocale) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The unit changes at 0.001 s and at 1 s. The number has two decimals and is padded to six
    // characters, and a longer one such as 12345.68 widens the text instead of being cut.
    const Case cases[] = {{0, "  0.00 µs"},         {0.0000125, " 12.50 µs"}, {0.000999, "999.00 µs"},
                          {0.001, "  1.00 ms"},     {0.0125, " 12.50 ms"},    {0.99999, "999.99 ms"},
                          {1.0, "  1.00 s "},       {125.5, "125.50 s "},     {12345.678, "12345.68 s "}};
    // The German locale writes a decimal comma; the report must not.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string the query returned.
    const std::string restore = previous != nullptr ? previous : "C";
    // Without the locale the loop would pass without ever meeting a decimal comma, so the test
    // stops here. A failed setlocale changes nothing, so there is nothing to restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing (scripts/install-deps)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatDuration(c.seconds), c.text);
    }
    // Counts carry no grouping marks, which German would write as 1.234.567.
    EXPECT_EQ(formatCount(1234567), "1234567");
    EXPECT_EQ(formatCount(-3), "-3");
    // The locale belongs to the whole process, so leaving it German would reach the tests that run
    // afterwards.
    std::setlocale(LC_ALL, restore.c_str());
}

TEST(RefreshReport, TheBoxReportsOneUpdate) {
    PendingMeshUpdate update;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.resize(24);
    mesh->indices.resize(36);
    update.mesh = mesh;
    update.quality = Q::semiPreview;
    update.faceCount = 6;
    update.setupTime = 0.0002;
    update.evalTime = 0.25;
    // The timing's 1 ms counts in both sums: processing is 250 + 1 = 251.00 ms, main thread 0.2 +
    // 1 = 1.20 ms. Its 0.5 s enters neither.
    const std::vector<std::string> lines = refreshReportLines(update, RefreshTiming{0.001, 0.5, 0});
    ASSERT_EQ(lines.size(), 21U);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], "│  🔶 Vulkan Document Scene Refresh (Semi-Preview)");
    EXPECT_EQ(lines[6], "│  🔧 Evaluate:        250.00 ms");
    EXPECT_EQ(lines[11], "│  ⏱️  Processing:      251.00 ms");
    EXPECT_EQ(lines[14], "│  🛑 Main Thread:       1.20 ms");
    EXPECT_EQ(lines[16], "│  BRep Faces: 6");
    EXPECT_EQ(lines[17], "│  Vertices:   24");
    // 36 indices at three per triangle.
    EXPECT_EQ(lines[18], "│  Triangles:  12");
    EXPECT_EQ(lines[20], "");
}

TEST(RefreshPipeline, QualitiesHaveTheirNamesRawValuesAndPriorities) {
    EXPECT_EQ(qualityName(Q::semiPreview), "semiPreview");
    EXPECT_EQ(triangulationQuality(2), Q::standard);
    // A raw value past either end gives no quality rather than the nearest one.
    EXPECT_FALSE(triangulationQuality(4));
    EXPECT_FALSE(triangulationQuality(-1));
    EXPECT_LT(Q::preview, Q::high);
    EXPECT_EQ(passPriority(Q::preview), TaskPriority::medium);
    EXPECT_EQ(passPriority(Q::standard), TaskPriority::low);
}

TEST(TorusTestScene, TwoAxesAndAClosedRingOf32Segments) {
    const std::vector<VulkanLineSegment> segments = TorusTestScene::testSegments();
    // Two axes, red then green, and 32 ring segments; the ring therefore starts at index 2.
    ASSERT_EQ(segments.size(), 34U);
    EXPECT_EQ(segments[0].color.r, 1.0F);
    EXPECT_EQ(segments[1].color.g, 1.0F);
    const Vec2f first = segments[2].start, last = segments.back().end;
    EXPECT_NEAR(first.x, 3.0F, 1e-6F);
    EXPECT_NEAR(last.x, 3.0F, 1e-5F);
    EXPECT_NEAR(last.y, 0.0F, 1e-5F);
    // Starts at 3 because segment 2 follows an axis, not a ring segment. Joints are compared
    // without a tolerance, so neighbours must share the very same point.
    for (std::size_t i = 3; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].start, segments[i - 1].end);
        EXPECT_NEAR(std::hypot(segments[i].start.x, segments[i].start.y), 3.0F, 1e-5F);
    }
}

}  // namespace
}  // namespace zintrel
