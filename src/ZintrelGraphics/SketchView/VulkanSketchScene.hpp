// The 2D sketch view of one document window: it owns the SketchEditor and a pan-zoom camera, draws
// the sketch being edited into a renderer scene (grid, axes, segments in their constraint-status
// colours, overlays, constraint glyphs, reference geometry, region picks, the earlier solid as a
// ghost behind it) and writes every edit back through the document data source.
//
// Write-back: the editor reports each change as an EditorAction. A modified sketch goes to
// updateCurrentSketch, on which the hub calls refreshFromDocument() before returning; a discrete
// edit's checkpointReached comes first and takes pushUndoCheckpoint while the document still holds
// the sketch as it was. A select-mode drag writes at every step and, at its release, leaves one
// pushPartUndoCheckpoint with the part from before the press and one markModified, and only when
// the features changed.
//
// The view draws in the sketch plane's own 2D coordinates (x along the plane's xAxis, y along
// normal × xAxis, larger z in front); widths and marker radii are screen pixels, glyph and text
// sizes scale with the camera's visible height.
//
// Create it with std::make_shared: the editor reaches the camera through a weak reference to the
// scene. The data source and the renderer scene are held weakly; without them the scene does
// nothing that needs them. Main thread only; nothing throws but updateSketch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelGraphics/Model/PanZoomCamera.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "ZintrelGraphics/SketchView/SketchThemeColors.hpp"
#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel {

