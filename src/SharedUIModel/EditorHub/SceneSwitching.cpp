// The window's two scenes: making and wiring them once the viewer is ready, the primary session's
// writes that refresh them, the version counters' refreshes, choosing the active one after every
// selection, rebuilding after the document was replaced, and the small view commands (wireframe,
// UV preview, face picking).
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"

#include <exception>
#include <utility>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel {

SceneSwitching::SceneSwitching(std::shared_ptr<SceneFactory> sceneFactory, ShownDocument& document,
                               UndoCheckpoints& undoCheckpoints)
    : sceneFactory_(std::move(sceneFactory)), document_(document), undoCheckpoints_(undoCheckpoints) {
    documentVersion_.setChangeObserver([this] { documentVersionAssigned(); });
    assemblyContentVersion_.setChangeObserver([this] { assemblyContentVersionAssigned(); });
    mateVersion_.setChangeObserver([this] { mateVersionAssigned(); });
}

SceneSwitching::~SceneSwitching() = default;

bool SceneSwitching::isSceneProcessing() const {
    // Read, not copied: a follower of the busy state follows the scene's own value and the choice of
    // scene, so scenes made again while one was rebuilding leave no stale notice behind.
    const std::shared_ptr<DocumentSceneControl>& scene = documentScene();
    return scene && scene->isProcessing();
}

// ---- Refreshes ----

void SceneSwitching::primarySessionAssigned() {
    if (!document_.primarySession()) return;
    if (!followingPrimarySession_) {
        // Followed once; a later primary session is followed through the same reads.
        followingPrimarySession_ = true;
        followPrimarySession();
        followDocumentLook();
    }
    wireSessionSceneCallbacks();
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (pendingCameraState_.get() && scene) {
        scene->applyCameraState(*pendingCameraState_.get());
        pendingCameraState_.set(std::nullopt);
    }
    if (scene) {
        scene->refresh();
    } else {
        needsRefreshOnSceneReady_.set(true);
    }
}

void SceneSwitching::documentVersionAssigned() {
    if (suppressDidSetRefresh_.get()) return;
    if (!documentScene()) {
        needsRefreshOnSceneReady_.set(true);
        return;
    }
    refreshActiveScene();
}

void SceneSwitching::assemblyContentVersionAssigned() {
    if (suppressDidSetRefresh_.get()) return;
    if (documentScene()) {
        refreshDocumentScene();
    } else {
        needsRefreshOnSceneReady_.set(true);
    }
}

void SceneSwitching::mateVersionAssigned() {
    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->refreshAssemblyTransforms();
}

void SceneSwitching::refreshActiveScene() {
    if (document_.viewedSketch() == nullptr) {
        refreshDocumentScene();
    } else if (const std::shared_ptr<SketchSceneControl> scene = sketchScene()) {
        scene->refreshFromDocument();
    }
}

void SceneSwitching::refreshDocumentScene() {
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (!scene) return;
    if (documentRefreshBatches_ > 0) {
        documentRefreshWanted_ = true;
        return;
    }
    scene->refresh();
}

SceneSwitching::DocumentRefreshBatch::DocumentRefreshBatch(SceneSwitching& scenes)
    : scenes_(scenes), uncaughtAtStart_(std::uncaught_exceptions()) {
    ++scenes_.documentRefreshBatches_;
}

SceneSwitching::DocumentRefreshBatch::~DocumentRefreshBatch() noexcept(false) {
    if (--scenes_.documentRefreshBatches_ > 0) return;
    const bool wanted = std::exchange(scenes_.documentRefreshWanted_, false);
    if (wanted && std::uncaught_exceptions() == uncaughtAtStart_) scenes_.refreshDocumentScene();
}

// ---- Making and wiring ----

