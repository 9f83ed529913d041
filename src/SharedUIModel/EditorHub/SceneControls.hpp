// The two scenes of a document window as the editor state hub drives them: the 3D document scene
// that shows the current part or assembly, and the sketch scene that edits one sketch. The hub
// creates both through a SceneFactory when the window's viewer is ready and from then on reaches
// them only through these members; the window's factory adapts the real renderer scenes (nothing
// here knows Vulkan), and tests hand in recording stand-ins.
//
// Everything runs on the main thread. The hub holds its scenes by shared pointer; the scenes read
// the document through the data source they were made with, which they hold weakly, and every
// callback the hub installs holds the hub and the scenes weakly, doing nothing once they are gone.
// A scene's state that views follow is an observable value read through a getter here (the read
// is recorded by a running withTracking); what happens once is a callback.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Document/Units.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"
#include "ZintrelCore/Values/UUID.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

// Anything the window's viewer can show. The hub passes the scene that became active to the window
// as one of these; the window finds its renderer scene behind it (its factory made it).
class SceneControl {
public:
    virtual ~SceneControl() = default;
    // An input event for the scene, as the viewer hands its own (the window routes keys here).
    virtual void handleInput(const InputEvent& event) = 0;
};

class DocumentSceneControl : public SceneControl {
public:
    // ---- Observable state ----
    // A background rebuild runs: from its start until it has shown its first result or reported its
    // failure. Its followers are told of every change, on the main thread.
    virtual bool isProcessing() const = 0;

    // ---- Callbacks (an empty function removes one) ----
    // A background rebuild failed; called from the scene's per-frame update.
    virtual void setOnError(std::function<void(const std::exception& error)> callback) = 0;
    // While face selection is on: the plane of the planar face clicked.
    virtual void setOnPlanarFaceClicked(std::function<void(const DOdi::SketchPlane& plane)> callback) = 0;
    // While face selection is on: a click that hit no usable face.
    virtual void setOnNoFaceClicked(std::function<void()> callback) = 0;

    // ---- Refresh and cache ----
    // Rebuilds what the scene shows from the data source and shows every assembly part again.
    virtual void refresh() = 0;
    // Moves the assembly's part meshes to the data source's current placements, rebuilding nothing.
    virtual void refreshAssemblyTransforms() = 0;
    virtual void refreshMaterial() = 0;
    // Called on another view's frames while that view shows: a failure of the refresh is told,
    // and its busy state ends once its work has finished. Its mesh waits for this scene's frames.
    virtual void endRefreshWhileHidden() = 0;

    // ---- View state ----
    virtual bool showWireframe() const = 0;
    virtual void setShowWireframe(bool on) = 0;
    virtual bool debugUVPreview() const = 0;
    // A change of value refreshes the scene.
    virtual void setDebugUVPreview(bool on) = 0;
    virtual bool faceSelectionEnabled() const = 0;
    virtual void setFaceSelectionEnabled(bool on) = 0;
    virtual void clearFaceSelection() = 0;
    // Shows only the assembly part of that derived id; every part when none.
    virtual void setPartVisibility(std::optional<UUID> derivedEntityId) = 0;
    // Shows exactly the assembly parts whose component path runs through the entry.
    virtual void setScopedVisibility(const UUID& scopeEntryId) = 0;
    // The assembly entry picked in the 3D view, if any.
    virtual std::optional<UUID> selectedAssemblyEntryId() const = 0;

    // ---- Camera ----
    virtual DOdi::CameraState getCameraState() const = 0;
    virtual void applyCameraState(const DOdi::CameraState& camera) = 0;
    virtual void resetCamera() = 0;
    virtual void focusOnSelection() = 0;

    // ---- Mate surface picking: the faces a mate joins, picked in the 3D view ----
    enum class SurfacePickingSlot { referenceA, referenceB };
    // Forgets both picked faces and their tints and waits for the first face of a mate of the kind
    // (any mapped face when none).
    virtual void startSurfacePicking(const std::optional<DOdi::MateKind>& mateKind) = 0;
    // Tints gone, picking off, kind and picked faces forgotten.
    virtual void stopSurfacePicking() = 0;
    // The kind later picks must suit; picked faces stay.
    virtual void updateMateKind(DOdi::MateKind mateKind) = 0;
    // Forgets one slot's face and tint and waits for that slot.
    virtual void clearPickedReference(SurfacePickingSlot slot) = 0;
    // Tints the faces of the given references (of those whose faces are known), storing them, and
    // waits for slot A when refA is none, else for slot B.
    virtual void showOverlaysForReferences(const std::optional<DOdi::GeometricReference>& refA,
                                           const std::optional<DOdi::GeometricReference>& refB) = 0;
    // A face was picked into the slot.
    virtual void setOnSurfacePicked(
        std::function<void(const DOdi::GeometricReference& reference, SurfacePickingSlot slot)> callback) = 0;
};

