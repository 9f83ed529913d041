// The sketch view as an object: creation, attaching to a renderer scene, routing input (with the
// undo bracket of a select-mode drag), the per-frame step, thresholds and axis letters that follow
// the zoom, the camera operations and taking the document's sketch again.
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

#include <cmath>
#include <variant>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {
namespace {

// The sketch a scene shows until the document gives it one.
DOdi::Sketch emptyXYSketch() {
    return DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, {}, {}, {}, {});
}

constexpr float initialOrthographicSize = 100;
// Axis letters: a component of an axis direction beyond this names the letter.
constexpr double axisLetterComponent = 0.999;

std::string axisLetter(Vec3d direction, const char* fallback) {
    if (std::abs(direction.x) > axisLetterComponent) return "X";
    if (std::abs(direction.y) > axisLetterComponent) return "Y";
    if (std::abs(direction.z) > axisLetterComponent) return "Z";
    return fallback;
}

bool isLeftPress(const InputEvent& event) {
    const auto* down = std::get_if<InputEvent::PointerDown>(&event.value);
    return down != nullptr && down->button == PointerButton::left;
}

bool isLeftRelease(const InputEvent& event) {
    const auto* up = std::get_if<InputEvent::PointerUp>(&event.value);
    return up != nullptr && up->button == PointerButton::left;
}

}  // namespace

VulkanSketchScene::VulkanSketchScene(std::weak_ptr<CADDocumentDataSource> dataSource)
    : sketch_(emptyXYSketch()), dataSource_(std::move(dataSource)) {}

void VulkanSketchScene::setSketch(DOdi::Sketch sketch) {
    sketch_ = std::move(sketch);
    if (editor_) editor_->sketch = sketch_;
    refreshRegions();
    needsRebuild_ = true;
}

void VulkanSketchScene::setThemeColors(const SketchThemeColors& colors) {
    themeColors_ = colors;
    needsRebuild_ = true;
}

// ---- Attaching -------------------------------------------------------------------------------------

void VulkanSketchScene::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    vulkanScene_ = scene;
    ghostMeshEntityId_.reset();
    ghostMeshSource_.reset();
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    if (source) {
        if (std::optional<DOdi::Sketch> viewing = source->currentlyViewingSketch()) setSketch(std::move(*viewing));
    }
    polygonEntityId_ = scene->createPolygonEntity({});
    lineEntityId_ = scene->createLineEntity({});
    circleEntityId_ = scene->createCircleEntity({});
    constexpr float axisLetterSize = 0.3F;
    xAxisLabelId_ = scene->createTextEntity("X", axisLetterSize, themeColors_.axisX, TextAnchor::bottomLeft);
    yAxisLabelId_ = scene->createTextEntity("Y", axisLetterSize, themeColors_.axisY, TextAnchor::bottomLeft);
    noticeTextId_ = scene->createTextEntity("", axisLetterSize, themeColors_.overConstrainedGeometry, TextAnchor::topLeft);
    scene->setEntityVisible(*noticeTextId_, false);
    shownNotice_.reset();
    setupGhostMesh();

    editor_ = std::make_unique<SketchEditor>(sketch_, weak_from_this());
    // The new editor has nothing selected; what the old one reported is no longer so.
    if (!selection_.untracked().empty()) selection_.set({});
    std::optional<DOdi::PartV1_0> part;
    if (source) {
        editor_->constraintBridge = source->constraintBridge();
        part = source->currentPart();
    }
    editor_->lengthUnitSuffix = part ? std::string(abbreviation(part->unitSystem.lengthUnit)) : "mm";
    // The editor grades its segments only when it solves; without this a sketch would show as
    // under-constrained until its first edit, whatever its constraints.
    if (editor_->constraintBridge) editor_->cachedSegmentStatuses = editor_->constraintBridge->segmentStatuses(sketch_);
    editor_->setViewSize(panZoomCamera_.viewWidth, panZoomCamera_.viewHeight);
    extractAndPopulateReferenceGeometry();

    panZoomCamera_.onZoomChanged = [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->updateEditorThresholds();
    };
    updateEditorThresholds();
    constraintLabelPool_.clear();
    const Color& background = themeColors_.background;
    scene->setClearColor({background.r, background.g, background.b, background.a});
    if (const SketchEditorMode mode = editorMode_.untracked(); mode != SketchEditorMode::select()) {
        applyEditorAction(editor_->setMode(mode));
    }
    needsRebuild_ = true;
}

// ---- Input -----------------------------------------------------------------------------------------

void VulkanSketchScene::handleInput(const InputEvent& event) {
    if (panZoomCamera_.handleInput(event)) {
        needsRebuild_ = true;
        return;
    }
    if (isRegionSelectionMode_) {
        handleRegionSelectionInput(event);
        return;
    }
    beginDragBracket(event);
    if (editor_) applyEditorAction(editor_->handleInput(event));
    endDragBracket(event);
}

void VulkanSketchScene::beginDragBracket(const InputEvent& event) {
    if (!isLeftPress(event) || !editor_ || editor_->mode().kind != SketchEditorMode::Kind::select) return;
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    preDragDocument_ = source ? source->currentPart() : std::nullopt;
}

