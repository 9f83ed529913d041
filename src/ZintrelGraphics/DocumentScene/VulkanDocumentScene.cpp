// The document scene object: construction, attaching, input routing, the camera upload, materials
// and clearing.
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

VulkanDocumentScene::VulkanDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource)
    : VulkanDocumentScene(std::move(dataSource), Settings{}) {}

// Members are initialised in declaration order, and pool_ reads settings_, so settings_ has to be
// declared before it. Without a pool in the settings the shared one is used.
VulkanDocumentScene::VulkanDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource, Settings settings)
    : dataSource_(std::move(dataSource)),
      settings_(std::move(settings)),
      pool_(settings_.pool != nullptr ? *settings_.pool : WorkerPool::shared()) {}

// Nothing can take the refresh's results any more: its passes stop at their next checkpoint
// instead of finishing work nobody will see.
VulkanDocumentScene::~VulkanDocumentScene() {
    if (refreshTask_) refreshTask_->cancel();
    if (clickTask_) clickTask_->cancel();
}

// Shifts the clock's reference-date seconds to seconds since 1970, the base that an update's
// refreshStartTime uses.
double VulkanDocumentScene::now() const {
    return settings_.clock().timeIntervalSinceReferenceDate() + Date::referenceDateUnixTime;
}

// Applies the scene's current wireframe and UV preview state to a new entity, for the part and for
// assembly entries alike. The entity starts without a mesh and is marked closed unless the UV
// preview is what is shown.
EntityId VulkanDocumentScene::createPartMeshEntity(VulkanScene& scene, Material material) const {
    const EntityId id = scene.createMeshEntity(std::nullopt, showWireframe_, false, std::nullopt, material);
    scene.setMeshEntityClosed(id, !shownUVPreview_);
    return id;
}

// Creates the entities in the given scene, then fills them from the caches where possible:
// assembly meshes first, otherwise the part's mesh, otherwise a refresh. The caches outlive an
// attachment, so moving to another renderer scene need not evaluate the document again.
void VulkanDocumentScene::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    vulkanScene_ = scene;
    meshEntityId_ = createPartMeshEntity(*scene, resolvedMaterial());
    lineEntityId_ = scene->createLineEntity({});
    selectionMeshEntityId_ = scene->createMeshEntity(std::nullopt, false, true, std::nullopt, Material::brushedAluminum);
    scene->setClearColor({clearColor.x, clearColor.y, clearColor.z, 1.0F});
    axisGizmo_.attachToScene(scene);
    const bool hadAssemblyMeshes = !assemblyUntransformedMeshCache_.empty();
    // The old identifiers belong to the earlier attachment. Only they are dropped; the mesh,
    // material and placement caches stay and are read below.
    assemblyEntityIds_.clear();
    const std::shared_ptr<CADDocumentDataSource> document = source();
    const bool assembly = document && document->isAssemblyDocument();
    // A part mesh left from before must not be shown for an assembly. Dropping it also sends an
    // assembly without cached meshes to the refresh below.
    if (assembly) cachedMesh_.reset();
    if (hadAssemblyMeshes && assembly) {
        // The caches show the assembly again at once, nothing evaluated or tessellated.
        for (const auto& [entry, mesh] : assemblyUntransformedMeshCache_) {
            // The default material and placement hold only until the cached ones are applied; an
            // entry missing from either cache keeps the default.
            const EntityId id = createPartMeshEntity(*scene, Material::brushedAluminum);
            assemblyEntityIds_[entry] = id;
            scene->updateMeshEntity(id, mesh);
            if (const auto material = assemblyMaterialCache_.find(entry); material != assemblyMaterialCache_.end()) {
                scene->updateMeshMaterial(id, material->second);
            }
            if (const auto placement = assemblyTransformCache_.find(entry); placement != assemblyTransformCache_.end()) {
                scene->setMeshEntityTransform(id, Transform(placement->second));
            }
            scene->setEntityVisible(id, isEntityVisibleInScope(entry));
            showAssemblyStandIn(*scene, entry);
        }
        uploadCamera();
        return;
    }
    if (!cachedMesh_) {
        refresh();
        return;
    }
    scene->updateMeshEntity(*meshEntityId_, cachedMesh_);
    showStandIn(*scene);
    uploadCamera();
}

