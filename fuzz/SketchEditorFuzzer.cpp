// Reads bytes as a sketch and a script of editor operations: pointer and key events (positions and
// movements now and then not finite), tool modes, selection entries naming anything (stale,
// negative and huge indices included), constraints from the palette and raw ones, value edits,
// flips, construction toggles, removals, copies, cuts, pastes and deletes, queries of everything
// the view draws, and view sizes. Whatever the script, the editor neither crashes nor reads past a
// list; a sketch that started with finite geometry keeps it; and every operation that changes the
// sketch says so with `sketchModified`, so the document always holds what the view shows.
//
// Layout: a header of four bytes (segment count modulo 17, reference count modulo 4, constraint
// count modulo 33, flags: bit 0 no solver bridge, bits 1-2 the visible height 10, 100 or 1000);
// the sketch as SketchBytes.hpp reads it; then operations, each an op byte and its arguments,
// until the bytes run out (at most 64). Numbers are quarter units unless an argument's flag asks
// for a raw double.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "SketchBytes.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {

// The editor's test door, here only to empty the process-wide clipboard between inputs, so that
// every input runs from the same start.
class SketchEditorTestAccess {
public:
    static void clearClipboard() { SketchEditor::clipboard_.reset(); }
};

namespace {

using DOdi::EndpointRef;

class FuzzScene : public SketchEditorSceneProvider {
public:
    float zoom = 100;
    Vec2f cameraPosition() const override { return {3, -2}; }
    float cameraZoom() const override { return zoom; }
    float cameraAspectRatio() const override { return 2; }
};

bool finiteGeometry(const DOdi::Sketch& sketch) {
    for (const DOdi::ProfileSegment& s : sketch.segments())
        if (!std::isfinite(s.start().x) || !std::isfinite(s.start().y) || !std::isfinite(s.end().x) ||
            !std::isfinite(s.end().y) || !std::isfinite(s.radius()))
            return false;
    return true;
}

// Changed beyond what the release's final solve may leave unreported: a point or radius moved by
// more than 1e-9, or anything else of the sketch changed.
bool changedVisibly(const DOdi::Sketch& before, const DOdi::Sketch& after) {
    // Constraints compare by their stored bytes: a constraint whose value is NaN never equals
    // itself, though nothing about it changed.
    if (PayloadEncoder().encode(before.constraints()) != PayloadEncoder().encode(after.constraints()) ||
        before.constructionSegmentIndices() != after.constructionSegmentIndices() ||
        before.segments().size() != after.segments().size())
        return true;
    constexpr double unreported = 1e-9;
    for (std::size_t i = 0; i < before.segments().size(); ++i) {
        const DOdi::ProfileSegment& a = before.segments()[i];
        const DOdi::ProfileSegment& b = after.segments()[i];
        if (a.kind() != b.kind() || a.direction() != b.direction() || !(length(a.start() - b.start()) <= unreported) ||
            !(length(a.end() - b.end()) <= unreported) || !(std::abs(a.radius() - b.radius()) <= unreported))
            return true;
    }
    return false;
}

bool says(const EditorAction& action, EditorAction::Kind kind) {
    if (action.kind == kind) return true;
    for (const EditorAction& inner : action.actions)
        if (says(inner, kind)) return true;
    return false;
}

class Script {
public:
    Script(fuzzing::ByteReader& reader, SketchEditor& editor, FuzzScene& scene) : r_(reader), e_(editor), scene_(scene) {}

