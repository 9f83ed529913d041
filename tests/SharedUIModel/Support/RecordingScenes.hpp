// Stand-ins for a window's two scenes and their factory that record every call the hub makes, in
// order, into one shared log ("document.refresh()", "sketch.refreshFromDocument()", ...), keep
// the callbacks the hub installs so tests can fire them, and answer queries with values the test
// sets (observable where the real scene's are). They read the document through the data source they were made with, held weakly as the
// real scenes hold it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel::scenetest {

// The calls of every scene one factory made, in order.
struct CallLog {
    std::vector<std::string> calls;

    void record(std::string call) { calls.push_back(std::move(call)); }
    // The calls since the last take, which empties the log.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// "keyDown(escape)" for a key press, "pointer" for any other event.
inline std::string inputName(const InputEvent& event) {
    const auto* key = std::get_if<InputEvent::KeyDown>(&event.value);
    if (key == nullptr) return "pointer";
    static const char* const names[] = {"backspace", "delete", "escape", "enter", "unknown"};
    std::string name = std::string("keyDown(") + names[static_cast<int>(key->key)];
    if (!key->modifiers.isEmpty()) name += ", modifiers " + std::to_string(key->modifiers.rawValue);
    return name + ")";
}

class RecordingDocumentScene final : public DocumentSceneControl {
public:
    RecordingDocumentScene(std::shared_ptr<CallLog> log, std::weak_ptr<CADDocumentDataSource> source)
        : dataSource(std::move(source)), log_(std::move(log)) {}

    bool isProcessing() const override { return processing.get(); }
    void setOnError(std::function<void(const std::exception&)> callback) override { onError = std::move(callback); }
    void setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane&)> callback) override {
        log_->record(callback ? "document.setOnPlanarFaceClicked(handler)" : "document.setOnPlanarFaceClicked(none)");
        onPlanarFaceClicked = std::move(callback);
    }
    void setOnNoFaceClicked(std::function<void()> callback) override {
        log_->record(callback ? "document.setOnNoFaceClicked(handler)" : "document.setOnNoFaceClicked(none)");
        onNoFaceClicked = std::move(callback);
    }

    void refresh() override { log_->record("document.refresh()"); }
    void refreshAssemblyTransforms() override { log_->record("document.refreshAssemblyTransforms()"); }
    void refreshMaterial() override { log_->record("document.refreshMaterial()"); }
    void endRefreshWhileHidden() override { log_->record("document.endRefreshWhileHidden()"); }

    bool showWireframe() const override { return wireframe; }
    void setShowWireframe(bool on) override {
        log_->record(on ? "document.showWireframe = true" : "document.showWireframe = false");
        wireframe = on;
    }
    bool debugUVPreview() const override { return uvPreview; }
    void setDebugUVPreview(bool on) override {
        log_->record(on ? "document.debugUVPreview = true" : "document.debugUVPreview = false");
        uvPreview = on;
    }
    bool faceSelectionEnabled() const override { return faceSelection; }
    void setFaceSelectionEnabled(bool on) override {
        log_->record(on ? "document.faceSelectionEnabled = true" : "document.faceSelectionEnabled = false");
        faceSelection = on;
    }
    void clearFaceSelection() override { log_->record("document.clearFaceSelection()"); }
    void setPartVisibility(std::optional<UUID> derivedEntityId) override {
        log_->record("document.setPartVisibility(" + (derivedEntityId ? derivedEntityId->uuidString() : "none") + ")");
    }
    void setScopedVisibility(const UUID& scopeEntryId) override {
        log_->record("document.setScopedVisibility(" + scopeEntryId.uuidString() + ")");
    }
    std::optional<UUID> selectedAssemblyEntryId() const override { return selectedEntry; }

    DOdi::CameraState getCameraState() const override {
        log_->record("document.getCameraState()");
        return camera;
    }
    void applyCameraState(const DOdi::CameraState& state) override {
        log_->record("document.applyCameraState(distance " + std::to_string(static_cast<int>(state.distance)) + ")");
        camera = state;
    }
    void handleInput(const InputEvent& event) override { log_->record("document.handleInput(" + inputName(event) + ")"); }
    void resetCamera() override { log_->record("document.resetCamera()"); }
    void focusOnSelection() override { log_->record("document.focusOnSelection()"); }

    // Mate surface picking, with the picked faces and the slot waited for kept as the real scene
    // keeps them.
    void startSurfacePicking(const std::optional<DOdi::MateKind>& kind) override {
        log_->record("document.startSurfacePicking(" + (kind ? kindName(*kind) : std::string("none")) + ")");
        mateKind = kind;
        pickedA.reset();
        pickedB.reset();
        picking = SurfacePickingSlot::referenceA;
    }
    void stopSurfacePicking() override {
        log_->record("document.stopSurfacePicking()");
        mateKind.reset();
        pickedA.reset();
        pickedB.reset();
        picking.reset();
    }
    void updateMateKind(DOdi::MateKind kind) override {
        log_->record("document.updateMateKind(" + kindName(kind) + ")");
        mateKind = kind;
    }
    void clearPickedReference(SurfacePickingSlot slot) override {
        const bool isA = slot == SurfacePickingSlot::referenceA;
        log_->record(isA ? "document.clearPickedReference(A)" : "document.clearPickedReference(B)");
        (isA ? pickedA : pickedB).reset();
        picking = slot;
    }
    void showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                   const std::optional<DOdi::GeometricReference>& refB) override {
        log_->record(std::string("document.showOverlaysForReferences(") + (refA ? "A" : "none") + ", " + (refB ? "B" : "none") + ")");
        if (refA) pickedA = refA;
        if (refB) pickedB = refB;
        picking = refA ? SurfacePickingSlot::referenceB : SurfacePickingSlot::referenceA;
    }
    void setOnSurfacePicked(std::function<void(const DOdi::GeometricReference&, SurfacePickingSlot)> callback) override {
        log_->record(callback ? "document.setOnSurfacePicked(handler)" : "document.setOnSurfacePicked(none)");
        onSurfacePicked = std::move(callback);
    }
    // A face picked in the view: stored in the slot waited for (A moves on to B) and reported.
    void pickSurface(const DOdi::GeometricReference& reference) {
        const SurfacePickingSlot slot = picking.value_or(SurfacePickingSlot::referenceA);
        (slot == SurfacePickingSlot::referenceA ? pickedA : pickedB) = reference;
        picking = SurfacePickingSlot::referenceB;
        if (onSurfacePicked) onSurfacePicked(reference, slot);
    }
    static std::string kindName(DOdi::MateKind kind) {
        return std::string(DOdi::mateKindCaseNames[static_cast<std::size_t>(kind)]);
    }

    std::weak_ptr<CADDocumentDataSource> dataSource;
    ObservableProperty<bool> processing{false};  // what isProcessing answers, as the real scene notifies
    std::function<void(const std::exception&)> onError;
    std::function<void(const DOdi::SketchPlane&)> onPlanarFaceClicked;
    std::function<void()> onNoFaceClicked;
    bool wireframe = false;
    bool uvPreview = false;
    bool faceSelection = false;
    DOdi::CameraState camera;
    std::optional<UUID> selectedEntry;  // what selectedAssemblyEntryId answers
    std::optional<DOdi::MateKind> mateKind;
    std::optional<DOdi::GeometricReference> pickedA;
    std::optional<DOdi::GeometricReference> pickedB;
    std::optional<SurfacePickingSlot> picking;  // none while picking is off
    std::function<void(const DOdi::GeometricReference&, SurfacePickingSlot)> onSurfacePicked;

