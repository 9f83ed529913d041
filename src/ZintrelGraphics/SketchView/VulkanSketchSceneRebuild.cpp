// The sketch view's drawing: three entity lists (lines, circles, polygons) built from scratch at
// every rebuild by a fixed sequence of builders and handed to the renderer scene. Layers are
// ordered by z (larger in front):
//
//   -0.1 minor grid   -0.05 major grid   0 axes   0.01 region fills   0.08 reference geometry
//   0.1 segments   0.12 hovered segment, reference end dots   0.15 selected segments
//   0.18 coincidence markers   0.19 constraint glyphs   0.2 end points, origin, region outlines
//   0.22 revolve axis   0.25 handles   0.28 snap marker   0.3 preview   0.35 selection box
#include <cmath>
#include <set>
#include <string>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/SketchView/SketchStrokes.hpp"
#include "ZintrelGraphics/SketchView/internal/SketchDrawing.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;

// The grid is fixed in sketch coordinates: minor lines every 10 units, major every 100, out to 1000.
constexpr int gridReach = 1000;
// Both steps divide gridReach, so the loops in buildGrid end exactly on 1000, and majorStep is a
// multiple of minorStep, so each major line falls on a minor position that can be skipped.
constexpr int minorStep = 10;
constexpr int majorStep = 100;
// Handles within this of the dragged or hovered position in both coordinates are drawn active.
constexpr double activeHandleReach = 0.001;
// The ghost preview's alpha, whatever the palette's.
constexpr float previewAlpha = 0.6F;

// Selection changes the marker's size (5 to 8) here, while the caller chooses the fill colour; the
// black outline and the z of 0.2 are shared by both states.
VulkanCircle endpointMarker(Vec2d at, bool selected, Color color) {
    return {toSingle(at), 0.2F, selected ? 8.0F : 5.0F, color, Color::black, 1.0F};
}

// "(x, y, z, w)" of one matrix column.
std::string describeColumn(Vec4f column) {
    std::string text = "(";
    for (const float value : {column.x, column.y, column.z, column.w}) {
        // The opening bracket alone has size 1, so the separator is left out before the first
        // value and added before the other three.
        if (text.size() > 1) text += ", ";
        text += formatFloat(value);
    }
    return text + ")";
}

}  // namespace

// The builders append to one local Drawing, whose lists are handed over whole at the end, so
// nothing drawn earlier needs removing. Call order is not layer order: the coincidence markers at
// z 0.18 are built after the preview at 0.3 and still lie behind it. Texts are the exception, as
// buildConstraintIndicators and buildSolveNotice set them on the renderer scene directly.
void VulkanSketchScene::rebuildGeometry() {
    Drawing drawing;
    buildGrid(drawing);
    buildSketchSegments(drawing);
    buildReferenceGeometry(drawing);
    buildEndpoints(drawing);
    buildSelectedSegments(drawing);
    buildHoveredSegment(drawing);
    buildHandles(drawing);
    buildGhostPreview(drawing);
    buildSnapIndicator(drawing);
    buildBoxSelection(drawing);
    buildCoincidentMarkers(drawing);
    buildConstraintIndicators(drawing);
    buildSolveNotice();
    if (isRegionSelectionMode_) buildRegionSelectionVisuals(drawing);

    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    // Must come before the lists are moved out below, since it prints their sizes. It also runs
    // when the renderer scene is gone, as it needs only the drawing and the camera.
    reportFirstRebuild(drawing);
    if (!scene) return;
    // Each list is moved into its entity, so drawing must not be read after this. A list whose
    // entity id is not set is dropped.
    if (lineEntityId_) scene->updateLineEntity(*lineEntityId_, std::move(drawing.lines));
    if (circleEntityId_) scene->updateCircleEntity(*circleEntityId_, std::move(drawing.circles));
    if (polygonEntityId_) scene->updatePolygonEntity(*polygonEntityId_, std::move(drawing.polygons));
    const Color& background = themeColors_.background;
    // Set again at every rebuild, so a change of theme background shows at the next one.
    scene->setClearColor({background.r, background.g, background.b, background.a});
}

