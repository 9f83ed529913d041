/*
 * Carries one opening of the mate panel from appear() to submitMate(), cancel() or disappear().
 * The setters and the watched reference bindings write into state_, from which buildMate makes the
 * mate that goes to the hub. When a mate is being edited, flip and value changes also go to the
 * document at once, behind one shared checkpoint. finished_ marks the end of the opening: after
 * it, live updates, reference changes and the taking back of changes no longer happen.
 */
#include "SharedUIModel/UIModel/MateCreationController.hpp"

#include <numbers>

namespace zintrel {

const std::array<MateCreationController::KindChoice, 7>& MateCreationController::kinds() {
    static const std::array<KindChoice, 7> choices{{{DOdi::MateKind::coincident, "Coincident"},
                                                    {DOdi::MateKind::coaxial, "Coaxial"},
                                                    {DOdi::MateKind::angle, "Angle"},
                                                    {DOdi::MateKind::parallel, "Parallel"},
                                                    {DOdi::MateKind::perpendicular, "Perpendicular"},
                                                    {DOdi::MateKind::tangent, "Tangent"},
                                                    {DOdi::MateKind::lock, "Lock"}}};
    return choices;
}

// The constructor is private, so std::make_shared could not reach it. Shared ownership must exist
// before appear() runs, since its callbacks depend on weak_from_this().
std::shared_ptr<MateCreationController> MateCreationController::create(MateCreationArguments arguments) {
    return std::shared_ptr<MateCreationController>(new MateCreationController(std::move(arguments)));
}

MateCreationController::MateCreationController(MateCreationArguments arguments) : arguments_(std::move(arguments)) {}

std::string MateCreationController::referenceALabel() const {
    return state().selectedKind == DOdi::MateKind::lock ? "Part to Lock" : "Reference A";
}

// The two kinds with a label are the two for which MateWizardState::needsValue is true and
// buildMate passes a value; a change to one needs the others changed too.
std::optional<std::string> MateCreationController::valueLabel() const {
    const DOdi::MateKind kind = state().selectedKind;
    if (kind == DOdi::MateKind::coincident) return "Offset:";
    if (kind == DOdi::MateKind::angle) return "Angle (deg):";
    return std::nullopt;
}

std::string MateCreationController::displayName(const DOdi::GeometricReference& reference) const {
    const std::optional<DOdi::Assembly> assembly = arguments_.hub->currentAssembly();
    if (!assembly) return "Unknown";
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    // The lambda may hold the hub by reference because resolveDisplayName calls it only before
    // returning.
    return MateWizardState::resolveDisplayName(reference, *assembly,
                                               [&hub](const UUID& entryId) { return hub->resolvePartForEntry(entryId); });
}

// ---- Life of the panel ----

void MateCreationController::appear() {
    // A second run would load the mate over the user's edits and register the watchers again.
    if (appeared_) return;
    appeared_ = true;
    // Loaded before followKind, so the first kind the scene hears is the edited mate's and not the
    // default coincident.
    if (arguments_.editingMate) load(*arguments_.editingMate);
    // The scene's picks suit the panel's kind, whichever writer chose it.
    followKind();
    // Faces picked from now on reach the state; the loading above is no pick.
    const std::weak_ptr<MateCreationController> weak = weak_from_this();
    using Reference = std::optional<DOdi::GeometricReference>;
    if (arguments_.referenceA.get) {
        watchBinding<Reference, MateCreationController>(
            arguments_.referenceA, weak, [](MateCreationController& self, Reference reference) { self.referenceAChanged(reference); });
    }
    if (arguments_.referenceB.get) {
        watchBinding<Reference, MateCreationController>(
            arguments_.referenceB, weak, [](MateCreationController& self, Reference reference) { self.referenceBChanged(reference); });
    }
}

void MateCreationController::load(const DOdi::AssemblyMate& mate) {
    // Loading is no change: the state takes the mate's values without any live update.
    state_.modify([&mate](MateWizardState& state) {
        state.selectedKind = mate.kind;
        state.isFlipped = mate.flipped;
        // The mate holds an angle in radians and the state holds degrees: pi / 2 loads as 90, and
        // buildMate turns it back. A mate without a value leaves the state's number as it was.
        if (mate.value) state.mateValue = mate.kind == DOdi::MateKind::angle ? *mate.value * 180 / std::numbers::pi : *mate.value;
        state.referenceA = mate.referenceA;
        state.referenceB = mate.referenceB;
    });
    if (arguments_.referenceA.set) arguments_.referenceA.set(mate.referenceA);
    if (arguments_.referenceB.set) arguments_.referenceB.set(mate.referenceB);
    if (arguments_.documentScene) arguments_.documentScene->showOverlaysForReferences(mate.referenceA, mate.referenceB);
}

void MateCreationController::followKind() {
    const std::shared_ptr<DocumentSceneControl>& scene = arguments_.documentScene;
    if (!scene) return;
    DOdi::MateKind kind{};
    // The callback registers again by calling followKind, so this must stay ahead of the early
    // return below. A flip, for example, notifies with the kind unchanged: the scene is told
    // nothing, but the next write is still followed.
    withTracking([&] { kind = state().selectedKind; }, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->followKind();
    });
    // Every write of the state notifies; only a change of kind reaches the scene.
    if (kindTold_ == kind) return;
    // Recorded before the scene is called, so a nested followKind during that call finds the kind
    // already told.
    kindTold_ = kind;
    scene->updateMateKind(kind);
}

