// The entity operations of the renderer scene: create, replace, change, look up, hide and remove.
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

namespace {

// Gives every create operation its identifier: the record goes into the table under a new key,
// which is the caller's only handle to it. Noting the change is left to the caller.
template <class Record>
EntityId inserted(EntityTable<Record>& table, Record record) {
    // Default construction is what makes the fresh identifier, so no value is passed in.
    const EntityId id;
    table.insert(id, std::move(record));
    return id;
}

// Returns a snapshot, not a view: editing it does not reach the scene, and later operations do not
// show in it. A mesh record's copy still shares the mesh itself, since the record holds it by
// shared pointer.
template <class Record>
std::optional<Record> copyOf(const EntityTable<Record>& table, const EntityId& id) {
    const Record* record = table.find(id);
    return record ? std::optional<Record>(*record) : std::nullopt;
}

// Both kinds of text entity are built here, so they differ in the screenSpace flag alone; font and
// line spacing are fixed for both.
TextEntityData textRecord(std::string text, float fontSize, Color color, TextAnchor anchor, bool screenSpace) {
    constexpr float lineSpacing = 1.2F;
    return TextEntityData(EntityState(), std::move(text), FontId::defaultFont(), fontSize, color, anchor, lineSpacing,
                          screenSpace);
}

}  // namespace

// Runs `change` at once and counts it without comparing old and new, so a caller that must not
// cause a needless frame has to test for equality first, as updatePolygonEntity does. Being a
// template defined in this source file, it can be instantiated only from here.
template <class Record, class Change>
bool VulkanScene::changeRecord(EntityTable<Record>& table, const EntityId& id, Change&& change) {
    Record* record = table.find(id);
    if (record == nullptr) return false;
    change(*record);
    noteChange();
    return true;
}

// The comparison comes before the forward, so an equal value is left unmoved and costs no frame. A
// vector passed as an rvalue is moved into the record, while an lvalue such as the model matrix is
// copied. Only direct members of the record can be named by `field`; what sits inside its `state`
// needs code of its own.
template <class Record, class Field, class Value>
void VulkanScene::setField(EntityTable<Record>& table, const EntityId& id, Field Record::*field, Value&& value) {
    Record* record = table.find(id);
    if (record == nullptr || record->*field == value) return;
    record->*field = std::forward<Value>(value);
    noteChange();
}

EntityId VulkanScene::createLineEntity(std::vector<VulkanLineSegment> segments) {
    noteChange();
    return inserted(lineEntities_, LineEntityData{EntityState(), std::move(segments)});
}

EntityId VulkanScene::createCircleEntity(std::vector<VulkanCircle> circles) {
    noteChange();
    return inserted(circleEntities_, CircleEntityData{EntityState(), std::move(circles)});
}

EntityId VulkanScene::createPolygonEntity(std::vector<VulkanPolygon> polygons) {
    // Polygons need two marks: the change count, which makes a frame due, and the renderer's
    // rebuild flag, which line and circle entities do without.
    const EntityId id = inserted(polygonEntities_, PolygonEntityData{EntityState(), std::move(polygons)});
    noteChange();
    markPolygonsStale();
    return id;
}

EntityId VulkanScene::createMeshEntity(std::optional<Mesh> mesh, bool showWireframe, bool isSelection,
                                       std::optional<Color> tintColor, Material material) {
    // Replaces the caller's material before the record is built, so for a selection mesh the
    // argument has no effect. The tint is stored as given.
    if (isSelection) material = Material::fixedColor(selectionColor);
    noteChange();
    return inserted(meshEntities_, MeshEntityData(EntityState(), std::move(mesh), material, showWireframe,
                                                  defaultWireframeColor, isSelection, tintColor));
}

EntityId VulkanScene::createGizmoEntity(std::optional<Mesh> mesh, Color tintColor) {
    noteChange();
    return inserted(gizmoEntities_, GizmoEntityData{EntityState(), std::move(mesh), tintColor});
}

EntityId VulkanScene::createTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor) {
    noteChange();
    return inserted(textEntities_, textRecord(std::move(text), fontSize, color, anchor, false));
}

EntityId VulkanScene::createScreenSpaceTextEntity(std::string text, float fontSize, Color color, TextAnchor anchor) {
    noteChange();
    return inserted(textEntities_, textRecord(std::move(text), fontSize, color, anchor, true));
}

void VulkanScene::updateLineEntity(const EntityId& id, std::vector<VulkanLineSegment> segments) {
    setField(lineEntities_, id, &LineEntityData::segments, std::move(segments));
}

void VulkanScene::updateCircleEntity(const EntityId& id, std::vector<VulkanCircle> circles) {
    setField(circleEntities_, id, &CircleEntityData::circles, std::move(circles));
}