    // One operation; nothing when it is not one that reports a change of the sketch by its action.
    std::optional<EditorAction> step() {
        const std::uint8_t op = r_.byte();
        lastOp = op % 16;
        switch (op % 16) {
            case 0: {
                const PointerButton button = buttonOf(r_.byte());
                const KeyModifiers modifiers(r_.byte());
                const std::int64_t clicks = 1 + r_.byte() % 2;
                const float x = coordinate(op);
                const float y = coordinate(op);
                return e_.handleInput(InputEvent::PointerDown{x, y, button, modifiers, clicks});
            }
            case 1: {
                const PointerButton button = buttonOf(r_.byte());
                const float x = coordinate(op);
                const float y = coordinate(op);
                return e_.handleInput(InputEvent::PointerUp{x, y, button});
            }
            case 2: {
                const PointerButton button = buttonOf(r_.byte());
                const float dx = coordinate(op) / 8;
                const float dy = coordinate(op) / 8;
                return e_.handleInput(InputEvent::PointerDrag{dx, dy, button});
            }
            case 3: {
                const float x = coordinate(op);
                const float y = coordinate(op);
                return e_.handleInput(InputEvent::PointerMove{x, y});
            }
            case 4: return e_.handleInput(InputEvent::KeyDown{static_cast<KeyCode>(r_.byte() % 5), KeyModifiers::none});
            case 5: return e_.setMode(mode());
            case 6: e_.selection.insert(selectionItem()); return EditorAction::none();
            case 7: {
                const auto kind = static_cast<SketchEditorConstraintKind>(r_.byte() % constraintKindCount);
                return e_.applyConstraints(e_.constraintsForSelection(kind), screenPosition());
            }
            case 8: {
                fuzzing::Indices at(r_, e_.sketch.totalSegmentCount());
                return e_.applyConstraint(fuzzing::readConstraint(r_, at), screenPosition());
            }
            case 9: {
                const std::int64_t index = constraintIndex();
                return e_.applyConstraintValue(index, r_.number((op & 0x80) != 0));
            }
            case 10: return e_.flipConstraint(constraintIndex());
            case 11:
                switch (r_.byte() % 3) {
                    case 0: return e_.toggleConstruction();
                    case 1: return e_.removeFilletOrChamfer(segmentIndex());
                    default: return e_.removeConstraintAt(constraintIndex());
                }
            case 12:
                // Copying everything and pasting it doubles the sketch; past a few hundred segments
                // that only spends the fuzzer's time.
                if (e_.sketch.segments().size() > 400) return EditorAction::none();
                switch (r_.byte() % 7) {
                    case 0: return e_.copySelection();
                    case 1: return e_.cutSelection();
                    case 2: return e_.pasteClipboard();
                    case 3: return e_.pasteClipboardGeometryOnly();
                    case 4: return e_.deleteSelection();
                    case 5: return e_.exitTool();
                    default: return e_.clearSelection();
                }
            case 13: query(); return EditorAction::none();
            case 14: {
                const std::uint8_t b = r_.byte();
                e_.setViewSize(b & 1 ? 0.0f : 1000.0f, b & 2 ? 0.0f : 500.0f);
                if (b & 4) scene_.zoom = static_cast<float>(1 + (b >> 3));
                return EditorAction::none();
            }
            default: e_.solveConstraints(); return std::nullopt;
        }
    }

    int lastOp = 0;

private:
    static PointerButton buttonOf(std::uint8_t b) { return static_cast<PointerButton>(b % 3); }

