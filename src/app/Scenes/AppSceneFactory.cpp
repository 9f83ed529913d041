/*
 * Stands between the editor hub's scene controls and the Vulkan scenes that do the work. Calls go
 * down through an adapter to its scene; events come back through callbacks, which the setters
 * store in the scene itself rather than in the adapter. Most members pass their arguments on
 * untouched, and conversion is needed only where control and scene declare separate types of their
 * own: the picked profiles and the surface-picking slot. An adapter shares ownership of its scene
 * with whoever took it through viewerScene(), and uses it without a null check, so it must be
 * built with a real scene.
 */
#include "app/Scenes/AppSceneFactory.hpp"

namespace zintrel {

std::shared_ptr<Scene> viewerSceneFor(const std::shared_ptr<SceneControl>& control) {
    // SceneControl and RendererSceneControl are unrelated bases that meet only in the adapters, so
    // the step from one to the other takes a dynamic_cast. It yields null both for a null control
    // and for a control of another kind.
    const auto* renderer = dynamic_cast<const RendererSceneControl*>(control.get());
    return renderer != nullptr ? renderer->viewerScene() : nullptr;
}

// ---- DocumentSceneAdapter ----

DocumentSceneAdapter::DocumentSceneAdapter(std::shared_ptr<VulkanDocumentScene> scene) : scene_(std::move(scene)) {}

void DocumentSceneAdapter::handleInput(const InputEvent& event) { scene_->handleInput(event); }

bool DocumentSceneAdapter::isProcessing() const { return scene_->isProcessing(); }

// Replaces any earlier callback, and an empty function removes it. The scene can outlive this
// adapter when a viewer shares it, so whatever a callback captures must stay valid for as long as
// the scene may call it, or the callback must be cleared first. The same holds for the other
// setters that store a callback.
void DocumentSceneAdapter::setOnError(std::function<void(const std::exception& error)> callback) {
    scene_->onError = std::move(callback);
}

void DocumentSceneAdapter::setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane& plane)> callback) {
    scene_->onPlanarFaceClicked = std::move(callback);
}

void DocumentSceneAdapter::setOnNoFaceClicked(std::function<void()> callback) {
    scene_->onNoFaceClicked = std::move(callback);
}

void DocumentSceneAdapter::refresh() { scene_->refresh(); }
void DocumentSceneAdapter::refreshAssemblyTransforms() { scene_->refreshAssemblyTransforms(); }
void DocumentSceneAdapter::refreshMaterial() { scene_->refreshMaterial(); }
void DocumentSceneAdapter::endRefreshWhileHidden() { scene_->endRefreshWhileHidden(); }

// The display switches are kept in the scene alone. With no copy here, a getter cannot disagree
// with what the scene holds.
bool DocumentSceneAdapter::showWireframe() const { return scene_->showWireframe(); }
void DocumentSceneAdapter::setShowWireframe(bool on) { scene_->setShowWireframe(on); }
bool DocumentSceneAdapter::debugUVPreview() const { return scene_->debugUVPreview(); }
void DocumentSceneAdapter::setDebugUVPreview(bool on) { scene_->setDebugUVPreview(on); }
bool DocumentSceneAdapter::faceSelectionEnabled() const { return scene_->faceSelectionEnabled(); }
void DocumentSceneAdapter::setFaceSelectionEnabled(bool on) { scene_->setFaceSelectionEnabled(on); }
void DocumentSceneAdapter::clearFaceSelection() { scene_->clearFaceSelection(); }
// An empty id is passed on as it is, and the scene decides what it means.
void DocumentSceneAdapter::setPartVisibility(std::optional<UUID> derivedEntityId) {
    scene_->setPartVisibility(derivedEntityId);
}
void DocumentSceneAdapter::setScopedVisibility(const UUID& scopeEntryId) { scene_->setScopedVisibility(scopeEntryId); }
std::optional<UUID> DocumentSceneAdapter::selectedAssemblyEntryId() const { return scene_->selectedAssemblyEntryId(); }

DOdi::CameraState DocumentSceneAdapter::getCameraState() const { return scene_->getCameraState(); }
void DocumentSceneAdapter::applyCameraState(const DOdi::CameraState& camera) { scene_->applyCameraState(camera); }
void DocumentSceneAdapter::resetCamera() { scene_->resetCamera(); }
void DocumentSceneAdapter::focusOnSelection() { scene_->focusOnSelection(); }

