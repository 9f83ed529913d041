// What the sketch view does with the editor's answers, and the commands of menus, keys, the context
// menu and the value field. Every write-back goes through the data source's updateCurrentSketch; a
// failed one prints its line and changes nothing in the view, which keeps the edit until the next
// write-back succeeds.
#include <exception>
#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel {

void VulkanSketchScene::applyEditorAction(const EditorAction& action) {
    applyEditorActionStep(action);
    syncSolveNotice();
}

// A notice that appears, changes or goes is drawn at the next rebuild.
void VulkanSketchScene::syncSolveNotice() {
    const std::optional<SketchEditor::SolveNotice> current = editor_ ? editor_->solveNotice() : std::nullopt;
    if (current == shownNotice_) return;
    shownNotice_ = current;
    needsRebuild_ = true;
}

void VulkanSketchScene::applyEditorActionStep(const EditorAction& action) {
    using Kind = EditorAction::Kind;
    switch (action.kind) {
        case Kind::none: return;
        case Kind::modeChanged:
            editorMode_.set(action.mode);
            needsRebuild_ = true;
            return;
        case Kind::showSketchContextMenu:
            if (onShowSketchContextMenu)
                onShowSketchContextMenu(action.removableConstraints, action.removableFilletChamfers,
                                        action.screenPosition.x, action.screenPosition.y);
            return;
        case Kind::requestConstraintValueInput:
            if (onRequestConstraintValueInput)
                onRequestConstraintValueInput(action.constraintIndex, action.currentValue, action.valueKind,
                                              action.isFlippable, action.screenPosition.x, action.screenPosition.y);
            return;
        case Kind::multiple:
            for (const EditorAction& inner : action.actions) applyEditorActionStep(inner);
            return;
        case Kind::selectionChanged:
            needsRebuild_ = true;
            if (editor_) selection_.set(editor_->selection);
            return;
        case Kind::sketchModified:
            needsRebuild_ = true;
            if (!editor_) return;
            setSketch(editor_->sketch);
            writeBack("[VulkanSketchScene] Failed to update document sketch: ");
            return;
        case Kind::hoverChanged:
        case Kind::updateGhostPreview:
        case Kind::hideGhostPreview:
        case Kind::boxSelectionChanged:
            needsRebuild_ = true;
            return;
        case Kind::checkpointReached:
            if (const std::shared_ptr<CADDocumentDataSource> source = dataSource()) source->pushUndoCheckpoint();
            return;
    }
}

// The data source may call refreshFromDocument() before it returns, which replaces the scene's
// sketch; it is handed a copy.
void VulkanSketchScene::writeBack(std::string_view failureMessage) {
    const std::shared_ptr<CADDocumentDataSource> source = dataSource();
    if (!source) return;
    const DOdi::Sketch written = sketch_;
    try {
        source->updateCurrentSketch(written);
    } catch (const std::exception& error) {
        PlatformLog::console(std::string(failureMessage) + error.what());
    }
}

// ---- Commands -----------------------------------------------------------------------------------------

SketchEditorMode VulkanSketchScene::editorMode() const { return editorMode_.get(); }

// The editor takes the tool first, so that followers told of it find the editor using it (its
// modeChanged answer stores it; the write after is then no change).
void VulkanSketchScene::setEditorMode(const SketchEditorMode& mode) {
    if (editor_) applyEditorAction(editor_->setMode(mode));
    editorMode_.set(mode);
}

void VulkanSketchScene::deleteSelection() {
    if (editor_) applyEditorAction(editor_->deleteSelection());
}

void VulkanSketchScene::exitTool() {
    if (editor_) applyEditorAction(editor_->exitTool());
}

void VulkanSketchScene::copySelection() {
    if (editor_) applyEditorAction(editor_->copySelection());
}

void VulkanSketchScene::cutSelection() {
    if (editor_) applyEditorAction(editor_->cutSelection());
}

