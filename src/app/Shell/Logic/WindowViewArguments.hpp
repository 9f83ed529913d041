// What a document window hands the three views it is made of (the feature tree, the CAD content
// view and the toolbar) and its chat sidebar. The window builds each through a constructor function
// it is given, with these arguments; the two-way bindings are the named fields of the window's state,
// which the arguments keep alive for as long as the view holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "app/Shell/Logic/FocusedValues.hpp"
#include "app/Shell/Logic/RootWindowState.hpp"

namespace zintrel {

// The sidebar's tree: the hub, observed, and ten handlers.
struct FeatureTreeViewArguments {
    std::shared_ptr<EditorHub> hub;
    std::function<void(const DOdi::Feature& feature)> onEditFeature;
    std::function<void(const DOdi::Feature& feature)> onDeleteFeature;
    std::function<void(const UUID& entryId)> onRemoveEntry;
    std::function<void(const UUID& entryId, const std::string& newName)> onRenameEntry;
    std::function<void(const UUID& entryId)> onOpenInNewWindow;
    std::function<void(const UUID& targetId)> onPartProperties;
    std::function<void(const UUID& entryId)> onDuplicateEntry;
    std::function<void(const UUID& mateId)> onRemoveMate;
    std::function<void(const UUID& mateId)> onEditMate;
    std::function<void(const UUID& mateId)> onFlipMate;
};

// The content: the hub, observed; two-way bindings to the state's currentToolMode, showWireframe,
// showUVPreview, errorMessage, the six panel flags, partPropertiesTargetId, isShowingMateCreation,
// editingMateId, editingFeature and isEditingFeature; its partPropertiesBeforeEdit; and the action
// that deletes the feature being edited. The content publishes its editing values into
// `focusedValues`.
struct CADContentViewArguments {
    std::shared_ptr<EditorHub> hub;
    std::shared_ptr<RootWindowState> state;
    std::shared_ptr<FocusedValues> focusedValues;
    std::function<void()> onDeleteEditingFeature;
};

// The toolbar's own items: the hub, observed (its sketch scene and selection version are read from
// it), a binding to the state's currentToolMode, and the handlers of its buttons.
struct ToolbarViewArguments {
    std::shared_ptr<EditorHub> hub;
    std::shared_ptr<RootWindowState> state;
    std::function<void()> onNewSketch;
    std::function<void()> onExtrude;
    std::function<void()> onRevolve;
    std::function<void()> onExport;
    std::function<void(SketchEditor::ConstraintKind kind)> onApplyConstraint;
    std::function<void()> onAddInlinePart;
    std::function<void()> onLinkExternalPart;
    std::function<void()> onAddInlineSubAssembly;
    std::function<void()> onLinkExternalAssembly;
    std::function<void()> onConvertToAssembly;
    std::function<void()> onAddMate;
};

// The chat sidebar reads the window's hub and auto-accept binding from the window's focused values.
struct ChatSidebarArguments {
    std::shared_ptr<EditorHub> hub;
    std::shared_ptr<FocusedValues> focusedValues;
};

}  // namespace zintrel
