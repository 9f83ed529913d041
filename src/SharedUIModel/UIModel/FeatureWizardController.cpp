/*
 * Runs one opening of the extrude or revolve panel against the current part. Picks in the sketch
 * scene gather in wizardState_, goToParameters() turns them into a feature appended to the part,
 * and the parameter setters rewrite that feature through updateFeatureInDocument().
 * wizardFeatureId_ ties the steps together: while it is empty there is nothing to update, complete
 * or take back. appear() comes first, since it resets the state and installs the pick handlers.
 * Done and Cancel set finished_ before closing, which tells a following disappear() to leave the
 * part alone.
 */
#include "SharedUIModel/UIModel/FeatureWizardController.hpp"

#include <algorithm>

#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

namespace {

constexpr const char* logPrefix = "FeatureWizardView: ";

void warn(const std::string& text) { PlatformLog::console("\u26a0\ufe0f " + std::string(logPrefix) + text); }

// The extrude or revolve with the id, whichever the part holds first; sketches are skipped.
DOdi::Feature* findSolidFeature(DOdi::PartV1_0& part, const UUID& id) {
    // The pointer returned goes into the part's own feature list, so it must be used before that
    // list grows or shrinks.
    for (DOdi::Feature& feature : part.features) {
        if (!feature.isSketch() && feature.id() == id) return &feature;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<FeatureWizardController> FeatureWizardController::create(FeatureWizardArguments arguments) {
    // The constructor is private, so std::make_shared cannot reach it. The shared_ptr made here is
    // also what fills weak_from_this(), which the pick handlers depend on.
    return std::shared_ptr<FeatureWizardController>(new FeatureWizardController(std::move(arguments)));
}

FeatureWizardController::FeatureWizardController(FeatureWizardArguments arguments) : arguments_(std::move(arguments)) {}

// Both bindings must be given, the flag set and a feature of the panel's own kind present. A
// revolve panel handed an extrude therefore answers false and works as a panel for a new feature.
bool FeatureWizardController::isEditMode() const {
    if (!arguments_.isEditingBinding || !arguments_.editingFeatureBinding) return false;
    if (!arguments_.isEditingBinding->get()) return false;
    const std::optional<DOdi::Feature> feature = arguments_.editingFeatureBinding->get();
    if (!feature) return false;
    return arguments_.mode == FeatureWizardMode::extrude ? feature->isExtrude() : feature->isRevolve();
}

int FeatureWizardController::currentPage() const {
    const int page = state().currentPage;
    // The host's bindings can already say edit while configureEditMode() has not yet moved the
    // state off page 0; region selection must not be shown in between.
    if (isEditMode() && page == 0) return 1;
    return page;
}

std::string FeatureWizardController::title() const { return state().pageTitle(currentPage()); }

const char* FeatureWizardController::modeWord() const {
    return arguments_.mode == FeatureWizardMode::extrude ? "extrude" : "revolve";
}

void FeatureWizardController::close() {
    // Only the host's flag is written here. The scene's handlers stay in place until the host
    // calls disappear().
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
}

// ---- Life of the panel ----

void FeatureWizardController::appear() {
    setupWizard();
    // Without a sketch scene setupWizard() returns before its own edit setup, so this call is the
    // one that does it. With a scene, hasRunEditSetup_ keeps it from running twice.
    editingChanged();
}

void FeatureWizardController::editingChanged() {
    // hasRunEditSetup_ is not cleared again, so a later change of the host's feature does not
    // reload the parameters over what the user has set.
    if (isEditMode() && !hasRunEditSetup_) configureEditMode();
}

void FeatureWizardController::disappear() {
    if (const std::shared_ptr<SketchSceneControl>& scene = arguments_.sketchScene) {
        // The scene is shared with the host and may outlive the panel, so its picking mode and all
        // three handlers are taken off here.
        scene->exitRegionSelectionMode();
        scene->setOnRegionSelected(nullptr);
        scene->setOnRegionDeselected(nullptr);
        scene->setOnAxisSelected(nullptr);
    }
    // Closed from outside (a drawing tool chosen, the window's Escape): nothing of the opening stays.
    if (!finished_) takeBackChanges();
    finished_ = true;
}

void FeatureWizardController::setupWizard() {
    const std::shared_ptr<SketchSceneControl>& scene = arguments_.sketchScene;
    if (!scene) return;
    // The fresh state has to be in place before the handlers and configureEditMode(), because both
    // write into it and a later reset would wipe their values.
    wizardState_.set(FeatureWizardState(arguments_.mode));
    if (!isEditMode()) wizardFeatureId_.reset();
    scene->enterRegionSelectionMode(arguments_.mode == FeatureWizardMode::revolve);
    installSelectionHandlers();
    if (isEditMode()) configureEditMode();
}

// Needs a sketch scene; setupWizard() has checked for one. Each handler changes a list or axis
// together with its count or flag in a single modify, so a reader does not see one without the
// other.
void FeatureWizardController::installSelectionHandlers() {
    const std::shared_ptr<SketchSceneControl>& scene = arguments_.sketchScene;
    const std::weak_ptr<FeatureWizardController> weak = weak_from_this();
    scene->setOnRegionSelected([weak](const DOdi::Region& region, bool isHole) {
        const std::shared_ptr<FeatureWizardController> self = weak.lock();
        // The scene may still report a pick after Done or Cancel and before disappear() removes
        // the handler; such a pick is dropped.
        if (!self || self->finished_) return;
        self->wizardState_.modify([&](FeatureWizardState& state) {
            if (isHole) {
                state.holeProfiles.push_back(region.profile());
                state.holeCount = static_cast<int>(state.holeProfiles.size());
            } else {
                state.boundaryProfiles.push_back(region.profile());
                state.hasBoundary = !state.boundaryProfiles.empty();
            }
        });
    });
    scene->setOnRegionDeselected([weak](const DOdi::Region& region, bool isHole) {
        const std::shared_ptr<FeatureWizardController> self = weak.lock();
        if (!self || self->finished_) return;
        self->wizardState_.modify([&](FeatureWizardState& state) {
            std::vector<DOdi::Profile>& list = isHole ? state.holeProfiles : state.boundaryProfiles;
            // Every profile with equal segments goes, not just one. With boundaries A, B, A,
            // deselecting A leaves B and hasBoundary stays true; deselecting B then empties the
            // list and clears the flag.
            std::erase_if(list, [&](const DOdi::Profile& profile) { return FeatureWizardState::profilesMatch(profile, region.profile()); });
            if (isHole) {
                state.holeCount = static_cast<int>(state.holeProfiles.size());
            } else {
                state.hasBoundary = !state.boundaryProfiles.empty();
            }
        });
    });
    // The scene is held weakly too: it holds this handler.
    scene->setOnAxisSelected([weak, sceneWeak = std::weak_ptr<SketchSceneControl>(scene)](std::int64_t) {
        const std::shared_ptr<FeatureWizardController> self = weak.lock();
        const std::shared_ptr<SketchSceneControl> alive = sceneWeak.lock();
        if (!self || !alive || self->finished_) return;
        // The index passed in is ignored and the scene is asked for its axis instead. If it has
        // none, selectedAxis and hasAxis are both cleared.
        self->wizardState_.modify([&alive](FeatureWizardState& state) {
            state.selectedAxis = alive->getSelectedAxis();
            state.hasAxis = state.selectedAxis.has_value();
        });
    });
}

void FeatureWizardController::configureEditMode() {
    if (hasRunEditSetup_) return;
    // Set before anything is written or called, so that a call coming back through
    // editingChanged(), for instance from the host's switch callback, returns at once.
    hasRunEditSetup_ = true;
    std::optional<DOdi::Feature> feature;
    if (isEditMode()) feature = arguments_.editingFeatureBinding->get();
    // From here the existing feature takes the place of a preview: parameter changes go into it,
    // and goToParameters() only turns the page.
    if (feature) wizardFeatureId_ = feature->id();
    wizardState_.modify([&feature](FeatureWizardState& state) {
        state.isEditMode = true;
        if (feature) state.configureForEdit(*feature);
        state.currentPage = 1;
    });
    if (arguments_.onSwitchToDocumentView) arguments_.onSwitchToDocumentView();
}

// ---- Pages ----

void FeatureWizardController::goToParameters() {
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    // A feature is already being worked on, so only the page changes; going on would append a
    // second one. goBack() empties the id, which is why Next after Back builds a new preview.
    if (wizardFeatureId_) {
        wizardState_.modify([](FeatureWizardState& state) { state.currentPage = 1; });
        if (arguments_.onSwitchToDocumentView) arguments_.onSwitchToDocumentView();
        return;
    }
    const bool isRevolve = arguments_.mode == FeatureWizardMode::revolve;
    const std::shared_ptr<SketchSceneControl>& scene = arguments_.sketchScene;
    std::optional<SketchSceneControl::SelectedProfiles> picked = scene ? scene->getSelectedProfiles() : std::nullopt;
    if (picked || isRevolve) {
        wizardState_.modify([&](FeatureWizardState& state) {
            // What the scene has picked wins over what the handlers gathered.
            if (picked) {
                state.boundaryProfiles = std::move(picked->boundaries);
                state.holeProfiles = std::move(picked->holes);
            }
            // The axis is overwritten even when the scene has none, so one left from before Back
            // cannot slip through; the check below then stops with a warning.
            if (isRevolve) state.selectedAxis = scene ? scene->getSelectedAxis() : std::nullopt;
        });
    }
    // Read after the scene's picks were copied in. The boundary list itself is tested below, as
    // that copy does not touch hasBoundary. Both early returns come before the checkpoint, so a
    // refused Next leaves the history and the part unchanged.
    const FeatureWizardState& current = wizardState_.untracked();
    const std::optional<DOdi::Sketch> sketch = hub->currentlyViewingSketch();
    std::optional<DOdi::PartV1_0> part = hub->currentPart();
    if (!sketch || !part || current.boundaryProfiles.empty()) {
        warn("Cannot create feature - missing sketch, document, or boundary");
        return;
    }
    if (isRevolve && !current.selectedAxis) {
        warn("Missing axis for revolve");
        return;
    }

    // The name is asked for before the feature is added: the preview takes the first free number.
    const UUID id = UUID::random();
    const DOdi::Feature feature =
        isRevolve ? DOdi::Feature(DOdi::Revolve(id, hub->documentSessions().generateFeatureName("Revolve"),
                                                sketch->id(), *current.selectedAxis,
                                                Angle::deg(current.revolveAngle), current.booleanOperation))
                  : DOdi::Feature(DOdi::Extrude(id, hub->documentSessions().generateFeatureName("Extrude"),
                                                sketch->id(), current.extrudeHeight,
                                                Angle::deg(current.draftAngle), current.booleanOperation));
    // One checkpoint per opening, taken once the preview is sure to be made: the part without it.
    if (!checkpointTaken_) {
        checkpoint_ = hub->undoCheckpoints().pushRevertibleUndoCheckpoint();
        // After a Back that reverted the checkpoint this flag is false again and Next takes a new
        // one. If the revert was refused, the flag is still true and the first checkpoint stays
        // the only one.
        checkpointTaken_ = true;
    }
    wizardFeatureId_ = id;
    // Profiles and feature go into the same local part under the same id, so one write delivers
    // both and the feature does not reach the document without its profiles.
    part->cache.setProfile(id, current.boundaryProfiles, current.holeProfiles);
    part->features.push_back(feature);
    // The write refreshes the document scene once; the panel only writes the part.
    hub->documentSessions().setCurrentPart(std::move(part));
    PlatformLog::console("\u2705 " + std::string(logPrefix) + "Created preview feature " + id.uuidString());
    wizardState_.modify([](FeatureWizardState& state) { state.currentPage = 1; });
    if (arguments_.onSwitchToDocumentView) arguments_.onSwitchToDocumentView();
}

void FeatureWizardController::goBack() {
    if (wizardFeatureId_) {
        takeBackChanges();
        wizardFeatureId_.reset();
    }
    // Only the page is reset. An extrude height of 12 set on the parameters page stays in the
    // state, and the next preview is built with 12.
    wizardState_.modify([](FeatureWizardState& state) { state.currentPage = 0; });
    if (arguments_.onSwitchToSketchView) arguments_.onSwitchToSketchView();
    // The scene's picks start afresh; the panel's lists stay, so a revolve must pick its axis again.
    if (arguments_.sketchScene) arguments_.sketchScene->enterRegionSelectionMode(arguments_.mode == FeatureWizardMode::revolve);
}

void FeatureWizardController::createFeature() {
    if (!wizardFeatureId_) {
        warn("No feature to complete");
        finished_ = true;
        close();
        return;
    }
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    hub->markModified();
    // The feature is looked up in the current part, so the host receives it with the last written
    // parameters. If it is no longer there, selection and callback are skipped and the panel still
    // finishes.
    if (const std::optional<DOdi::PartV1_0> part = hub->currentPart()) {
        const auto found = std::find_if(part->features.begin(), part->features.end(),
                                        [&](const DOdi::Feature& feature) { return feature.id() == *wizardFeatureId_; });
        if (found != part->features.end()) {
            hub->documentSessions().setSelectedFeatureID(found->id());
            PlatformLog::console("\u2705 " + std::string(logPrefix) + "Completed " + modeWord() + " feature");
            if (arguments_.onFeatureCreated) arguments_.onFeatureCreated(*found);
        }
    }
    // The preview as last updated is the new feature; the opening's checkpoint is its undo step.
    wizardFeatureId_.reset();
    // Must be set before close(): the host may answer by calling disappear(), which would
    // otherwise try to take the change back.
    finished_ = true;
    close();
}

void FeatureWizardController::cancelWizard() {
    if (!finished_) takeBackChanges();
    finished_ = true;
    close();
}

bool FeatureWizardController::handleReturn() {
    // True means the key was used, even if goToParameters() then stops with a warning and the page
    // stays.
    if (!canProceed()) return false;
    if (currentPage() != 0) {
        createFeature();
    } else {
        goToParameters();
    }
    return true;
}

// ---- Parameters ----

template <class T>
void FeatureWizardController::setParameter(T FeatureWizardState::*field, T value) {
    // Setting the value already held, such as 5.0 over 5.0, ends here, so in edit mode it neither
    // takes a checkpoint nor writes the part. Otherwise the state is written first, because
    // updateFeatureInDocument() reads the new value from it.
    if (wizardState_.untracked().*field == value) return;
    wizardState_.modify([field, &value](FeatureWizardState& state) { state.*field = value; });
    updateFeatureInDocument();
}

void FeatureWizardController::setBooleanOperation(DOdi::BooleanOperation operation) {
    setParameter(&FeatureWizardState::booleanOperation, operation);
}
void FeatureWizardController::setExtrudeHeight(double height) { setParameter(&FeatureWizardState::extrudeHeight, height); }
void FeatureWizardController::setDraftAngle(double degrees) { setParameter(&FeatureWizardState::draftAngle, degrees); }
void FeatureWizardController::setRevolveAngle(double degrees) { setParameter(&FeatureWizardState::revolveAngle, degrees); }

void FeatureWizardController::updateFeatureInDocument() {
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    const FeatureWizardState& state = wizardState_.untracked();
    if (state.currentPage != 1 || !wizardFeatureId_ || finished_) return;
    std::optional<DOdi::PartV1_0> part = hub->currentPart();
    if (!part) return;
    DOdi::Feature* feature = findSolidFeature(*part, *wizardFeatureId_);
    if (feature == nullptr) return;
    // Create mode took its checkpoint in goToParameters(), so only an edit gets one here. Both the
    // checkpoint and the copy of the feature must precede the assignments below, or they would
    // hold the new values.
    if (hasRunEditSetup_ && !checkpointTaken_) {
        // The edit's one step: the part before its first change, and the feature to go back to.
        checkpoint_ = hub->undoCheckpoints().pushRevertibleUndoCheckpoint();
        checkpointTaken_ = true;
        featureBeforeEdit_ = *feature;
    }
    // The kind found decides what changes, not the panel's mode.
    if (DOdi::Extrude* extrude = feature->extrude()) {
        extrude->height = state.extrudeHeight;
        extrude->draftAngle = Angle::deg(state.draftAngle);
        extrude->booleanOperation = state.booleanOperation;
    } else if (DOdi::Revolve* revolve = feature->revolve()) {
        revolve->angle = Angle::deg(state.revolveAngle);
        revolve->booleanOperation = state.booleanOperation;
    }
    // One evaluation per change: the write refreshes the document scene once.
    hub->documentSessions().setCurrentPart(std::move(part));
}

// ---- Taking the opening's change back ----

void FeatureWizardController::takeBackChanges() {
    if (!wizardFeatureId_) return;
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    const UUID id = *wizardFeatureId_;
    // Remembered before the revert, which clears checkpointTaken_. Reading the member afterwards
    // would make a reverted edit look unchanged and skip the scene refresh.
    const bool editChanged = checkpointTaken_;
    const bool reverted = checkpoint_ && hub->undoCheckpoints().revertUndoCheckpoint(*checkpoint_);
    if (reverted) {
        checkpoint_.reset();
        checkpointTaken_ = false;
    }
    if (hasRunEditSetup_) {
        // An edit without a written change has no checkpoint, so there is nothing to restore.
        if (!editChanged) return;
        // Others changed the part since the first change: only the edited feature's values go back.
        if (!reverted && featureBeforeEdit_) {
            hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
                if (DOdi::Feature* feature = findSolidFeature(part, id)) *feature = *featureBeforeEdit_;
            });
        }
        if (arguments_.documentScene) arguments_.documentScene->refresh();
        return;
    }
    if (!reverted) {
        removePreviewFeature(id);
    } else {
        PlatformLog::console("\U0001f5d1\ufe0f " + std::string(logPrefix) + "Removed preview feature " + id.uuidString());
    }
    wizardFeatureId_.reset();
}

void FeatureWizardController::removePreviewFeature(const UUID& id) {
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    std::optional<DOdi::PartV1_0> part = hub->currentPart();
    if (!part) return;
    // The same test as in findSolidFeature(), so a sketch with this id would stay. If the preview
    // is already gone, nothing is erased.
    std::erase_if(part->features, [&](const DOdi::Feature& feature) { return !feature.isSketch() && feature.id() == id; });
    part->cache.featureProfiles.erase(id);
    hub->documentSessions().setCurrentPart(std::move(part));
    PlatformLog::console("\U0001f5d1\ufe0f " + std::string(logPrefix) + "Removed preview feature " + id.uuidString());
}

}  // namespace zintrel