void VulkanScene::updatePolygonEntity(const EntityId& id, std::vector<VulkanPolygon> polygons) {
    // Leaves before the rebuild flag is set: resending the same polygons costs neither a frame nor
    // a rebuild.
    if (const PolygonEntityData* record = polygonEntities_.find(id); record != nullptr && record->polygons == polygons) {
        return;
    }
    // The lambda moves `polygons` only if the record exists. For an unknown identifier nothing is
    // counted as a change, yet the flag below is still set.
    changeRecord(polygonEntities_, id, [&](PolygonEntityData& record) { record.polygons = std::move(polygons); });
    markPolygonsStale();
}

void VulkanScene::updateMeshEntity(const EntityId& id, std::optional<Mesh> mesh) {
    // Goes on to the shared-pointer overload, which does the lookup, the warning and the upload;
    // the mesh is wrapped even when the identifier turns out to be unknown.
    updateMeshEntity(id, MeshEntityData::sharedMesh(std::move(mesh)));
}

// Does not compare with the mesh already held: each call for a known entity counts as a change and
// uploads again, even with the same pointer. Callers should therefore call it only when the mesh
// is really new.
void VulkanScene::updateMeshEntity(const EntityId& id, std::shared_ptr<const Mesh> mesh) {
    MeshEntityData* record = meshEntities_.find(id);
    if (record == nullptr) {
        PlatformLog::console("⚠️ VulkanScene.updateMeshEntity: Entity " + id.description() +
                             " not found - update ignored");
        return;
    }
    record->mesh = std::move(mesh);
    record->standIn.reset();
    noteChange();
    // Runs after the record is filled in, because the renderer reads the new mesh from it. Without
    // a renderer only the record changes.
    if (meshRenderer_) meshRenderer_->reuploadMesh(id, *record);
}

void VulkanScene::updateMeshEntityPrecomputed(const EntityId& id, std::optional<Mesh> mesh,
                                              std::vector<MeshVertexGPU> gpuVertices, std::vector<uint32_t> gpuIndices,
                                              std::vector<uint32_t> wireframeEdgeIndices) {
    updateMeshEntityPrecomputed(id, MeshEntityData::sharedMesh(std::move(mesh)), std::move(gpuVertices),
                                std::move(gpuIndices), std::move(wireframeEdgeIndices));
}

// Differs from updateMeshEntity in the upload: the renderer gets the ready vertex and index arrays
// instead of the record. The arrays are not kept in the record, so with no renderer they are
// discarded when the call returns.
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
    record->standIn.reset();
    noteChange();
    if (meshRenderer_) meshRenderer_->reuploadPrecomputedMesh(id, gpuVertices, gpuIndices, wireframeEdgeIndices);
}

void VulkanScene::updateMeshMaterial(const EntityId& id, Material material) {
    setField(meshEntities_, id, &MeshEntityData::material, material);
}

void VulkanScene::setMeshWireframe(const EntityId& id, bool enabled) {
    setField(meshEntities_, id, &MeshEntityData::showWireframe, enabled);
}

void VulkanScene::setMeshEntityTransform(const EntityId& id, Transform transform) {
    MeshEntityData* record = meshEntities_.find(id);
    // The transform lies in the record's `state`, out of reach of setField's member pointer, so
    // the same test and note are written out here.
    if (record == nullptr || record->state.transform == transform) return;
    record->state.transform = std::move(transform);
    noteChange();
}

void VulkanScene::setMeshTintColor(const EntityId& id, std::optional<Color> tintColor) {
    setField(meshEntities_, id, &MeshEntityData::tintColor, tintColor);
}

void VulkanScene::setMeshEntityModelMatrix(const EntityId& id, const Mat4f& matrix) {
    setField(meshEntities_, id, &MeshEntityData::modelMatrixOverride, matrix);
}

void VulkanScene::setMeshEntityGhost(const EntityId& id, bool isGhost) {
    setField(meshEntities_, id, &MeshEntityData::isGhostMesh, isGhost);
}

void VulkanScene::setMeshEntityClosed(const EntityId& id, bool isClosed) {
    setField(meshEntities_, id, &MeshEntityData::isClosed, isClosed);
}

void VulkanScene::setMeshEntityStandIn(const EntityId& id, std::shared_ptr<const Mesh> standIn, float deviation) {
    MeshEntityData* record = meshEntities_.find(id);
    if (record == nullptr || (record->standIn == standIn && record->standInDeviation == deviation)) return;
    record->standIn = std::move(standIn);
    record->standInDeviation = deviation;
    if (meshRenderer_) meshRenderer_->standInChanged(id);
}

std::optional<MeshEntityData> VulkanScene::meshEntity(const EntityId& id) const { return copyOf(meshEntities_, id); }