void VulkanSketchScene::pasteClipboard() {
    if (editor_) applyEditorAction(editor_->pasteClipboard());
}

void VulkanSketchScene::pasteClipboardGeometryOnly() {
    if (editor_) applyEditorAction(editor_->pasteClipboardGeometryOnly());
}

void VulkanSketchScene::clearEditorSelection() {
    if (editor_) applyEditorAction(editor_->clearSelection());
}

void VulkanSketchScene::commitConstraintValue(std::int64_t constraintIndex, double newValue) {
    if (editor_) applyEditorAction(editor_->applyConstraintValue(constraintIndex, newValue));
}

// The editor moves the measured geometry to its mirrored side and solves; the checkpoint is taken
// while the document still holds the unflipped sketch, then the flip is written.
void VulkanSketchScene::flipConstraint(std::int64_t index) {
    if (editor_) applyEditorAction(editor_->flipConstraint(index));
}

void VulkanSketchScene::removeConstraint(std::int64_t index) {
    if (!editor_ || index < 0 || index >= static_cast<std::int64_t>(sketch_.constraints().size())) return;
    if (const std::shared_ptr<CADDocumentDataSource> source = dataSource()) source->pushUndoCheckpoint();
    DOdi::Sketch edited = sketch_;
    edited.removeConstraint(index);
    setSketch(std::move(edited));
    writeBack("[VulkanSketchScene] Failed to update document sketch after constraint removal: ");
}

void VulkanSketchScene::removeFilletOrChamfer(std::int64_t index) {
    if (!editor_) return;
    applyEditorAction(editor_->removeFilletOrChamfer(index));
    setSketch(editor_->sketch);
    writeBack("[VulkanSketchScene] Failed to update document after fillet/chamfer removal: ");
}

void VulkanSketchScene::toggleConstruction() {
    if (!editor_) return;
    applyEditorAction(editor_->toggleConstruction());
    setSketch(editor_->sketch);
    writeBack("[VulkanSketchScene] Failed to update document after construction toggle: ");
}

void VulkanSketchScene::applyConstraintFromMenu(const std::string& rawValue, std::optional<Vec2f> screenPosition) {
    const std::optional<SketchEditor::ConstraintKind> kind = constraintKindFromRawValue(rawValue);
    if (!kind) return;
    std::optional<EditorAction::ScreenPosition> at;
    if (screenPosition) at = EditorAction::ScreenPosition{screenPosition->x, screenPosition->y};
    applyConstraintFromMenu(*kind, at);
}

// A refused edit leaves the sketch as the document holds it: nothing is written.
void VulkanSketchScene::applyConstraintFromMenu(SketchEditor::ConstraintKind kind,
                                                std::optional<EditorAction::ScreenPosition> screenPosition) {
    if (!editor_) return;
    const EditorAction answer = editor_->applyConstraintsFromMenu(kind, screenPosition);
    applyEditorAction(answer);
    if (answer.kind == EditorAction::Kind::none) return;
    setSketch(editor_->sketch);
    writeBack("[VulkanSketchScene] Failed to save sketch after constraint from menu: ");
}

// ---- What the context menu reads ------------------------------------------------------------------

std::vector<ViewerSketchScene::ConstraintKindItem> VulkanSketchScene::applicableConstraintKinds() const {
    std::vector<ConstraintKindItem> items;
    if (!editor_) return items;
    for (const SketchEditor::ConstraintKind kind : editor_->applicableConstraintKinds())
        items.push_back({std::string(label(kind)), std::string(rawValue(kind))});
    return items;
}

std::vector<bool> VulkanSketchScene::selectedSegmentConstructionFlags() const {
    std::vector<bool> flags;
    if (!editor_) return flags;
    const auto count = static_cast<std::int64_t>(sketch_.segments().size());
    for (const std::int64_t index : editor_->selectedSegmentIndices())
        if (index >= 0 && index < count) flags.push_back(sketch_.isConstruction(index));
    return flags;
}

}  // namespace zintrel
