// The window's two scenes: making and wiring them once the viewer is ready, the session callbacks
// that refresh them, choosing the active one after every selection, rebuilding after the document
// was replaced, and the small view commands (wireframe, UV preview, face picking).
//
// Every callback installed here holds the hub and the scenes weakly: a window released while a
// scene callback, a cache poll or a camera request is still on its way finds nothing and does
// nothing.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"

namespace zintrel {

void RootViewModel::setupScenes() {
    if (!sceneFactory_) return;
    const std::weak_ptr<RootViewModel> hub = weak_from_this();
    const std::weak_ptr<CADDocumentDataSource> source = hub;

    const std::shared_ptr<DocumentSceneControl> document = sceneFactory_->makeDocumentScene(source);
    document->setOnProcessingChanged([hub](bool processing) {
        if (const auto self = hub.lock()) self->setIsSceneProcessing(processing);
    });
    document->setOnError([hub](const std::exception& error) {
        if (const auto self = hub.lock()) self->setLastSceneError(std::string(error.what()));
    });
    setDocumentScene(document);

    const std::shared_ptr<SketchSceneControl> sketch = sceneFactory_->makeSketchScene(source);
    const std::weak_ptr<SketchSceneControl> weakSketch = sketch;
    sketch->setOnEditorModeChanged([hub](const SketchEditorMode& mode) {
        if (const auto self = hub.lock()) self->setCurrentEditorMode(mode);
    });
    sketch->setOnShowSketchContextMenu([hub](const std::vector<EditorAction::ConstraintEntry>& constraints,
                                             const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x,
                                             float y) {
        const auto self = hub.lock();
        if (!self) return;
        if (const SketchContextMenuCallback callback = self->onShowSketchContextMenu()) callback(constraints, filletChamfers, x, y);
    });
    sketch->setOnRequestConstraintValueInput(
        [hub](std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y) {
            const auto self = hub.lock();
            if (!self) return;
            if (const ConstraintValueInputCallback callback = self->onRequestConstraintValueInput())
                callback(index, value, kind, flippable, x, y);
        });
    // A refused edit or a failed solve is told in the window's error banner.
    sketch->setOnSolveNotice([hub](const std::string& message) {
        if (const auto self = hub.lock()) self->setLastSceneError(message);
    });
    sketch->setOnSelectionChanged([hub, weakSketch](const std::vector<DOdi::EndpointRef>& selected) {
        const auto self = hub.lock();
        if (!self) return;
        bool any = !selected.empty();
        if (!any) {
            const auto scene = weakSketch.lock();
            const SketchEditor* editor = scene ? scene->editor() : nullptr;
            any = editor != nullptr && !editor->selectedSegmentIndices().empty();
        }
        self->setHasSketchSelection(any);
        self->setSelectionVersion(self->selectionVersion_.untracked() + 1);  // wraps past the largest value
    });
    setSketchScene(sketch);

    // A finished background result of the document scene reaches the part's cache on the sketch
    // scene's frames, so that its reference geometry and the ghost of the part follow.
    const std::weak_ptr<DocumentSceneControl> weakDocument = document;
    sketch->setPollDocumentCache([weakDocument] {
        const auto scene = weakDocument.lock();
        return scene && scene->drainPendingToCache();
    });

    setOnUndoRedoPerformed([hub](bool transformOnly) {
        // A step that only moved assembly entries has moved them in the document scene already.
        if (transformOnly) return;
        const auto self = hub.lock();
        if (!self) return;
        if (const auto scene = self->sketchScene()) scene->refreshFromViewModel();
        if (const auto scene = self->documentScene()) {
            scene->refreshMaterial();
            self->refreshDocumentScene();
        }
    });

    wireSessionSceneCallbacks();
    if (const std::optional<DOdi::CameraState> camera = pendingCameraState_.get()) {
        document->applyCameraState(*camera);
        pendingCameraState_.set(std::nullopt);
    }
    needsRefreshOnSceneReady_.set(false);
    if (primarySession()) document->refresh();
}

void RootViewModel::wireSessionSceneCallbacks() {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session) return;
    const std::weak_ptr<RootViewModel> hub = weak_from_this();
    const UUID key = callbackKey_;
    session->modifyOnPartChangedCallbacks([&](CallbackMap& callbacks) {
        callbacks.set(key, [hub] {
            if (const auto self = hub.lock()) self->refreshDocumentScene();
        });
    });
    session->modifyOnDirtyChangedCallbacks([&](CallbackMap& callbacks) {
        callbacks.set(key, [hub] {
            if (const auto self = hub.lock()) {
                if (const Callback callback = self->onDirtyStateChanged()) callback();
            }
        });
    });
    session->setCameraStateProvider([hub]() -> std::optional<DOdi::CameraState> {
        const auto self = hub.lock();
        const auto scene = self ? self->documentScene() : nullptr;
        if (!scene) return std::nullopt;
        return scene->getCameraState();
    });
}