// Offers an event to face selection, then to the assembly, then to the orbit camera. With face
// selection on, a left press is used up by the pick and cannot start a camera drag.
void VulkanDocumentScene::handleInput(const InputEvent& event) {
    if (faceSelectionEnabled_) {
        if (const auto* down = std::get_if<InputEvent::PointerDown>(&event.value);
            down != nullptr && down->button == PointerButton::left) {
            handleFaceSelectionClick(down->x, down->y);
            return;
        }
        // A move updates the hover and still goes on to the camera, so a drag begun with another
        // button keeps working.
        if (const auto* move = std::get_if<InputEvent::PointerMove>(&event.value)) {
            handleFaceSelectionHover(move->x, move->y);
        }
    }
    const std::shared_ptr<CADDocumentDataSource> document = source();
    // Assembly handling gets its turn only while face selection is off, and a true result keeps
    // the event from the camera.
    if (document && document->isAssemblyDocument() && !faceSelectionEnabled_ && handleAssemblyInput(event)) return;
    if (orbitCamera_.handleInput(event)) uploadCamera();
}

void VulkanDocumentScene::uploadCamera() const {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    // The orbit camera's projection: field of view pi/4, near 1, far 10000, y flipped for Vulkan.
    scene->setCamera(orbitCamera_.getViewMatrix(), orbitCamera_.getProjectionMatrix(), orbitCamera_.getPosition());
}

void VulkanDocumentScene::setShowWireframe(bool on) {
    // Stored before the scene is looked up, so a change made while detached still reaches the
    // entities created at the next attach.
    showWireframe_ = on;
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    if (meshEntityId_) scene->setMeshWireframe(*meshEntityId_, on);
    for (const auto& [entry, entity] : assemblyEntityIds_) scene->setMeshWireframe(entity, on);
}

void VulkanDocumentScene::setDebugUVPreview(bool on) {
    // Setting the same value again must not start another refresh.
    if (debugUVPreview_ == on) return;
    debugUVPreview_ = on;
    refresh();
}

// ---- Materials and clearing ----

std::shared_ptr<const DocumentLook> VulkanDocumentScene::publishedLook() const {
    const std::shared_ptr<CADDocumentDataSource> document = source();
    return document ? document->documentLook().untracked() : nullptr;
}

void VulkanDocumentScene::followDocumentLook() {
    const std::shared_ptr<const DocumentLook> look = publishedLook();
    // Compares the pointers, not the contents, so an unchanged look costs nothing here. Holding
    // followedLook_ keeps the old object alive, so a new look cannot appear at the same address
    // and be missed.
    if (look == followedLook_) return;
    followedLook_ = look;
    refreshMaterial();
    refreshAssemblyTransforms();
}

// Falls back to brushed aluminum when there is no document, no published look or no part in the
// look.
Material VulkanDocumentScene::resolvedMaterial() const {
    const std::shared_ptr<const DocumentLook> look = publishedLook();
    if (!look || !look->part) return Material::brushedAluminum;
    return propertiesMaterial(*look->part);
}

void VulkanDocumentScene::refreshMaterial() {
    const std::shared_ptr<const DocumentLook> look = publishedLook();
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (scene && meshEntityId_) scene->updateMeshMaterial(*meshEntityId_, resolvedMaterial());
    // The part's entity has already been given the fallback material by now; assembly entities
    // keep theirs when no look is published.
    if (!look) return;
    // Every assembly part by its key, inside sub-assemblies too; the cache keeps the material for
    // the next attach.
    for (const auto& [key, entity] : assemblyEntityIds_) {
        const auto placed = look->assemblyParts.find(key);
        // A part the look does not list keeps its current material and cache entry.
        if (placed == look->assemblyParts.end()) continue;
        const Material material = propertiesMaterial(placed->second.properties);
        assemblyMaterialCache_.insert_or_assign(key, material);
        if (scene) scene->updateMeshMaterial(entity, material);
    }
}

// Empties the entities but keeps them and their identifiers, so later updates can fill them again.
// Without a renderer scene it returns first, leaving the cached mesh in place for the next attach.
void VulkanDocumentScene::clearMesh() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    cachedMesh_.reset();
    shownGeneration_.reset();
    standIn_.reset();
    clearMeshEntity(*scene, meshEntityId_);
    if (lineEntityId_ && scene->lineEntity(*lineEntityId_)) scene->updateLineEntity(*lineEntityId_, {});
    clearAssemblyEntities();
}

void VulkanDocumentScene::clearMeshEntity(VulkanScene& scene, const std::optional<EntityId>& id) {
    // A null mesh empties the entity. The check skips an absent identifier and one the scene does
    // not hold.
    if (id && scene.hasMeshEntity(*id)) scene.updateMeshEntity(*id, std::shared_ptr<const Mesh>());
}

}  // namespace zintrel