    // A view coordinate: quarter units about the view's middle, or a raw value (bit 7 of the op).
    float coordinate(std::uint8_t op) {
        const double n = r_.number((op & 0x80) != 0);
        return static_cast<float>((op & 0x80) ? n : n + 400);
    }
    std::optional<EditorAction::ScreenPosition> screenPosition() {
        if (r_.byte() & 1) return std::nullopt;
        return EditorAction::ScreenPosition{12, 34};
    }
    // Mostly a segment, reference or constraint index; now and then one far beyond everything.
    std::int64_t wide(std::int64_t count) {
        const std::uint8_t b = r_.byte();
        if (b == 0xFF) return std::numeric_limits<std::int64_t>::max();
        if (b == 0xFE) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(b % (count + 4)) - 2;
    }
    std::int64_t segmentIndex() { return wide(e_.sketch.totalSegmentCount()); }
    std::int64_t constraintIndex() { return wide(static_cast<std::int64_t>(e_.sketch.constraints().size())); }
    SketchSelection selectionItem() {
        const std::uint8_t b = r_.byte();
        const std::int64_t index = segmentIndex();
        if (b & 1) return SketchSelection::segment(index);
        return SketchSelection::endpoint(b & 2 ? EndpointRef::end(index) : EndpointRef::start(index));
    }
    SketchEditorMode mode() {
        const std::uint8_t b = r_.byte();
        switch (b % 6) {
            case 0: return SketchEditorMode::select();
            case 1: return SketchEditorMode::drawLine();
            case 2: return SketchEditorMode::drawRectangle();
            case 3: return SketchEditorMode::drawCircle();
            case 4: return SketchEditorMode::drawArc();
            default: {
                const double value = r_.number(false);
                return SketchEditorMode::filletChamfer(b & 8 ? FilletChamferSubMode::chamfer(value)
                                                             : FilletChamferSubMode::fillet(value));
            }
        }
    }
    // Everything the view reads, at a point of the script's choosing.
    void query() {
        const Vec2d p{r_.number(false), r_.number(false)};
        volatile std::size_t sink = 0;
        sink = sink + static_cast<std::size_t>(e_.hitTest(p).kind);
        sink = sink + e_.findSnapTarget(p).has_value();
        sink = sink + e_.hitTestConstraints(p).size();
        sink = sink + e_.getConstraintIndicators().size();
        sink = sink + e_.getConstraintHitRects().size();
        sink = sink + e_.getCoincidentIndicatorPositions().size();
        sink = sink + e_.getHandlePositions().size();
        sink = sink + e_.getGhostSegments().has_value();
        sink = sink + e_.getBoxSelectionRect().has_value();
        sink = sink + e_.applicableConstraintKinds().size();
        sink = sink + e_.currentArcCenter().has_value() + e_.highlightedHandlePosition().has_value();
        sink = sink + e_.isDraggingArcHandle() + e_.isDraggingArcCenterHandle();
        for (std::int64_t i = -1; i <= static_cast<std::int64_t>(e_.sketch.constraints().size()); ++i)
            sink = sink + e_.constraintDescription(i).size();
    }

    fuzzing::ByteReader& r_;
    SketchEditor& e_;
    FuzzScene& scene_;
};

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const LogCapture quiet;  // the editor's one warning, for a view without area
    SketchEditorTestAccess::clearClipboard();
    fuzzing::ByteReader reader(data, size);
    const int segmentCount = reader.byte() % 17;
    const int referenceCount = reader.byte() % 4;
    const int constraintCount = reader.byte() % 33;
    const std::uint8_t flags = reader.byte();
    auto scene = std::make_shared<FuzzScene>();
    scene->zoom = (flags & 6) == 2 ? 10.0f : (flags & 6) == 4 ? 1000.0f : 100.0f;
    SketchEditor editor(fuzzing::readSketch(reader, segmentCount, referenceCount, constraintCount), scene);
    editor.setViewSize(1000, 500);
    editor.hitThreshold = 0.03 * scene->zoom;
    editor.handleRadius = 0.015 * scene->zoom;
    editor.snapThreshold = 0.03 * scene->zoom;
    if (!(flags & 1)) editor.constraintBridge.emplace(ConstraintSolver());
    const bool startedFinite = finiteGeometry(editor.sketch);
    Script script(reader, editor, *scene);
    for (int k = 0; k < 64 && reader.has(1); ++k) {
        const DOdi::Sketch before = editor.sketch;
        const std::optional<EditorAction> action = script.step();
        if (startedFinite && !finiteGeometry(editor.sketch)) {
            std::fprintf(stderr, "operation %d (op %d) wrote geometry that is not finite\n", k, script.lastOp);
            std::abort();
        }
        // (Geometry that is not a number never equals itself, so only finite sketches are compared.)
        if (startedFinite && action && changedVisibly(before, editor.sketch) &&
            !says(*action, EditorAction::Kind::sketchModified)) {
            std::fprintf(stderr, "operation %d (op %d) changed the sketch but answered %s\n", k, script.lastOp,
                         describe(*action).c_str());
            std::abort();
        }
    }
    return 0;
}
