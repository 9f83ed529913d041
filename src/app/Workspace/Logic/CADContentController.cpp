/*
 * Ties a window's observable state, the scenes of its hub and the functions handed over by the
 * viewer into one content controller. create() publishes the menu closures and starts the watches;
 * the viewer then delivers its functions and asks for the scenes, and sceneFunctionReady and
 * setupScenes may come in either order. From there a changed window value runs a handler that
 * passes it on to the scenes, while picks and value requests come back through callbacks into
 * state_. Callbacks into the controller hold it weakly and test closed_, so they do nothing once
 * it is closed or gone.
 */
#include "app/Workspace/Logic/CADContentController.hpp"

#include <charconv>
#include <utility>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Workspace/Logic/ChangeWatch.hpp"

namespace zintrel {
namespace {

std::string describe(const std::exception& error) { return error.what(); }

}  // namespace

// Construction takes two steps because watch() needs weak_from_this(), which is still empty while
// the constructor runs; the shared_ptr must own the object first. The constructor is private, so
// std::make_shared could not reach it and plain new is used.
std::shared_ptr<CADContentController> CADContentController::create(CADContentViewArguments arguments) {
    std::shared_ptr<CADContentController> controller(new CADContentController(std::move(arguments)));
    controller->publishFocusedValues();
    controller->watch();
    return controller;
}

CADContentController::CADContentController(CADContentViewArguments arguments) : arguments_(std::move(arguments)) {}

CADContentController::~CADContentController() = default;

// Closing twice is harmless, since the second call returns at the flag. A surface or face pick
// callback still registered with a scene is not removed here; it tests closed_ itself when it
// fires.
void CADContentController::close() {
    if (closed_) return;
    closed_ = true;
    EditorHub& hub = *this->hub();
    hub.sceneSwitching().setOnShowSketchContextMenu(nullptr);
    hub.sceneSwitching().setOnRequestConstraintValueInput(nullptr);
    // Emptying the two functions also releases whatever the viewer captured in them, and an empty
    // setScene_ makes attach() return early.
    setScene_ = nullptr;
    setCursor_ = nullptr;
}

// ---- The viewer's wiring ----

void CADContentController::attach(const std::shared_ptr<SceneControl>& control, std::string_view failurePrefix) const {
    // Calling an empty std::function throws std::bad_function_call, which the catch below would
    // log as a failed attachment; a viewer that is not ready yet is an ordinary state and stays
    // silent.
    if (!setScene_) return;
    const std::shared_ptr<Scene> scene = viewerSceneFor(control);
    if (!scene) return;
    try {
        // A failure ends here as a console line, so the callers, one of them an observation
        // callback, carry on.
        setScene_(scene);
    } catch (const std::exception& error) {
        PlatformLog::console(std::string(failurePrefix) + describe(error));
    }
}

void CADContentController::sceneFunctionReady(SetSceneFunction setScene) {
    if (closed_) return;
    setScene_ = std::move(setScene);
    // The viewer may hand over its function more than once. The newest one replaces the old, but
    // the following is started a single time: a second chain of tracking would attach the scene
    // twice at each switch.
    if (!followingActiveScene_) {
        followingActiveScene_ = true;
        followActiveScene();
    }
    if (const auto document = hub()->sceneSwitching().documentScene())
        attach(document, "[CADContentView] Failed to attach initial scene: ");
}

// Every switch is told, the same scene made active again too (a sketch viewed after another), and
// the viewer shows the hub's choice; the scene active when the following starts is not attached
// again. Ends when the content closes or goes.
void CADContentController::followActiveScene() {
    // The first function exists just to read the active scene under tracking, so its value is
    // dropped. The second runs on a change and starts the tracking anew by calling this method
    // again.
    withTracking([this] { (void)hub()->sceneSwitching().activeScene(); },
                 [weak = weak_from_this()] {
                     const auto self = weak.lock();
                     // Returning before the call below is what ends the chain, as nothing tracks
                     // the active scene any more.
                     if (!self || self->closed_) return;
                     // Tracking starts again before the scene is attached, so a switch made while
                     // the viewer takes this scene is noticed too.
                     self->followActiveScene();
                     self->attach(self->hub()->sceneSwitching().activeScene(),
                                  "[CADContentView] Failed to switch scene: ");
                 });
}

void CADContentController::contextMenuReady(SceneSwitching::SketchContextMenuCallback showMenu) {
    if (closed_) return;
    // The menu callback is stored with the hub and not in a member here, which is why close() has
    // to clear it there.
    hub()->sceneSwitching().setOnShowSketchContextMenu(std::move(showMenu));
}

void CADContentController::viewReady(SetCursorFunction setCursor) {
    if (closed_) return;
    setCursor_ = std::move(setCursor);
    // The cursor is set at once because toolModeChanged runs for later changes only: with a
    // drawing tool already chosen when the viewer gets ready, this passes true. The read is
    // untracked, so the caller does not come to depend on the tool.
    if (setCursor_) setCursor_(window().currentToolMode.untracked() != SketchEditorMode::select());
}

void CADContentController::setupScenes() {
    if (closed_) return;
    EditorHub& hub = *this->hub();
    // The text test scene replaces the whole setup: the hub's scenes are not built on this path,
    // and no constraint value callback is registered.
    if (hub.useTextTestScene()) {
        if (setScene_) {
            try {
                setScene_(std::make_shared<TextTestScene>());
            } catch (const std::exception& error) {
                PlatformLog::console("[CADContentView] Failed to attach TextTestScene: " + describe(error));
                return;
            }
        }
        PlatformLog::console("[CADContentView] Attached TextTestScene for --test-text-scene mode");
        return;
    }
    // The hub builds its scenes first; the display switches and the attachment below look the
    // document scene up afterwards.
    hub.setupScenes();
    if (const auto document = hub.sceneSwitching().documentScene()) {
        // The current switches are pushed by hand because their watches report changes only. A
        // wireframe switch turned on before the scene existed found no document scene in
        // showWireframeChanged and would otherwise be lost.
        document->setShowWireframe(window().showWireframe.untracked());
        document->setDebugUVPreview(window().showUVPreview.untracked());
    }
    const std::weak_ptr<CADContentController> weak = weak_from_this();
    // The callback holds the controller weakly: the controller owns a share of the hub, so a
    // strong reference stored in the hub would close a cycle and keep both alive until close().
    hub.sceneSwitching().setOnRequestConstraintValueInput(
        [weak](std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y) {
            if (const auto self = weak.lock())
                self->requestConstraintValue(index, value, kind, flippable, x, y);
        });
    // Covers the case where the set-scene function came before the scenes. In the opposite order
    // setScene_ is still empty, attach() does nothing here, and sceneFunctionReady attaches the
    // scene later.
    if (const auto document = hub.sceneSwitching().documentScene())
        attach(document, "[CADContentView] Failed to attach initial scene: ");
}

void CADContentController::focusRequested() {
    if (!closed_) state_.isContentFocused.set(true);
}

void CADContentController::switchToDocumentViewForPreview() {
    const auto document = hub()->sceneSwitching().documentScene();
    const std::shared_ptr<Scene> scene = viewerSceneFor(document);
    if (closed_ || !scene || !setScene_) return;
    // The refresh comes before the scene is set, so the preview starts from the present document;
    // it stands outside the try block, which covers the viewer's function alone.
    document->refresh();
    try {
        setScene_(scene);
    } catch (const std::exception& error) {
        PlatformLog::console("[CADContentView] Failed to switch to document scene for preview: " + describe(error));
        return;
    }
    PlatformLog::console("🔄 Switched to DocumentScene for preview");
}

void CADContentController::switchToSketchViewForSelection() {
    const std::shared_ptr<Scene> scene = viewerSceneFor(hub()->sceneSwitching().sketchScene());
    // A sketch scene may exist while the part is being viewed, so its presence is not enough:
    // without a viewed sketch the viewer keeps what it shows.
    if (closed_ || !scene || !setScene_ || !hub()->currentlyViewingSketch()) return;
    try {
        setScene_(scene);
    } catch (const std::exception& error) {
        PlatformLog::console("[CADContentView] Failed to switch to sketch scene: " + describe(error));
        return;
    }
    PlatformLog::console("🔄 Switched back to SketchScene for selection");
}

// ---- Keys ----

bool CADContentController::handleKey(KeyCode key) {
    // A closed content still reports the key as handled, whereas takesKey answers false then.
    if (closed_) return true;
    RootWindowState& window = this->window();
    if (key == KeyCode::escape) {
        // One press closes one panel, in the order of this list: with the mate and extrude panels
        // both open, the first Escape closes the mate panel and the second the extrude panel.
        // Turning the flag false is enough, as the watches run each panel's cleanup. With none of
        // them open, Escape falls through to the scenes below.
        for (ObservableProperty<bool>* panel :
             {&window.isShowingMateCreation, &window.isShowingExtrudeWizard, &window.isShowingRevolveWizard}) {
            if (panel->untracked()) {
                panel->set(false);
                return true;
            }
        }
    }
    const InputEvent event{InputEvent::KeyDown{key, KeyModifiers::none}};
    EditorHub& hub = *this->hub();
    // Both conditions matter: a sketch scene that is present but not viewed leaves the key to the
    // document scene.
    if (const auto sketch = hub.sceneSwitching().sketchScene(); sketch && hub.currentlyViewingSketch()) {
        sketch->handleInput(event);
    } else if (const auto document = hub.sceneSwitching().documentScene()) {
        document->handleInput(event);
    }
    return true;
}

// Answers in advance what handleKey would do, so the panels tested here must stay the same three
// as in its Escape loop. Reads are untracked because the question is asked per key press.
bool CADContentController::takesKey(KeyCode key) const {
    if (closed_) return false;
    const RootWindowState& window = *arguments_.state;
    if (key == KeyCode::escape && (window.isShowingMateCreation.untracked() ||
                                   window.isShowingExtrudeWizard.untracked() ||
                                   window.isShowingRevolveWizard.untracked())) {
        return true;
    }
    const EditorHub& hub = *arguments_.hub;
    // While the part is viewed the answer is false, although handleKey would still pass such a key
    // to the document scene.
    return hub.sceneSwitching().sketchScene() && hub.currentlyViewingSketch();
}

void CADContentController::debugRefresh() {
    if (closed_) return;
    PlatformLog::console(std::string(debugRefreshLine));
    if (const auto document = hub()->sceneSwitching().documentScene()) document->refresh();
}

// ---- Change handlers ----

void CADContentController::watch() {
    const std::weak_ptr<const void> owner = weak_from_this();
    const std::weak_ptr<CADContentController> weak = weak_from_this();
    // The sources are captured weakly too, so a watch does not keep the window's state or the hub
    // alive. A source that is gone reads as false or as the select mode.
    const std::weak_ptr<RootWindowState> window = arguments_.state;
    const std::weak_ptr<EditorHub> hub = arguments_.hub;
    // Each handler runs with the controller alive and not closed.
    const auto run = [weak]<class T>(void (CADContentController::*handler)(T), auto value) {
        // The locked pointer is held for the whole call, so the controller cannot be destroyed in
        // the middle of its own handler. T comes from the handler's signature, which lets one
        // helper serve both the bool and the const SketchEditorMode& handlers.
        if (const auto self = weak.lock(); self && !self->closed_) (self.get()->*handler)(value);
    };
    // Builds the watch for one window flag from a pointer to its member. This helper may capture
    // by reference because it is used within watch() alone; the functions it passes on outlive the
    // call and therefore capture by value.
    const auto flag = [&](ObservableProperty<bool> RootWindowState::*field, void (CADContentController::*handler)(bool)) {
        // The flag is read with get() and not untracked(), since the tracked read is what makes
        // its later changes known.
        watchChanges<bool>(
            owner, [window, field] { return window.lock() ? ((*window.lock()).*field).get() : false; },
            [run, handler](const bool& value) { run(handler, value); });
    };
    // This watch and the next keep the window's tool and the hub's editor mode equal in both
    // directions. The exchange settles because handlers run for new values only: a tool chosen in
    // the window sets the editor mode, whose handler writes the same tool back, and that is no
    // change.
    watchChanges<SketchEditorMode>(
        owner, [window] { return window.lock() ? window.lock()->currentToolMode.get() : SketchEditorMode::select(); },
        [run](const SketchEditorMode& mode) { run(&CADContentController::toolModeChanged, mode); });
    watchChanges<SketchEditorMode>(
        owner,
        [hub] {
            return hub.lock() ? hub.lock()->sceneSwitching().currentEditorMode() : SketchEditorMode::select();
        },
        [run](const SketchEditorMode& mode) { run(&CADContentController::editorModeChanged, mode); });
    flag(&RootWindowState::showWireframe, &CADContentController::showWireframeChanged);
    flag(&RootWindowState::showUVPreview, &CADContentController::showUVPreviewChanged);
    flag(&RootWindowState::isShowingMateCreation, &CADContentController::mateCreationChanged);
    flag(&RootWindowState::isShowingSketchCreationWizard, &CADContentController::sketchCreationChanged);
    // Both feature wizards share one handler, as they share the values that describe the feature
    // being edited.
    flag(&RootWindowState::isShowingExtrudeWizard, &CADContentController::featureWizardChanged);
    flag(&RootWindowState::isShowingRevolveWizard, &CADContentController::featureWizardChanged);
    flag(&RootWindowState::isShowingPartProperties, &CADContentController::partPropertiesChanged);
    watchChanges<bool>(
        owner, [hub] { return hub.lock() && hub.lock()->isReadOnly(); },
        [run](const bool& readOnly) { run(&CADContentController::readOnlyChanged, readOnly); });
}

// Becoming read-only needs no action here: readOnlyNotice reads the state itself.
void CADContentController::readOnlyChanged(bool readOnly) {
    // A closed notice is closed for this read-only spell: the next one tells its reason again.
    if (!readOnly) state_.dismissedReadOnlyReason.set(std::nullopt);
}

void CADContentController::toolModeChanged(const SketchEditorMode& mode) {
    const bool drawing = mode != SketchEditorMode::select();
    if (drawing) {
        // A drawing tool ends picking regions for a feature.
        if (window().isShowingExtrudeWizard.untracked()) window().isShowingExtrudeWizard.set(false);
        if (window().isShowingRevolveWizard.untracked()) window().isShowingRevolveWizard.set(false);
    }
    hub()->sceneSwitching().setEditorMode(mode);
    // The viewer may not have handed over its cursor function yet; viewReady then catches up from
    // the current tool.
    if (setCursor_) setCursor_(drawing);
}

void CADContentController::editorModeChanged(const SketchEditorMode& mode) { window().currentToolMode.set(mode); }

// Without a document scene the change is dropped here, and setupScenes applies the switch's
// current value once the scene exists.
void CADContentController::showWireframeChanged(bool on) {
    if (const auto document = hub()->sceneSwitching().documentScene()) document->setShowWireframe(on);
}

void CADContentController::showUVPreviewChanged(bool on) {
    if (const auto document = hub()->sceneSwitching().documentScene()) document->setDebugUVPreview(on);
}

void CADContentController::mateCreationChanged(bool shown) {
    RootWindowState& window = this->window();
    const std::shared_ptr<DocumentSceneControl> document = hub()->sceneSwitching().documentScene();
    // Closing undoes what opening began: picking stops and its callback is dropped. The edited
    // mate is forgotten even without a document scene, or the next mate to be created would be
    // taken for an edit.
    if (!shown) {
        if (document) {
            document->stopSurfacePicking();
            document->setOnSurfacePicked(nullptr);
        }
        window.editingMateId.set(std::nullopt);
        return;
    }
    // A new mate starts with nothing picked; an edited one keeps what its panel loads.
    const std::optional<UUID> editing = window.editingMateId.untracked();
    // editingMateId is read once, when the panel opens, so whoever opens it for an edit has to set
    // the id before turning the flag on.
    if (!editing) {
        state_.mateReferenceA.set(std::nullopt);
        state_.mateReferenceB.set(std::nullopt);
    }
    // Faces are picked for the edited mate's kind, else for a coincident mate.
    DOdi::MateKind kind = DOdi::MateKind::coincident;
    // The coincident default also stands when there is no assembly or when the id matches no mate
    // in it.
    if (const std::optional<DOdi::Assembly> assembly = hub()->currentAssembly(); editing && assembly) {
        if (const std::optional<DOdi::AssemblyMate> mate = assembly->findMate(*editing)) kind = mate->kind;
    }
    // Tested this late so that the references of a new mate are cleared even when there is no
    // scene to pick in.
    if (!document) return;
    document->startSurfacePicking(kind);
    const std::weak_ptr<CADContentController> weak = weak_from_this();
    document->setOnSurfacePicked([weak](const DOdi::GeometricReference& reference,
                                        DocumentSceneControl::SurfacePickingSlot slot) {
        if (const auto self = weak.lock()) self->surfacePicked(reference, slot);
    });
}

void CADContentController::surfacePicked(const DOdi::GeometricReference& reference,
                                         DocumentSceneControl::SurfacePickingSlot slot) {
    // A pick that arrives after the mate panel closed changes nothing.
    if (closed_ || !window().isShowingMateCreation.untracked()) return;
    // Bound by reference so that set() reaches the observable in state_. A further pick in the
    // same slot replaces the earlier one and leaves the other slot alone.
    auto& target = slot == DocumentSceneControl::SurfacePickingSlot::referenceA ? state_.mateReferenceA
                                                                                : state_.mateReferenceB;
    target.set(reference);
}

void CADContentController::sketchCreationChanged(bool shown) {
    // Opening the panel starts no picking; that waits for enableFaceSelectionMode. On closing, the
    // picked plane stays in state_ until that method clears it for the next pick.
    if (shown) return;
    hub()->sceneSwitching().stopFaceSelection();
    if (const auto document = hub()->sceneSwitching().documentScene()) document->clearFaceSelection();
}

void CADContentController::featureWizardChanged(bool shown) {
    // Opening leaves both values as they are, so an edit announced before the flag turns on
    // survives it.
    if (shown) return;
    window().editingFeature.set(std::nullopt);
    window().isEditingFeature.set(false);
}

void CADContentController::partPropertiesChanged(bool shown) {
    // Done and Cancel let go of the session's step before the flag turns; still holding it means
    // the panel was closed from outside, and edits never accepted are not kept.
    if (!shown && partPropertiesCheckpoint_) takeBackPartProperties();
}

// ---- Task panels ----

void CADContentController::closeTaskPanels() {
    RootWindowState& window = this->window();
    // The flags are only turned false here; the cleanup is done by the handlers watching them.
    // This must therefore come before close(), because watch() drops a change that arrives once
    // closed_ is set.
    for (ObservableProperty<bool>* flag :
         {&window.isShowingSketchCreationWizard, &window.isShowingExtrudeWizard, &window.isShowingRevolveWizard,
          &window.isShowingExportWizard, &window.isShowingPartProperties, &window.isShowingMateCreation}) {
        if (flag->untracked()) flag->set(false);
    }
}

void CADContentController::handleFeatureCreated(const DOdi::Feature& feature) {
    if (closed_) return;
    EditorHub& hub = *this->hub();
    hub.documentSessions().setNewlyCreatedFeatureID(feature.id());
    // The selection is cleared only when a sketch is viewed; with the part already in view, the
    // selected feature stays selected.
    if (hub.currentlyViewingSketch()) hub.documentSessions().setSelectedFeatureID(std::nullopt);
}

void CADContentController::enableFaceSelectionMode() {
    if (closed_) return;
    // The plane of an earlier pick is cleared first, so a value found here afterwards belongs to
    // this request.
    state_.pickedFacePlane.set(std::nullopt);
    const std::weak_ptr<CADContentController> weak = weak_from_this();
    hub()->sceneSwitching().startFaceSelection([weak](const DOdi::SketchPlane& plane) {
        const auto self = weak.lock();
        // A pick after the panel closed (or the content went) changes nothing.
        if (!self || self->closed_ || !self->window().isShowingSketchCreationWizard.untracked()) return;
        self->state_.pickedFacePlane.set(plane);
        // Stopping after the first accepted pick is what makes this a single choice; another face
        // needs another call of enableFaceSelectionMode.
        self->hub()->sceneSwitching().stopFaceSelection();
    });
}

DOdi::PartProperties CADContentController::currentPartProperties() const {
    // The properties are returned by value: changing them has no effect on the part until they are
    // given to applyPartProperties.
    if (const std::optional<DOdi::PartV1_0> part = hub()->currentPart()) return part->properties;
    return {std::string(MaterialDatabase::defaultMaterialId), std::nullopt};
}

void CADContentController::applyPartProperties(const DOdi::PartProperties& properties) {
    if (closed_) return;
    EditorHub& hub = *this->hub();
    std::optional<DOdi::PartV1_0> part = hub.currentPart();
    // Without a part there is nothing to change, so no undo step either.
    if (!part) return;
    // The step is taken before the part is written, so it holds the state from before the first
    // edit. Later edits find the token and take none: three edits in one session make one undo
    // step.
    if (!partPropertiesCheckpoint_)
        partPropertiesCheckpoint_ = hub.undoCheckpoints().pushRevertibleUndoCheckpoint();
    part->properties = properties;
    // The edit was made on a local copy of the part, so it takes effect only when the whole part
    // is written back.
    hub.documentSessions().setCurrentPart(std::move(part));
    if (const auto document = hub.sceneSwitching().documentScene()) document->refreshMaterial();
}

void CADContentController::partPropertiesDone() {
    // Only the token is dropped; the step itself stays in the undo history, so one undo can still
    // take back the whole session. The reset must precede the flag, or partPropertiesChanged would
    // find the token and revert the accepted edits.
    partPropertiesCheckpoint_.reset();
    window().isShowingPartProperties.set(false);
}

void CADContentController::cancelPartProperties() {
    // Taking back empties the token, so when the flag turns false partPropertiesChanged finds none
    // and the edits are not taken back a second time.
    takeBackPartProperties();
    window().isShowingPartProperties.set(false);
}

void CADContentController::takeBackPartProperties() {
    EditorHub& hub = *this->hub();
    // The token is moved out before anything else happens, which leaves the member empty for the
    // next session whatever the outcome below.
    const std::optional<UndoCheckpointToken> checkpoint = std::exchange(partPropertiesCheckpoint_, std::nullopt);
    // The session's step taken back puts the part as it was before the first edit; when a later
    // step lies over it (or there was none), the properties of before are written instead.
    const bool reverted = !closed_ && checkpoint && hub.undoCheckpoints().revertUndoCheckpoint(*checkpoint);
    // The fallback needs the properties remembered by the window as well as a current part;
    // lacking either, the part stays as it is. This write takes no undo step of its own.
    if (!closed_ && !reverted && window().partPropertiesBeforeEdit.untracked()) {
        if (std::optional<DOdi::PartV1_0> part = hub.currentPart()) {
            part->properties = *window().partPropertiesBeforeEdit.untracked();
            hub.documentSessions().setCurrentPart(std::move(part));
        }
    }
    // One refresh serves both ways of taking back, since either may have changed the material on
    // display.
    if (const auto document = hub.sceneSwitching().documentScene(); document && !closed_)
        document->refreshMaterial();
}

void CADContentController::exportStarted() {
    state_.isExporting.set(true);
    // The notice of an earlier export goes as soon as a new one starts, so a failure cannot leave
    // the old success showing.
    state_.exportSuccessPath.set(std::nullopt);
}

void CADContentController::exportCompleted(const std::string& path) {
    state_.isExporting.set(false);
    state_.exportSuccessPath.set(path);
    // Called after the path is set, because the dismissal compares the path it was given with the
    // one in state_.
    dismissExportSuccessAtNextEdit(path);
}

// Every edit of the document takes an undo step, undoes or redoes one; the document's other writes
// (its cached geometry, auto-saves) do not touch the history.
void CADContentController::dismissExportSuccessAtNextEdit(const std::string& path) {
    // Reading the undo manager under tracking ties the callback to the undo history. Unlike
    // followActiveScene this is not started again: one edit is enough to remove the notice.
    withTracking([this] { (void)hub()->undoCheckpoints().undoManager(); },
                 [weak = weak_from_this(), path] {
                     const auto self = weak.lock();
                     // The comparison keeps a dismissal left over from an earlier export away from
                     // a later notice. After an export to A and then one to B, the next edit runs
                     // both callbacks: A's finds B and returns, B's clears the notice. A notice
                     // already gone also differs from the path.
                     if (!self || self->closed_ || self->state_.exportSuccessPath.untracked() != path) return;
                     self->state_.exportSuccessPath.set(std::nullopt);
                 });
}

void CADContentController::exportFailed(const std::string& message) {
    state_.isExporting.set(false);
    // The message goes to the window's own error value; no success path needs clearing, as
    // exportStarted did that.
    window().errorMessage.set(message);
}

// ---- The document's notices ----

std::optional<std::string> CADContentController::readOnlyNotice() const {
    const EditorHub& hub = *this->hub();
    if (!hub.isReadOnly()) return std::nullopt;
    std::optional<std::string> reason = hub.readOnlyReason();
    // The closed reason is read with get(), so a tracking reader learns when the notice is
    // dismissed. With reason R closed, R gives nothing while another reason S is returned.
    if (reason == state_.dismissedReadOnlyReason.get()) return std::nullopt;
    return reason;
}

// Stores the reason in force at this moment, not a plain flag, so that a different reason can
// still show; readOnlyChanged clears it when the document becomes writable.
void CADContentController::dismissReadOnlyNotice() { state_.dismissedReadOnlyReason.set(hub()->readOnlyReason()); }

// ---- The constraint value field ----

void CADContentController::requestConstraintValue(std::int64_t index, double value, DOdi::UnitKind kind,
                                                  bool flippable, float x, float y) {
    if (closed_) return;
    const std::optional<DOdi::PartV1_0> part = hub()->currentPart();
    // Without a current part the millimetre-based mmgs system supplies the length unit.
    const DOdi::Unit length = (part ? part->unitSystem : DOdi::UnitSystem::mmgs).lengthUnit;
    const std::string_view suffix = kind == DOdi::UnitKind::length ? DOdi::abbreviation(length) : "deg";
    // Two decimals with a point whatever the locale ("12.50mm").
    char number[400];
    // The buffer cannot run out for a finite double: the longest in this form has a sign, 309
    // digits, a point and two decimals, 313 characters in all.
    const auto written = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 2);
    // to_chars writes no terminating null, so the string is built from the range up to
    // written.ptr. A length of 12.5 gives "12.50", and the suffix makes it "12.50mm".
    state_.constraintValueText.set(std::string(number, written.ptr) + std::string(suffix));
    state_.constraintValuePosition.set({static_cast<double>(x), static_cast<double>(y)});
    state_.editingConstraintIndex.set(index);
    state_.constraintIsFlippable.set(flippable);
    // Set last, so whoever reacts to the field opening finds its text, position, index and flip
    // option already in place.
    state_.isEditingConstraintValue.set(true);
}

