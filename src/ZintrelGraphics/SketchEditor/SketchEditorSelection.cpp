// The selection rules: left presses in select mode, clicks on segments and points (with Shift
// toggling), what a right press selects before its menu, and the box that selects by touch.
#include <algorithm>
#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;

constexpr int arcBoxSamples = 32;

struct Box {
    Vec2d min;
    Vec2d max;
    bool contains(Vec2d p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
};

double orientation(Vec2d p, Vec2d q, Vec2d r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); }

// r lies on the line through p and q within the bounding box of the piece p–q.
bool onPiece(Vec2d p, Vec2d q, Vec2d r) {
    return orientation(p, q, r) == 0 && std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) &&
           std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
}

bool piecesMeet(Vec2d a, Vec2d b, Vec2d p, Vec2d q) {
    const double abP = orientation(a, b, p);
    const double abQ = orientation(a, b, q);
    const double pqA = orientation(p, q, a);
    const double pqB = orientation(p, q, b);
    if (((pqA > 0 && pqB < 0) || (pqA < 0 && pqB > 0)) && ((abP > 0 && abQ < 0) || (abP < 0 && abQ > 0))) return true;
    return onPiece(p, q, a) || onPiece(p, q, b) || onPiece(a, b, p) || onPiece(a, b, q);
}

// The straight piece from a to b has a point inside the box or crosses its border.
bool lineIntersectsBox(Vec2d a, Vec2d b, const Box& box) {
    if (box.contains(a) || box.contains(b)) return true;
    const Vec2d corners[4] = {box.min, {box.max.x, box.min.y}, box.max, {box.min.x, box.max.y}};
    for (int k = 0; k < 4; ++k)
        if (piecesMeet(a, b, corners[k], corners[(k + 1) % 4])) return true;
    return false;
}

// A segment touches the box: a circle when the box overlaps its disc (a box inside the circle
// counts), an arc when one of 32 pieces along its sweep does.
bool segmentIntersectsBox(const ProfileSegment& s, const Box& box) {
    if (s.isGeometricallyLine()) return lineIntersectsBox(s.start(), s.end(), box);
    if (s.isCircle()) {
        const Vec2d c = s.center();
        const Vec2d nearest{std::max(std::min(c.x, box.max.x), box.min.x), std::max(std::min(c.y, box.max.y), box.min.y)};
        return length(nearest - c) <= s.radius();
    }
    if (box.contains(s.start()) || box.contains(s.end())) return true;
    const Vec2d c = SketchEditor::calculateArcCenter(s.start(), s.end(), s.radius(), s.direction());
    const double a1 = std::atan2(s.start().y - c.y, s.start().x - c.x);
    double a2 = std::atan2(s.end().y - c.y, s.end().x - c.x);
    if (s.direction() == ArcDirection::clockwise) {
        if (a1 <= a2) a2 -= twoPi;
    } else if (a1 >= a2) {
        a2 += twoPi;
    }
    Vec2d previous = s.start();
    for (int k = 1; k <= arcBoxSamples; ++k) {
        const double theta = a1 + (a2 - a1) * k / arcBoxSamples;
        const Vec2d point = c + s.radius() * Vec2d{std::cos(theta), std::sin(theta)};
        if (box.contains(point) || lineIntersectsBox(previous, point, box)) return true;
        previous = point;
    }
    return false;
}

}  // namespace

EditorAction SketchEditor::handleSelectModeDown(Vec2d p, KeyModifiers modifiers) {
    const bool shift = modifiers.contains(KeyModifiers::shift);
    const HitTestResult hit = hitTest(p);
    dragChangedSketch_ = false;
    const std::int64_t i = hit.segmentIndex;
    switch (hit.kind) {
        case HitTestResult::Kind::segment:
            // A press on a segment starts moving it at once; a press on one of several selected
            // segments keeps the group selected so that the group moves.
            if (!isSegmentIndex(i)) return updateSelection(i, shift);
            {
                beginDrag();
                dragState_ = DragState::segment(i, p - segmentAt(i).start());
                EditorAction selected = updateSelection(i, shift);
                prepareDrag(*dragState_);  // the group the drag moves is known once the selection is
                return selected;
            }
        case HitTestResult::Kind::startHandle:
        case HitTestResult::Kind::endHandle:
            // Selected on release, or dragged once the pointer has travelled far enough.
            pendingDragHit_ = hit;
            pendingDragModifiers_ = modifiers;
            pendingDragAccumulated_ = 0;
            prepareDrag(hit.kind == HitTestResult::Kind::startHandle ? DragState::startHandle(i) : DragState::endHandle(i));
            return EditorAction::none();
        case HitTestResult::Kind::arcCenter:
        case HitTestResult::Kind::circleCenter:
            beginDrag();
            dragState_ = hit.kind == HitTestResult::Kind::arcCenter ? DragState::arcCenter(i) : DragState::circleCenter(i);
            prepareDrag(*dragState_);
            if (selectedSegmentIndices().contains(i)) return EditorAction::none();
            selection = {SketchSelection::segment(i)};
            return EditorAction::selectionChanged();
        case HitTestResult::Kind::originPoint: return updateEndpointSelection(EndpointRef::origin, shift);
        case HitTestResult::Kind::none:
            if (shift) return EditorAction::none();
            return emptySelection();
    }
    return EditorAction::none();
}

