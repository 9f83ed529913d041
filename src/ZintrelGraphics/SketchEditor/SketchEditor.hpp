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

    SketchEditor(DOdi::Sketch sketch, std::weak_ptr<const SketchEditorSceneProvider> scene);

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
    // Switches the tool; leaving select for a tool empties the selection and resets the tool state.
    EditorAction setMode(const SketchEditorMode& newMode);
    // Back to select with an empty selection.
    EditorAction exitTool();
    EditorAction clearSelection();

    // ---- Solving ----
    // A full solve with the bridge's own settings, then the segment statuses.
    void solveConstraints();

    // ---- Hit testing, snapping and overlay geometry (sketch coordinates) ----
    // Handles of selected segments first, then other handles, then segments by lowest index (not
    // nearest), then reference geometry, then the origin; all within hitThreshold / 2.
    HitTestResult hitTest(Vec2d p) const;
    // The nearest segment, reference or origin point within snapThreshold; ties go to the earlier.
    std::optional<SnapTarget> findSnapTarget(Vec2d p) const;
    std::vector<ConstraintHitRect> getConstraintHitRects() const;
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
    void captureFixedPositions();
    void solveConstraints(const std::vector<DOdi::EndpointRef>& draggedEndpoints, bool isDragging);
    void refreshConstraintStatuses();
    // The segment and every segment joined to it through coincidences (sketch segments only).
    std::set<std::int64_t> connectedSegmentIndices(std::int64_t index) const;
    void translateSegments(const std::set<std::int64_t>& indices, Vec2d offset);

    // ---- View conversion ----
    Vec2d screenToWorld(float x, float y) const;
    Vec2d screenDeltaToWorld(float deltaX, float deltaY) const;

    // ---- Measures shared by glyphs and constraints ----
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
};

}  // namespace zintrel
