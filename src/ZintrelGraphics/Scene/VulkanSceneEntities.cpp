// The entity operations of the renderer scene: create, replace, change, look up, hide and remove.
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

template <class Record>
EntityId inserted(EntityTable<Record>& table, Record record) {
    const EntityId id;
    table.insert(id, std::move(record));
    return id;
}

template <class Record>
std::optional<Record> copyOf(const EntityTable<Record>& table, const EntityId& id) {
    const Record* record = table.find(id);
    return record ? std::optional<Record>(*record) : std::nullopt;
}

// Runs `change` on the record when the table holds it; true when it did.
template <class Record, class Change>
bool changed(EntityTable<Record>& table, const EntityId& id, Change&& change) {
    Record* record = table.find(id);
    if (record == nullptr) return false;
    change(*record);
    return true;
}

TextEntityData textRecord(std::string text, float fontSize, Color color, TextAnchor anchor, bool screenSpace) {
    constexpr float lineSpacing = 1.2F;
    return TextEntityData(EntityState(), std::move(text), FontId::defaultFont(), fontSize, color, anchor, lineSpacing,
                          screenSpace);
}

}  // namespace

EntityId VulkanScene::createLineEntity(std::vector<VulkanLineSegment> segments) {
    return inserted(lineEntities_, LineEntityData{EntityState(), std::move(segments)});
}

EntityId VulkanScene::createCircleEntity(std::vector<VulkanCircle> circles) {
    return inserted(circleEntities_, CircleEntityData{EntityState(), std::move(circles)});
}

EntityId VulkanScene::createPolygonEntity(std::vector<VulkanPolygon> polygons) {
    const EntityId id = inserted(polygonEntities_, PolygonEntityData{EntityState(), std::move(polygons)});
    markPolygonsStale();
    return id;
}

EntityId VulkanScene::createMeshEntity(std::optional<Mesh> mesh, bool showWireframe, bool isSelection,
                                       std::optional<Color> tintColor, Material material) {
    if (isSelection) material = Material::fixedColor(selectionColor);
    return inserted(meshEntities_, MeshEntityData(EntityState(), std::move(mesh), material, showWireframe,
                                                  defaultWireframeColor, isSelection, tintColor));
}

EntityId VulkanScene::createGizmoEntity(std::optional<Mesh> mesh, Color tintColor) {
    return inserted(gizmoEntities_, GizmoEntityData{EntityState(), std::move(mesh), tintColor});
}

EntityId VulkanScene::createTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor) {
    return inserted(textEntities_, textRecord(std::move(text), fontSize, color, anchor, false));
}

EntityId VulkanScene::createScreenSpaceTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor) {
    return inserted(textEntities_, textRecord(std::move(text), fontSize, color, anchor, true));
}

void VulkanScene::updateLineEntity(const EntityId& id, std::vector<VulkanLineSegment> segments) {
    changed(lineEntities_, id, [&](LineEntityData& record) { record.segments = std::move(segments); });
}

void VulkanScene::updateCircleEntity(const EntityId& id, std::vector<VulkanCircle> circles) {
    changed(circleEntities_, id, [&](CircleEntityData& record) { record.circles = std::move(circles); });
}

void VulkanScene::updatePolygonEntity(const EntityId& id, std::vector<VulkanPolygon> polygons) {
    changed(polygonEntities_, id, [&](PolygonEntityData& record) { record.polygons = std::move(polygons); });
    markPolygonsStale();
}

void VulkanScene::updateMeshEntity(const EntityId& id, std::optional<Mesh> mesh) {
    updateMeshEntity(id, MeshEntityData::sharedMesh(std::move(mesh)));
}

void VulkanScene::updateMeshEntity(const EntityId& id, std::shared_ptr<const Mesh> mesh) {
    MeshEntityData* record = meshEntities_.find(id);
    if (record == nullptr) {
        PlatformLog::console("⚠️ VulkanScene.updateMeshEntity: Entity " + id.description() +
                             " not found - update ignored");
        return;
    }
    record->mesh = std::move(mesh);
    if (meshRenderer_) meshRenderer_->reuploadMesh(id, *record);
}

void VulkanScene::updateMeshEntityPrecomputed(const EntityId& id, std::optional<Mesh> mesh,
                                              std::vector<MeshVertexGPU> gpuVertices, std::vector<uint32_t> gpuIndices,
                                              std::vector<uint32_t> wireframeEdgeIndices) {
    updateMeshEntityPrecomputed(id, MeshEntityData::sharedMesh(std::move(mesh)), std::move(gpuVertices),
                                std::move(gpuIndices), std::move(wireframeEdgeIndices));
}

