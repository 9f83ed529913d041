// The engine of 2D sketch editing: a working copy of one sketch and every piece of interaction
// state around it (tool, selection, hover, drag, drawing progress, snapping, box selection). Each
// operation edits the copy in place and returns the EditorAction that tells the host what to do;
// the editor draws nothing and never writes to the document. Everything is in sketch-plane
// coordinates except view positions, which it converts through its host's camera.
//
// Indices follow the sketch's rule: with n segments, n + k names reference element k and −1 the
// origin. The selection, hover and drag keep indices as they were taken; every reader tests them
// against the sketch as it is now, so a stale index selects, moves and copies nothing.
//
// Main thread only; operations never throw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class SketchEditor {
public:
    // One constraint glyph, placed in sketch coordinates; the sketch view draws it.
    struct ConstraintIndicator {
        enum class Kind : std::uint8_t { label, anchor, dimensionLine, equalMark };

        Kind kind = Kind::label;
        std::string text;    // label text, or the value of a dimension line
        Vec2d position;      // label, anchor, equalMark
        Vec2d from;          // dimensionLine, like `to`
        Vec2d to;
        std::int64_t constraintIndex = 0;

        bool operator==(const ConstraintIndicator&) const = default;
    };
    struct HandlePosition {
        Vec2d position;
        bool isArcCenter = false;
        bool operator==(const HandlePosition&) const = default;
    };
    struct ConstraintHitRect {
        Vec2d center;
        double halfW = 0;
        double halfH = 0;
        bool operator==(const ConstraintHitRect&) const = default;
    };
    struct BoxSelectionRect {
        Vec2d start;
        Vec2d end;
        bool operator==(const BoxSelectionRect&) const = default;
    };

    using ConstraintKind = SketchEditorConstraintKind;

    SketchEditor(DOdi::Sketch sketch, std::weak_ptr<const SketchEditorSceneProvider> scene);

    // ---- Input ----
    // Routes one view event by tool: presses, drags, releases, moves and keys. Pointer events wait
    // for a usable view size; events with positions or movements that are not finite change nothing.
    EditorAction handleInput(const InputEvent& event);

    // ---- State the host reads ----
    const SketchEditorMode& mode() const { return mode_; }
    const std::optional<DOdi::EndpointRef>& firstSelectedEndpoint() const { return firstSelectedEndpoint_; }
    const std::optional<std::int64_t>& hoveredIndex() const { return hoveredIndex_; }
    const std::optional<HitTestResult>& hoveredHandle() const { return hoveredHandle_; }
    const std::optional<DragState>& dragState() const { return dragState_; }
    const DrawState& drawState() const { return drawState_; }
    const std::optional<Vec2d>& ghostPosition() const { return ghostPosition_; }
    Vec2d lastWorldPosition() const { return lastWorldPosition_; }
    const std::optional<SnapTarget>& currentSnapTarget() const { return currentSnapTarget_; }
    const std::optional<Vec2d>& boxSelectionStart() const { return boxSelectionStart_; }
    const std::optional<Vec2d>& boxSelectionEnd() const { return boxSelectionEnd_; }
    bool boxSelectionAddToExisting() const { return boxSelectionAddToExisting_; }
    const std::optional<std::int64_t>& hoveredCornerIndex() const { return hoveredCornerIndex_; }
    const std::optional<float>& viewWidth() const { return viewWidth_; }
    const std::optional<float>& viewHeight() const { return viewHeight_; }

    // ---- Selection queries ----
    std::set<std::int64_t> selectedSegmentIndices() const;
    // In the selection's order: by segment index, then start before end (the origin first).
    std::vector<DOdi::EndpointRef> selectedEndpoints() const;
    bool hasSelection() const { return !selection.empty(); }

    // ---- What the view draws around handles ----
    // The centre of the arc being drawn, or of the arc or circle whose centre handle is dragged.
    std::optional<Vec2d> currentArcCenter() const;
    // A handle drag (either end or the centre) runs on an arc.
    bool isDraggingArcHandle() const;
    bool isDraggingArcCenterHandle() const;
    std::optional<Vec2d> draggedHandlePosition() const;
    std::optional<Vec2d> hoveredHandlePosition() const;
    // The dragged handle, else the hovered one.
    std::optional<Vec2d> highlightedHandlePosition() const;

    // ---- Set-up and tools ----
    // Pointer input is ignored until the view size is known.
    void setViewSize(float width, float height);
    // Where a sketch point shows in the view (view points, top-left origin, y down) through the
    // host's camera, the inverse of how pointer positions are read; none while the host is gone or
    // the view size unknown.
    std::optional<Vec2d> viewPosition(Vec2d p) const;
    // Switches the tool; leaving select for a tool empties the selection and resets the tool state.
    EditorAction setMode(const SketchEditorMode& newMode);
    // Back to select with an empty selection.
    EditorAction exitTool();
    EditorAction clearSelection();

    // ---- Deleting and the clipboard ----
    // The selected segments with their constraints; selected points stay.
    EditorAction deleteSelection();
    bool canCopy() const { return !selectedSegmentIndices().empty(); }
    bool canPaste() const { return clipboard_.has_value(); }
    // Copies the selected segments and the constraints among them (or to the origin) into the one
    // clipboard every editor of the process shares; never an action.
    EditorAction copySelection();
    EditorAction cutSelection();
    // Pastes centred on the last pointer position and selects what it pasted.
    EditorAction pasteClipboard();
    EditorAction pasteClipboardGeometryOnly();

    // ---- Constraints ----
    // What the kind would add for the current selection; empty when it does not apply. Dimensional
    // kinds carry the value measured on the geometry.
    std::vector<DOdi::SketchConstraint> constraintsForSelection(ConstraintKind kind) const;
    bool canApplyConstraint(ConstraintKind kind) const { return !constraintsForSelection(kind).empty(); }
    // In palette order.
    std::vector<ConstraintKind> applicableConstraintKinds() const;
    // Adds and solves; with a position, a dimensional constraint asks for its value there. An edit
    // whose solve fails (or would shrink a constrained segment to a point) is refused: the sketch
    // stays exactly as it was, the answer is none and solveNotice() says what conflicts. The same
    // holds for the three below.
    EditorAction applyConstraint(const DOdi::SketchConstraint& constraint,
                                 std::optional<EditorAction::ScreenPosition> screenPosition = std::nullopt);
    EditorAction applyConstraints(const std::vector<DOdi::SketchConstraint>& constraints,
                                  std::optional<EditorAction::ScreenPosition> screenPosition = std::nullopt);
    // A length in sketch units or an angle in degrees as the value field shows it. A value refused
    // for the dimension just added to ask for it (the sketch untouched since, no press in the view)
    // takes that dimension away too, the sketch going back to what it was before: the answer is then
    // a plain sketch change (no undo step) and the notice stays.
    EditorAction applyConstraintValue(std::int64_t constraintIndex, double newValue);
    // Mirrors the piece of geometry a distance constraint measures to, so that the solve settles in
    // its other solution.
    EditorAction flipConstraint(std::int64_t index);
    // The kind's constraints for the selection, as the context menu adds them. A single coincidence
    // first brings its two points together the nearest way: the first point's piece of sketch moves
    // onto the second point rigidly (or the second's onto the first, when the first is held by a
    // fixed point, the origin or projected geometry), so that the solve finds the shape as it was,
    // moved; only when neither piece may move does the point alone move.
    EditorAction applyConstraintsFromMenu(ConstraintKind kind,
                                          std::optional<EditorAction::ScreenPosition> screenPosition = std::nullopt);
    EditorAction toggleConstruction();
    EditorAction removeFilletOrChamfer(std::int64_t index);
    EditorAction removeConstraintAt(std::int64_t index);

    // ---- Solving ----
    // A full solve with the bridge's own settings, then the segment statuses. A solve that fails
    // leaves the geometry as it was and sets the notice.
    void solveConstraints();
    // Why the last edit was refused, the last drag undone or the last full solve failed: the text
    // the view shows, and the constraints it names (indices into the sketch as it now stands). Gone
    // after the next full solve that succeeds.
    struct SolveNotice {
        std::string message;
        std::vector<std::int64_t> constraintIndices;
        bool operator==(const SolveNotice&) const = default;
    };
    const std::optional<SolveNotice>& solveNotice() const { return solveNotice_; }

    // ---- Hit testing, snapping and overlay geometry (sketch coordinates) ----
    // Handles of selected segments first, then other handles, then segments by lowest index (not
    // nearest), then reference geometry, then the origin; all within hitThreshold / 2.
    HitTestResult hitTest(Vec2d p) const;
    // The nearest segment, reference or origin point within snapThreshold; ties go to the earlier.
    std::optional<SnapTarget> findSnapTarget(Vec2d p) const;
    std::vector<ConstraintHitRect> getConstraintHitRects() const;
    // The centre of the first glyph by which a click finds the constraint (a dimension's value
    // text); none for one that shows no glyph (coincidences, dimensions of no length) or an index
    // past the list.
    std::optional<Vec2d> constraintGlyphCentre(std::int64_t index) const;
    // The constraints whose glyph lies under the point, ascending.
    std::vector<std::int64_t> hitTestConstraints(Vec2d p) const;
    // The context menu's text of a constraint ("H Distance: 12.50"); "Unknown" past the list.
    std::string constraintDescription(std::int64_t index) const;
    // The first point of every coincidence, each printed position once.
    std::vector<Vec2d> getCoincidentIndicatorPositions() const;
    // Every constraint's glyphs in constraint order (coincidences give none).
    std::vector<ConstraintIndicator> getConstraintIndicators() const;
    // The centre of an arc from its ends: left of the chord for counterclockwise, on the chord when
    // the radius is below half of it, the start when the ends meet.
    static Vec2d calculateArcCenter(Vec2d start, Vec2d end, double radius, ArcDirection direction);
    // What the active tool previews under the pointer; nothing without a ghost position.
    std::optional<std::vector<DOdi::ProfileSegment>> getGhostSegments() const;
    std::vector<HandlePosition> getHandlePositions() const;
    std::optional<BoxSelectionRect> getBoxSelectionRect() const;

    // ---- State the host reads and writes ----
    std::set<SketchSelection> selection;
    std::map<std::int64_t, SegmentConstraintStatus> cachedSegmentStatuses;
    // Sketch units; the view keeps them at 0.3, 0.15 and 0.3 of its visible height / 10.
    double hitThreshold = 0.3;
    double handleRadius = 0.15;
    double snapThreshold = 0.3;
    Vec2d defaultRectangleSize{20, 20};
    double defaultCircleRadius = 10;
    double defaultArcRadius = 10;  // least radius of a new arc after its second click
    // Kept for the host; the fillet/chamfer tool sizes corners from their segments instead.
    double defaultFilletRadius = 2;
    double defaultChamferDistance = 2;
    std::string lengthUnitSuffix = "mm";
    DOdi::Sketch sketch;
    // Without a bridge nothing is solved and no status is computed.
    std::optional<SketchConstraintBridge> constraintBridge;
    static constexpr bool debugConstraintSolverTiming = false;

