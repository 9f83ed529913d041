// The extrude and revolve panel without its widgets: the working state of one opening (selection,
// parameters, page, edit flag), the feature it works on, and every action of the panel. Page 0
// picks closed regions (and a revolve's axis) in the sketch scene; Next puts a preview feature at
// the end of the current part, and every later parameter change is written into it at once, so the
// part view follows. Done keeps the preview as the new feature. An edited extrude or revolve is
// changed in place the same way.
//
// Undo: an opening adds at most one step. Create mode takes its checkpoint once Next's checks
// passed, edit mode before its first change. An opening that does not finish (Cancel, the close
// symbol, Escape, or the host closing the panel, as a drawing tool does) takes back exactly its own
// change: while its checkpoint is still the newest of the history it is reverted (the part as it
// was, cached profiles included, and the history as it was); otherwise only the preview and its
// cached profiles are removed, or the edited feature gets its old values back, keeping what others
// changed meanwhile. Back takes the preview back the same way, so Back and Next again still make
// one step.
//
// Diagnostics are the panel's console lines ("✅ FeatureWizardView: …", "⚠️ FeatureWizardView: …",
// "🗑️ FeatureWizardView: …").
//
// The working state is an observable value: a view reads it, and the answers built on it (the page
// and edit mode read the host's bindings too), under read tracking and follows every write, a pick
// in the sketch scene as much as a page or a value. Main thread only. Make it with create(): the
// sketch scene's pick handlers hold the controller weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/UIModel/FeatureWizardState.hpp"
#include "SharedUIModel/UIModel/WizardBinding.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

// What the host gives the panel.
struct FeatureWizardArguments {
    std::shared_ptr<EditorHub> hub;
    FeatureWizardMode mode = FeatureWizardMode::extrude;
    // The host's flag; the panel writes false to close itself.
    WizardBinding<bool> isPresented;
    // The scenes as the hub had them when the panel was made; either may be missing.
    std::shared_ptr<SketchSceneControl> sketchScene;
    std::shared_ptr<DocumentSceneControl> documentScene;
    // Told the finished feature on Done (the host reveals it in the tree).
    std::function<void(const DOdi::Feature& feature)> onFeatureCreated;
    // Put the viewer on the part (page 1) or back on the sketch (page 0).
    std::function<void()> onSwitchToDocumentView;
    std::function<void()> onSwitchToSketchView;
    // The feature to edit and whether the panel was opened to edit it; absent for a new feature.
    std::optional<WizardBinding<std::optional<DOdi::Feature>>> editingFeatureBinding;
    std::optional<WizardBinding<bool>> isEditingBinding;
};

class FeatureWizardController : public std::enable_shared_from_this<FeatureWizardController> {
public:
    static std::shared_ptr<FeatureWizardController> create(FeatureWizardArguments arguments);
    FeatureWizardController(const FeatureWizardController&) = delete;
    FeatureWizardController& operator=(const FeatureWizardController&) = delete;

    FeatureWizardMode mode() const { return arguments_.mode; }
    const FeatureWizardState& state() const { return wizardState_.get(); }
    // The feature worked on: the preview in create mode, the edited feature in edit mode.
    const std::optional<UUID>& wizardFeatureId() const { return wizardFeatureId_; }

    // ---- Derived ----
    // Opened with a feature of the panel's own kind to edit.
    bool isEditMode() const;
    // The page shown: 1 in edit mode while the state is still on page 0.
    int currentPage() const;
    // "Extrude - Select Region", "Edit Revolve - Set Parameters" and so on.
    std::string title() const;
    // Next (or Return) may go on.
    bool canProceed() const { return state().canProceedToNextPage(); }
    // Back is offered: on the parameters page outside edit mode.
    bool offersBack() const { return currentPage() >= 1 && !isEditMode(); }
    // "extrude" or "revolve", as the identifiers and the Done line spell it.
    const char* modeWord() const;

    // ---- Life of the panel ----
    // The panel came on screen: the state starts afresh, region picking starts, edit mode is set up.
    void appear();
    // The host's editing flag or feature changed: edit mode is set up once it holds.
    void editingChanged();
    // The panel left the screen: region picking ends and the pick handlers go; an opening that did
    // not finish takes its change back.
    void disappear();

    // ---- Actions ----
    void goToParameters();
    void goBack();
    void createFeature();
    void cancelWizard();
    // Return: the page's confirming action when the panel may go on; whether it was taken.
    bool handleReturn();

    // ---- Parameters (page 1); each change is written into the feature ----
    void setBooleanOperation(DOdi::BooleanOperation operation);
    void setExtrudeHeight(double height);
    void setDraftAngle(double degrees);
    void setRevolveAngle(double degrees);

private:
    explicit FeatureWizardController(FeatureWizardArguments arguments);

    void setupWizard();
    void configureEditMode();
    void installSelectionHandlers();
    void updateFeatureInDocument();
    // Takes the preview (create mode) or the edit (edit mode) back, as described above.
    void takeBackChanges();
    // Removes the preview with that id and its cached profiles from the current part.
    void removePreviewFeature(const UUID& id);
    void close();
    template <class T>
    void setParameter(T FeatureWizardState::*field, T value);

    FeatureWizardArguments arguments_;
    // Without ==, every write of the state notifies.
    ObservableProperty<FeatureWizardState> wizardState_{FeatureWizardState(FeatureWizardMode::extrude)};
    std::optional<UUID> wizardFeatureId_;
    bool hasRunEditSetup_ = false;
    // The opening's one undo checkpoint, once taken; the token is dropped when it was reverted.
    bool checkpointTaken_ = false;
    std::optional<UndoCheckpointToken> checkpoint_;
    // Edit mode: the feature as it was before the first change.
    std::optional<DOdi::Feature> featureBeforeEdit_;
    // Done, Cancel or the take-back on disappearing ran: nothing more is taken back.
    bool finished_ = false;
};

}  // namespace zintrel