// Printed once in the life of the scene (the grid always gives lines, so at the first rebuild).
void VulkanSketchScene::reportFirstRebuild(const Drawing& drawing) {
    // The flag is set only once there is something to report; a drawing without lines and circles
    // leaves the report for a later rebuild.
    if (hasLoggedDebug_ || (drawing.lines.empty() && drawing.circles.empty())) return;
    hasLoggedDebug_ = true;
    const PanZoomCamera& camera = panZoomCamera_;
    PlatformLog::console("[VulkanSketchScene] rebuildGeometry: " + std::to_string(drawing.lines.size()) + " lines, " +
                         std::to_string(drawing.circles.size()) + " circles");
    PlatformLog::console("[VulkanSketchScene] Camera: pos=(" + formatFloat(camera.position.x) + ", " +
                         formatFloat(camera.position.y) + "), zoom=" + formatFloat(camera.orthographicSize) +
                         ", viewport=" + formatFloat(camera.viewWidth) + "x" + formatFloat(camera.viewHeight));
    const Mat4f view = camera.getViewMatrix();
    for (int c = 0; c < 4; ++c)
        PlatformLog::console("[VulkanSketchScene] View matrix col " + std::to_string(c) + ": " +
                             describeColumn(view.columns[c]));
    const Mat4f projection = camera.getProjectionMatrix();
    // Only the first two of the projection's columns are printed, against all four of the view
    // matrix.
    for (int c = 0; c < 2; ++c)
        PlatformLog::console("[VulkanSketchScene] Proj matrix col " + std::to_string(c) + ": " +
                             describeColumn(projection.columns[c]));
}

// ---- Grid, segments, references, selection ---------------------------------------------------------

void VulkanSketchScene::buildGrid(Drawing& drawing) const {
    const auto reach = static_cast<float>(gridReach);
    // Draws one family of grid lines, vertical ones first, then horizontal. With skipMajor set,
    // positions that belong to the major grid are left out, so no minor line lies under a major
    // one.
    const auto gridLines = [&](int step, bool skipMajor, float z, Color color) {
        for (const bool vertical : {true, false}) {
            for (int v = -gridReach; v <= gridReach; v += step) {
                // Zero is left to the axes below. For the minor grid, -1000 to 1000 in tens gives
                // 201 positions, less the 21 multiples of 100, so 180 lines each way; the major
                // grid gives 20 each way. The remainder test also holds for negative v, as -300 %
                // 100 is 0.
                if (v == 0 || (skipMajor && v % majorStep == 0)) continue;
                const auto at = static_cast<float>(v);
                if (vertical) {
                    drawing.lines.emplace_back(Vec2f{at, -reach}, Vec2f{at, reach}, z, 1.0F, color);
                } else {
                    drawing.lines.emplace_back(Vec2f{-reach, at}, Vec2f{reach, at}, z, 1.0F, color);
                }
            }
        }
    };
    gridLines(minorStep, true, -0.1F, themeColors_.gridMinor);
    gridLines(majorStep, false, -0.05F, themeColors_.gridMajor);
    drawing.lines.emplace_back(Vec2f{-reach, 0}, Vec2f{reach, 0}, 0.0F, 2.0F, themeColors_.axisX);
    drawing.lines.emplace_back(Vec2f{0, -reach}, Vec2f{0, reach}, 0.0F, 2.0F, themeColors_.axisY);

    bool originSelected = false;
    if (editor_) {
        // The origin is not a sketch segment's end, so buildEndpoints does not mark it as such;
        // its selection is found by looking for an origin reference among the selected endpoints.
        for (const EndpointRef& ref : editor_->selectedEndpoints()) originSelected = originSelected || ref.isOrigin();
    }
    drawing.circles.emplace_back(Vec2f{0, 0}, 0.2F, originSelected ? 8.0F : 6.0F,
                                 originSelected ? themeColors_.selectedEndpoint : themeColors_.origin, Color::black,
                                 1.0F);
}

// The selected and the hovered segment are left to their own builders.
void VulkanSketchScene::buildSketchSegments(Drawing& drawing) const {
    const std::vector<ProfileSegment>& segments = sketch_.segments();
    std::set<std::int64_t> selected;
    if (editor_) selected = editor_->selectedSegmentIndices();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(segments.size()); ++i) {
        // An empty hoveredIndex() compares unequal to i, so nothing is skipped for hover then.
        // Without an editor there is no selection or hover and every segment is drawn here.
        if (editor_ && (selected.contains(i) || editor_->hoveredIndex() == i)) continue;
        // The under-constrained colour is the fallback: it stays when there is no editor, when the
        // segment has no cached status, or when its status is neither of the two tested below.
        // Construction geometry keeps its own colour whatever its status.
        Color color = themeColors_.underConstrainedGeometry;
        if (sketch_.isConstruction(i)) {
            color = themeColors_.constructionGeometry;
        } else if (editor_) {
            const auto status = editor_->cachedSegmentStatuses.find(i);
            if (status != editor_->cachedSegmentStatuses.end()) {
                if (status->second == SegmentConstraintStatus::fullyConstrained) color = themeColors_.sketchGeometry;
                if (status->second == SegmentConstraintStatus::overConstrained)
                    color = themeColors_.overConstrainedGeometry;
            }
        }
        strokeSegment(segments[static_cast<std::size_t>(i)], 0.1F, 2.0F, color, drawing.lines);
    }
}

