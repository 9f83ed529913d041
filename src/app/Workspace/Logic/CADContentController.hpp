// The logic of a document window's content, free of the toolkit: the 3D viewer's wiring to the
// window's scenes (the viewer's functions kept when it is ready, the scenes set up and the
// document scene attached, the two switches a feature panel asks for), the keys the viewer takes,
// the handlers that follow the window's tool, display switches and panel flags, the task panels'
// callbacks (a created feature, face picking for a sketch plane, the part-properties session, the
// export notices), the typed value of a dimensional constraint, and the editing values published
// for the window's menus.
//
// Everything reaches the scenes through the window's hub; before the scenes exist, and once the
// content is closed, every operation here does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "app/Shell/Logic/WindowViewArguments.hpp"

namespace zintrel {

class Scene;

// A point in the viewer area, in points, y growing downwards.
struct ViewPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ViewPoint&) const = default;
};

class CADContentController : public std::enable_shared_from_this<CADContentController> {
public:
    // The viewer's set-scene function; throws what attaching throws.
    using SetSceneFunction = std::function<void(std::shared_ptr<Scene> scene)>;
    // The viewer's cursor: a crosshair while drawing, else the arrow.
    using SetCursorFunction = std::function<void(bool isDrawingMode)>;

    // The content's own values, all observable: the viewer's focus, the plane of the face picked
    // for a new sketch, the constraint value field, the export notices and the mate's picked faces.
    struct State {
        ObservableProperty<bool> isContentFocused{false};
        ObservableProperty<std::optional<DOdi::SketchPlane>> pickedFacePlane;
        ObservableProperty<bool> isEditingConstraintValue{false};
        ObservableProperty<std::string> constraintValueText;
        ObservableProperty<ViewPoint> constraintValuePosition;
        ObservableProperty<std::int64_t> editingConstraintIndex{0};
        ObservableProperty<bool> constraintIsFlippable{false};
        ObservableProperty<bool> isExporting{false};
        ObservableProperty<std::optional<std::string>> exportSuccessPath;
        // The reason for the document's read-only state whose notice the user closed: it shows
        // again only for another reason.
        ObservableProperty<std::optional<std::string>> dismissedReadOnlyReason;
        ObservableProperty<std::optional<DOdi::GeometricReference>> mateReferenceA;
        ObservableProperty<std::optional<DOdi::GeometricReference>> mateReferenceB;
    };

    static constexpr std::string_view debugRefreshLine = "🔄 [Debug] Force refreshing document scene (R key)";

    // Publishes the editing values into the window's focused values and starts following the
    // window's tool, switches and panel flags.
    static std::shared_ptr<CADContentController> create(CADContentViewArguments arguments);
    ~CADContentController();
    CADContentController(const CADContentController&) = delete;
    CADContentController& operator=(const CADContentController&) = delete;

    const std::shared_ptr<EditorHub>& hub() const { return arguments_.hub; }
    RootWindowState& window() const { return *arguments_.state; }
    State& state() { return state_; }
    const CADContentViewArguments& arguments() const { return arguments_; }

    // ---- The viewer, as it gets ready ----
    // Keeps the set-scene function; from now on the viewer shows each scene the hub makes active
    // (its observable value), and an existing document scene is attached at once.
    void sceneFunctionReady(SetSceneFunction setScene);
    // The viewer's context menu, opened when the sketch editor asks for it.
    void contextMenuReady(SceneSwitching::SketchContextMenuCallback showMenu);
    // Keeps the cursor function and sets the cursor for the tool now chosen.
    void viewReady(SetCursorFunction setCursor);
    // The viewer renders: the text test scene alone, or the hub's scenes with the display switches,
    // the constraint value request and the document scene attached.
    void setupScenes();
    void focusRequested();
    // A feature panel's preview in 3D, and back to picking regions in the sketch; around the hub,
    // which keeps its own choice for its next switch.
    void switchToDocumentViewForPreview();
    void switchToSketchViewForSelection();