class VulkanSketchScene final : public ViewerSketchScene,
                                public SketchEditorSceneProvider,
                                public std::enable_shared_from_this<VulkanSketchScene> {
public:
    // ---- Callbacks: empty until the hub (or a wizard) sets them; called on the main thread ----
    // A region joined or left the boundary (false) or hole (true) picks.
    std::function<void(const DOdi::Region& region, bool isHole)> onRegionSelected;
    std::function<void(const DOdi::Region& region, bool isHole)> onRegionDeselected;
    // A line was chosen as the revolve axis.
    std::function<void(std::int64_t segmentIndex)> onAxisSelected;
    // Escape during region selection.
    std::function<void()> onEscapePressed;
    // The sketch context menu: removable constraints, removable fillets and chamfers, view position.
    std::function<void(const std::vector<EditorAction::ConstraintEntry>& constraints,
                       const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y)>
        onShowSketchContextMenu;
    // A dimension's value field: constraint index, value, kind, whether it flips, view position.
    std::function<void(std::int64_t index, double value, DOdi::UnitKind kind, bool isFlippable, float x, float y)>
        onRequestConstraintValueInput;
    // Asked once per frame; true when fresh geometry reached the part's cache.
    std::function<bool()> pollDocumentCache;

    // No editor and no entities until the first attach; the sketch is an empty one on the XY plane.
    explicit VulkanSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource);

    // ---- Driven by the viewer controller ----
    // The camera's and the editor's view size. A size without area, or not finite, is ignored.
    void setViewportSize(float width, float height) override;
    // Binds to the (emptied) renderer scene, takes the viewed sketch from the document, creates the
    // entities and a new editor (selection, tool and drag of an earlier one are gone).
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override;
    // The camera first (a pan or zoom stops there); in region selection only picks, hover and
    // Escape; otherwise the editor, with the undo bracket around a select-mode press and release.
    void handleInput(const InputEvent& event) override;
    // Per frame: polls the document cache, rebuilds the drawing when it is stale (at most once),
    // places the axis letters.
    void update() override;
    Mat4f getViewMatrix() const override { return panZoomCamera_.getViewMatrix(); }
    Mat4f getProjectionMatrix() const override { return panZoomCamera_.getProjectionMatrix(); }

    // ---- The context menu ----
    bool hasEditor() const override { return editor_ != nullptr; }
    std::vector<ConstraintKindItem> applicableConstraintKinds() const override;
    // One flag per selected segment that names a segment of the sketch.
    std::vector<bool> selectedSegmentConstructionFlags() const override;
    void applyConstraintFromMenu(const std::string& rawValue, std::optional<Vec2f> screenPosition) override;
    // Adds the constraints of the kind that fit the selection and writes the sketch back. A single
    // coincidence first brings its points together, moving a whole piece of sketch rigidly where it
    // can (SketchEditor::applyConstraintsFromMenu). A refused edit writes nothing.
    void applyConstraintFromMenu(SketchEditor::ConstraintKind kind,
                                 std::optional<EditorAction::ScreenPosition> screenPosition);
    // Takes an undo checkpoint, removes the constraint and writes back; an index outside the
    // constraints does nothing.
    void removeConstraint(std::int64_t index) override;
    void removeFilletOrChamfer(std::int64_t index) override;
    void toggleConstruction() override;

    // ---- The camera as the editor reads it ----
    Vec2f cameraPosition() const override { return {panZoomCamera_.position.x, panZoomCamera_.position.y}; }
    float cameraZoom() const override { return panZoomCamera_.orthographicSize; }
    float cameraAspectRatio() const override { return panZoomCamera_.aspectRatio; }

    // ---- The document ----
    // Takes the viewed sketch from the document again (when there is one) and refreshes reference
    // geometry and ghost body. The hub calls it on every document change while a sketch is shown.
    void refreshFromDocument();
    // Makes the sketch the scene's and the editor's and writes it back; the data source's error
    // propagates, and the scene keeps the new sketch.
    void updateSketch(const DOdi::Sketch& sketch);

    // ---- Editing commands (each does nothing before the first attach) ----
    // The editor's tool. Setting it applies the editor's answer; set while no editor exists, or
    // before an attach makes a new one, it is the tool the next editor starts with. An observable
    // value (the window's tool follows it): the read is recorded by a running withTracking, and its
    // followers hear of every change, whether set here or made by the editor itself (back to select
    // after Escape, a finished shape or for region picking).
    SketchEditorMode editorMode() const;
    void setEditorMode(const SketchEditorMode& mode);
    // The editor's selection as the editor last reported it (its selectionChanged answer), empty
    // before the first attach and after an attach, whose new editor has nothing selected. An
    // observable value (the window's commands follow it): the read is recorded by a running
    // withTracking, and its followers hear of every report, one that leaves it as it was included.
    const std::set<SketchSelection>& selection() const { return selection_.get(); }
    bool hasSelection() const { return editor_ && editor_->hasSelection(); }
    bool canCopy() const { return editor_ && editor_->canCopy(); }
    bool canPaste() const { return editor_ && editor_->canPaste(); }
    void deleteSelection();
    void exitTool();
    void copySelection();
    void cutSelection();
    void pasteClipboard();
    void pasteClipboardGeometryOnly();
    void clearEditorSelection();
    // A value from the dimension's value field: a length in sketch units or an angle in degrees.
    void commitConstraintValue(std::int64_t constraintIndex, double newValue);
    // Mirrors what a distance constraint measures to; any other constraint, or an index outside the
    // constraints, does nothing.
    void flipConstraint(std::int64_t index);

    // ---- Camera ----
    // Back to the origin at a visible height of 100.
    void resetCamera();
    // Centres on the mean of the selected segments' ends (a circle's centre counts twice).
    void centerOnSelection();

    // ---- Region selection for profiles ----
    // Turns region picking on (with a revolve axis when asked), with empty picks and the regions of
    // the sketch as it is now; the editor goes back to select with nothing selected.
    void enterRegionSelectionMode(bool requireAxis);
    // Turns it off and forgets every pick.
    void exitRegionSelectionMode();
    // Picks again the regions whose outline matches the profiles of a feature being edited (only while
    // region picking is on); the axis index is stored as given.
    void restoreSelections(const std::vector<DOdi::Profile>& boundaryProfiles,
                           const std::vector<DOdi::Profile>& holeProfiles, std::optional<std::int64_t> axisSegmentIndex);
    struct SelectedProfiles {
        std::vector<DOdi::Profile> boundaries;
        std::vector<DOdi::Profile> holes;
    };
    // Nothing until a boundary is picked; then the boundaries' and the holes' profiles in pick order.
    std::optional<SelectedProfiles> getSelectedProfiles() const;
    // The picked axis in 3D (direction normalised), or nothing when none is picked or its index does
    // not name a line.
    std::optional<Axis> getSelectedAxis() const;

    // ---- State ----
    SketchEditor* editor() { return editor_.get(); }
    const SketchEditor* editor() const { return editor_.get(); }
    const DOdi::Sketch& sketch() const { return sketch_; }
    // Stores the sketch, copies it into the editor and asks for a rebuild. While regions are being
    // picked, a changed sketch has its regions found anew: the hovered region and the picks it no
    // longer has go (each pick with its deselected callback).
    void setSketch(DOdi::Sketch sketch);
    const SketchThemeColors& themeColors() const { return themeColors_; }
    // The new colours (the background included) show at the next rebuild; the axis letters keep the
    // colours they were given when attached.
    void setThemeColors(const SketchThemeColors& colors);
    PanZoomCamera& panZoomCamera() { return panZoomCamera_; }
    const PanZoomCamera& panZoomCamera() const { return panZoomCamera_; }
    bool needsRebuild() const { return needsRebuild_; }

    const std::optional<EntityId>& lineEntityId() const { return lineEntityId_; }
    const std::optional<EntityId>& circleEntityId() const { return circleEntityId_; }
    const std::optional<EntityId>& polygonEntityId() const { return polygonEntityId_; }
    const std::optional<EntityId>& xAxisLabelId() const { return xAxisLabelId_; }
    const std::optional<EntityId>& yAxisLabelId() const { return yAxisLabelId_; }
    const std::optional<EntityId>& ghostMeshEntityId() const { return ghostMeshEntityId_; }
    // The text entity of the solve notice, drawn at the view's top left while there is one.
    const std::optional<EntityId>& noticeTextId() const { return noticeTextId_; }
    // The editor's notice as the view last drew it.
    const std::optional<SketchEditor::SolveNotice>& solveNotice() const { return shownNotice_; }
    // The text entities of constraint labels, in creation order; only the first ones a rebuild needs
    // are visible.
    const std::vector<EntityId>& constraintLabelPool() const { return constraintLabelPool_; }

    bool isRegionSelectionMode() const { return isRegionSelectionMode_; }
    bool requiresAxis() const { return requiresAxis_; }
    const std::optional<std::int64_t>& selectedAxisIndex() const { return selectedAxisIndex_; }
    const std::vector<DOdi::Region>& selectedBoundaryRegions() const { return selectedBoundaryRegions_; }
    const std::vector<DOdi::Region>& selectedHoleRegions() const { return selectedHoleRegions_; }
    const std::optional<DOdi::Region>& hoveredRegion() const { return hoveredRegion_; }
    // The regions of the sketch while picking them, else none.
    const std::vector<DOdi::Region>& cachedRegions() const;