// ---- SketchSceneAdapter ----

SketchSceneAdapter::SketchSceneAdapter(std::shared_ptr<VulkanSketchScene> scene) : scene_(std::move(scene)) {}

void SketchSceneAdapter::handleInput(const InputEvent& event) { scene_->handleInput(event); }

SketchEditor* SketchSceneAdapter::editor() { return scene_->editor(); }
// A const shared_ptr still gives access to a non-const scene, so it is the return type that makes
// the editor read-only here.
const SketchEditor* SketchSceneAdapter::editor() const { return scene_->editor(); }
void SketchSceneAdapter::setEditorMode(const SketchEditorMode& mode) { scene_->setEditorMode(mode); }

SketchEditorMode SketchSceneAdapter::editorMode() const { return scene_->editorMode(); }
// Returned by value, so the caller's set does not follow later changes of the selection.
std::set<SketchSelection> SketchSceneAdapter::selection() const { return scene_->selection(); }


void SketchSceneAdapter::setOnShowSketchContextMenu(
    std::function<void(const std::vector<EditorAction::ConstraintEntry>& constraints,
                       const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y)>
        callback) {
    scene_->onShowSketchContextMenu = std::move(callback);
}

void SketchSceneAdapter::setOnRequestConstraintValueInput(
    std::function<void(std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y)>
        callback) {
    scene_->onRequestConstraintValueInput = std::move(callback);
}

void SketchSceneAdapter::setPollDocumentCache(std::function<bool()> poll) { scene_->pollDocumentCache = std::move(poll); }

void SketchSceneAdapter::refreshFromDocument() { scene_->refreshFromDocument(); }
void SketchSceneAdapter::updateSketch(const DOdi::Sketch& sketch) { scene_->updateSketch(sketch); }

bool SketchSceneAdapter::hasSelection() const { return scene_->hasSelection(); }
bool SketchSceneAdapter::canCopy() const { return scene_->canCopy(); }
bool SketchSceneAdapter::canPaste() const { return scene_->canPaste(); }
void SketchSceneAdapter::copySelection() { scene_->copySelection(); }
void SketchSceneAdapter::cutSelection() { scene_->cutSelection(); }
void SketchSceneAdapter::deleteSelection() { scene_->deleteSelection(); }
void SketchSceneAdapter::exitTool() { scene_->exitTool(); }
void SketchSceneAdapter::pasteClipboard() { scene_->pasteClipboard(); }
void SketchSceneAdapter::pasteClipboardGeometryOnly() { scene_->pasteClipboardGeometryOnly(); }
void SketchSceneAdapter::clearEditorSelection() { scene_->clearEditorSelection(); }
// Neither the index nor the value is checked on the way through.
void SketchSceneAdapter::commitConstraintValue(std::int64_t constraintIndex, double value) {
    scene_->commitConstraintValue(constraintIndex, value);
}
void SketchSceneAdapter::flipConstraint(std::int64_t constraintIndex) { scene_->flipConstraint(constraintIndex); }

void SketchSceneAdapter::resetCamera() { scene_->resetCamera(); }
void SketchSceneAdapter::centerOnSelection() { scene_->centerOnSelection(); }

void SketchSceneAdapter::enterRegionSelectionMode(bool requireAxis) { scene_->enterRegionSelectionMode(requireAxis); }
void SketchSceneAdapter::exitRegionSelectionMode() { scene_->exitRegionSelectionMode(); }
// Control and scene each declare a SelectedProfiles type, so the result is rebuilt instead of
// returned directly. No selection stays std::nullopt, which callers can tell apart from a
// selection whose lists are empty.
std::optional<SketchSceneControl::SelectedProfiles> SketchSceneAdapter::getSelectedProfiles() const {
    std::optional<VulkanSketchScene::SelectedProfiles> picked = scene_->getSelectedProfiles();
    if (!picked) return std::nullopt;
    // Inside this class the bare name means the control's type. The braces fill its fields by
    // position, boundaries before holes; moving is fine because picked is a local copy.
    return SelectedProfiles{std::move(picked->boundaries), std::move(picked->holes)};
}
std::optional<Axis> SketchSceneAdapter::getSelectedAxis() const { return scene_->getSelectedAxis(); }
void SketchSceneAdapter::setOnRegionSelected(std::function<void(const DOdi::Region& region, bool isHole)> callback) {
    scene_->onRegionSelected = std::move(callback);
}
void SketchSceneAdapter::setOnRegionDeselected(std::function<void(const DOdi::Region& region, bool isHole)> callback) {
    scene_->onRegionDeselected = std::move(callback);
}
void SketchSceneAdapter::setOnAxisSelected(std::function<void(std::int64_t segmentIndex)> callback) {
    scene_->onAxisSelected = std::move(callback);
}