private:
    friend class SketchEditorTestAccess;

    // The copied geometry: segments in ascending order of their sketch indices, and the constraints
    // among them renumbered into positions of `segments`.
    struct SketchClipboardData {
        std::vector<DOdi::ProfileSegment> segments;
        std::vector<DOdi::SketchConstraint> constraints;
    };
    // The last copy of any editor of the process; main thread only.
    static std::optional<SketchClipboardData> clipboard_;

    // ---- Input routing ----
    bool hasUsableViewSize() const;
    EditorAction handleLeftPointerDown(Vec2d p, KeyModifiers modifiers, std::int64_t clickCount,
                                       EditorAction::ScreenPosition screenPos);
    std::optional<EditorAction> doubleClickOnDimension(Vec2d p, EditorAction::ScreenPosition screenPos) const;
    EditorAction handlePointerMove(Vec2d p);
    EditorAction handleSelectModeHover(Vec2d p);
    EditorAction handleRightPointerDown(Vec2d p, EditorAction::ScreenPosition screenPos, KeyModifiers modifiers);
    EditorAction handleRightPointerUp();
    EditorAction handleKeyDown(KeyCode key);

    // ---- Drawing tools ----
    EditorAction handleDrawLineDown(Vec2d p);
    EditorAction handleDrawRectangleDown(Vec2d p);
    EditorAction handleDrawCircleDown(Vec2d p);
    EditorAction handleDrawArcDown(Vec2d p);
    EditorAction handleFilletChamferDown(FilletChamferSubMode subMode);
    std::optional<std::int64_t> findCornerNear(Vec2d p) const;
    std::optional<std::vector<DOdi::ProfileSegment>> computeFilletChamferGhost(std::int64_t index,
                                                                               FilletChamferSubMode subMode) const;
    // The point a click lands on (a snapped point's position) and what it snapped to.
    std::pair<Vec2d, std::optional<DOdi::EndpointRef>> snappedClick(Vec2d p) const;

    // ---- Deleting, pasting ----
    EditorAction deleteSelectedSegments();
    EditorAction pasteFromClipboard(bool withConstraints);

    // ---- Constraint helpers ----
    std::optional<std::pair<double, DOdi::UnitKind>> dimensionalValueAndKind(const DOdi::SketchConstraint& c) const;
    void perturbHorizontalFlip(const DOdi::GeometryRef& ref1, const DOdi::GeometryRef& ref2);
    void perturbVerticalFlip(const DOdi::GeometryRef& ref1, const DOdi::GeometryRef& ref2);
    void perturbDistanceFlip(const DOdi::GeometryRef& ref1, const DOdi::GeometryRef& ref2);
    void perturbPointLineFlip(DOdi::EndpointRef pointRef, std::int64_t lineSegmentIndex);
    // Moves the piece of geometry joined to the segment rigidly.
    void movePiece(std::int64_t segmentIndex, Vec2d offset);
    bool isHeldInPlace(const std::set<std::int64_t>& piece) const;
    void bringTogether(DOdi::EndpointRef a, DOdi::EndpointRef b);
    double currentDistance(DOdi::EndpointRef a, DOdi::EndpointRef b) const;
    double currentPointToLineDistance(DOdi::EndpointRef point, std::int64_t lineIndex) const;
    double currentLineLength(std::int64_t index) const;
    double currentAngle(std::int64_t line1, std::int64_t line2) const;

    // ---- Select-mode pointer ----
    EditorAction handleSelectModeDown(Vec2d p, KeyModifiers modifiers);
    EditorAction updateSelection(std::int64_t index, bool addToSelection);
    EditorAction updateEndpointSelection(DOdi::EndpointRef ref, bool addToSelection);
    // What a right press on a hit selects before its context menu opens.
    EditorAction applyRightClickSelection(const HitTestResult& hit);
    // Applies the selection box and clears it.
    void finishBoxSelection();
    EditorAction handlePointerDrag(Vec2d delta);
    EditorAction handleLeftPointerUp();

    // ---- Dragging and solving ----
    EditorAction moveSegment(std::int64_t index, Vec2d offset);
    EditorAction moveSelectedSegments(Vec2d offset);
    EditorAction moveHandle(DOdi::EndpointRef ref, Vec2d offset);
    void updateCoincidentArcRadii(std::int64_t index, double newRadius);
    EditorAction adjustArcRadius(std::int64_t index, Vec2d offset);
    EditorAction adjustCircleRadius(std::int64_t index, Vec2d offset);
    bool hasRadiusConstraint(std::int64_t index) const;
    // The fixed points' places and the sketch as a drag starts.
    void beginDrag();
    // Where the fixed points stand now.
    std::map<DOdi::EndpointRef, Vec2d> fixedPositions() const;
    // Readies the solver for the steps of a drag about to begin.
    void prepareDrag(const DragState& drag);
    // Whether dragging the segment moves the whole selection: it is one of two or more selected.
    bool movesSelectedGroup(std::int64_t index) const;
    // The end points of the selected segments and every point tied to them.
    std::set<DOdi::EndpointRef> selectedSegmentPoints() const;
    struct SolveOutcome {
        bool kept = true;  // the solved geometry is the sketch's now (or there was nothing to solve)
        std::optional<BridgeSolveResult> result;
    };
    SolveOutcome solveConstraints(const std::vector<DOdi::EndpointRef>& draggedEndpoints, bool isDragging);
    // The full solve after an edit of `before`; when its geometry is not kept, the sketch and the
    // statuses go back to `before` and the notice says why. True when the edit stands.
    bool solveEdit(const DOdi::Sketch& before, std::optional<std::int64_t> editedConstraint);
    void noteFailedSolve(const BridgeSolveResult& result, std::optional<std::int64_t> editedConstraint,
                         std::string_view prefix, std::string_view suffix);
    void refreshConstraintStatuses();
    // The segment and every segment joined to it through coincidences (sketch segments only).
    std::set<std::int64_t> connectedSegmentIndices(std::int64_t index) const;
    void translateSegments(const std::set<std::int64_t>& indices, Vec2d offset);

    // ---- View conversion ----
    Vec2d screenToWorld(float x, float y) const;
    Vec2d screenDeltaToWorld(float deltaX, float deltaY) const;

    // ---- Measures shared by glyphs and constraints ----
    std::optional<ConstraintHitRect> hitRectOf(const ConstraintIndicator& indicator) const;
    bool linesConnectedEndToStart(std::int64_t i, std::int64_t j) const;
    Vec2d displayPosition(const DOdi::GeometryRef& ref) const;
    std::pair<Vec2d, Vec2d> distanceIndicatorEndpoints(const DOdi::GeometryRef& a, const DOdi::GeometryRef& b) const;
    // The angle a constraint shows, in degrees: the interior angle for two lines joined end to start.
    double displayedAngleDegrees(std::int64_t i, std::int64_t j, double storedRadians) const;

    bool isSegmentIndex(std::int64_t index) const {
        return index >= 0 && index < static_cast<std::int64_t>(sketch.segments().size());
    }
    const DOdi::ProfileSegment& segmentAt(std::int64_t index) const {
        return sketch.segments()[static_cast<std::size_t>(index)];
    }
    EditorAction emptySelection();

    SketchEditorMode mode_;
    std::optional<DOdi::EndpointRef> firstSelectedEndpoint_;
    std::optional<std::int64_t> hoveredIndex_;
    std::optional<HitTestResult> hoveredHandle_;
    std::optional<DragState> dragState_;
    std::map<DOdi::EndpointRef, Vec2d> preDragFixedPositions_;
    std::optional<HitTestResult> pendingDragHit_;
    KeyModifiers pendingDragModifiers_;
    DrawState drawState_;
    std::optional<Vec2d> ghostPosition_;
    Vec2d lastWorldPosition_;
    std::optional<SnapTarget> currentSnapTarget_;
    std::optional<Vec2d> boxSelectionStart_;
    std::optional<Vec2d> boxSelectionEnd_;
    bool boxSelectionAddToExisting_ = false;
    std::optional<std::int64_t> hoveredCornerIndex_;
    std::weak_ptr<const SketchEditorSceneProvider> scene_;
    std::optional<float> viewWidth_;
    std::optional<float> viewHeight_;
    bool hasWarnedViewSizeNotSet_ = false;
    double pendingDragAccumulated_ = 0;
    bool pendingContextMenu_ = false;
    std::vector<std::int64_t> pendingContextMenuConstraints_;
    std::optional<EditorAction::ScreenPosition> rightClickScreenPos_;
    std::optional<DOdi::EndpointRef> startPointSnapRef_;
    std::optional<DOdi::EndpointRef> endPointSnapRef_;
    // A drag step changed the sketch since the press: only then does the release solve.
    bool dragChangedSketch_ = false;
    // The sketch's translation into a solver system, reused by the steps of a drag.
    SketchSolveCache solveCache_;
    // The sketch as the drag in progress found it: a drag whose final solve fails goes back to it.
    std::optional<DOdi::Sketch> preDragSketch_;
    // Whether the last solve's geometry was kept; a drag step whose solve was not is not taken.
    bool lastSolveKept_ = true;
    std::optional<SolveNotice> solveNotice_;
    // The dimension added last with a request for its value, the sketch with it and without it.
    struct PromptedDimension {
        std::int64_t index = 0;
        DOdi::Sketch with;
        DOdi::Sketch without;
    };
    std::optional<PromptedDimension> promptedDimension_;
};

}  // namespace zintrel
