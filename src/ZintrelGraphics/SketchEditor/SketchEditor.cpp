// The editor object: construction, the tool switch and the display state derived from a drag or a
// drawing tool.
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

#include <utility>

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;

// One action stays itself; several become a list.
EditorAction collapsed(std::vector<EditorAction> list) {
    if (list.empty()) return EditorAction::none();
    // A lone entry is moved out bare, so a caller of setMode can receive a plain modeChanged
    // instead of a list of one.
    if (list.size() == 1) return std::move(list.front());
    return EditorAction::multiple(std::move(list));
}

}  // namespace

// The sketch is taken by value and moved in, so edits touch only the editor's own copy. The scene
// is held weakly and the editor does not extend its lifetime.
SketchEditor::SketchEditor(DOdi::Sketch editedSketch, std::weak_ptr<const SketchEditorSceneProvider> scene)
    : sketch(std::move(editedSketch)), scene_(std::move(scene)) {}

// Indices come out ascending and without duplicates, but may be stale. Test each with
// isSegmentIndex before handing it to segmentAt, which does no bounds check.
std::set<std::int64_t> SketchEditor::selectedSegmentIndices() const {
    std::set<std::int64_t> indices;
    for (const SketchSelection& item : selection)
        if (item.kind == SketchSelection::Kind::segment) indices.insert(item.index);
    return indices;
}

std::vector<EndpointRef> SketchEditor::selectedEndpoints() const {
    std::vector<EndpointRef> endpoints;
    for (const SketchSelection& item : selection)
        if (item.kind == SketchSelection::Kind::endpoint) endpoints.push_back(item.endpointRef);
    return endpoints;
}

// Answers none when nothing was selected, which lets setMode and exitTool leave selectionChanged
// out of their lists.
EditorAction SketchEditor::emptySelection() {
    if (selection.empty()) return EditorAction::none();
    selection.clear();
    firstSelectedEndpoint_.reset();
    return EditorAction::selectionChanged();
}

EditorAction SketchEditor::clearSelection() { return emptySelection(); }

void SketchEditor::setViewSize(float width, float height) {
    viewWidth_ = width;
    viewHeight_ = height;
}

// Builds the answer in order: the mode change, then a selection change if one happened, then the
// preview. Going from select to drawRectangle with one segment selected gives modeChanged,
// selectionChanged, updateGhostPreview.
EditorAction SketchEditor::setMode(const SketchEditorMode& newMode) {
    using Kind = SketchEditorMode::Kind;
    // Must come before the resets below: choosing the active tool again keeps a drawing in
    // progress.
    if (newMode == mode_) return EditorAction::none();
    // Taken before mode_ is overwritten, because the line and arc case depends on which tool was
    // left.
    const SketchEditorMode old = mode_;
    mode_ = newMode;
    // Drawing progress and snap state are dropped together, so the new tool does not start from
    // clicks made with the previous one.
    drawState_ = DrawState::none();
    currentSnapTarget_.reset();
    startPointSnapRef_.reset();
    endPointSnapRef_.reset();
    std::vector<EditorAction> list{EditorAction::modeChanged(newMode)};
    hoveredCornerIndex_.reset();
    bool hidesPreview = newMode.kind == Kind::select;
    if (newMode.kind != Kind::select) {
        if (EditorAction cleared = emptySelection(); cleared.kind != EditorAction::Kind::none)
            list.push_back(std::move(cleared));
        switch (newMode.kind) {
            case Kind::drawRectangle:
            case Kind::drawCircle:
                // Starts the ghost at the last known pointer position, so there is something to
                // preview before the pointer moves again.
                ghostPosition_ = lastWorldPosition_;
                list.push_back(EditorAction::updateGhostPreview());
                break;
            case Kind::drawLine:
            case Kind::drawArc:
                // From select the preview is already hidden; from another tool its ghost must go.
                hidesPreview = old.kind != Kind::select;
                break;
            default:
                hidesPreview = true;
                break;
        }
    }
    if (hidesPreview) {
        ghostPosition_.reset();
        list.push_back(EditorAction::hideGhostPreview());
    }
    return collapsed(std::move(list));
}