// ---- Mate surface picking ----

namespace {

// Translates the control's slot into the scene's. Anything but referenceA becomes referenceB, so a
// third slot would be mistaken for referenceB until it is handled both here and in the reverse
// mapping in setOnSurfacePicked().
VulkanDocumentScene::SurfacePickingSlot sceneSlot(DocumentSceneControl::SurfacePickingSlot slot) {
    return slot == DocumentSceneControl::SurfacePickingSlot::referenceA ? VulkanDocumentScene::SurfacePickingSlot::referenceA
                                                                        : VulkanDocumentScene::SurfacePickingSlot::referenceB;
}

}  // namespace

void DocumentSceneAdapter::startSurfacePicking(const std::optional<DOdi::MateKind>& mateKind) {
    scene_->startSurfacePicking(mateKind);
}
void DocumentSceneAdapter::stopSurfacePicking() { scene_->stopSurfacePicking(); }
void DocumentSceneAdapter::updateMateKind(DOdi::MateKind mateKind) { scene_->updateMateKind(mateKind); }
void DocumentSceneAdapter::clearPickedReference(SurfacePickingSlot slot) { scene_->clearPickedReference(sceneSlot(slot)); }
void DocumentSceneAdapter::showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                                     const std::optional<DOdi::GeometricReference>& refB) {
    scene_->showOverlaysForReferences(refA, refB);
}
void DocumentSceneAdapter::setOnSurfacePicked(
    std::function<void(const DOdi::GeometricReference& reference, SurfacePickingSlot slot)> callback) {
    // An empty callback has to be caught before wrapping. The lambda below would make a non-empty
    // function around it, so the scene would see a callback as set, and calling it would throw
    // std::bad_function_call.
    if (!callback) {
        scene_->onSurfacePicked = nullptr;
        return;
    }
    // The lambda owns the callback and does not capture the adapter, so it still works if the
    // scene outlives the adapter. It turns the slot back into the control's type: a pick for the
    // scene's referenceA reaches the callback as the control's referenceA.
    scene_->onSurfacePicked = [callback = std::move(callback)](const DOdi::GeometricReference& reference,
                                                               VulkanDocumentScene::SurfacePickingSlot slot) {
        callback(reference, slot == VulkanDocumentScene::SurfacePickingSlot::referenceA ? SurfacePickingSlot::referenceA
                                                                                        : SurfacePickingSlot::referenceB);
    };
}

// ---- AppSceneFactory ----

AppSceneFactory::AppSceneFactory(VulkanDocumentScene::Settings documentSettings)
    : documentSettings_(std::move(documentSettings)) {}

std::shared_ptr<DocumentSceneControl> AppSceneFactory::makeDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource) {
    // Only one branch runs, so dataSource is moved once. The settings are passed without a move,
    // which leaves them intact for the next scene this factory makes. The weak pointer means that
    // the factory does not keep the data source alive.
    auto scene = documentSettings_ ? std::make_shared<VulkanDocumentScene>(std::move(dataSource), *documentSettings_)
                                   : std::make_shared<VulkanDocumentScene>(std::move(dataSource));
    return std::make_shared<DocumentSceneAdapter>(std::move(scene));
}

std::shared_ptr<SketchSceneControl> AppSceneFactory::makeSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource) {
    // The sketch view is made shared: its editor reaches the camera through a weak reference to it.
    return std::make_shared<SketchSceneAdapter>(std::make_shared<VulkanSketchScene>(std::move(dataSource)));
}

}  // namespace zintrel
