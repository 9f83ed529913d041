// The values through which the sketch editor describes itself to its host: the active tool, one
// selected item, what lies under a point, what a drag or a drawing tool is in the middle of, a snap
// target, and the action the host carries out after every editor operation; plus the host's camera
// as the editor sees it. All are plain values compared field by field (exact doubles).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Document/Units.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel {

// The payload of the fillet/chamfer tool. The tool itself sizes each corner from its segments; the
// value only travels with the mode (and makes two modes differ).
struct FilletChamferSubMode {
    enum class Kind : std::uint8_t { fillet, chamfer };

    Kind kind = Kind::fillet;
    double value = 0;  // the radius of a fillet, the distance of a chamfer

    static FilletChamferSubMode fillet(double radius) { return {Kind::fillet, radius}; }
    static FilletChamferSubMode chamfer(double distance) { return {Kind::chamfer, distance}; }
    bool operator==(const FilletChamferSubMode&) const = default;
};

// The active tool.
struct SketchEditorMode {
    enum class Kind : std::uint8_t { select, drawLine, drawRectangle, drawCircle, drawArc, filletChamfer };

    Kind kind = Kind::select;
    FilletChamferSubMode subMode;  // filletChamfer only

    static SketchEditorMode select() { return {Kind::select, {}}; }
    static SketchEditorMode drawLine() { return {Kind::drawLine, {}}; }
    static SketchEditorMode drawRectangle() { return {Kind::drawRectangle, {}}; }
    static SketchEditorMode drawCircle() { return {Kind::drawCircle, {}}; }
    static SketchEditorMode drawArc() { return {Kind::drawArc, {}}; }
    static SketchEditorMode filletChamfer(FilletChamferSubMode sub) { return {Kind::filletChamfer, sub}; }

    // The same case; two fillet/chamfer modes also need equal sub-modes.
    bool operator==(const SketchEditorMode& other) const {
        return kind == other.kind && (kind != Kind::filletChamfer || subMode == other.subMode);
    }
};

// One selected item: a segment, or a point (a segment's start or end, a circle's centre, the
// origin). Indices are not checked when an item is selected; every reader tests them.
struct SketchSelection {
    enum class Kind : std::uint8_t { segment, endpoint };

    Kind kind = Kind::segment;
    std::int64_t index = 0;     // segment
    DOdi::EndpointRef endpointRef;  // endpoint

    static SketchSelection segment(std::int64_t i) { return {Kind::segment, i, {}}; }
    static SketchSelection endpoint(DOdi::EndpointRef ref) { return {Kind::endpoint, 0, ref}; }

    bool operator==(const SketchSelection&) const = default;
    // Segments first by index, then points by reference: the order a selection set iterates in.
    auto operator<=>(const SketchSelection&) const = default;
};

// What lies under a point of the sketch.
struct HitTestResult {
    enum class Kind : std::uint8_t { segment, startHandle, endHandle, arcCenter, circleCenter, originPoint, none };

    Kind kind = Kind::none;
    std::int64_t segmentIndex = 0;  // every case but originPoint and none

    static HitTestResult segment(std::int64_t i) { return {Kind::segment, i}; }
    static HitTestResult startHandle(std::int64_t i) { return {Kind::startHandle, i}; }
    static HitTestResult endHandle(std::int64_t i) { return {Kind::endHandle, i}; }
    static HitTestResult arcCenter(std::int64_t i) { return {Kind::arcCenter, i}; }
    static HitTestResult circleCenter(std::int64_t i) { return {Kind::circleCenter, i}; }
    static HitTestResult originPoint() { return {Kind::originPoint, 0}; }
    static HitTestResult none() { return {Kind::none, 0}; }

    bool isHandle() const {
        return kind == Kind::startHandle || kind == Kind::endHandle || kind == Kind::arcCenter ||
               kind == Kind::circleCenter;
    }
    bool operator==(const HitTestResult&) const = default;
};

// What a running drag moves.
struct DragState {
    enum class Kind : std::uint8_t { segment, startHandle, endHandle, arcCenter, circleCenter };

    Kind kind = Kind::segment;
    std::int64_t segmentIndex = 0;
    Vec2d startOffset;  // segment only: the pointer minus the segment's first point at the press

    static DragState segment(std::int64_t i, Vec2d offset) { return {Kind::segment, i, offset}; }
    static DragState startHandle(std::int64_t i) { return {Kind::startHandle, i, {}}; }
    static DragState endHandle(std::int64_t i) { return {Kind::endHandle, i, {}}; }
    static DragState arcCenter(std::int64_t i) { return {Kind::arcCenter, i, {}}; }
    static DragState circleCenter(std::int64_t i) { return {Kind::circleCenter, i, {}}; }
    bool operator==(const DragState&) const = default;
};

// How far a multi-click drawing tool has come.
struct DrawState {
    enum class Kind : std::uint8_t { none, firstPointPlaced, arcAdjustingRadius };

    Kind kind = Kind::none;
    Vec2d start;  // the placed point, or the arc's start
    Vec2d end;    // arcAdjustingRadius only, like the two fields below
    double radius = 0;
    ArcDirection direction = ArcDirection::counterclockwise;