void VulkanScene::updateMeshEntityPrecomputed(const EntityId& id, std::shared_ptr<const Mesh> mesh,
                                              std::vector<MeshVertexGPU> gpuVertices, std::vector<uint32_t> gpuIndices,
                                              std::vector<uint32_t> wireframeEdgeIndices) {
    MeshEntityData* record = meshEntities_.find(id);
    if (record == nullptr) {
        PlatformLog::console("⚠️ VulkanScene.updateMeshEntityPrecomputed: Entity " + id.description() +
                             " not found - update ignored");
        return;
    }
    record->mesh = std::move(mesh);
    if (meshRenderer_) meshRenderer_->reuploadPrecomputedMesh(id, gpuVertices, gpuIndices, wireframeEdgeIndices);
}

void VulkanScene::updateMeshMaterial(const EntityId& id, Material material) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.material = material; });
}

void VulkanScene::setMeshWireframe(const EntityId& id, bool enabled) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.showWireframe = enabled; });
}

void VulkanScene::setMeshEntityTransform(const EntityId& id, Transform transform) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.state.transform = std::move(transform); });
}

void VulkanScene::setMeshTintColor(const EntityId& id, std::optional<Color> tintColor) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.tintColor = tintColor; });
}

void VulkanScene::setMeshEntityModelMatrix(const EntityId& id, const Mat4f& matrix) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.modelMatrixOverride = matrix; });
}

void VulkanScene::setMeshEntityGhost(const EntityId& id, bool isGhost) {
    changed(meshEntities_, id, [&](MeshEntityData& record) { record.isGhostMesh = isGhost; });
}

std::optional<MeshEntityData> VulkanScene::meshEntity(const EntityId& id) const { return copyOf(meshEntities_, id); }

void VulkanScene::updateTextEntity(const EntityId& id, std::optional<std::string> text, std::optional<float> fontSize,
                                   std::optional<Color> color, std::optional<TextAnchor> anchor) {
    changed(textEntities_, id, [&](TextEntityData& record) {
        if (text && *text != record.text) record.setText(*text);
        if (fontSize && *fontSize != record.fontSize) record.setFontSize(*fontSize);
        if (color) record.setColor(*color);
        if (anchor && *anchor != record.anchor) record.setAnchor(*anchor);
    });
}

void VulkanScene::setTextPosition(const EntityId& id, Vec3f position) {
    changed(textEntities_, id, [&](TextEntityData& record) { record.state.position = position; });
}

std::optional<TextEntityData> VulkanScene::textEntity(const EntityId& id) const { return copyOf(textEntities_, id); }
std::optional<LineEntityData> VulkanScene::lineEntity(const EntityId& id) const { return copyOf(lineEntities_, id); }
std::optional<CircleEntityData> VulkanScene::circleEntity(const EntityId& id) const {
    return copyOf(circleEntities_, id);
}
std::optional<PolygonEntityData> VulkanScene::polygonEntity(const EntityId& id) const {
    return copyOf(polygonEntities_, id);
}

void VulkanScene::removePolygonEntity(const EntityId& id) {
    polygonEntities_.erase(id);
    markPolygonsStale();
}

// The renderers keep per-entity buffers; an entity that leaves hands them to the deferred release.
void VulkanScene::removeMeshEntity(const EntityId& id) {
    if (meshEntities_.erase(id) && meshRenderer_) meshRenderer_->entityRemoved(id);
}

void VulkanScene::removeGizmoEntity(const EntityId& id) {
    if (gizmoEntities_.erase(id) && gizmoRenderer_) gizmoRenderer_->entityRemoved(id);
}

void VulkanScene::setEntityVisible(const EntityId& id, bool visible) {
    const auto show = [&](auto& record) { record.state.isVisible = visible; };
    if (changed(lineEntities_, id, show) || changed(circleEntities_, id, show)) return;
    if (changed(polygonEntities_, id, show)) {
        markPolygonsStale();
        return;
    }
    if (changed(meshEntities_, id, show) || changed(gizmoEntities_, id, show)) return;
    changed(textEntities_, id, show);
}

void VulkanScene::clearAllEntities() {
    lineEntities_.clear();
    circleEntities_.clear();
    polygonEntities_.clear();
    if (meshRenderer_) meshEntities_.forEach([&](const EntityId& id, const MeshEntityData&) { meshRenderer_->entityRemoved(id); });
    meshEntities_.clear();
    if (gizmoRenderer_) {
        gizmoEntities_.forEach([&](const EntityId& id, const GizmoEntityData&) { gizmoRenderer_->entityRemoved(id); });
    }
    gizmoEntities_.clear();
    textEntities_.clear();
    markPolygonsStale();
}

void VulkanScene::markPolygonsStale() {
    if (polygonRenderer_) polygonRenderer_->needsRebuild = true;
}

}  // namespace zintrel
