/*
 * Checks the records a scene is made of and their conversion into the instance, vertex and index
 * lists used for drawing. The conversion tests build a record from an EntityState plus its shapes
 * or mesh, call a makeGPU method and compare the result with the input. The last test wraps
 * records in EntityType and reads the common state back through it. No data is shared between the
 * tests, so their order does not matter.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "ZintrelGraphics/Model/EntityType.hpp"

namespace zintrel {
namespace {

TEST(EntityId, IdentityAndDescription) {
    EXPECT_NE(EntityId(), EntityId());
    const UUID uuid = *UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(EntityId(uuid), EntityId(uuid));
    EXPECT_EQ(std::hash<EntityId>{}(EntityId(uuid)), std::hash<EntityId>{}(EntityId(uuid)));
    // The text was parsed from lowercase digits but must print in uppercase.
    EXPECT_EQ(EntityId(uuid).description(), "EntityId(id: E621E1F8-C36C-495A-93FC-0C247A3E6E5F)");
    // The two ids built from one uuid collapse into a single element and the default-built id is a
    // fresh one, which gives 2.
    const std::unordered_set<EntityId> ids{EntityId(uuid), EntityId(uuid), EntityId()};
    EXPECT_EQ(ids.size(), 2u);
}

TEST(EntityState, StartsBlankAndVisible) {
    const EntityState state;
    EXPECT_EQ(state.transform, Transform::blank());
    EXPECT_EQ(state.position, Vec3f(0, 0, 0));
    EXPECT_TRUE(state.isVisible);
}

TEST(SceneEntities, LineAndCircleConversionsKeepOrder) {
    LineEntityData lines{EntityState(), {}};
    EXPECT_TRUE(lines.makeGPUInstances().empty());
    // The index is written into both ends and the width so that a reordered list or swapped ends
    // would show: segment 2 runs from (2, 0) to (0, 2) and is 3 wide.
    for (int i = 0; i < 3; ++i)
        lines.segments.emplace_back(Vec2f(static_cast<float>(i), 0), Vec2f(0, static_cast<float>(i)), 0.5f,
                                    static_cast<float>(i + 1), Color(0.1f, 0.2f, 0.3f, 0.4f));
    const std::vector<LineInstanceGPU> instances = lines.makeGPUInstances();
    ASSERT_EQ(instances.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(instances[i].startX, static_cast<float>(i));
        EXPECT_EQ(instances[i].endY, static_cast<float>(i));
        EXPECT_EQ(instances[i].widthPixels, static_cast<float>(i + 1));
        EXPECT_EQ(instances[i].colorA, 0.4f);
        EXPECT_EQ(instances[i]._pad0, 0);
        EXPECT_EQ(instances[i]._pad1, 0);
    }
    const CircleEntityData circles{
        EntityState(), {VulkanCircle({1, 2}, 3, 4, Color(0, 0, 1, 1), Color(1, 0, 0, 0.5f), 2)}};
    const std::vector<CircleInstanceGPU> discs = circles.makeGPUInstances();
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].fillB, 1);
    EXPECT_EQ(discs[0].outlineA, 0.5f);
    EXPECT_EQ(discs[0].outlineWidthPixels, 2);
}

TEST(SceneEntities, MeshConversionFillsMissingNormalsWithUp) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Only two normals for four vertices, so vertices 2 and 3 have to take the fallback.
    mesh.normals = {{0, 0, 1}, {0, 0, -1}};
    mesh.indices = {0, 1, 2, 2, 1, 3};
    const MeshEntityData entity(EntityState(), mesh, Material::brushedAluminum, false, {0, 0, 0}, false);
    const auto vertices = entity.makeGPUVertices();
    ASSERT_TRUE(vertices.has_value());
    ASSERT_EQ(vertices->size(), 4u);
    EXPECT_EQ((*vertices)[1].normZ, -1);
    EXPECT_EQ((*vertices)[3].posY, 1);
    // The fallback (0, 1, 0) differs from both normals given, so repeating the last one would fail
    // here.
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ((*vertices)[i].normX, 0);
        EXPECT_EQ((*vertices)[i].normY, 1);
        EXPECT_EQ((*vertices)[i].normZ, 0);
    }
    EXPECT_EQ(entity.makeGPUIndices(), mesh.indices);
    EXPECT_FALSE(entity.tintColor.has_value());
    EXPECT_FALSE(entity.isGhostMesh);

    // No mesh: no lists at all, not empty ones.
    const MeshEntityData empty(EntityState(), std::nullopt, Material::brushedAluminum, true, {1, 1, 1}, false);
    EXPECT_EQ(empty.makeGPUVertices(), std::nullopt);
    EXPECT_EQ(empty.makeGPUIndices(), std::nullopt);
    const GizmoEntityData gizmo{EntityState(), std::nullopt, Color::red};
    EXPECT_EQ(gizmo.makeGPUVertices(), std::nullopt);
    const GizmoEntityData arrow{EntityState(), mesh, Color::red};
    EXPECT_EQ(arrow.makeGPUIndices(), mesh.indices);
}

TEST(EntityType, ReportsTheStateOfWhicheverRecordItHolds) {
    // The transform's position and the state's own position differ on purpose, so returning one
    // for the other is caught.
    EntityState hidden({Transform({1, 2, 3}, {1, 1, 1}, Quatf::identity())}, {4, 5, 6}, false);
    const EntityType circle{CircleEntityData{hidden, {}}};
    EXPECT_FALSE(circle.isVisible());
    EXPECT_EQ(circle.state().position, Vec3f(4, 5, 6));
    EXPECT_EQ(circle.state().transform.position, Vec3f(1, 2, 3));
    const EntityType text{TextEntityData(EntityState(), "A", FontId::defaultFont(), 1, Color::white,
                                         TextAnchor::center, 1.2f, false)};
    EXPECT_TRUE(text.isVisible());
    // This pins the place of the text record among the alternatives; inserting or moving one ahead
    // of it changes the index.
    EXPECT_EQ(text.value.index(), 5u);
}

}  // namespace
}  // namespace zintrel