void RootViewModel::switchScene() {
    const DOdi::Sketch* sketch = viewedSketch();
    const std::optional<UUID> sketchId = sketch != nullptr ? std::optional<UUID>(sketch->id()) : std::nullopt;

    if (sketchId == loadedSketchID_.get()) {
        // The active scene stays. The same sketch is still loaded, or the document scene shows the
        // document: then only a change of the selected part re-scopes (or refreshes) it.
        if (sketchId) return;
        PartPath path = selectedPartPath();
        if (lastRenderedPartPath_.get() == path) return;
        lastRenderedPartPath_.set(path);
        const std::shared_ptr<DocumentSceneControl> scene = documentScene();
        if (!scene) return;
        if (assemblyOfPrimary() != nullptr) {
            applyAssemblyVisibilityScope(path, *scene);
        } else {
            scene->refresh();
        }
        return;
    }

    if (const std::shared_ptr<SketchSceneControl> scene = sketchScene(); sketchId && scene) {
        if (const std::shared_ptr<DocumentSceneControl> document = documentScene()) document->drainPendingToCache();
        scene->refreshFromViewModel();
        scene->setEditorMode(currentEditorMode());
        loadedSketchID_.set(sketchId);
        setHasSketchSelection(scene->hasSelection());
        if (const ActiveSceneCallback callback = onActiveSceneChanged()) callback(scene);
        return;
    }

    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) {
        loadedSketchID_.set(std::nullopt);
        setHasSketchSelection(false);
        const PartPath path = selectedPartPath();
        lastRenderedPartPath_.set(path);
        scene->refresh();  // which shows every part again
        if (assemblyOfPrimary() != nullptr) applyAssemblyVisibilityScope(path, *scene);
        if (const ActiveSceneCallback callback = onActiveSceneChanged()) callback(scene);
    }
}

void RootViewModel::invalidateScene() {
    // Both counters move for their outside observers; the scenes rebuild once, here.
    suppressDidSetRefresh_.set(true);
    documentVersion_.set(documentVersion_.untracked() + 1);
    assemblyContentVersion_.set(assemblyContentVersion_.untracked() + 1);
    suppressDidSetRefresh_.set(false);
    if (documentScene()) {
        refreshActiveScene();
    } else {
        needsRefreshOnSceneReady_.set(true);
    }
    if (const Callback callback = onDocumentChanged()) callback();
}

void RootViewModel::setEditorMode(const SketchEditorMode& mode) {
    if (const std::shared_ptr<SketchSceneControl> scene = sketchScene()) scene->setEditorMode(mode);
    setCurrentEditorMode(mode);
}

void RootViewModel::toggleWireframe() {
    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->setShowWireframe(!scene->showWireframe());
}

void RootViewModel::toggleUVPreview() {
    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->setDebugUVPreview(!scene->debugUVPreview());
}

bool RootViewModel::faceSelectionActive() const {
    const std::shared_ptr<DocumentSceneControl>& scene = documentScene();
    return scene && scene->faceSelectionEnabled();
}

void RootViewModel::startFaceSelection(std::function<void(const DOdi::SketchPlane& plane)> onFacePicked) {
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (!scene) return;
    scene->clearFaceSelection();
    scene->setFaceSelectionEnabled(true);
    // Without a function the scene keeps the handler it has.
    if (onFacePicked) scene->setOnPlanarFaceClicked(std::move(onFacePicked));
}

void RootViewModel::stopFaceSelection() {
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (!scene) return;
    scene->setFaceSelectionEnabled(false);
    scene->setOnPlanarFaceClicked(nullptr);
    scene->setOnNoFaceClicked(nullptr);
}

}  // namespace zintrel
