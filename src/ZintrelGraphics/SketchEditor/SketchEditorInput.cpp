// Input routing: which operation each pointer or key event runs in each tool, the hover and snap
// feedback of a moving pointer, the right button's box or context menu, and the keys.
#include <cmath>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::SketchConstraint;

// Turns raw input events into changes of the editor's state and answers each with an EditorAction
// that tells the caller what changed. handleInput converts screen positions to world coordinates
// and passes pointer events on by button, while keys skip the conversion. What a press or move
// then does depends on mode_.kind, and for lines and arcs on the stage in drawState_ as well. A
// right press stores either a pending menu or a box, drags stretch the box, and the release acts
// on the stored state and clears it, so they have to arrive in that order.
bool isFinite(Vec2d p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A pointer over the chord this close (a share of the chord's length) makes a half circle.
constexpr double onChordShare = 0.01;

}  // namespace

bool SketchEditor::hasUsableViewSize() const {
    // A view without area (or not finite) would divide by zero in the conversion.
    return viewWidth_ && viewHeight_ && *viewWidth_ > 0 && *viewHeight_ > 0 && std::isfinite(*viewWidth_) &&
           std::isfinite(*viewHeight_);
}

EditorAction SketchEditor::handleInput(const InputEvent& event) {
    // A press in the view ends the moment a newly added dimension waits for its value.
    if (std::holds_alternative<InputEvent::PointerDown>(event.value)) promptedDimension_.reset();
    // Keys carry no position, so they are handled before the view size check and work even while
    // pointer events are still being dropped.
    if (const auto* key = std::get_if<InputEvent::KeyDown>(&event.value)) return handleKeyDown(key->key);
    if (!hasUsableViewSize()) {
        // The flag keeps this to one message; otherwise every pointer move before the first layout
        // would log again.
        if (!hasWarnedViewSizeNotSet_) {
            hasWarnedViewSizeNotSet_ = true;
            PlatformLog::console("⚠️ SketchEditor: Waiting for view size to be set before processing input");
        }
        return EditorAction::none();
    }
    // A position or movement that is not finite never reaches the sketch. Releases are taken
    // whatever their position, which they do not read, so that no drag is left hanging.
    return std::visit(
        Overloaded{
            [&](const InputEvent::PointerDown& down) {
                const Vec2d p = screenToWorld(down.x, down.y);
                if (!isFinite(p)) return EditorAction::none();
                switch (down.button) {
                    case PointerButton::left:
                        return handleLeftPointerDown(p, down.modifiers, down.clickCount, {down.x, down.y});
                    case PointerButton::right: return handleRightPointerDown(p, {down.x, down.y}, down.modifiers);
                    case PointerButton::middle: break;
                }
                return EditorAction::none();
            },
            [&](const InputEvent::PointerUp& up) {
                switch (up.button) {
                    case PointerButton::left: return handleLeftPointerUp();
                    case PointerButton::right: return handleRightPointerUp();
                    case PointerButton::middle: break;
                }
                return EditorAction::none();
            },
            [&](const InputEvent::PointerDrag& drag) {
                // A drag brings a movement, not a position, so it is converted as a difference and
                // summed by whoever uses it.
                const Vec2d d = screenDeltaToWorld(drag.deltaX, drag.deltaY);
                if (!isFinite(d)) return EditorAction::none();
                switch (drag.button) {
                    case PointerButton::left: return handlePointerDrag(d);
                    case PointerButton::right:
                        // Without a box there is nothing to stretch. A right press on geometry
                        // starts none, so moving before the release does not cancel its menu.
                        if (!boxSelectionStart_) return EditorAction::none();
                        // The far corner is the press point plus all movements so far: a press at
                        // (10, 5) followed by drags of (2, 1) and (3, -4) puts it at (15, 2). It
                        // may lie on any side of the start; finishBoxSelection sorts the corners.
                        if (boxSelectionEnd_) *boxSelectionEnd_ += d;
                        return EditorAction::boxSelectionChanged();
                    case PointerButton::middle: break;
                }
                return EditorAction::none();
            },
            [&](const InputEvent::PointerMove& move) {
                const Vec2d p = screenToWorld(move.x, move.y);
                if (!isFinite(p)) return EditorAction::none();
                return handlePointerMove(p);
            },
            [](const auto&) { return EditorAction::none(); },
        },
        event.value);
}

EditorAction SketchEditor::handleLeftPointerDown(Vec2d p, KeyModifiers modifiers, std::int64_t clickCount,
                                                 EditorAction::ScreenPosition screenPos) {
    using Kind = SketchEditorMode::Kind;
    lastWorldPosition_ = p;
    // Only select mode gives a double click a meaning of its own. In the tools the second press is
    // one more ordinary click, and in select mode it becomes one too when no dimension is hit.
    if (clickCount >= 2 && mode_.kind == Kind::select)
        if (std::optional<EditorAction> valueInput = doubleClickOnDimension(p, screenPos)) return *valueInput;
    switch (mode_.kind) {
        case Kind::select: return handleSelectModeDown(p, modifiers);
        case Kind::drawLine: return handleDrawLineDown(p);
        case Kind::drawRectangle: return handleDrawRectangleDown(p);
        case Kind::drawCircle: return handleDrawCircleDown(p);
        case Kind::drawArc: return handleDrawArcDown(p);
        case Kind::filletChamfer: return handleFilletChamferDown(mode_.subMode);
    }
    return EditorAction::none();
}

// The first dimension under the pointer opens its value field; a double click elsewhere (on a
// geometric constraint's glyph too) is an ordinary click.
std::optional<EditorAction> SketchEditor::doubleClickOnDimension(Vec2d p, EditorAction::ScreenPosition screenPos) const {
    using Kind = SketchConstraint::Kind;
    // Glyphs can overlap, so constraints without a value are skipped until one with a value turns
    // up, and the order of the hits decides between several dimensions.
    for (const std::int64_t i : hitTestConstraints(p)) {
        const SketchConstraint& c = sketch.constraints()[static_cast<std::size_t>(i)];
        const std::optional<std::pair<double, DOdi::UnitKind>> shown = dimensionalValueAndKind(c);
        if (!shown) continue;
        const bool flippable = c.kind == Kind::distance || c.kind == Kind::horizontalDistance ||
                               c.kind == Kind::verticalDistance;
        return EditorAction::requestConstraintValueInput(i, shown->first, shown->second, flippable, screenPos);
    }
    return std::nullopt;
}

// ---- Moving pointer ------------------------------------------------------------------------------

EditorAction SketchEditor::handlePointerMove(Vec2d p) {
    using Kind = SketchEditorMode::Kind;
    lastWorldPosition_ = p;
    switch (mode_.kind) {
        case Kind::drawRectangle:
        case Kind::drawCircle:
            ghostPosition_ = p;
            return EditorAction::updateGhostPreview();
        case Kind::drawArc:
            // At this stage both ends of the arc are fixed and the pointer sets only radius and
            // direction, so snapping is switched off.
            if (drawState_.kind == DrawState::Kind::arcAdjustingRadius) {
                // The pointer's side of the chord picks the sense, its distance the radius.
                const Vec2d chord = drawState_.end - drawState_.start;
                const double l = length(chord);
                ghostPosition_ = p;
                currentSnapTarget_.reset();
                // Two clicks on one spot leave no chord to measure a side from: the arc stays.
                if (!(l > 0)) return EditorAction::updateGhostPreview();
                // The chord turned by a quarter and scaled to length 1. Its dot product with the
                // vector from the chord's midpoint to the pointer gives the signed distance h from
                // the chord; movement along the chord changes nothing.
                const Vec2d normal = Vec2d{-chord.y, chord.x} / l;
                const double h = dot(normal, p - (drawState_.start + drawState_.end) / 2.0);
                // The radius is the distance from a chord end to a point h off the midpoint, so it
                // never falls below half the chord, the least that can reach both ends. With ends
                // (0, 0) and (4, 0), a pointer at (1, 3) gives h = 3 and a radius of sqrt(4 + 9),
                // about 3.61; any h below 0.04 in size gives exactly 2.
                drawState_.radius = std::abs(h) < onChordShare * l ? l / 2 : std::sqrt((l / 2) * (l / 2) + h * h);
                // A pointer exactly on the chord, h = 0, counts as clockwise.
                drawState_.direction = h > 0 ? ArcDirection::counterclockwise : ArcDirection::clockwise;
                return EditorAction::updateGhostPreview();
            }
            // The arc's other stages place points just as the line tool does, so they share its
            // snapping.
            [[fallthrough]];
        case Kind::drawLine: {
            const std::optional<SnapTarget> target = findSnapTarget(p);
            // A change means a target appeared, vanished or became a different endpoint; a new
            // position of the same endpoint does not count. The second half is reached only when
            // both sides hold a target or neither does, so currentSnapTarget_ has a value when it
            // is read.
            const bool snapChanged = target.has_value() != currentSnapTarget_.has_value() ||
                                     (target && target->endpointRef != currentSnapTarget_->endpointRef);
            currentSnapTarget_ = target;
            if (drawState_.kind == DrawState::Kind::firstPointPlaced) {
                // The preview ends on the snapped point rather than under the pointer, so it shows
                // where the target lies.
                ghostPosition_ = target ? target->position : p;
                if (snapChanged)
                    return EditorAction::multiple({EditorAction::updateGhostPreview(), EditorAction::selectionChanged()});
                return EditorAction::updateGhostPreview();
            }
            // Before the first point there is no preview to move, so only a changed snap mark is
            // worth reporting.
            return snapChanged ? EditorAction::selectionChanged() : EditorAction::none();
        }
        case Kind::filletChamfer: {
            const std::optional<std::int64_t> corner = findCornerNear(p);
            // Moves that stay at the same corner, or away from all corners, end here and leave
            // ghostPosition_ where it was when the corner last changed.
            if (corner == hoveredCornerIndex_) return EditorAction::none();
            hoveredCornerIndex_ = corner;
            ghostPosition_ = p;
            return EditorAction::multiple({EditorAction::updateGhostPreview(), EditorAction::hoverChanged()});
        }
        case Kind::select: return handleSelectModeHover(p);
    }
    return EditorAction::none();
}

EditorAction SketchEditor::handleSelectModeHover(Vec2d p) {
    // The hover stays frozen during a drag, so that the dragged geometry does not pass its
    // highlight to whatever it crosses.
    if (dragState_) return EditorAction::none();
    const HitTestResult hit = hitTest(p);
    std::optional<HitTestResult> handle;
    std::optional<std::int64_t> index;
    // A handle sets both values, a segment's body only the index, and any other hit clears both.
    if (hit.isHandle()) {
        handle = hit;
        index = hit.segmentIndex;
    } else if (hit.kind == HitTestResult::Kind::segment) {
        index = hit.segmentIndex;
    }
    // Both comparisons have to be made before the new values are stored.
    const bool handleChanged = handle != hoveredHandle_;
    const bool indexChanged = index != hoveredIndex_;
    hoveredHandle_ = handle;
    hoveredIndex_ = index;
    if (handleChanged && indexChanged)
        return EditorAction::multiple({EditorAction::hoverChanged(), EditorAction::selectionChanged()});
    // Going from the body of segment 3 to one of its handles keeps the index at 3 and changes only
    // the handle. That is reported as selectionChanged although the selection itself is the same.
    if (handleChanged) return EditorAction::selectionChanged();
    if (indexChanged) return EditorAction::hoverChanged();
    return EditorAction::none();
}

// ---- Right button ----------------------------------------------------------------------------------

// In a tool, a right press only leaves it. In select mode, on empty space it starts a selection box;
// on geometry or a constraint glyph it prepares the context menu that the release opens.
EditorAction SketchEditor::handleRightPointerDown(Vec2d p, EditorAction::ScreenPosition screenPos,
                                                  KeyModifiers modifiers) {
    if (mode_.kind != SketchEditorMode::Kind::select) return setMode(SketchEditorMode::select());
    std::vector<std::int64_t> constraints = hitTestConstraints(p);
    const HitTestResult hit = hitTest(p);
    // Both tests must come up empty: a glyph can lie where there is no geometry, and it still
    // needs its menu.
    if (constraints.empty() && hit.kind == HitTestResult::Kind::none) {
        // The release looks for a pending menu before it looks for a box, so leftovers of an
        // earlier press must go first.
        pendingContextMenu_ = false;
        pendingContextMenuConstraints_.clear();
        rightClickScreenPos_.reset();
        boxSelectionStart_ = p;
        // With the end set at once, a right click without a drag finishes as a box of no size.
        // Without Shift it replaces the selection with what touches that point, usually nothing,
        // but a circle whose disc covers the point is selected.
        boxSelectionEnd_ = p;
        // Shift is read at the press; pressing or letting go of it during the drag has no effect.
        boxSelectionAddToExisting_ = modifiers.contains(KeyModifiers::shift);
        return EditorAction::boxSelectionChanged();
    }
    pendingContextMenu_ = true;
    pendingContextMenuConstraints_ = std::move(constraints);
    rightClickScreenPos_ = screenPos;
    // The selection is settled at the press, because the release builds its fillet and chamfer
    // entries from it. When only a glyph was hit, the selection stays as it is and the menu still
    // opens.
    return applyRightClickSelection(hit);
}

EditorAction SketchEditor::handleRightPointerUp() {
    if (pendingContextMenu_ && rightClickScreenPos_) {
        std::vector<EditorAction::ConstraintEntry> constraints;
        for (const std::int64_t i : pendingContextMenuConstraints_) constraints.push_back({i, constraintDescription(i)});
        std::vector<EditorAction::ConstraintEntry> corners;
        // Every selected segment is looked at, not just the one under the pointer, so a group gets
        // an entry for each of its fillets and chamfers.
        for (const std::int64_t i : selectedSegmentIndices()) {
            if (!isSegmentIndex(i)) continue;
            if (segmentAt(i).isFillet())
                corners.push_back({i, "Fillet"});
            else if (segmentAt(i).isChamfer())
                corners.push_back({i, "Chamfer"});
        }
        // Copied out because the reset below empties the optional before the action is built.
        const EditorAction::ScreenPosition at = *rightClickScreenPos_;
        pendingContextMenu_ = false;
        pendingContextMenuConstraints_.clear();
        rightClickScreenPos_.reset();
        return EditorAction::showSketchContextMenu(std::move(constraints), std::move(corners), at);
    }
    if (boxSelectionStart_ && boxSelectionEnd_) {
        // This also clears both corners, so a second release finds no box and does nothing.
        finishBoxSelection();
        return EditorAction::multiple({EditorAction::boxSelectionChanged(), EditorAction::selectionChanged()});
    }
    return EditorAction::none();
}

// ---- Keys --------------------------------------------------------------------------------------------

EditorAction SketchEditor::handleKeyDown(KeyCode key) {
    switch (key) {
        case KeyCode::backspace:
            // Backspace deletes only in select mode and otherwise just leaves the tool, whereas
            // Delete goes to deleteSelectedSegments in every mode.
            if (mode_.kind == SketchEditorMode::Kind::select) return deleteSelectedSegments();
            return setMode(SketchEditorMode::select());
        case KeyCode::delete_: return deleteSelectedSegments();
        case KeyCode::escape: {
            std::vector<EditorAction> list;
            if (mode_.kind != SketchEditorMode::Kind::select) {
                EditorAction left = setMode(SketchEditorMode::select());
                // setMode may already answer with several actions. They are taken over one by one
                // so that the result does not nest one multiple inside another.
                if (left.kind == EditorAction::Kind::multiple)
                    list = std::move(left.actions);
                else if (left.kind != EditorAction::Kind::none)
                    list.push_back(std::move(left));
            }
            // Runs after the tool is left and in select mode too, so a single Escape both leaves
            // the tool and empties the selection.
            if (EditorAction cleared = emptySelection(); cleared.kind != EditorAction::Kind::none)
                list.push_back(std::move(cleared));
            if (list.empty()) return EditorAction::none();
            // A lone action is returned as itself, so callers see a multiple from here only when
            // there are at least two parts.
            if (list.size() == 1) return std::move(list.front());
            return EditorAction::multiple(std::move(list));
        }
        case KeyCode::enter:
        case KeyCode::unknown: break;
    }
    return EditorAction::none();
}

}  // namespace zintrel