    static DrawState none() { return {}; }
    static DrawState firstPointPlaced(Vec2d point) { return {Kind::firstPointPlaced, point, {}, 0, {}}; }
    static DrawState arcAdjustingRadius(Vec2d s, Vec2d e, double r, ArcDirection d) {
        return {Kind::arcAdjustingRadius, s, e, r, d};
    }
    bool operator==(const DrawState&) const = default;
};

// A point the pointer snapped to (a segment's, a reference element's or the origin) and where it is.
struct SnapTarget {
    DOdi::EndpointRef endpointRef;
    Vec2d position;
    bool operator==(const SnapTarget&) const = default;
};

// What the host must do after an editor operation. Every discrete edit lists checkpointReached
// before sketchModified; a drag step gives sketchModified alone. `multiple` may nest; the host
// carries out an inner list in place.
struct EditorAction {
    enum class Kind : std::uint8_t {
        none,
        selectionChanged,
        hoverChanged,
        sketchModified,
        updateGhostPreview,
        hideGhostPreview,
        boxSelectionChanged,
        checkpointReached,
        modeChanged,
        showSketchContextMenu,
        requestConstraintValueInput,
        multiple
    };

    // A removable constraint (index into the constraints, its description) or a removable fillet or
    // chamfer (segment index, "Fillet" or "Chamfer") of the context menu.
    struct ConstraintEntry {
        std::int64_t index = 0;
        std::string label;
        bool operator==(const ConstraintEntry&) const = default;
    };
    // View coordinates (top-left origin, y down) of the event or command behind the action.
    struct ScreenPosition {
        float x = 0;
        float y = 0;
        bool operator==(const ScreenPosition&) const = default;
    };

    Kind kind = Kind::none;
    SketchEditorMode mode;                                // modeChanged
    std::vector<ConstraintEntry> removableConstraints;    // showSketchContextMenu
    std::vector<ConstraintEntry> removableFilletChamfers;  // showSketchContextMenu
    ScreenPosition screenPosition;                        // showSketchContextMenu, requestConstraintValueInput
    std::int64_t constraintIndex = 0;                     // requestConstraintValueInput, like the three below
    double currentValue = 0;
    DOdi::UnitKind valueKind = DOdi::UnitKind::length;
    bool isFlippable = false;
    std::vector<EditorAction> actions;  // multiple

    static EditorAction none() { return {}; }
    static EditorAction selectionChanged() { return of(Kind::selectionChanged); }
    static EditorAction hoverChanged() { return of(Kind::hoverChanged); }
    static EditorAction sketchModified() { return of(Kind::sketchModified); }
    static EditorAction updateGhostPreview() { return of(Kind::updateGhostPreview); }
    static EditorAction hideGhostPreview() { return of(Kind::hideGhostPreview); }
    static EditorAction boxSelectionChanged() { return of(Kind::boxSelectionChanged); }
    static EditorAction checkpointReached() { return of(Kind::checkpointReached); }
    static EditorAction modeChanged(SketchEditorMode newMode);
    static EditorAction showSketchContextMenu(std::vector<ConstraintEntry> constraints,
                                              std::vector<ConstraintEntry> filletChamfers, ScreenPosition at);
    static EditorAction requestConstraintValueInput(std::int64_t index, double value, DOdi::UnitKind kind,
                                                    bool flippable, ScreenPosition at);
    static EditorAction multiple(std::vector<EditorAction> list);

    bool operator==(const EditorAction&) const = default;

private:
    static EditorAction of(Kind k) {
        EditorAction action;
        action.kind = k;
        return action;
    }
};

// The palette's constraint kinds, in palette order; the last eight are dimensional. A kind travels
// through menus as its raw value, the case name.
enum class SketchEditorConstraintKind : std::uint8_t {
    coincident,
    coincidentWithOrigin,
    horizontal,
    vertical,
    parallel,
    perpendicular,
    tangent,
    equalLength,
    equalRadius,
    symmetric,
    midpoint,
    pointOnLine,
    pointOnCircle,
    fixed,
    distance,
    horizontalDistance,
    verticalDistance,
    perpendicularDistance,
    lineLength,
    radius,
    diameter,
    angle
};
inline constexpr std::size_t constraintKindCount = 22;
// Every kind in palette order.
const std::array<SketchEditorConstraintKind, constraintKindCount>& allConstraintKinds();
// The menu and toolbar text: "Coincident with Origin", "Point on Line", ...
std::string_view label(SketchEditorConstraintKind kind);
// The case name: "coincidentWithOrigin", "pointOnLine", ...
std::string_view rawValue(SketchEditorConstraintKind kind);
bool isDimensional(SketchEditorConstraintKind kind);
// The kind whose raw value is exactly the text.
std::optional<SketchEditorConstraintKind> constraintKindFromRawValue(std::string_view text);

// A readable text of an action, for logs and test failures: "multiple([checkpointReached, sketchModified])".
std::string describe(const EditorAction& action);

// The editor's view of its host: the camera through which view positions become sketch positions.
// The editor holds it without ownership and treats a host that is gone as no host.
class SketchEditorSceneProvider {
public:
    virtual ~SketchEditorSceneProvider() = default;
    // The centre of the view in sketch coordinates.
    virtual Vec2f cameraPosition() const = 0;
    // The visible height of the view in sketch units.
    virtual float cameraZoom() const = 0;
    // View width over height.
    virtual float cameraAspectRatio() const = 0;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::SketchSelection> {
    std::size_t operator()(const zintrel::SketchSelection& s) const noexcept;
};