private:
    struct Drawing;

    std::shared_ptr<CADDocumentDataSource> dataSource() const { return dataSource_.lock(); }
    // Applies an answer of the editor, then follows its solve notice.
    void applyEditorAction(const EditorAction& action);
    void applyEditorActionStep(const EditorAction& action);
    void syncSolveNotice();
    // Writes the scene's sketch into the document; a failure prints `failureMessage` and the error.
    void writeBack(std::string_view failureMessage);
    void updateEditorThresholds();
    void updateAxisLabels();
    Vec2d screenToWorld(float x, float y) const;
    // The undo bracket of a select-mode drag: the part before the press, and the release that
    // checkpoints it when the features changed.
    void beginDragBracket(const InputEvent& event);
    void endDragBracket(const InputEvent& event);

    // ---- Region picking ----
    void handleRegionSelectionInput(const InputEvent& event);
    void updateHoveredRegion(Vec2d point);
    void selectCurrentRegion(bool asHole);
    void selectAxis(std::int64_t segmentIndex);
    std::optional<std::int64_t> hitTestLineSegment(Vec2d point) const;
    void refreshRegions();

    // ---- Reference geometry and the ghost body ----
    bool hasGeometryBeforeCurrentSketch() const;
    void extractAndPopulateReferenceGeometry();
    void setupGhostMesh();

    // ---- The drawing ----
    void rebuildGeometry();
    void buildGrid(Drawing& drawing) const;
    void buildSketchSegments(Drawing& drawing) const;
    void buildReferenceGeometry(Drawing& drawing) const;
    void buildEndpoints(Drawing& drawing) const;
    void buildSelectedSegments(Drawing& drawing) const;
    void buildHoveredSegment(Drawing& drawing) const;
    void buildHandles(Drawing& drawing) const;
    void buildGhostPreview(Drawing& drawing) const;
    void buildSnapIndicator(Drawing& drawing) const;
    void buildBoxSelection(Drawing& drawing) const;
    void buildCoincidentMarkers(Drawing& drawing) const;
    void buildConstraintIndicators(Drawing& drawing);
    void buildSolveNotice();
    void buildRegionSelectionVisuals(Drawing& drawing) const;
    // The cross and ring that mark an arc's centre.
    void appendArcCenterMarker(Vec2f p, float z, Color color, Drawing& drawing) const;
    void reportFirstRebuild(const Drawing& drawing);

    std::unique_ptr<SketchEditor> editor_;
    // The tool last set or reported, which an editor made by a later attach takes up: the hub
    // sets the window's tool before it has the scene attached. With an editor it is the editor's
    // own, since every change of the editor's tool comes back as its modeChanged answer.
    ObservableProperty<SketchEditorMode> editorMode_{SketchEditorMode::select()};
    // Every report notifies: the window counts them, and its commands ask again after each.
    ObservableProperty<std::set<SketchSelection>> selection_{{}, NotifyPolicy::onEveryWrite};
    DOdi::Sketch sketch_;
    SketchThemeColors themeColors_ = SketchThemeColors::dark;
    std::weak_ptr<VulkanScene> vulkanScene_;
    std::optional<EntityId> lineEntityId_;
    std::optional<EntityId> circleEntityId_;
    std::optional<EntityId> polygonEntityId_;
    std::optional<EntityId> xAxisLabelId_;
    std::optional<EntityId> yAxisLabelId_;
    std::optional<EntityId> ghostMeshEntityId_;
    std::optional<EntityId> noticeTextId_;
    std::optional<SketchEditor::SolveNotice> shownNotice_;
    std::shared_ptr<const Mesh> ghostMeshSource_;  // the cached mesh the ghost entity was given
    std::vector<EntityId> constraintLabelPool_;
    bool needsRebuild_ = true;
    bool hasLoggedDebug_ = false;
    bool isRegionSelectionMode_ = false;
    bool requiresAxis_ = false;
    std::optional<std::int64_t> selectedAxisIndex_;
    PanZoomCamera panZoomCamera_;
    std::vector<DOdi::Region> selectedBoundaryRegions_;
    std::vector<DOdi::Region> selectedHoleRegions_;
    std::optional<DOdi::Region> hoveredRegion_;
    std::optional<DOdi::RegionFinder> regionFinder_;  // while picking, of the scene's sketch
    std::optional<DOdi::PartV1_0> preDragDocument_;
    std::weak_ptr<CADDocumentDataSource> dataSource_;
    bool isUpdatingReferenceGeometry_ = false;
};

}  // namespace zintrel
