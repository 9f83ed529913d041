// The values a document window publishes for its menus and its chat sidebar: actions, flags and
// two-way bindings under fixed names, twenty-seven slots in all. The root window fills sixteen,
// the CAD content view the eleven editing ones. An empty slot is an absent value: an item that
// needs it is disabled. Each window has its own registry, and only the window's own menus read it.
//
// Flags are functions rather than stored values: some (what the sketch clipboard holds) are not
// observable, so a reader asks again whenever it matters (when a menu opens, when an item is
// triggered). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel {

class EditorHub;

using FocusedAction = std::function<void()>;
using FocusedFlag = std::function<bool()>;

template <class T>
struct FocusedBinding {
    std::function<T()> get;
    std::function<void(T)> set;
    explicit operator bool() const { return get && set; }
};

struct FocusedValues {
    // ---- Published by the root window ----
    std::shared_ptr<EditorHub> editorHub;
    FocusedBinding<bool> showWireframe;
    FocusedBinding<bool> showUVPreview;
    FocusedBinding<SketchEditorMode> currentToolMode;
    FocusedBinding<bool> showChatSidebar;
    FocusedBinding<bool> autoAcceptMode;
    FocusedAction undoAction;
    FocusedAction redoAction;
    FocusedFlag canUndo;
    FocusedFlag canRedo;
    FocusedAction openDocumentAction;
    FocusedAction saveDocumentAction;
    FocusedAction saveDocumentAsAction;
    FocusedAction addInlinePartAction;
    FocusedAction addInlineSubAssemblyAction;
    FocusedAction addMateAction;

    // ---- Published by the CAD content view ----
    FocusedAction resetCameraAction;
    FocusedAction focusOnSelectionAction;
    FocusedAction copySelectionAction;
    FocusedAction cutSelectionAction;
    FocusedAction pasteAction;
    FocusedAction pasteGeometryOnlyAction;
    FocusedFlag canCopy;
    FocusedFlag canPaste;
    FocusedAction deleteSelectionAction;
    FocusedAction exitToolAction;
    FocusedFlag canDeleteSelection;
};

}  // namespace zintrel