    // ---- Keys the viewer takes (always handled) ----
    // Escape closes the mate, else the extrude, else the revolve panel; otherwise the key goes to
    // the sketch scene while a sketch is viewed, else to the document scene, without modifiers.
    bool handleKey(KeyCode key);
    // Whether the viewer has a use of its own for the key now, before the menus' "Exit Tool" and
    // "Delete": Escape while a mate, extrude or revolve panel is open, and each of the keys while a
    // sketch is viewed (its scene acts on them).
    bool takesKey(KeyCode key) const;
    // "r": prints the debug line and refreshes the document scene.
    void debugRefresh();

    // ---- Task panels ----
    // A feature panel made a feature: revealed in the tree, and a viewed sketch left for the part.
    void handleFeatureCreated(const DOdi::Feature& feature);
    // The sketch panel asks for a face's plane: one pick is kept in pickedFacePlane.
    void enableFaceSelectionMode();
    // The current part's properties, or the default material without a tint.
    DOdi::PartProperties currentPartProperties() const;
    // An edit of the part-properties panel: the first of a session with a current part takes the
    // session's one undo step; without a current part nothing changes.
    void applyPartProperties(const DOdi::PartProperties& properties);
    // Done keeps the edits as that step; Cancel takes the step back while it is the newest (else
    // puts the properties of before back, when there is a part) and always closes the panel. A
    // panel closed by neither (its flag turned false from outside) ends as on Cancel.
    void partPropertiesDone();
    void cancelPartProperties();
    // The export panel's progress and outcome.
    void exportStarted();
    void exportCompleted(const std::string& path);
    void exportFailed(const std::string& message);

    // ---- The document's notices ----
    // Why the document is read-only (another window or program edits it, its lock cannot be
    // written, the user may not write it), while it is and the user has not closed the notice of
    // that reason; none otherwise. Read with tracking.
    std::optional<std::string> readOnlyNotice() const;
    void dismissReadOnlyNotice();

    // ---- The constraint value field ----
    // The sketch editor asks for a value: the field shows it with its unit ("10.00mm", "90.00deg").
    void requestConstraintValue(std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y);
    // Closes the field; a text that parses (in the part's units, or with a unit of its own) becomes
    // the constraint's value. Nothing else happens for one that does not.
    void commitConstraintValue();
    void cancelConstraintValue();
    // Flips the constraint being edited; the field stays.
    void flipConstraint();

    // Turns every panel flag false: each panel ends as the host closing it does, taking back what
    // it began (the window does this before it saves or lets go of its document).
    void closeTaskPanels();

    // ---- Closing ----
    // The content leaves the window: the hub's callbacks into it go, its following of the hub's
    // active scene ends, and nothing here acts again.
    void close();
    bool isClosed() const { return closed_; }

private:
    explicit CADContentController(CADContentViewArguments arguments);
    void publishFocusedValues();
    void watch();
    void attach(const std::shared_ptr<SceneControl>& control, std::string_view failurePrefix) const;
    // The viewer shows every scene the hub makes active, from the viewer's set-scene function on.
    void followActiveScene();

    // The change handlers, each for a new value only.
    void toolModeChanged(const SketchEditorMode& mode);
    void editorModeChanged(const SketchEditorMode& mode);
    void showWireframeChanged(bool on);
    void showUVPreviewChanged(bool on);
    void mateCreationChanged(bool shown);
    void sketchCreationChanged(bool shown);
    void featureWizardChanged(bool shown);
    void partPropertiesChanged(bool shown);
    void readOnlyChanged(bool readOnly);
    // The part-properties session's edits taken back, as described at cancelPartProperties.
    void takeBackPartProperties();
    // The export's success notice goes at the document's next edit: it tells of the document as
    // exported, which an edit leaves behind.
    void dismissExportSuccessAtNextEdit(const std::string& path);
    void surfacePicked(const DOdi::GeometricReference& reference, DocumentSceneControl::SurfacePickingSlot slot);

    CADContentViewArguments arguments_;
    State state_;
    SetSceneFunction setScene_;
    SetCursorFunction setCursor_;
    // The part-properties session's undo step, once its first edit took it.
    std::optional<UndoCheckpointToken> partPropertiesCheckpoint_;
    bool closed_ = false;
    bool followingActiveScene_ = false;
};

}  // namespace zintrel