EditorAction SketchEditor::updateSelection(std::int64_t index, bool addToSelection) {
    const SketchSelection item = SketchSelection::segment(index);
    const bool wasSelected = selection.contains(item);
    if (addToSelection) {
        if (wasSelected)
            selection.erase(item);
        else
            selection.insert(item);
        firstSelectedEndpoint_.reset();
        return EditorAction::selectionChanged();
    }
    if (wasSelected) return EditorAction::none();
    selection = {item};
    firstSelectedEndpoint_.reset();
    return EditorAction::selectionChanged();
}

EditorAction SketchEditor::updateEndpointSelection(EndpointRef ref, bool addToSelection) {
    const SketchSelection item = SketchSelection::endpoint(ref);
    if (addToSelection) {
        if (selection.contains(item)) {
            selection.erase(item);
            if (firstSelectedEndpoint_ == ref) {
                const std::vector<EndpointRef> remaining = selectedEndpoints();
                firstSelectedEndpoint_ = remaining.empty() ? std::nullopt : std::optional(remaining.front());
            }
            return EditorAction::selectionChanged();
        }
        if (selectedEndpoints().empty()) firstSelectedEndpoint_ = ref;
        selection.insert(item);
        return EditorAction::selectionChanged();
    }
    if (selection.size() == 1 && selection.contains(item)) return EditorAction::none();
    selection = {item};
    firstSelectedEndpoint_ = ref;
    return EditorAction::selectionChanged();
}

// An item already selected keeps a multiple selection for the menu; an unselected one is selected
// alone, except the origin, which joins the selection.
EditorAction SketchEditor::applyRightClickSelection(const HitTestResult& hit) {
    const std::int64_t i = hit.segmentIndex;
    switch (hit.kind) {
        case HitTestResult::Kind::segment:
        case HitTestResult::Kind::arcCenter:
        case HitTestResult::Kind::circleCenter:
            if (selectedSegmentIndices().contains(i)) return EditorAction::none();
            selection = {SketchSelection::segment(i)};
            firstSelectedEndpoint_.reset();
            return EditorAction::selectionChanged();
        case HitTestResult::Kind::startHandle:
        case HitTestResult::Kind::endHandle: {
            const EndpointRef ref =
                hit.kind == HitTestResult::Kind::startHandle ? EndpointRef::start(i) : EndpointRef::end(i);
            if (selection.contains(SketchSelection::endpoint(ref))) return EditorAction::none();
            selection = {SketchSelection::endpoint(ref)};
            firstSelectedEndpoint_ = ref;
            return EditorAction::selectionChanged();
        }
        case HitTestResult::Kind::originPoint:
            if (!selection.insert(SketchSelection::endpoint(EndpointRef::origin)).second) return EditorAction::none();
            if (!firstSelectedEndpoint_) firstSelectedEndpoint_ = EndpointRef::origin;
            return EditorAction::selectionChanged();
        case HitTestResult::Kind::none: return EditorAction::none();
    }
    return EditorAction::none();
}

// A box without Shift replaces the selection (points included); with Shift it adds what it
// touches, or takes it away when everything it touches was selected already.
void SketchEditor::finishBoxSelection() {
    if (boxSelectionStart_ && boxSelectionEnd_) {
        const Vec2d a = *boxSelectionStart_;
        const Vec2d b = *boxSelectionEnd_;
        const Box box{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
        std::set<SketchSelection> touched;
        const auto& segments = sketch.segments();
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (segmentIntersectsBox(segments[i], box))
                touched.insert(SketchSelection::segment(static_cast<std::int64_t>(i)));
        if (!boxSelectionAddToExisting_) {
            selection = std::move(touched);
            firstSelectedEndpoint_.reset();
        } else if (!touched.empty()) {
            const std::set<std::int64_t> old = selectedSegmentIndices();
            const bool allSelected =
                std::all_of(touched.begin(), touched.end(), [&](const SketchSelection& s) { return old.contains(s.index); });
            for (const SketchSelection& s : touched) {
                if (allSelected)
                    selection.erase(s);
                else
                    selection.insert(s);
            }
        }
    }
    boxSelectionStart_.reset();
    boxSelectionEnd_.reset();
    boxSelectionAddToExisting_ = false;
}

}  // namespace zintrel