// setMode keeps the selection when switching to select, so it is emptied separately here. The
// result of setMode, itself a list of modeChanged and hideGhostPreview, goes in as one entry.
EditorAction SketchEditor::exitTool() {
    std::vector<EditorAction> list;
    if (mode_.kind != SketchEditorMode::Kind::select) list.push_back(setMode(SketchEditorMode::select()));
    if (EditorAction cleared = emptySelection(); cleared.kind != EditorAction::Kind::none)
        list.push_back(std::move(cleared));
    if (list.empty()) return EditorAction::none();
    return EditorAction::multiple(std::move(list));
}

// ---- Display state of handles --------------------------------------------------------------------

std::optional<Vec2d> SketchEditor::currentArcCenter() const {
    // An arc being drawn takes precedence over a drag, and gives a centre only in this stage.
    if (drawState_.kind == DrawState::Kind::arcAdjustingRadius)
        return calculateArcCenter(drawState_.start, drawState_.end, drawState_.radius, drawState_.direction);
    // The index was taken when the drag began, so it is checked against the present sketch before
    // segmentAt uses it.
    if (!dragState_ || !isSegmentIndex(dragState_->segmentIndex)) return std::nullopt;
    const ProfileSegment& s = segmentAt(dragState_->segmentIndex);
    if (dragState_->kind == DragState::Kind::arcCenter && s.kind() == ProfileSegment::Kind::arc)
        return calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
    if (dragState_->kind == DragState::Kind::circleCenter && s.isCircle()) return s.center();
    return std::nullopt;
}

// Dragging the arc's body (Kind::segment) does not count; start, end and centre handles do.
bool SketchEditor::isDraggingArcHandle() const {
    return dragState_ && dragState_->kind != DragState::Kind::segment && isSegmentIndex(dragState_->segmentIndex) &&
           segmentAt(dragState_->segmentIndex).kind() == ProfileSegment::Kind::arc;
}

// Looks at the drag kind alone, so it is also true for a circle's centre and does not test the
// index.
bool SketchEditor::isDraggingArcCenterHandle() const {
    return dragState_ &&
           (dragState_->kind == DragState::Kind::arcCenter || dragState_->kind == DragState::Kind::circleCenter);
}

namespace {

// Where a handle of the given kind on the segment sits; nothing for a segment of the wrong kind.
std::optional<Vec2d> handlePosition(HitTestResult::Kind kind, const ProfileSegment& s) {
    switch (kind) {
        case HitTestResult::Kind::startHandle: return s.start();
        case HitTestResult::Kind::endHandle: return s.end();
        case HitTestResult::Kind::arcCenter:
            if (s.kind() != ProfileSegment::Kind::arc) return std::nullopt;
            // Uses the same calculation as currentArcCenter, so the handle and the reported centre
            // coincide.
            return SketchEditor::calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
        case HitTestResult::Kind::circleCenter:
            if (!s.isCircle()) return std::nullopt;
            return s.center();
        default: return std::nullopt;
    }
}

// Translates drag kinds into hit kinds so that handlePosition serves both dragging and hovering. A
// body drag maps to segment, for which handlePosition gives nothing.
HitTestResult::Kind handleKind(DragState::Kind kind) {
    switch (kind) {
        case DragState::Kind::startHandle: return HitTestResult::Kind::startHandle;
        case DragState::Kind::endHandle: return HitTestResult::Kind::endHandle;
        case DragState::Kind::arcCenter: return HitTestResult::Kind::arcCenter;
        case DragState::Kind::circleCenter: return HitTestResult::Kind::circleCenter;
        case DragState::Kind::segment: break;
    }
    return HitTestResult::Kind::segment;
}

}  // namespace

std::optional<Vec2d> SketchEditor::draggedHandlePosition() const {
    if (!dragState_ || !isSegmentIndex(dragState_->segmentIndex)) return std::nullopt;
    // Read from the segment as it is now, so the position follows the geometry during the drag.
    return handlePosition(handleKind(dragState_->kind), segmentAt(dragState_->segmentIndex));
}

std::optional<Vec2d> SketchEditor::hoveredHandlePosition() const {
    if (!hoveredHandle_ || !isSegmentIndex(hoveredHandle_->segmentIndex)) return std::nullopt;
    return handlePosition(hoveredHandle_->kind, segmentAt(hoveredHandle_->segmentIndex));
}

std::optional<Vec2d> SketchEditor::highlightedHandlePosition() const {
    // A body drag has no handle position, so a hovered handle can still be highlighted while it
    // runs.
    if (std::optional<Vec2d> dragged = draggedHandlePosition()) return dragged;
    return hoveredHandlePosition();
}

}  // namespace zintrel