void VulkanScene::updateTextEntity(const EntityId& id, std::optional<std::string> text, std::optional<float> fontSize,
                                   std::optional<Color> color, std::optional<TextAnchor> anchor) {
    TextEntityData* record = textEntities_.find(id);
    if (record == nullptr) return;
    // An absent optional means "leave as it is". One test over all four values lets a call that
    // changes nothing return early, and a call that changes several note a single change.
    const bool differs = (text && *text != record->text) || (fontSize && *fontSize != record->fontSize) ||
                         (color && *color != record->color) || (anchor && *anchor != record->anchor);
    if (!differs) return;
    // Each value is tested again so that only setters with something new run. With a record at
    // size 12, a call passing size 12 and a new colour reaches setColor alone, and the layout is
    // kept.
    if (text && *text != record->text) record->setText(*text);
    if (fontSize && *fontSize != record->fontSize) record->setFontSize(*fontSize);
    if (color && *color != record->color) record->setColor(*color);
    if (anchor && *anchor != record->anchor) record->setAnchor(*anchor);
    noteChange();
}

void VulkanScene::setTextPosition(const EntityId& id, Vec3f position) {
    TextEntityData* record = textEntities_.find(id);
    if (record == nullptr || record->state.position == position) return;
    // Written straight into `state`, past the record's setters, so moving a text does not touch
    // its text, size, colour or anchor.
    record->state.position = position;
    noteChange();
}

std::optional<TextEntityData> VulkanScene::textEntity(const EntityId& id) const { return copyOf(textEntities_, id); }
std::optional<LineEntityData> VulkanScene::lineEntity(const EntityId& id) const { return copyOf(lineEntities_, id); }
std::optional<CircleEntityData> VulkanScene::circleEntity(const EntityId& id) const {
    return copyOf(circleEntities_, id);
}
std::optional<PolygonEntityData> VulkanScene::polygonEntity(const EntityId& id) const {
    return copyOf(polygonEntities_, id);
}

void VulkanScene::removeLineEntity(const EntityId& id) {
    if (lineEntities_.erase(id)) noteChange();
}

void VulkanScene::removeCircleEntity(const EntityId& id) {
    if (circleEntities_.erase(id)) noteChange();
}

void VulkanScene::removePolygonEntity(const EntityId& id) {
    if (polygonEntities_.erase(id)) noteChange();
    markPolygonsStale();
}

void VulkanScene::removeTextEntity(const EntityId& id) {
    if (textEntities_.erase(id)) noteChange();
}

// The renderers keep per-entity buffers; an entity that leaves hands them to the deferred release.
void VulkanScene::removeMeshEntity(const EntityId& id) {
    // Erasing first tells whether the entity existed, so the renderer hears only of identifiers
    // the table really held.
    if (!meshEntities_.erase(id)) return;
    noteChange();
    if (meshRenderer_) meshRenderer_->entityRemoved(id);
}

void VulkanScene::removeGizmoEntity(const EntityId& id) {
    if (!gizmoEntities_.erase(id)) return;
    noteChange();
    if (gizmoRenderer_) gizmoRenderer_->entityRemoved(id);
}

void VulkanScene::setEntityVisible(const EntityId& id, bool visible) {
    // Whether the table holds the entity; a change of its visibility is noted.
    bool shown = false;
    // Generic because each table has its own record type; all it needs is a `state` in the record.
    // It returns whether the entity was found, not whether it changed, so the search ends at the
    // holding table even if the visibility was already right.
    const auto show = [&](auto& table) {
        auto* record = table.find(id);
        if (record == nullptr) return false;
        if (record->state.isVisible != visible) {
            record->state.isVisible = visible;
            // Set for a change in either direction, hiding as well as showing.
            shown = true;
            noteChange();
        }
        return true;
    };
    // The short-circuit of || gives the search order: a later table is looked at only when the
    // earlier ones do not hold the identifier.
    if (show(lineEntities_) || show(circleEntities_)) return;
    if (show(polygonEntities_)) {
        // Hiding a polygon entity that is already hidden finds it but leaves `shown` false, so no
        // rebuild is asked for.
        if (shown) markPolygonsStale();
        return;
    }
    if (show(meshEntities_) || show(gizmoEntities_)) return;
    show(textEntities_);
}

void VulkanScene::clearAllEntities() {
    lineEntities_.clear();
    circleEntities_.clear();
    polygonEntities_.clear();
    // Must come before the clear: the identifiers the renderer needs to let go of its per-entity
    // buffers are known only from the table. The gizmo table below follows the same order.
    if (meshRenderer_) meshEntities_.forEach([&](const EntityId& id, const MeshEntityData&) { meshRenderer_->entityRemoved(id); });
    meshEntities_.clear();
    if (gizmoRenderer_) {
        gizmoEntities_.forEach([&](const EntityId& id, const GizmoEntityData&) { gizmoRenderer_->entityRemoved(id); });
    }
    gizmoEntities_.clear();
    textEntities_.clear();
    markPolygonsStale();
    // Counted even when all tables were empty already, so each call makes a frame due.
    noteChange();
}

// One flag covers the polygons of all entities, so a change to one of them marks the whole set. It
// does not make a frame due by itself; that takes noteChange().
void VulkanScene::markPolygonsStale() {
    if (polygonRenderer_) polygonRenderer_->needsRebuild = true;
}

}  // namespace zintrel