// Broken straight references are dashed and drawn thinner, in their own colour.
void VulkanSketchScene::buildReferenceGeometry(Drawing& drawing) const {
    for (const DOdi::ReferenceElement& element : sketch_.referenceGeometry) {
        const Color color = element.isBroken ? themeColors_.brokenReference : themeColors_.referenceGeometry;
        const float width = element.isBroken ? 1.0F : 2.0F;
        const ProfileSegment& segment = element.projectedSegment;
        // Only straight broken references are dashed; a broken curve is stroked solid and told
        // apart by its colour and its width of 1.
        if (element.isBroken && segment.isGeometricallyLine()) {
            strokeDashedLine(segment.start(), segment.end(), 0.08F, width, color, drawing.lines);
        } else {
            strokeSegment(segment, 0.08F, width, color, drawing.lines);
        }
        // Small dots of size 3 at z 0.12. With an editor, buildEndpoints puts its larger markers
        // over them at z 0.2.
        for (const Vec2d end : {segment.start(), segment.end()})
            drawing.circles.emplace_back(toSingle(end), 0.12F, 3.0F, color, color, 1.0F);
    }
}

void VulkanSketchScene::buildSelectedSegments(Drawing& drawing) const {
    if (!editor_) return;
    for (const std::int64_t index : editor_->selectedSegmentIndices()) {
        // The selection holds indices, not segments, so one that yields no segment in the scene's
        // sketch is passed over.
        if (const std::optional<ProfileSegment> segment = sketch_.segment(index))
            strokeSegment(*segment, 0.15F, 4.0F, themeColors_.selected, drawing.lines);
    }
}

void VulkanSketchScene::buildCoincidentMarkers(Drawing& drawing) const {
    if (!editor_) return;
    const Color& color = themeColors_.coincidentIndicator;
    for (const Vec2d position : editor_->getCoincidentIndicatorPositions())
        drawing.circles.emplace_back(toSingle(position), 0.18F, 6.0F, color.withAlpha(0.6F), color, 2.0F);
}

// ---- Overlays that follow the editor ---------------------------------------------------------------

void VulkanSketchScene::buildHoveredSegment(Drawing& drawing) const {
    if (!editor_ || !editor_->hoveredIndex()) return;
    const std::int64_t index = *editor_->hoveredIndex();
    // Selection wins over hover: buildSelectedSegments has already drawn this segment, and
    // buildSketchSegments skipped it.
    if (editor_->selectedSegmentIndices().contains(index)) return;
    if (const std::optional<ProfileSegment> segment = sketch_.segment(index))
        strokeSegment(*segment, 0.12F, 3.0F, themeColors_.hovered, drawing.lines);
}

// Every segment's two ends (a circle's both at its centre), then every reference element's, which
// are addressed past the segments.
void VulkanSketchScene::buildEndpoints(Drawing& drawing) const {
    if (!editor_) return;
    const std::vector<EndpointRef> selectedList = editor_->selectedEndpoints();
    // Copied into a set because each segment and reference element looks up both of its ends.
    const std::set<EndpointRef> selected(selectedList.begin(), selectedList.end());
    const auto markers = [&](std::int64_t index, const ProfileSegment& segment, Color unselected) {
        const bool startSelected = selected.contains(EndpointRef::start(index));
        const bool endSelected = selected.contains(EndpointRef::end(index));
        drawing.circles.push_back(endpointMarker(
            segment.start(), startSelected, startSelected ? themeColors_.selectedEndpoint : unselected));
        drawing.circles.push_back(
            endpointMarker(segment.end(), endSelected, endSelected ? themeColors_.selectedEndpoint : unselected));
    };
    const std::vector<ProfileSegment>& segments = sketch_.segments();
    const auto count = static_cast<std::int64_t>(segments.size());
    for (std::int64_t i = 0; i < count; ++i) markers(i, segments[static_cast<std::size_t>(i)], themeColors_.point);
    for (std::size_t k = 0; k < sketch_.referenceGeometry.size(); ++k) {
        const DOdi::ReferenceElement& element = sketch_.referenceGeometry[k];
        // Reference element k has the index count + k: with 5 segments, the third element (k = 2)
        // is 7. Selected endpoints must use the same numbering to match, so a change in the number
        // of segments shifts the indices of all reference elements.
        markers(count + static_cast<std::int64_t>(k), element.projectedSegment,
                element.isBroken ? themeColors_.brokenReference : themeColors_.referenceGeometry);
    }
}