void SceneSwitching::setupScenes(const std::weak_ptr<CADDocumentDataSource>& dataSource) {
    if (!sceneFactory_) return;
    const std::weak_ptr<SceneSwitching> section = self_;

    const std::shared_ptr<DocumentSceneControl> document = sceneFactory_->makeDocumentScene(dataSource);
    document->setOnError([section](const std::exception& error) {
        if (const auto self = section.lock()) self->setLastSceneError(std::string(error.what()));
    });
    setDocumentScene(document);

    const std::shared_ptr<SketchSceneControl> sketch = sceneFactory_->makeSketchScene(dataSource);
    sketch->setOnShowSketchContextMenu([section](const std::vector<EditorAction::ConstraintEntry>& constraints,
                                             const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x,
                                             float y) {
        const auto self = section.lock();
        if (!self) return;
        if (const SketchContextMenuCallback callback = self->onShowSketchContextMenu()) callback(constraints, filletChamfers, x, y);
    });
    sketch->setOnRequestConstraintValueInput(
        [section](std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y) {
            const auto self = section.lock();
            if (!self) return;
            if (const ConstraintValueInputCallback callback = self->onRequestConstraintValueInput())
                callback(index, value, kind, flippable, x, y);
        });
    // A refused edit or a failed solve is told by the sketch view itself, at its top left, for as
    // long as it holds: not in the window's error banner too, where a second copy lay over it and
    // stayed after the sketch was mended.
    setSketchScene(sketch);
    if (!followingSketchScene_) {
        // Followed once; a sketch scene made again later is followed through the same reads.
        followingSketchScene_ = true;
        // The window's tool follows every change of the scene's, the editor's own ones included.
        followSketchScene(std::make_shared<SketchSceneFollower>(SketchSceneFollower{
            [](const SketchSceneControl& scene) { (void)scene.editorMode(); },
            [](SceneSwitching& self, const SketchSceneControl& scene) { self.setCurrentEditorMode(scene.editorMode()); }}));
        // The window's selection flag and counter follow every report of the scene's selection.
        followSketchScene(std::make_shared<SketchSceneFollower>(SketchSceneFollower{
            [](const SketchSceneControl& scene) { (void)scene.selection(); },
            [](SceneSwitching& self, const SketchSceneControl& scene) {
                self.setHasSketchSelection(!scene.selection().empty());
                self.setSelectionVersion(self.selectionVersion_.untracked() + 1);  // wraps past the largest value
            }}));
    }

    // While the sketch view shows, the document scene's refresh ends (its failure told, its busy
    // state cleared) on the sketch view's frames, and the sketch view learns there of geometry
    // stored in the part's cache, so that its reference geometry and the ghost of the part follow.
    const std::weak_ptr<DocumentSceneControl> weakDocument = document;
    sketch->setPollDocumentCache([weakDocument, section] {
        if (const auto scene = weakDocument.lock()) scene->endRefreshWhileHidden();
        const auto self = section.lock();
        return self && std::exchange(self->geometryStoredSincePoll_, false);
    });

    undoCheckpoints_.setOnUndoRedoPerformed([section](bool transformOnly) {
        // A step that only moved assembly entries has moved them in the document scene already.
        if (transformOnly) return;
        const auto self = section.lock();
        if (!self) return;
        if (const auto scene = self->sketchScene()) scene->refreshFromDocument();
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
    if (document_.primarySession()) document->refresh();
}

// A scene made is no change of the window's (it starts with the select tool and is given the
// window's when it is switched to), so the first read from each scene only notes which it is.
void SceneSwitching::followSketchScene(const std::shared_ptr<SketchSceneFollower>& follower) {
    const SketchSceneControl* scene = nullptr;
    withTracking(
        [&] {
            if (const std::shared_ptr<SketchSceneControl>& sketch = sketchScene()) {
                scene = sketch.get();
                follower->read(*sketch);
            }
        },
        [section = self_, follower] {
            if (const auto self = section.lock()) self->followSketchScene(follower);
        });
    const bool written = scene != nullptr && scene == follower->scene;
    follower->scene = scene;
    if (written) follower->told(*this, *scene);
}

// The session a window lets go of may stay open for another window: the read of the primary
// session drops it from what is followed, so its later writes no longer rebuild this window's scenes.
void SceneSwitching::followPrimarySession() {
    std::shared_ptr<OpenFileSession> session;
    std::uint64_t version = 0;
    withTracking(
        [&] {
            session = document_.primarySession();
            if (session) version = session->contentVersion();
        },
        [section = self_] {
            if (const auto self = section.lock()) self->followPrimarySession();
        });
    // Told by the session's version, not by a session assigned again.
    const bool written = session && session == followedSession_.lock() && version != followedContentVersion_;
    followedSession_ = session;
    followedContentVersion_ = version;
    if (written && shownWrites_ == 0) refreshDocumentScene();
}

void SceneSwitching::followDocumentLook() {
    DocumentLook look;
    withTracking([&] { look = document_.look(); },
                 [section = self_] {
                     if (const auto self = section.lock()) self->followDocumentLook();
                 });
    publishLook(documentLook_, std::move(look));
}

void SceneSwitching::followPublishedGeometry(std::shared_ptr<PartEvaluator> evaluations) {
    const bool following = evaluations_ != nullptr;
    evaluations_ = std::move(evaluations);
    if (!following) followPublished();
}

void SceneSwitching::followPublished() {
    std::shared_ptr<const PartEvaluation> published;
    withTracking([&] { published = evaluations_->published().get(); },
                 [section = self_] {
                     if (const auto self = section.lock()) self->followPublished();
                 });
    if (published) storePublished(*published);
}

void SceneSwitching::storePublished(const PartEvaluation& evaluation) {
    // Only a whole result: a failure or an evaluation still without its mesh stores nothing, and
    // the geometry of another part of the window (an assembly's) or of what the part was before
    // never goes under the part's hash.
    if (evaluation.error || !evaluation.snapshot || !evaluation.mesh || document_.isAssembly()) return;
    const std::shared_ptr<OpenFileSession>& session = document_.primarySession();
    if (!session || !evaluation.isOf(session->part())) return;
    const DOdi::DocCache& cache = session->part().cache;
    if (cache.cachedBRep == evaluation.snapshot && cache.cachedMesh == evaluation.mesh) return;
    const ShownWrite shown(*this);
    session->modifyPart([&](DOdi::PartV1_0& part) {
        part.cache.storeGeometry(evaluation.snapshot, evaluation.mesh, evaluation.featureHash);
    });
    geometryStoredSincePoll_ = true;
}

void SceneSwitching::wireSessionSceneCallbacks() {
    const std::shared_ptr<OpenFileSession> session = document_.primarySession();
    if (!session) return;
    const std::weak_ptr<SceneSwitching> section = self_;
    session->setCameraStateProvider([section]() -> std::optional<DOdi::CameraState> {
        const auto self = section.lock();
        const auto scene = self ? self->documentScene() : nullptr;
        if (!scene) return std::nullopt;
        return scene->getCameraState();
    });
}

// ---- Switching ----

void SceneSwitching::switchScene() {
    const DOdi::Sketch* sketch = document_.viewedSketch();
    const std::optional<UUID> sketchId = sketch != nullptr ? std::optional<UUID>(sketch->id()) : std::nullopt;

    if (sketchId == loadedSketchID_.get()) {
        // The active scene stays. The same sketch is still loaded, or the document scene shows the
        // document: then only a change of the selected part re-scopes (or refreshes) it.
        if (sketchId) return;
        PartPath path = document_.selectedPartPath();
        if (lastRenderedPartPath_.get() == path) return;
        lastRenderedPartPath_.set(path);
        const std::shared_ptr<DocumentSceneControl> scene = documentScene();
        if (!scene) return;
        if (document_.isAssembly()) {
            document_.applyVisibilityScope(path, *scene);
        } else {
            scene->refresh();
        }
        return;
    }

    if (const std::shared_ptr<SketchSceneControl> scene = sketchScene(); sketchId && scene) {
        scene->refreshFromDocument();
        scene->setEditorMode(currentEditorMode());
        loadedSketchID_.set(sketchId);
        setHasSketchSelection(scene->hasSelection());
        activeScene_.set(scene);
        return;
    }

    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) {
        loadedSketchID_.set(std::nullopt);
        setHasSketchSelection(false);
        const PartPath path = document_.selectedPartPath();
        lastRenderedPartPath_.set(path);
        scene->refresh();  // which shows every part again
        if (document_.isAssembly()) document_.applyVisibilityScope(path, *scene);
        activeScene_.set(scene);
    }
}

void SceneSwitching::invalidateScene() {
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
}

// ---- View commands ----

void SceneSwitching::setEditorMode(const SketchEditorMode& mode) {
    if (const std::shared_ptr<SketchSceneControl> scene = sketchScene()) scene->setEditorMode(mode);
    setCurrentEditorMode(mode);
}

void SceneSwitching::toggleWireframe() {
    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->setShowWireframe(!scene->showWireframe());
}

void SceneSwitching::toggleUVPreview() {
    if (const std::shared_ptr<DocumentSceneControl> scene = documentScene()) scene->setDebugUVPreview(!scene->debugUVPreview());
}

bool SceneSwitching::faceSelectionActive() const {
    const std::shared_ptr<DocumentSceneControl>& scene = documentScene();
    return scene && scene->faceSelectionEnabled();
}

void SceneSwitching::startFaceSelection(std::function<void(const DOdi::SketchPlane& plane)> onFacePicked) {
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (!scene) return;
    scene->clearFaceSelection();
    scene->setFaceSelectionEnabled(true);
    // Without a function the scene keeps the handler it has.
    if (onFacePicked) scene->setOnPlanarFaceClicked(std::move(onFacePicked));
}

void SceneSwitching::stopFaceSelection() {
    const std::shared_ptr<DocumentSceneControl> scene = documentScene();
    if (!scene) return;
    scene->setFaceSelectionEnabled(false);
    scene->setOnPlanarFaceClicked(nullptr);
    scene->setOnNoFaceClicked(nullptr);
}

}  // namespace zintrel