void VulkanSketchScene::endDragBracket(const InputEvent& event) {
    if (!isLeftRelease(event)) return;
    const std::optional<DOdi::PartV1_0> before = std::exchange(preDragDocument_, std::nullopt);
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    if (!before || !source) return;
    const std::optional<DOdi::PartV1_0> after = source->currentPart();
    if (!after || after->features == before->features) return;
    source->pushPartUndoCheckpoint(*before);
    source->markModified();
}

Vec2d VulkanSketchScene::screenToWorld(float x, float y) const {
    const PanZoomCamera& camera = panZoomCamera_;
    const float nx = x / camera.viewWidth * 2 - 1;
    const float ny = 1 - y / camera.viewHeight * 2;
    const float halfHeight = camera.orthographicSize * 0.5F;
    const float halfWidth = halfHeight * camera.aspectRatio;
    return {static_cast<double>(nx * halfWidth + camera.position.x),
            static_cast<double>(ny * halfHeight + camera.position.y)};
}

// ---- Per frame --------------------------------------------------------------------------------------

void VulkanSketchScene::update() {
    if (pollDocumentCache && pollDocumentCache()) {
        extractAndPopulateReferenceGeometry();
        setupGhostMesh();
        needsRebuild_ = true;
    }
    if (needsRebuild_) {
        rebuildGeometry();
        needsRebuild_ = false;
    }
    updateAxisLabels();
}

// Handles and the hit threshold keep one size on screen: 0.3 and 0.15 of a tenth of the visible height.
void VulkanSketchScene::updateEditorThresholds() {
    if (!editor_) return;
    const auto tenth = static_cast<double>(panZoomCamera_.orthographicSize / 10);
    editor_->hitThreshold = tenth * 0.3;
    editor_->handleRadius = tenth * 0.15;
    editor_->snapThreshold = editor_->hitThreshold;
}

// The letters sit at the right and top edges of the view, just beside their axes; the coordinate
// across each axis does not follow the camera, so a letter leaves the view with its axis.
void VulkanSketchScene::updateAxisLabels() {
    const std::shared_ptr<VulkanScene> scene = vulkanScene_.lock();
    if (!scene) return;
    const PanZoomCamera& camera = panZoomCamera_;
    const float inset = camera.orthographicSize * 0.025F;
    const float halfHeight = camera.orthographicSize * 0.5F;
    const float a = camera.aspectRatio;
    const DOdi::SketchPlane& plane = sketch_.plane;
    const struct {
        const std::optional<EntityId>& id;
        std::string letter;
        Vec3f position;
    } letters[] = {
        {xAxisLabelId_, axisLetter(plane.xAxis, "X"),
         {camera.position.x + halfHeight * a - 2 * inset, 0.5F * inset, 0.02F}},
        {yAxisLabelId_, axisLetter(plane.yAxis(), "Y"), {0.5F * inset, camera.position.y + halfHeight - 2 * inset, 0.02F}},
    };
    for (const auto& label : letters) {
        if (!label.id) continue;
        scene->setTextPosition(*label.id, label.position);
        scene->updateTextEntity(*label.id, label.letter, inset, std::nullopt, std::nullopt);
    }
}

// ---- Camera ------------------------------------------------------------------------------------------

// Glyph and text sizes follow the visible height, so the drawing is rebuilt too.
void VulkanSketchScene::resetCamera() {
    panZoomCamera_.resetView(initialOrthographicSize);
    updateEditorThresholds();
    needsRebuild_ = true;
}

void VulkanSketchScene::centerOnSelection() {
    if (!editor_) return;
    Vec2d sum;
    int count = 0;
    for (const std::int64_t index : editor_->selectedSegmentIndices()) {
        const std::optional<DOdi::ProfileSegment> segment = sketch_.segment(index);
        if (!segment) continue;
        sum = sum + segment->start() + segment->end();
        count += 2;
    }
    if (count == 0) return;
    const Vec2d mean = sum / static_cast<double>(count);
    panZoomCamera_.position.x = static_cast<float>(mean.x);
    panZoomCamera_.position.y = static_cast<float>(mean.y);
}

// A minimised or not yet laid out view has no area; its aspect ratio would be infinite or NaN.
void VulkanSketchScene::setViewportSize(float width, float height) {
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return;
    panZoomCamera_.setViewSize(width, height);
    if (editor_) editor_->setViewSize(width, height);
}

// ---- The document ----------------------------------------------------------------------------------

void VulkanSketchScene::refreshFromDocument() {
    if (const std::shared_ptr<CADDocumentDataSource> source = dataSource()) {
        if (std::optional<DOdi::Sketch> viewing = source->currentlyViewingSketch()) setSketch(std::move(*viewing));
    }
    extractAndPopulateReferenceGeometry();
    setupGhostMesh();
    needsRebuild_ = true;
}

void VulkanSketchScene::updateSketch(const DOdi::Sketch& sketch) {
    setSketch(sketch);
    if (const std::shared_ptr<CADDocumentDataSource> source = dataSource()) source->updateCurrentSketch(sketch);
}

}  // namespace zintrel