private:
    std::shared_ptr<CallLog> log_;
};

// "select", "drawLine", ..., "filletChamfer".
inline std::string modeName(const SketchEditorMode& mode) {
    static const char* const names[] = {"select", "drawLine", "drawRectangle", "drawCircle", "drawArc", "filletChamfer"};
    return names[static_cast<int>(mode.kind)];
}

class RecordingSketchScene final : public SketchSceneControl {
public:
    RecordingSketchScene(std::shared_ptr<CallLog> log, std::weak_ptr<CADDocumentDataSource> source)
        : dataSource(std::move(source)), log_(std::move(log)) {}

    SketchEditor* editor() override { return sketchEditor.get(); }
    const SketchEditor* editor() const override { return sketchEditor.get(); }
    void setEditorMode(const SketchEditorMode& mode) override {
        log_->record("sketch.editorMode = " + modeName(mode));
        tool.set(mode);
    }
    SketchEditorMode editorMode() const override { return tool.get(); }
    void setOnShowSketchContextMenu(
        std::function<void(const std::vector<EditorAction::ConstraintEntry>&, const std::vector<EditorAction::ConstraintEntry>&,
                           float, float)>
            callback) override {
        onShowSketchContextMenu = std::move(callback);
    }
    void setOnRequestConstraintValueInput(
        std::function<void(std::int64_t, double, DOdi::UnitKind, bool, float, float)> callback) override {
        onRequestConstraintValueInput = std::move(callback);
    }

    std::set<SketchSelection> selection() const override { return selected.get(); }
    void setPollDocumentCache(std::function<bool()> poll) override { pollDocumentCache = std::move(poll); }

    // Loads the viewed sketch as the real scene does, remembering which one it got.
    void refreshFromDocument() override {
        log_->record("sketch.refreshFromDocument()");
        if (const auto source = dataSource.lock()) {
            if (std::optional<DOdi::Sketch> viewed = source->currentlyViewingSketch()) sketch = std::move(viewed);
        }
    }
    // Passes the sketch to the data source and its error on, as the real scene does.
    void updateSketch(const DOdi::Sketch& edited) override {
        log_->record("sketch.updateSketch()");
        sketch = edited;
        const auto source = dataSource.lock();
        if (!source) throw std::logic_error("the sketch scene outlived its data source");
        source->updateCurrentSketch(edited);
    }