void CADContentController::commitConstraintValue() {
    // The field closes before anything is checked, so it also goes when there is no sketch or the
    // text does not parse.
    state_.isEditingConstraintValue.set(false);
    const auto sketch = hub()->sceneSwitching().sketchScene();
    if (closed_ || !sketch) return;
    // An empty result means the text could not be read as a value, and the constraint then keeps
    // the one it has.
    if (const std::optional<double> value =
            hub()->constraintValueResult(state_.constraintValueText.untracked())) {
        sketch->commitConstraintValue(state_.editingConstraintIndex.untracked(), *value);
    }
}

// Text and index stay behind; the next requestConstraintValue overwrites them before the field
// opens again.
void CADContentController::cancelConstraintValue() { state_.isEditingConstraintValue.set(false); }

void CADContentController::flipConstraint() {
    if (closed_) return;
    if (const auto sketch = hub()->sceneSwitching().sketchScene())
        sketch->flipConstraint(state_.editingConstraintIndex.untracked());
}

// ---- The menus' values ----

void CADContentController::publishFocusedValues() {
    // The published closures hold the hub and not the controller, and hold it weakly, so the
    // window's focused values do not keep it alive; with the hub gone an action does nothing and a
    // flag reads false.
    const std::weak_ptr<EditorHub> hub = arguments_.hub;
    const auto edit = [hub](EditAction action) -> FocusedAction {
        return [hub, action] {
            if (const auto self = hub.lock()) self->performEditAction(action);
        };
    };
    // Read whenever asked: the sketch scene sends no notice when they change.
    const auto sketchFlag = [hub](bool (SketchSceneControl::*flag)() const) -> FocusedFlag {
        // Takes the query as a pointer to member so that canCopy and canPaste share the lookup.
        // The sketch scene is fetched again at each call, so a scene created after publishing is
        // found, and its absence reads as false.
        return [hub, flag] {
            const auto self = hub.lock();
            const auto sketch = self ? self->sceneSwitching().sketchScene() : nullptr;
            return sketch && (sketch.get()->*flag)();
        };
    };
    FocusedValues& values = *arguments_.focusedValues;
    values.resetCameraAction = edit(EditAction::resetCamera());
    values.focusOnSelectionAction = edit(EditAction::focusOnSelection());
    values.copySelectionAction = edit(EditAction::copy());
    values.cutSelectionAction = edit(EditAction::cut());
    // The two paste actions differ in this argument alone: false is the geometry-only variant.
    values.pasteAction = edit(EditAction::paste(true));
    values.pasteGeometryOnlyAction = edit(EditAction::paste(false));
    values.canCopy = sketchFlag(&SketchSceneControl::canCopy);
    values.canPaste = sketchFlag(&SketchSceneControl::canPaste);
    values.deleteSelectionAction = edit(EditAction::delete_());
    values.exitToolAction = edit(EditAction::exitTool());
    // Written out instead of using sketchFlag, because the selection is asked of the hub's scene
    // switching and not of the sketch scene.
    values.canDeleteSelection = [hub] {
        const auto self = hub.lock();
        return self && self->sceneSwitching().hasSketchSelection();
    };
}

}  // namespace zintrel
