// The renderer scenes of a document window as its editor hub drives them: adapters through which
// the part display (VulkanDocumentScene) serves DocumentSceneControl and the sketch view
// (VulkanSketchScene) serves SketchSceneControl, and the factory the window hands its hub. Each
// adapter owns its renderer scene and hands it to the viewer (`viewerScene`), which is how the window
// attaches the scene the hub made active.
//
// No Qt and no windowing here: the adapters only forward. Main thread only, like the scenes.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel {

// A scene control made by the application's factory: the renderer scene behind it.
class RendererSceneControl {
public:
    virtual ~RendererSceneControl() = default;
    // The scene the viewer draws and feeds input to.
    virtual std::shared_ptr<Scene> viewerScene() const = 0;
};

// The renderer scene behind a control the application's factory made; null for any other control
// (a test's stand-in) and for null.
std::shared_ptr<Scene> viewerSceneFor(const std::shared_ptr<SceneControl>& control);

class DocumentSceneAdapter final : public DocumentSceneControl, public RendererSceneControl {
public:
    explicit DocumentSceneAdapter(std::shared_ptr<VulkanDocumentScene> scene);

    std::shared_ptr<Scene> viewerScene() const override { return scene_; }
    const std::shared_ptr<VulkanDocumentScene>& scene() const { return scene_; }

    void handleInput(const InputEvent& event) override;

    bool isProcessing() const override;
    void setOnError(std::function<void(const std::exception& error)> callback) override;
    void setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane& plane)> callback) override;
    void setOnNoFaceClicked(std::function<void()> callback) override;

    void refresh() override;
    void refreshAssemblyTransforms() override;
    void refreshMaterial() override;
    void endRefreshWhileHidden() override;

    bool showWireframe() const override;
    void setShowWireframe(bool on) override;
    bool debugUVPreview() const override;
    void setDebugUVPreview(bool on) override;
    bool faceSelectionEnabled() const override;
    void setFaceSelectionEnabled(bool on) override;
    void clearFaceSelection() override;
    void setPartVisibility(std::optional<UUID> derivedEntityId) override;
    void setScopedVisibility(const UUID& scopeEntryId) override;
    std::optional<UUID> selectedAssemblyEntryId() const override;

    DOdi::CameraState getCameraState() const override;
    void applyCameraState(const DOdi::CameraState& camera) override;
    void resetCamera() override;
    void focusOnSelection() override;

    void startSurfacePicking(const std::optional<DOdi::MateKind>& mateKind) override;
    void stopSurfacePicking() override;
    void updateMateKind(DOdi::MateKind mateKind) override;
    void clearPickedReference(SurfacePickingSlot slot) override;
    void showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                   const std::optional<DOdi::GeometricReference>& refB) override;
    void setOnSurfacePicked(
        std::function<void(const DOdi::GeometricReference& reference, SurfacePickingSlot slot)> callback) override;

private:
    std::shared_ptr<VulkanDocumentScene> scene_;
};

class SketchSceneAdapter final : public SketchSceneControl, public RendererSceneControl {
public:
    explicit SketchSceneAdapter(std::shared_ptr<VulkanSketchScene> scene);

    std::shared_ptr<Scene> viewerScene() const override { return scene_; }
    const std::shared_ptr<VulkanSketchScene>& scene() const { return scene_; }

    void handleInput(const InputEvent& event) override;

    SketchEditor* editor() override;
    const SketchEditor* editor() const override;
    void setEditorMode(const SketchEditorMode& mode) override;

    SketchEditorMode editorMode() const override;
    std::set<SketchSelection> selection() const override;
    void setOnShowSketchContextMenu(
        std::function<void(const std::vector<EditorAction::ConstraintEntry>& constraints,
                           const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y)>
            callback) override;
    void setOnRequestConstraintValueInput(
        std::function<void(std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y)>
            callback) override;
    void setPollDocumentCache(std::function<bool()> poll) override;

    void refreshFromDocument() override;
    void updateSketch(const DOdi::Sketch& sketch) override;

    bool hasSelection() const override;
    bool canCopy() const override;
    bool canPaste() const override;
    void copySelection() override;
    void cutSelection() override;
    void deleteSelection() override;
    void exitTool() override;
    void pasteClipboard() override;
    void pasteClipboardGeometryOnly() override;
    void clearEditorSelection() override;
    void commitConstraintValue(std::int64_t constraintIndex, double value) override;
    void flipConstraint(std::int64_t constraintIndex) override;

    void resetCamera() override;
    void centerOnSelection() override;

    void enterRegionSelectionMode(bool requireAxis) override;
    void exitRegionSelectionMode() override;
    std::optional<SelectedProfiles> getSelectedProfiles() const override;
    std::optional<Axis> getSelectedAxis() const override;
    void setOnRegionSelected(std::function<void(const DOdi::Region& region, bool isHole)> callback) override;
    void setOnRegionDeselected(std::function<void(const DOdi::Region& region, bool isHole)> callback) override;
    void setOnAxisSelected(std::function<void(std::int64_t segmentIndex)> callback) override;

private:
    std::shared_ptr<VulkanSketchScene> scene_;
};

// Makes a window's two renderer scenes behind their adapters. The document scenes run their
// refreshes with the given settings (the application's defaults when none).
class AppSceneFactory final : public SceneFactory {
public:
    AppSceneFactory() = default;
    explicit AppSceneFactory(VulkanDocumentScene::Settings documentSettings);

    std::shared_ptr<DocumentSceneControl> makeDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource) override;
    std::shared_ptr<SketchSceneControl> makeSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource) override;

private:
    std::optional<VulkanDocumentScene::Settings> documentSettings_;
};

}  // namespace zintrel