    void handleInput(const InputEvent& event) override { log_->record("sketch.handleInput(" + inputName(event) + ")"); }
    bool hasSelection() const override { return anySelected; }
    bool canCopy() const override {
        log_->record("sketch.canCopy");
        return copyable;
    }
    bool canPaste() const override {
        log_->record("sketch.canPaste");
        return clipboard;
    }
    void copySelection() override { log_->record("sketch.copySelection()"); }
    void cutSelection() override { log_->record("sketch.cutSelection()"); }
    void deleteSelection() override { log_->record("sketch.deleteSelection()"); }
    void exitTool() override { log_->record("sketch.exitTool()"); }
    void pasteClipboard() override { log_->record("sketch.pasteClipboard()"); }
    void pasteClipboardGeometryOnly() override { log_->record("sketch.pasteClipboardGeometryOnly()"); }
    void clearEditorSelection() override { log_->record("sketch.clearEditorSelection()"); }
    void commitConstraintValue(std::int64_t index, double value) override {
        log_->record("sketch.commitConstraintValue(" + std::to_string(index) + ", " + std::to_string(value) + ")");
    }
    void flipConstraint(std::int64_t index) override { log_->record("sketch.flipConstraint(" + std::to_string(index) + ")"); }
    void resetCamera() override { log_->record("sketch.resetCamera()"); }
    void centerOnSelection() override { log_->record("sketch.centerOnSelection()"); }

    void enterRegionSelectionMode(bool requireAxis) override {
        log_->record(requireAxis ? "sketch.enterRegionSelectionMode(axis)" : "sketch.enterRegionSelectionMode()");
        regionSelection = true;
        selectedProfiles.reset();
        selectedAxis.reset();
    }
    void exitRegionSelectionMode() override {
        log_->record("sketch.exitRegionSelectionMode()");
        regionSelection = false;
        selectedProfiles.reset();
        selectedAxis.reset();
    }
    std::optional<SelectedProfiles> getSelectedProfiles() const override { return selectedProfiles; }
    std::optional<Axis> getSelectedAxis() const override { return selectedAxis; }
    void setOnRegionSelected(std::function<void(const DOdi::Region&, bool)> callback) override {
        onRegionSelected = std::move(callback);
    }
    void setOnRegionDeselected(std::function<void(const DOdi::Region&, bool)> callback) override {
        onRegionDeselected = std::move(callback);
    }
    void setOnAxisSelected(std::function<void(std::int64_t)> callback) override { onAxisSelected = std::move(callback); }

    std::weak_ptr<CADDocumentDataSource> dataSource;
    std::unique_ptr<SketchEditor> sketchEditor;  // what editor() gives; none until a test makes one
    // The tool set, or one a test writes as the editor would change it by itself; observable as the
    // real scene's.
    ObservableProperty<SketchEditorMode> tool{SketchEditorMode::select()};
    std::function<void(const std::vector<EditorAction::ConstraintEntry>&, const std::vector<EditorAction::ConstraintEntry>&,
                       float, float)>
        onShowSketchContextMenu;
    std::function<void(std::int64_t, double, DOdi::UnitKind, bool, float, float)> onRequestConstraintValueInput;
    // The editor's selection as a test reports it; every report notifies, as the real scene's.
    ObservableProperty<std::set<SketchSelection>> selected{{}, NotifyPolicy::onEveryWrite};
    std::function<bool()> pollDocumentCache;
    std::optional<DOdi::Sketch> sketch;  // the sketch last loaded or edited
    bool anySelected = false;  // what hasSelection answers
    bool clipboard = false;  // what canPaste answers
    bool copyable = false;   // what canCopy answers
    // Region selection: whether it is on, what the getters answer (cleared when it starts or ends,
    // as the real scene forgets its picks) and the handlers installed.
    bool regionSelection = false;
    std::optional<SelectedProfiles> selectedProfiles;
    std::optional<Axis> selectedAxis;
    std::function<void(const DOdi::Region&, bool)> onRegionSelected;
    std::function<void(const DOdi::Region&, bool)> onRegionDeselected;
    std::function<void(std::int64_t)> onAxisSelected;

private:
    std::shared_ptr<CallLog> log_;
};

class RecordingSceneFactory final : public SceneFactory {
public:
    std::shared_ptr<DocumentSceneControl> makeDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource) override {
        log->record("factory.makeDocumentScene");
        auto scene = std::make_shared<RecordingDocumentScene>(log, std::move(dataSource));
        documentScenes.push_back(scene);
        return scene;
    }
    std::shared_ptr<SketchSceneControl> makeSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource) override {
        log->record("factory.makeSketchScene");
        auto scene = std::make_shared<RecordingSketchScene>(log, std::move(dataSource));
        sketchScenes.push_back(scene);
        return scene;
    }

    // The scenes made last; null once released by their hub.
    std::shared_ptr<RecordingDocumentScene> documentScene() const {
        return documentScenes.empty() ? nullptr : documentScenes.back().lock();
    }
    std::shared_ptr<RecordingSketchScene> sketchScene() const {
        return sketchScenes.empty() ? nullptr : sketchScenes.back().lock();
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::vector<std::weak_ptr<RecordingDocumentScene>> documentScenes;
    std::vector<std::weak_ptr<RecordingSketchScene>> sketchScenes;
};

}  // namespace zintrel::scenetest