class SketchSceneControl : public SceneControl {
public:
    // The editor of the loaded sketch; null until a sketch is loaded.
    virtual SketchEditor* editor() = 0;
    virtual const SketchEditor* editor() const = 0;
    // Passes the tool to the editor and carries out what it answers; without an editor it is the
    // tool the next one starts with.
    virtual void setEditorMode(const SketchEditorMode& mode) = 0;

    // ---- Observable state ----
    // The editor's tool: the one last set, or the one the editor changed to by itself. Its
    // followers are told of every change, on the main thread.
    virtual SketchEditorMode editorMode() const = 0;
    // The editor's selection (segments and points) as the editor last reported it; empty without
    // an editor and after an attach makes a new one. Its followers are told of every report, one
    // that leaves the selection as it was included.
    virtual std::set<SketchSelection> selection() const = 0;

    // ---- Callbacks (an empty function removes one) ----
    // The removable constraints, the removable fillets and chamfers, and the view position.
    virtual void setOnShowSketchContextMenu(
        std::function<void(const std::vector<EditorAction::ConstraintEntry>& constraints,
                           const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y)>
            callback) = 0;
    // A dimensional constraint's value field: its index, value, kind, whether it flips, view position.
    virtual void setOnRequestConstraintValueInput(
        std::function<void(std::int64_t index, double value, DOdi::UnitKind kind, bool flippable, float x, float y)>
            callback) = 0;
    // Asked on every frame; true when new geometry reached the part's cache, so the scene rebuilds
    // its reference geometry and the ghost of the part.
    virtual void setPollDocumentCache(std::function<bool()> poll) = 0;

    // ---- Document ----
    // Loads the viewed sketch from the data source (when there is one) and rebuilds.
    virtual void refreshFromDocument() = 0;
    // Makes the sketch the scene's and hands it to the data source's updateCurrentSketch, whose
    // error it passes on.
    virtual void updateSketch(const DOdi::Sketch& sketch) = 0;

    // ---- Editing ----
    virtual bool hasSelection() const = 0;
    // Segments are selected and an editor exists. Not observable: ask again whenever it matters.
    virtual bool canCopy() const = 0;
    // The application's sketch clipboard holds data and an editor exists. Not observable: ask
    // again whenever it matters.
    virtual bool canPaste() const = 0;
    virtual void copySelection() = 0;
    virtual void cutSelection() = 0;
    virtual void deleteSelection() = 0;
    virtual void exitTool() = 0;
    virtual void pasteClipboard() = 0;
    virtual void pasteClipboardGeometryOnly() = 0;
    virtual void clearEditorSelection() = 0;
    // A typed value for the dimensional constraint at the index (re-solved and written back), and
    // the flip of its direction; nothing without an editor or for an index it does not hold.
    virtual void commitConstraintValue(std::int64_t constraintIndex, double value) = 0;
    virtual void flipConstraint(std::int64_t constraintIndex) = 0;

    // ---- Camera ----
    virtual void resetCamera() = 0;
    virtual void centerOnSelection() = 0;

    // ---- Region selection: the feature wizard's picks of profiles and a revolve axis ----
    // Picking starts afresh (with an axis to pick when asked) on the regions of the sketch as it is
    // now; the editor's tool goes back to select with nothing selected.
    virtual void enterRegionSelectionMode(bool requireAxis) = 0;
    // Picking ends and every pick is forgotten.
    virtual void exitRegionSelectionMode() = 0;
    struct SelectedProfiles {
        std::vector<DOdi::Profile> boundaries;
        std::vector<DOdi::Profile> holes;
    };
    // Nothing until a boundary is picked; then the picked boundaries' and holes' profiles in pick order.
    virtual std::optional<SelectedProfiles> getSelectedProfiles() const = 0;
    // The picked axis line in model coordinates (direction of unit length); nothing without one.
    virtual std::optional<Axis> getSelectedAxis() const = 0;
    // A region joined (selected) or left (deselected) the boundary picks (isHole false) or the hole
    // picks (true); a line was picked as the axis. Called from the scene's input handling.
    virtual void setOnRegionSelected(std::function<void(const DOdi::Region& region, bool isHole)> callback) = 0;
    virtual void setOnRegionDeselected(std::function<void(const DOdi::Region& region, bool isHole)> callback) = 0;
    virtual void setOnAxisSelected(std::function<void(std::int64_t segmentIndex)> callback) = 0;
};

// Makes a window's scenes, each reading the document through `dataSource` (held weakly).
class SceneFactory {
public:
    virtual ~SceneFactory() = default;
    virtual std::shared_ptr<DocumentSceneControl> makeDocumentScene(std::weak_ptr<CADDocumentDataSource> dataSource) = 0;
    virtual std::shared_ptr<SketchSceneControl> makeSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource) = 0;
};

}  // namespace zintrel