// Arc-centre markers keep one size on screen: 0.08 of a tenth of the visible height.
void VulkanSketchScene::appendArcCenterMarker(Vec2f p, float z, Color color, Drawing& drawing) const {
    // For a visible height of 50, a tenth is 5 and m is 0.4, so the cross spans 0.8 and the ring
    // around its centre has radius 0.32. The size follows the camera only when a rebuild runs.
    const float m = static_cast<float>(static_cast<double>(panZoomCamera_.orthographicSize / 10) * 0.08);
    drawing.lines.emplace_back(Vec2f{p.x - m, p.y}, Vec2f{p.x + m, p.y}, z, 2.0F, color);
    drawing.lines.emplace_back(Vec2f{p.x, p.y - m}, Vec2f{p.x, p.y + m}, z, 2.0F, color);
    constexpr int ringChords = 16;
    const float r = 0.8F * m;
    Vec2f previous{p.x + r, p.y};
    // Each chord starts where the last one ended, in steps of 22.5 degrees; the sixteenth reaches
    // the full turn and closes the ring, up to rounding.
    for (int j = 1; j <= ringChords; ++j) {
        const float theta = static_cast<float>(j) * static_cast<float>(twoPi) / static_cast<float>(ringChords);
        const Vec2f next{p.x + r * std::cos(theta), p.y + r * std::sin(theta)};
        drawing.lines.emplace_back(previous, next, z, 2.0F, color);
        previous = next;
    }
}

void VulkanSketchScene::buildHandles(Drawing& drawing) const {
    if (!editor_) return;
    const std::optional<Vec2d> active = editor_->highlightedHandlePosition();
    for (const SketchEditor::HandlePosition& handle : editor_->getHandlePositions()) {
        // Handles are matched by position, not identity, so several lying on the same spot all
        // light up. With no highlighted position, none does.
        const bool isActive = active && std::abs(handle.position.x - active->x) < activeHandleReach &&
                              std::abs(handle.position.y - active->y) < activeHandleReach;
        const Color color = isActive ? themeColors_.hovered : themeColors_.handleOutline;
        // An arc centre is drawn as a cross and ring made of lines, wholly in the chosen colour;
        // other handles are circles that keep their fill and show the active state in the outline
        // only.
        if (handle.isArcCenter) {
            appendArcCenterMarker(toSingle(handle.position), 0.25F, color, drawing);
        } else {
            drawing.circles.emplace_back(toSingle(handle.position), 0.25F, 5.0F, themeColors_.handleFill, color, 1.5F);
        }
    }
}

void VulkanSketchScene::buildGhostPreview(Drawing& drawing) const {
    if (!editor_) return;
    const std::optional<std::vector<ProfileSegment>> ghost = editor_->getGhostSegments();
    // No ghost at all ends here, so the arc centre is not marked either; an existing but empty
    // list still goes on to the centre marker.
    if (!ghost) return;
    const Color color = themeColors_.previewGeometry.withAlpha(previewAlpha);
    for (const ProfileSegment& segment : *ghost) strokeSegment(segment, 0.3F, 2.0F, color, drawing.lines);
    const std::optional<Vec2d> center = editor_->currentArcCenter();
    if (!center) return;
    appendArcCenterMarker(toSingle(*center), 0.3F,
                          editor_->isDraggingArcCenterHandle() ? themeColors_.hovered : themeColors_.constraint, drawing);
}

void VulkanSketchScene::buildSnapIndicator(Drawing& drawing) const {
    // The target is tested first because its position is read through the optional below.
    if (!editor_ || !editor_->currentSnapTarget()) return;
    const Color& color = themeColors_.snapPreview;
    drawing.circles.emplace_back(toSingle(editor_->currentSnapTarget()->position), 0.28F, 8.0F, color.withAlpha(0.4F),
                                 color, 2.5F);
}

// Bottom, right, top, left: the same four lines whichever way the box was dragged.
void VulkanSketchScene::buildBoxSelection(Drawing& drawing) const {
    // Both corners are needed; with only one set, no box is drawn.
    if (!editor_ || !editor_->boxSelectionStart() || !editor_->boxSelectionEnd()) return;
    const Vec2d a = *editor_->boxSelectionStart();
    const Vec2d b = *editor_->boxSelectionEnd();
    // Sorting each coordinate separately gives true corners for any drag: from (4, 1) to (2, 5),
    // low is (2, 1) and high is (4, 5).
    const Vec2f low = toSingle({std::min(a.x, b.x), std::min(a.y, b.y)});
    const Vec2f high = toSingle({std::max(a.x, b.x), std::max(a.y, b.y)});
    const Color& color = themeColors_.boxSelection;
    drawing.lines.emplace_back(low, Vec2f{high.x, low.y}, 0.35F, 1.5F, color);
    drawing.lines.emplace_back(Vec2f{high.x, low.y}, high, 0.35F, 1.5F, color);
    drawing.lines.emplace_back(high, Vec2f{low.x, high.y}, 0.35F, 1.5F, color);
    drawing.lines.emplace_back(Vec2f{low.x, high.y}, low, 0.35F, 1.5F, color);
}

}  // namespace zintrel