void MateCreationController::disappear() {
    // After submitMate or cancel this does nothing, so submitted changes stay and cancelled ones
    // are not taken back twice.
    if (!finished_) takeBackLiveChanges();
    finished_ = true;
}

// ---- The user's changes ----

void MateCreationController::setKind(DOdi::MateKind kind) {
    if (state_.untracked().selectedKind == kind) return;
    state_.modify([kind](MateWizardState& state) { state.selectedKind = kind; });
}

void MateCreationController::setFlipped(bool flipped) {
    // Equal values return early because every write of the state notifies. The untracked read
    // keeps a caller that runs under read tracking from subscribing to the state here.
    if (state_.untracked().isFlipped == flipped) return;
    state_.modify([flipped](MateWizardState& state) { state.isFlipped = flipped; });
    fireLiveUpdate();
}

void MateCreationController::setMateValue(double value) {
    if (state_.untracked().mateValue == value) return;
    state_.modify([value](MateWizardState& state) { state.mateValue = value; });
    fireLiveUpdate();
}

void MateCreationController::clearReferenceA() {
    if (arguments_.referenceA.set) arguments_.referenceA.set(std::nullopt);
    // Called directly as well, so the state is cleared even when the binding has no getter and is
    // therefore not watched. No live update follows: without this face the state is invalid, and
    // the edited mate keeps its last applied form until a face is picked again.
    referenceAChanged(std::nullopt);
    if (arguments_.documentScene) arguments_.documentScene->clearPickedReference(DocumentSceneControl::SurfacePickingSlot::referenceA);
}

void MateCreationController::clearReferenceB() {
    if (arguments_.referenceB.set) arguments_.referenceB.set(std::nullopt);
    referenceBChanged(std::nullopt);
    if (arguments_.documentScene) arguments_.documentScene->clearPickedReference(DocumentSceneControl::SurfacePickingSlot::referenceB);
}

void MateCreationController::referenceAChanged(const std::optional<DOdi::GeometricReference>& reference) {
    if (finished_) return;
    state_.modify([&reference](MateWizardState& state) { state.referenceA = reference; });
}

void MateCreationController::referenceBChanged(const std::optional<DOdi::GeometricReference>& reference) {
    if (finished_) return;
    state_.modify([&reference](MateWizardState& state) { state.referenceB = reference; });
}

void MateCreationController::fireLiveUpdate() {
    const MateWizardState& state = state_.untracked();
    // A state that is invalid for the moment, such as both faces on one part occurrence, is
    // skipped, so the document keeps the last valid form of the mate.
    if (!arguments_.editingMate || !state.isValid() || finished_) return;
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    if (!hub->currentAssembly()) return;
    // One checkpoint for every live change of this opening, taken before the first.
    if (!checkpointTaken_) {
        // Must come before updateMate, or reverting would keep the first change. Dragging an
        // offset through 5, 6 and 7 takes one checkpoint here and then sends three updates that
        // add no undo step.
        checkpoint_ = hub->undoCheckpoints().pushRevertibleUndoCheckpoint(
            UndoCheckpoints::CheckpointScope::wholeDocument);
        checkpointTaken_ = true;
    }
    if (const std::optional<DOdi::AssemblyMate> mate = state.buildMate(arguments_.editingMate->id())) {
        hub->assemblyEditing().updateMate(*mate, AssemblyEditing::MateUndoStep::none);
    }
}

// ---- Actions ----

void MateCreationController::submitMate() {
    const MateWizardState& state = state_.untracked();
    // An invalid state returns without finishing, so the panel stays open and the user can go on.
    if (!state.isValid() || finished_) return;
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    const std::optional<UUID> existing = arguments_.editingMate ? std::optional<UUID>(arguments_.editingMate->id()) : std::nullopt;
    // A valid state has its first face, the one thing buildMate insists on, so a mate comes back
    // here.
    if (const std::optional<DOdi::AssemblyMate> mate = state.buildMate(existing)) {
        if (!existing) {
            hub->assemblyEditing().addMate(*mate);
        } else {
            // The live changes' checkpoint is this opening's step, when there is one.
            hub->assemblyEditing().updateMate(*mate, checkpointTaken_ ? AssemblyEditing::MateUndoStep::none
                                                                      : AssemblyEditing::MateUndoStep::take);
        }
    }
    // Set before close(): writing isPresented may make the host call disappear() straight away,
    // which would otherwise take back the changes just submitted.
    finished_ = true;
    close();
}

void MateCreationController::cancel() {
    // The changes are taken back while finished_ is still false, and the flag is set before
    // close() so that a disappear() caused by closing does not repeat it.
    if (!finished_) takeBackLiveChanges();
    finished_ = true;
    close();
}

void MateCreationController::takeBackLiveChanges() {
    // Without a checkpoint no live change has reached the document, so there is nothing to undo.
    if (!checkpointTaken_ || !arguments_.editingMate) return;
    const std::shared_ptr<EditorHub>& hub = arguments_.hub;
    // On success both the token and the flag are dropped, so another call finds nothing to take
    // back. A missing token or a refused revert falls through to restoring the mate alone.
    if (checkpoint_ && hub->undoCheckpoints().revertUndoCheckpoint(*checkpoint_)) {
        checkpoint_.reset();
        checkpointTaken_ = false;
        return;
    }
    // Others changed the document since: only the mate goes back to what was loaded.
    hub->assemblyEditing().updateMate(*arguments_.editingMate, AssemblyEditing::MateUndoStep::none);
}

void MateCreationController::close() {
    if (arguments_.isPresented.set) arguments_.isPresented.set(false);
}

}  // namespace zintrel
