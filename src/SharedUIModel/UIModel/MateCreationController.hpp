// The mate panel without its widgets: the kind, the two faces the host collects from the 3D view
// (mirrored from its two reference bindings), the flip and the value (an offset, or an angle in
// degrees), Create or Update, and Cancel. In edit mode changes of the flip and the value are
// applied to the mate at once, so the view follows them.
//
// Undo: an opening adds at most one step. Create and Update add theirs; live changes share one
// checkpoint of the whole document taken before the first of them, which Update then completes. Opening
// a mate changes nothing (loading it is no change: no live update, no checkpoint, no flip cleared).
// An opening that does not finish (Cancel, or the host closing the panel) takes its live changes
// back: its checkpoint reverted while still the newest, else the mate put back as it was loaded.
//
// The state is an observable value: a view reads it, and the answers built on it (the names of the
// picked faces read the hub's assembly), under read tracking and follows every write, whoever
// makes it. Main thread only; make it with create().
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/UIModel/MateWizardState.hpp"
#include "SharedUIModel/UIModel/WizardBinding.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

struct MateCreationArguments {
    std::shared_ptr<EditorHub> hub;
    WizardBinding<bool> isPresented;
    // Tints the picked faces again and clears a slot, and follows the panel's kind (the kind new
    // picks must suit); may be missing.
    std::shared_ptr<DocumentSceneControl> documentScene;
    // The faces picked for slot A and slot B, the host's values (observed when observable).
    WizardBinding<std::optional<DOdi::GeometricReference>> referenceA;
    WizardBinding<std::optional<DOdi::GeometricReference>> referenceB;
    // The mate being edited; none for a new mate.
    std::optional<DOdi::AssemblyMate> editingMate;
};

class MateCreationController : public std::enable_shared_from_this<MateCreationController> {
public:
    // The kinds in the picker's order, with their labels.
    struct KindChoice {
        DOdi::MateKind kind;
        const char* label;
    };
    static const std::array<KindChoice, 7>& kinds();

    static std::shared_ptr<MateCreationController> create(MateCreationArguments arguments);
    MateCreationController(const MateCreationController&) = delete;
    MateCreationController& operator=(const MateCreationController&) = delete;

    const MateWizardState& state() const { return state_.get(); }
    bool isEditMode() const { return arguments_.editingMate.has_value(); }
    // "Add Mate" or "Edit Mate"; "Create" or "Update".
    std::string title() const { return isEditMode() ? "Edit Mate" : "Add Mate"; }
    std::string confirmTitle() const { return isEditMode() ? "Update" : "Create"; }
    // "Part to Lock" for a lock, else "Reference A".
    std::string referenceALabel() const;
    bool showsReferenceB() const { return state().selectedKind != DOdi::MateKind::lock; }
    bool showsFlip() const { return state().selectedKind == DOdi::MateKind::coincident; }
    // "Offset:" for a coincident mate, "Angle (deg):" for an angle; none for the other kinds.
    std::optional<std::string> valueLabel() const;
    // "Wheel — Cylinder 2 — Top"; "Unknown" without an assembly.
    std::string displayName(const DOdi::GeometricReference& reference) const;

    // The panel came on screen: an edited mate is loaded, the reference bindings are followed, and
    // the scene is told the panel's kind, now and after every write that changes it.
    void appear();
    // The panel left the screen: an opening that did not finish takes its live changes back.
    void disappear();

    // ---- The user's changes ----
    void setKind(DOdi::MateKind kind);
    void setFlipped(bool flipped);
    void setMateValue(double value);
    // The slot's x button: the binding cleared, the scene's tint and face with it.
    void clearReferenceA();
    void clearReferenceB();
    // The host's binding got a new face (or none).
    void referenceAChanged(const std::optional<DOdi::GeometricReference>& reference);
    void referenceBChanged(const std::optional<DOdi::GeometricReference>& reference);

    // ---- Actions ----
    // Create or Update: nothing while the state is not valid.
    void submitMate();
    void cancel();

private:
    explicit MateCreationController(MateCreationArguments arguments);
    void load(const DOdi::AssemblyMate& mate);
    // Tells the scene the kind when it is not the one last told, and follows the state for the next.
    void followKind();
    void fireLiveUpdate();
    void takeBackLiveChanges();
    void close();

    MateCreationArguments arguments_;
    // Without ==, every write of the state notifies.
    ObservableProperty<MateWizardState> state_;
    bool appeared_ = false;
    bool finished_ = false;
    // The live changes' one checkpoint, once taken; the token is dropped when it was reverted.
    bool checkpointTaken_ = false;
    std::optional<UndoCheckpointToken> checkpoint_;
    // The kind the scene was last told.
    std::optional<DOdi::MateKind> kindTold_;
};

}  // namespace zintrel
